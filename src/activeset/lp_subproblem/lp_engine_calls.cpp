/*
 * Chooses how much of the LP the engine has to take over again, writes the cost vector and runs
 * the solve. Each successful solve leaves its result in ActiveSetState and is counted in both the
 * iteration's and the run's statistics.
 */
#include "activeset/lp_subproblem/lp_engine_calls.h"

#include "activeset/basics/active_set_debug_files.h"
#include "lpengine/lp_engine.h"

int lpWarmStartMode(bool reloadPending, const LpModeInputs &in) {
  if (reloadPending) return LP_LOAD;
  if (in.qpFallback) return LP_CHANGE_ALL;
  // This test comes before the objective-only one: in the second penalty LP (lpSolvesInLoop 2) at
  // a second radius (lpTrialCount 2) the box has changed too, so the column bounds must be passed
  // along.
  if ((in.lpSolvesInLoop == 1 && in.stepAccepted == 0) || in.lpTrialCount > 1) return LP_CHANGE_OBJ_COLBOUNDS;
  if (in.lpSolvesInLoop > 1) return LP_CHANGE_OBJ;
  return LP_CHANGE_ALL;
}

void setLpObjective(LpData &lp, int numVarCols, bool feasibilityLp, const double *objGrad, double nu) {
  for (int j = 0; j < numVarCols; j++) lp.objective[j] = feasibilityLp ? 0 : objGrad[j];
  for (int j = numVarCols; j < lp.numCols; j++) lp.objective[j] = feasibilityLp ? 1 : nu;
}

void solveLpOnEngine(ODX_context *ctx, LpData &lp, LpSolution &sol, const LpModeInputs &in, int numVarCols,
                     bool sqpMode) {
  ActiveSetState &a = ctx->activeSet;
  const int mode = lpWarmStartMode(a.lpEngine.lpReload != 0, in);
  // A failed solve returns before anything is stored, so the status, objective and counters still
  // describe the previous LP.
  if (!lpEngineSolve(ctx, a.lpEngine, lp, mode, sol, numVarCols, sqpMode, lpDebugLog(ctx->activeSet.stats))) return;
  a.lp.lpStatus = sol.status;
  a.lp.lpObjective = sol.objective;
  a.lp.lpIterations = sol.iterations;
  a.lp.lpSolved = 1;
  a.lp.lpIterationsInIter += sol.iterations;
  a.stats.lpCount++;
  SolveStatistics &s = ctx->stats;
  s.lpSubproblems++;
  s.lpIters += sol.iterations;
  if (in.lpSolvesInLoop > 1) {
    s.penaltyLpSolves++;
    s.penaltyLpIters += sol.iterations;
  }
  if (in.lpTrialCount > 1) {
    s.cauchyLpSolves++;
    s.cauchyLpIters += sol.iterations;
  }
}
