// The QP engine: a QP solved by a second instance of the solver, a nested
// context whose callbacks compute the QP from the caller's arrays
// (qp_model_callbacks.h).  The nested context is kept in the engine's
// state from one QP to the next while the QPs keep their shape (sizes,
// patterns, objective type): the next QP only replaces its bounds and
// start point, and the nested solve keeps its sparse-engine instances
// with their analyses.
#pragma once

#include "core/context.h"
#include "core/fields/lp_engine_state.h"
#include "lpengine/lp_problem.h"
#include "lpengine/qp_subproblem_data.h"
#include "ondrix.h"

// What the caller asks of one nested QP solve.
struct NestedQPRequest {
  bool feasibility;              // the feasibility QP: a linear objective, no Hessian
  bool misqp;                    // the caller is mixed-integer: the nested options get its branch-and-bound ones
  bool mixedInteger;             // a mixed-integer QP, on a context made for it alone and freed after it
  int numVars;                   // the leading columns that xType describes
  const int *xType;              // the variable types of a mixed-integer QP, or null (all continuous)
  ODX_newpt_callback *newpoint;  // the nested context's new-point callback (user data: QPSubproblemData)
};

// Solves minimize qp.objective'x + x'Hx/2 over the LP's columns, rows and
// bounds (bounds beyond 1e20 count as infinite) from the start point
// sol.primal.  Results with the LP engines' signs: x in sol.primal, the
// row duals and reduced costs the negated nested multipliers, every basis
// status basic.  Returns the nested solve's code; the loader's code when
// the load failed (logged); -600 when the nested context could not be set
// up.  solved tells whether the nested solve ran (false for the failures
// before it).  Running out of memory unwinds the solve of ctx with -503.
int solveNestedQP(ODX_context *ctx, LpEngineState &engine, const LpData &qp, const QPHessian &hess, LpSolution &sol,
                  const NestedQPRequest &req, bool &solved);

// Frees the kept nested context and its record, if any.
void releaseNestedQP(LpEngineState &engine);
