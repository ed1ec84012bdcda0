#include "activeset/qp_subproblem/qp_subproblem.h"

#include "activeset/basics/project_into_bounds.h"
#include "activeset/qp_subproblem/qp_hessian_shift.h"
#include "lpengine/nested_qp.h"

int solveQPSubproblem(ODX_context *ctx, const LpData &qp, const QPHessian &hess, LpSolution &sol) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  a.sqp.qpShiftRaiseCount = 0;
  a.sqp.qpShiftDecayed = 0;
  NestedQPRequest req{};
  req.feasibility = a.lp.lpPhase == LP_PHASE_FEASIBILITY;
  req.misqp = a.misqp.misqpMode != 0;
  // The MISQP relaxation that is to be rounded is solved continuous.
  req.mixedInteger = a.misqp.misqpMode != 0 && a.misqp.misqpRelaxRestart == 0;
  req.numVars = ip.numVars;
  req.xType = ip.xType;
  req.newpoint = qpModelNewpoint;
  bool solved = false;
  const int rc = solveNestedQP(ctx, a.lpEngine, qp, hess, sol, req, solved);
  // The variables' part of a mixed-integer step is rounded into its bounds.
  if (solved && a.misqp.misqpMode != 0)
    projectIntoBounds(1, ip.numVars, ip.xType, qp.colLower, qp.colUpper, sol.primal);
  return rc;
}

NestedQPRelease::~NestedQPRelease() { releaseNestedQP(engine_); }
