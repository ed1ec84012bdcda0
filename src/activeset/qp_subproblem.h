// The QP of an SQP step, solved by a second instance of the solver: a
// nested context created, loaded, solved and freed inside one call, whose
// callbacks compute the QP from the SQP iteration's arrays and whose
// new-point callback convexifies the QP Hessian while it runs.
#pragma once

#include "activeset/lp_problem.h"
#include "activeset/qp_subproblem_data.h"
#include "core/context.h"

// Solves minimize qp.objective'x + x'Hx/2 over the LP's columns, rows and
// bounds (bounds beyond 1e20 count as infinite) from the start point
// sol.primal; in misqpMode a mixed-integer QP unless the MISQP relaxation
// is to be rounded, and the variables' part of the step is rounded into
// its bounds.  Results with the LP engines' signs: x in sol.primal, the
// row duals and reduced costs the negated nested multipliers, every basis
// status basic.  Returns the nested solve's code; the loader's code when
// the load failed (logged); -600 when the nested context could not be set
// up.  The nested context is freed on every path.
int solveQPSubproblem(ODX_context *ctx, const LpData &qp, const QPHessian &hess, LpSolution &sol);
