#include "activeset/active_set_exit.h"

#include <math.h>
#include <string.h>

#include "activeset/misqp_incumbent.h"
#include "activeset/misqp_restarts.h"
#include "activeset/penalty_update.h"
#include "core/log_writer.h"
#include "core/objective_sense.h"
#include "core/return_codes.h"
#include "linalg/blas.h"
#include "output/debug_files.h"
#include "problem/internal_problem.h"
#include "problem/user_internal_maps.h"

namespace {

// The incumbent replaces a feasible current point only when it is better
// by more than this share of |f| + 1.
constexpr double INCUMBENT_MARGIN = 1e-4;

// The code of a mixed-integer SQP solve that ends at its incumbent: the
// incumbent is feasible, and any other early end is an exhausted search.
int codeAtIncumbent(int code) {
  switch (code) {
    case ODX_RC_ITER_LIMIT_INFEAS: return ODX_RC_ITER_LIMIT_FEAS;
    case ODX_RC_TIME_LIMIT_INFEAS: return ODX_RC_TIME_LIMIT_FEAS;
    case ODX_RC_FEVAL_LIMIT_INFEAS: return ODX_RC_FEVAL_LIMIT_FEAS;
    case ODX_RC_INFEAS_XTOL: return ODX_RC_FEAS_XTOL;
    case ODX_RC_INFEAS_NO_IMPROVE: return ODX_RC_FEAS_NO_IMPROVE;
    default: return ODX_RC_MIP_EXH_FEAS;
  }
}

// The current point is kept when it is feasible and no worse than the
// incumbent by more than the margin.
bool currentPointHolds(const ODX_context *ctx, double f) {
  if (ctx->progress.currentPointFeasible == 0) return false;
  const double best = ctx->activeSet.misqpBestObj;
  const double worse = maximizing(ctx) ? best - f : f - best;
  return !(worse > INCUMBENT_MARGIN * (fabs(f) + 1.0));
}

}  // namespace

void acceptTrialPoint(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  memcpy(a.xCur, a.xTrial, (size_t)n * sizeof(double));
  if (a.numRows > 0) memcpy(a.rowResidual, a.rTrial, (size_t)a.numRows * sizeof(double));
  if (ip.numCons > 0) memcpy(ip.cSaved, ip.c, (size_t)ip.numCons * sizeof(double));
  a.fCur = a.fTrial;
  a.l1Infeas = a.infeasTrial;
  a.xNorm = blasDnrm2(ctx, n, a.xCur, 1);
  recordPenaltyAfterAccept(a, ctx->resolved.nu);
  if (a.stepType == AS_STEP_SOC) {
    for (int j = 0; j < n; j++) a.activeSetStep[j] += a.dSOC[j];
    a.stepNorm = blasDnrm2(ctx, n, a.activeSetStep, 1);
    a.stepNormInf = n > 0 ? fabs(a.activeSetStep[blasIdamax(ctx, n, a.activeSetStep, 1)]) : 0.0;
  }
  a.sqpHistory = a.qpMode != 0 ? 2 : 1;
  a.stepAccepted = 1;
  a.trialPending = 0;
}

void storeActiveSetSolution(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  ip.obj = a.fCur;
  if (ip.numCons > 0) memcpy(ip.c, ip.cSaved, (size_t)ip.numCons * sizeof(double));
  memcpy(ip.lambda, a.multipliers, (size_t)(ip.numCons + ip.numVars) * sizeof(double));
  memcpy(ip.x, a.xCur, (size_t)ip.numVars * sizeof(double));
}

void activeSetExit(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  if (a.misqpMode != 0) {
    const double f = objInternalToUser(ctx, a.fCur);
    const bool stopped = ctx->returnCode < 0 || ctx->progress.converged != 0;
    if (ctx->driverResults.mipIncumbentFound == 1 && stopped && !currentPointHolds(ctx, f)) {
      printMessage(ctx, "MISQP restoring best incumbent point.\n");
      restoreBestAsCurrent(ctx);
      ctx->returnCode = codeAtIncumbent(ctx->returnCode);
    }
  }
  closeDebugFilesAS(ctx);
  ctx->solveStatus = SOLVE_STATUS_DONE;
}
