/*
 * Sets the LP objective for the current phase and passes the LP to the engine with the warm-start
 * inputs.
 */
#include "activeset/solve_lp.h"

#include "activeset/lp_engine.h"
#include "activeset/lp_subproblem.h"

int solveLP(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const int n = ctx->internal.numVars;
  LpData lp = mainLpData(a);
  setLpObjective(lp, n, a.lpPhase == LP_PHASE_FEASIBILITY, a.objGradCur, ctx->resolved.nu);
  LpSolution sol{};
  // The solution borrows the state's arrays, so the results land there without a copy.
  sol.primal = a.dLP;
  sol.rowDuals = a.lpRowDuals;
  sol.reducedCosts = a.lpReducedCosts;
  sol.basis = a.lpBasisStatus;
  const LpModeInputs in{a.qpFallback, a.lpSolvesInLoop, a.stepAccepted, a.lpTrialCount};
  solveLpOnEngine(ctx, lp, sol, in, n, a.sqpMode != 0);
  return 0;
}
