/*
 * Collects the numbers shown in the interior-point debug tables, one set for the start point and
 * one for each decided step. Both functions mostly copy values already held in the barrier state,
 * the progress record and the internal problem, and compute a few norms, errors and extremes on
 * the spot. They leave the iterate and the step unchanged, so they must be called while the state
 * still describes the point and step to be shown.
 */
#include "barrier/iteration/barrier_debug_rows.h"

#include <math.h>

#include "barrier/steps/cg_step.h"
#include "barrier/steps/mu_rules.h"
#include "barrier/termination/barrier_termination.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "problem/measures/error_measures.h"

namespace {

// BarrierState::stepMode of a step made of a normal and a tangential step.
constexpr int STEP_MODE_TRUST_REGION = 1;
// Forced decreases of mu from which the summary marks the row.
constexpr int MARKED_MU_CUTS = 2;
// complementarityStats with each product capped by its slack, as shown.
constexpr int CAPPED_PRODUCTS = 0;

// An empty vector has norm 0 and does not reach the BLAS call.
double norm2(ODX_context *ctx, int n, const double *v) { return n > 0 ? blasDnrm2(ctx, n, v, 1) : 0.0; }

double maxResidual(ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  if (b.layout.numRows < 1) return 0.0;
  // The index is used directly as a 0-based position, so the row count must be tested first:
  // without rows there is no element to read.
  return fabs(b.iterate.residual[blasIdamax(ctx, b.layout.numRows, b.iterate.residual, 1)]);
}

// Without relaxation variables there is no penalty error to measure, and the tables show 0.
double shownPenaltyError(const BarrierState &b) {
  return b.layout.numRelaxVars > 0 ? penaltyError(b, b.iterate.primal, 1) : 0.0;
}

}  // namespace

IPDebugStart ipDebugStart(ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  IPDebugStart s{};
  s.iteration = ctx->stats.iters;
  s.objective = ctx->internal.obj;
  s.feasError = ctx->progress.absFeasError;
  s.mu = b.muRule.mu;
  s.trustRadius = b.trust.trustRadius;
  s.nu = b.merit.meritPenalty;
  s.barrierObj = b.iterate.barrierObj;
  s.maxResidual = maxResidual(ctx);
  s.penErr = shownPenaltyError(b);
  return s;
}

IPDebugRow ipDebugRow(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  // Zero initialization matters: norms of steps that were not computed are left untouched below
  // and show as 0.
  IPDebugRow r{};
  r.stepKind = b.loop.stepOutcome;
  r.objective = ip.obj;

  // The problem's own errors at the current point with the multipliers the
  // termination test chose.
  r.primFeas = ctx->progress.absFeasError;
  // Work space for the Lagrangian gradient, one element per internal variable, released when the
  // function returns.
  ScratchBlock<double> work(ctx, (uint64_t)ip.numVars);
  r.dualFeas = computeLagGradNorm(ip.numVars, ip.numCons, ip.nnzJ, ip.jacIndexCons, ip.jacIndexVars, ip.jac,
                                  ip.objGrad, ip.lambda, work.get());
  r.comp = computeComplementarityError(ip.numVars, ip.numCons, ip.lambda, ip.cBndClass, ip.cLo, ip.cUp, ip.xBndClass,
                                       ip.xLo, ip.xUp, ip.x, ip.c);
  const ComplementarityStats cs = complementarityStats(b, b.iterate.primal, b.iterate.lambda, CAPPED_PRODUCTS);
  r.minComp = cs.min;
  r.maxComp = cs.max;
  r.aveComp = cs.average;
  r.maxLambda = maxAbsMultiplier(ctx, b.iterate.lambda);
  r.minIneqLambda = minInequalityMultiplier(b, b.iterate.lambda);
  r.minSlack = minSlack(b, b.iterate.primal);
  r.maxSlack = maxSlack(b, b.iterate.primal);
  r.cgIters = ctx->stats.cgItersThisIter;
  r.mu = b.muRule.mu;
  // One forced decrease of mu leaves the row unmarked; the second sets the flag.
  r.muCutsFlag = b.muRule.forcedMuCuts >= MARKED_MU_CUTS ? 1 : 0;
  r.feasPhaseFlag = ctx->barrierRestart.restartMode == RESTART_IN_FEAS_PHASE ? 1 : 0;
  r.watchdogFlag = b.merit.watchdogState == 1 ? 1 : 0;

  r.trustRadius = b.trust.trustRadius;
  r.stepNorm = b.step.scaledStepNorm;
  // The normal and tangential vectors are read only for a trust-region step with at least one row;
  // for other steps their contents need not belong to this step.
  r.normalStepComputed = b.step.stepMode == STEP_MODE_TRUST_REGION && b.layout.numRows > 0 ? 1 : 0;
  if (r.normalStepComputed != 0) {
    r.normalNorm = norm2(ctx, b.layout.numPrimal, b.step.normalStep);
    r.tangentialNorm = norm2(ctx, b.layout.numPrimal, b.step.tangentialStep);
  }
  // A second-order correction counts only if it was active and did not fail; otherwise socNorm
  // stays 0.
  r.socComputed = b.merit.socActive != 0 && b.merit.socFailed == 0 ? 1 : 0;
  if (r.socComputed != 0) r.socNorm = norm2(ctx, b.layout.numPrimal, b.step.socStep);
  r.alphaS = b.step.maxStepLength;
  r.alphaLS = b.step.stepLength;
  r.backtracks = b.merit.backtrackCount;
  r.pertH = b.systems.lastPertH;
  r.regKKT = b.systems.kktSystem.regValue;
  r.regAUG = b.systems.augSystem.regValue;

  // From here the errors are those of the barrier problem, in contrast to primFeas, dualFeas and
  // comp above, which measure the problem itself.
  r.barrierObj = b.iterate.barrierObj;
  r.barrierFeas = b.iterate.feasError;
  r.barrierDual = b.termination.barDualError;
  r.barrierComp = b.termination.barCompError;
  r.piObj = b.feasibility.objWeight;
  r.piCon = b.feasibility.relaxPenalty;
  r.nuLow = b.merit.flexPenaltyMin;
  r.nu = b.merit.meritPenalty;
  r.aRed = b.merit.actualReduction;
  r.aCred = b.merit.feasReduction;
  r.pRed = b.merit.predictedReduction;
  r.pCred = b.merit.linFeasReduction;
  r.penErr = shownPenaltyError(b);

  r.cauchyNorm = b.step.normalCauchyNorm;
  r.newtonNorm = b.step.normalNewtonNorm;
  // The dogleg point is the normal step itself when the dogleg was chosen.
  if (b.step.normalStepKind == NORMAL_DOGLEG || b.step.normalStepKind == NORMAL_DOGLEG_SHORTENED)
    r.doglegNorm = r.normalNorm;
  r.cred = b.step.normalLinDecrease;
  r.linResidualNorm = b.step.linResidualNorm;
  // Rebuilt as the decrease plus what remains: a decrease of 0.3 with a linear residual of 0.7
  // shows 1.0.
  r.cNorm = b.step.normalLinDecrease + b.step.linResidualNorm;
  r.normalKind = b.step.normalStepKind;
  r.cgTermination = b.step.cgPhase;
  return r;
}
