/*
 * Copies the interior-point state into plain records for the debug output, one for the start of
 * the solve and one row per iteration line. Many entries are read straight from the barrier state;
 * error measures, slack extremes and step norms are computed on the spot. A row combines the
 * internal problem's arrays with the barrier problem's, so both must hold the current point when
 * it is filled. The main loop ensures this by asking for a row after the step is recorded and the
 * termination test has run.
 */
#include "barrier/barrier_debug_rows.h"

#include <math.h>

#include "barrier/barrier_termination.h"
#include "barrier/cg_step.h"
#include "barrier/mu_rules.h"
#include "core/memory.h"
#include "linalg/blas.h"
#include "problem/error_measures.h"

namespace {

// BarrierState::stepMode of a step made of a normal and a tangential step.
constexpr int STEP_MODE_TRUST_REGION = 1;
// Forced decreases of mu from which the summary marks the row.
constexpr int MARKED_MU_CUTS = 2;
// complementarityStats with each product capped by its slack, as shown.
constexpr int CAPPED_PRODUCTS = 0;

double norm2(ODX_context *ctx, int n, const double *v) { return n > 0 ? blasDnrm2(ctx, n, v, 1) : 0.0; }

// The BLAS index is used as a 0-based position, and fabs drops the sign of the entry found:
// residuals 0.5, -3, 2 give position 1 and the value 3. Without rows there is no valid position,
// hence the early 0.
double maxResidual(ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  if (b.numRows < 1) return 0.0;
  return fabs(b.residual[blasIdamax(ctx, b.numRows, b.residual, 1)]);
}

double shownPenaltyError(const BarrierState &b) {
  return b.numRelaxVars > 0 ? penaltyError(b, b.primal, 1) : 0.0;
}

}  // namespace

IPDebugStart ipDebugStart(ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  IPDebugStart s{};
  s.iteration = ctx->stats.iters;
  s.objective = ctx->internal.obj;
  s.feasError = ctx->progress.absFeasError;
  s.mu = b.mu;
  s.trustRadius = b.trustRadius;
  s.nu = b.meritPenalty;
  s.barrierObj = b.barrierObj;
  s.maxResidual = maxResidual(ctx);
  s.penErr = shownPenaltyError(b);
  return s;
}

IPDebugRow ipDebugRow(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  // Zeroing the row first matters: normalNorm, tangentialNorm, socNorm and doglegNorm are set only
  // under conditions and otherwise show 0.
  IPDebugRow r{};
  r.stepKind = b.stepOutcome;
  r.objective = ip.obj;

  // The problem's own errors at the current point with the multipliers the
  // termination test chose.
  r.primFeas = ctx->progress.absFeasError;
  ScratchBlock<double> work(ctx, (uint64_t)ip.numVars);
  r.dualFeas = computeLagGradNorm(ip.numVars, ip.numCons, ip.nnzJ, ip.jacIndexCons, ip.jacIndexVars, ip.jac,
                                  ip.objGrad, ip.lambda, work.get());
  r.comp = computeComplementarityError(ip.numVars, ip.numCons, ip.lambda, ip.cBndClass, ip.cLo, ip.cUp, ip.xBndClass,
                                       ip.xLo, ip.xUp, ip.x, ip.c);
  const ComplementarityStats cs = complementarityStats(b, b.primal, b.lambda, CAPPED_PRODUCTS);
  r.minComp = cs.min;
  r.maxComp = cs.max;
  r.aveComp = cs.average;
  r.maxLambda = maxAbsMultiplier(ctx, b.lambda);
  r.minIneqLambda = minInequalityMultiplier(b, b.lambda);
  r.minSlack = minSlack(b, b.primal);
  r.maxSlack = maxSlack(b, b.primal);
  r.cgIters = ctx->stats.cgItersThisIter;
  r.mu = b.mu;
  r.muCutsFlag = b.forcedMuCuts >= MARKED_MU_CUTS ? 1 : 0;
  r.feasPhaseFlag = ctx->barrierRestart.restartMode == RESTART_IN_FEAS_PHASE ? 1 : 0;
  // State 2, which commitStep sets one accepted step after state 1, is not flagged.
  r.watchdogFlag = b.watchdogState == 1 ? 1 : 0;

  r.trustRadius = b.trustRadius;
  r.stepNorm = b.scaledStepNorm;
  r.normalStepComputed = b.stepMode == STEP_MODE_TRUST_REGION && b.numRows > 0 ? 1 : 0;
  if (r.normalStepComputed != 0) {
    r.normalNorm = norm2(ctx, b.numPrimal, b.normalStep);
    r.tangentialNorm = norm2(ctx, b.numPrimal, b.tangentialStep);
  }
  r.socComputed = b.socActive != 0 && b.socFailed == 0 ? 1 : 0;
  if (r.socComputed != 0) r.socNorm = norm2(ctx, b.numPrimal, b.socStep);
  r.alphaS = b.maxStepLength;
  r.alphaLS = b.stepLength;
  r.backtracks = b.backtrackCount;
  r.pertH = b.lastPertH;
  r.regKKT = b.kktSystem.regValue;
  r.regAUG = b.augSystem.regValue;

  r.barrierObj = b.barrierObj;
  r.barrierFeas = b.feasError;
  r.barrierDual = b.barDualError;
  r.barrierComp = b.barCompError;
  r.piObj = b.objWeight;
  r.piCon = b.relaxPenalty;
  r.nuLow = b.flexPenaltyMin;
  r.nu = b.meritPenalty;
  r.aRed = b.actualReduction;
  r.aCred = b.feasReduction;
  r.pRed = b.predictedReduction;
  r.pCred = b.linFeasReduction;
  r.penErr = shownPenaltyError(b);

  r.cauchyNorm = b.normalCauchyNorm;
  r.newtonNorm = b.normalNewtonNorm;
  // The dogleg point is the normal step itself when the dogleg was chosen.
  if (b.normalStepKind == NORMAL_DOGLEG || b.normalStepKind == NORMAL_DOGLEG_SHORTENED) r.doglegNorm = r.normalNorm;
  r.cred = b.normalLinDecrease;
  r.linResidualNorm = b.linResidualNorm;
  // Recovers the residual norm before the normal step: the decrease is ||c|| - ||c + Jv||, so
  // adding the second norm gives ||c|| back. A norm of 5 reduced to 2 is stored as 3 and 2, and
  // shown as 5.
  r.cNorm = b.normalLinDecrease + b.linResidualNorm;
  r.normalKind = b.normalStepKind;
  r.cgTermination = b.cgPhase;
  return r;
}
