// The QP of an SQP step, solved by a second instance of the solver: a
// nested context whose callbacks compute the QP from the SQP iteration's
// arrays and whose new-point callback convexifies the QP Hessian while it
// runs.  The nested context is kept from one QP of the solve to the next
// while the QPs keep their shape (sizes, patterns, objective type): the
// next QP only replaces its bounds and start point, and the nested solve
// keeps its sparse-engine instances with their analyses (the QP engine,
// nested_qp.h).  It ends with the solve (NestedQPRelease), on every path.
#pragma once

#include "core/context.h"
#include "core/fields/lp_engine_state.h"
#include "lpengine/lp_problem.h"
#include "lpengine/qp_subproblem_data.h"

// Solves minimize qp.objective'x + x'Hx/2 over the LP's columns, rows and
// bounds (bounds beyond 1e20 count as infinite) from the start point
// sol.primal; in misqpMode a mixed-integer QP unless the MISQP relaxation
// is to be rounded, and the variables' part of the step is rounded into
// its bounds.  Results with the LP engines' signs: x in sol.primal, the
// row duals and reduced costs the negated nested multipliers, every basis
// status basic.  Returns the nested solve's code; the loader's code when
// the load failed (logged); -600 when the nested context could not be set
// up.  The nested context is kept in the LP engine's state (qpNested); a
// mixed-integer QP's is freed at the end of the call.
int solveQPSubproblem(ODX_context *ctx, const LpData &qp, const QPHessian &hess, LpSolution &sol);

// Frees the kept nested context (releaseNestedQP of the LP engine's state)
// when the active-set solve ends, also when it unwinds.
class NestedQPRelease {
 public:
  explicit NestedQPRelease(LpEngineState &engine) : engine_(engine) {}
  ~NestedQPRelease();
  NestedQPRelease(const NestedQPRelease &) = delete;
  NestedQPRelease &operator=(const NestedQPRelease &) = delete;

 private:
  LpEngineState &engine_;
};
