/*
 * Decides how much of an LP the engine must take in again, hands the LP to the engine act_lpsolver
 * selects and records the outcome. solveLpOnEngine turns lpReload and the loop counters into a
 * mode, solves, then copies the result's scalars into the active-set state and adds to the
 * statistics. The other helpers fill the objective and move basis statuses between split and joint
 * arrays.
 */
#include "activeset/lp_engine.h"

#include <float.h>

#include "activeset/lp_engine_clp.h"
#include "activeset/lp_engine_vltr.h"

// The order of the tests matters: a pending reload overrides the counters, and the radius trial is
// tested before the in-loop count. With lpTrialCount 2 and lpSolvesInLoop 3 the mode therefore
// still covers the column bounds.
int lpWarmStartMode(bool reloadPending, const LpModeInputs &in) {
  if (reloadPending) return LP_LOAD;
  if (in.qpFallback) return LP_CHANGE_ALL;
  if ((in.lpSolvesInLoop == 1 && in.stepAccepted == 0) || in.lpTrialCount > 1) return LP_CHANGE_OBJ_COLBOUNDS;
  if (in.lpSolvesInLoop > 1) return LP_CHANGE_OBJ;
  return LP_CHANGE_ALL;
}

namespace {

// What the engines other than Clp take for an infinite bound.
constexpr double LP_INFINITY = 1e20;

}  // namespace

double lpInfiniteBound(int engine) { return engine == LP_ENGINE_CLP ? DBL_MAX : LP_INFINITY; }

void setLpObjective(LpData &lp, int numVarCols, bool feasibilityLp, const double *objGrad, double nu) {
  for (int j = 0; j < numVarCols; j++) lp.objective[j] = feasibilityLp ? 0 : objGrad[j];
  // Columns past numVarCols cost nu each, or 1 in the feasibility LP, which ignores the gradient.
  for (int j = numVarCols; j < lp.numCols; j++) lp.objective[j] = feasibilityLp ? 1 : nu;
}

void statusesToLpBasis(int numCols, int numRows, const int *xStatus, const int *cStatus, int *basis) {
  for (int j = 0; j < numCols; j++) basis[j] = xStatus[j];
  for (int i = 0; i < numRows; i++) basis[numCols + i] = cStatus[i];
}

void lpBasisToStatuses(int numCols, int numRows, const int *basis, int *xStatus, int *cStatus) {
  for (int j = 0; j < numCols; j++) xStatus[j] = basis[j];
  for (int i = 0; i < numRows; i++) cStatus[i] = basis[numCols + i];
}

void solveLpOnEngine(ODX_context *ctx, LpData &lp, LpSolution &sol, const LpModeInputs &in, int numVarCols,
                     bool sqpMode) {
  const int mode = lpWarmStartMode(ctx->activeSet.lpReload != 0, in);
  switch (ctx->options.act_lpsolver) {
    case LP_ENGINE_CLP: solveLPclp(ctx, lp, mode, sol); break;
    case LP_ENGINE_VELTRA: solveLPveltra(ctx, lp, mode, sol, numVarCols, sqpMode); break;
    default: return;  // CPLEX: the active-set set-up has ended the solve
  }
  ActiveSetState &a = ctx->activeSet;
  a.lpStatus = sol.status;
  a.lpObjective = sol.objective;
  a.lpIterations = sol.iterations;
  a.lpSolved = 1;
  a.lpIterationsInIter += sol.iterations;
  a.lpCount++;
  SolveStatistics &s = ctx->stats;
  s.lpSubproblems++;
  s.lpIters += sol.iterations;
  if (in.lpSolvesInLoop > 1) {
    s.penaltyLpSolves++;
    s.penaltyLpIters += sol.iterations;
  }
  // Independent of the tally above: one solve can count in both.
  if (in.lpTrialCount > 1) {
    s.cauchyLpSolves++;
    s.cauchyLpIters += sol.iterations;
  }
}
