#include "activeset/iteration/active_set_exit.h"

#include <math.h>
#include <string.h>

#include "activeset/iteration/misqp_restarts.h"
#include "activeset/merit/penalty_update.h"
#include "core/return_codes.h"
#include "linalg/blas/blas.h"
#include "activeset/basics/active_set_debug_files.h"
#include "output/debug_files.h"
#include "problem/problem_data/internal_problem.h"
#include "problem/mapping/user_internal_maps.h"

void acceptTrialPoint(const KernelRoute &route, ActiveSetState &a, InternalProblem &ip) {
  const int n = ip.numVars;
  memcpy(a.iterate.xCur, a.step.xTrial, (size_t)n * sizeof(double));
  if (a.dims.numRows > 0) memcpy(a.rows.rowResidual, a.step.rTrial, (size_t)a.dims.numRows * sizeof(double));
  if (ip.numCons > 0) memcpy(ip.cSaved, ip.c, (size_t)ip.numCons * sizeof(double));
  a.iterate.fCur = a.step.fTrial;
  a.iterate.l1Infeas = a.step.infeasTrial;
  a.iterate.xNorm = blasDnrm2(route, n, a.iterate.xCur, 1);
  recordPenaltyAfterAccept(a, a.modes.nu);
  if (a.step.stepType == AS_STEP_SOC) {
    for (int j = 0; j < n; j++) a.step.activeSetStep[j] += a.eqp.dSOC[j];
    a.step.stepNorm = blasDnrm2(route, n, a.step.activeSetStep, 1);
    a.step.stepNormInf = n > 0 ? fabs(a.step.activeSetStep[blasIdamax(route, n, a.step.activeSetStep, 1)]) : 0.0;
  }
  a.sqp.sqpHistory = a.sqp.qpMode != 0 ? 2 : 1;
  a.step.stepAccepted = 1;
  a.step.trialPending = 0;
}

void currentPointToUser(ODX_context *ctx) {
  varsInternalToUser(ctx, ctx->activeSet.iterate.xCur, ctx->problem.x);
  consInternalToUser(ctx, ctx->internal.cSaved, ctx->problem.c);
}

void storeActiveSetSolution(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  ip.obj = a.iterate.fCur;
  if (ip.numCons > 0) memcpy(ip.c, ip.cSaved, (size_t)ip.numCons * sizeof(double));
  memcpy(ip.lambda, a.iterate.multipliers, (size_t)(ip.numCons + ip.numVars) * sizeof(double));
  memcpy(ip.x, a.iterate.xCur, (size_t)ip.numVars * sizeof(double));
  // The user's objective and constraint values were last written by the
  // callbacks, perhaps at a refused trial point: the result reports the
  // current point's.
  ctx->problem.obj = objInternalToUser(ctx, a.iterate.fCur);
  currentPointToUser(ctx);
}

void activeSetExit(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  if (a.misqp.misqpMode != 0) {
    const double f = objInternalToUser(ctx, a.iterate.fCur);
    const bool stopped = ctx->returnCode < 0 || ctx->progress.converged != 0;
    if (ctx->driverResults.mipIncumbentFound == 1 && stopped && fallBackToIncumbent(ctx, f)) {
      // Any stop that is not a limit, a small step or failing evaluations
      // is an exhausted search; evaluations that keep failing end it
      // before its end, at the best point it found.
      const int code = ctx->returnCode, mapped = incumbentCode(code);
      if (code != ODX_RC_EVAL_ERR) ctx->returnCode = mapped != code ? mapped : ODX_RC_MIP_EXH_FEAS;
    }
  }
  closeDebugFilesAS(ctx);
  ctx->solveStatus = SOLVE_STATUS_DONE;
}
