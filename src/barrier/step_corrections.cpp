// The two ways the step acceptance goes beyond the plain trial point: the
// second-order correction, which pulls a trial point back toward the
// constraints, and the watchdog, which accepts a poor step once and keeps
// the point to return to.
#include <math.h>

#include <algorithm>
#include <vector>

#include "barrier/barrier_systems.h"
#include "barrier/cg_step.h"
#include "barrier/direct_step.h"
#include "barrier/step_acceptance.h"
#include "barrier/trial_bounds.h"
#include "linalg/blas.h"
#include "linalg/coo_products.h"
#include "linalg/dense_qr.h"
#include "linalg/linsolver_workspace.h"
#include "linalg/vector_helpers.h"

namespace {

// A CG step's correction is tried when its tangential step dominates ...
constexpr double TANGENTIAL_DOMINANCE = 0.1;
// ... or, with as many rows as unknowns, when its normal step is this far
// inside the trust region.
constexpr double NORMAL_STEP_INSIDE = 0.64;
// A correction longer than this multiple of the step is not trusted.
constexpr double MAX_CORRECTION_RATIO = 2.0;
// The watchdog arms after this many iterations without a full Direct step
// and serves at most this many times per run.
constexpr int WATCHDOG_ARM_COUNT = 4;
constexpr int WATCHDOG_MAX_USES = 9;

constexpr int SOC_ALWAYS = 2;
constexpr int SOC_MAYBE = 1;

void copyVector(ODX_context *ctx, int n, const double *from, double *to) {
  if (n > 0 && from != nullptr && to != nullptr) blasDcopy(ctx, n, from, 1, to, 1);
}

// w := the minimum-norm solution of J w = -c_trial.
void minimumNormCorrection(ODX_context *ctx, double *w) {
  BarrierState &b = ctx->barrier;
  double *const aug[4] = {b.kktRhs, b.kktSolution, b.kktWork1, b.kktWork2};
  minimumNormSolve(ctx, b.residualTrial, w, b.primalWork3, b.rowWork3, aug);
  for (int i = 0; i < b.numPrimal; i++) w[i] = -w[i];
}

// The Newton correction of a Direct step at the trial point x + alpha d:
// the KKT matrix of the step with the right-hand side -(alpha (g + H d -
// J^T (lambda + dlambda)), c_trial - (1 - alpha) c).  At alpha = 1 that is
// -(g + H d - J^T lambda_trial, c_trial); a backtracked trial asks the
// correction only for what the step's linear model left to the rest of
// the step (not the full step again) and for the constraints' curvature.
// Primal part into w, multiplier part into dy.
void newtonCorrection(ODX_context *ctx, double *w, double *dy) {
  BarrierState &b = ctx->barrier;
  const int nP = b.numPrimal, nR = b.numRows;
  const double alpha = b.stepLength;
  double *lambdaFull = b.rowWork3;
  for (int r = 0; r < nR; r++) lambdaFull[r] = b.lambda[r] + b.lambdaStep[r];
  double *rhs = b.kktRhs;
  double *jtl = b.primalWork3;
  std::fill(jtl, jtl + nP, 0.0);
  if (nR > 0) cooMatTransVec(ctx, 1, nP, nR, b.numJacNz, b.jacVal, b.jacRow, b.jacCol, lambdaFull, jtl);
  for (int i = 0; i < nP; i++) rhs[i] = -alpha * (b.barGrad[i] + b.hessVecD[i] - jtl[i]);
  for (int r = 0; r < nR; r++) rhs[nP + r] = -(b.residualTrial[r] - (1.0 - alpha) * b.residual[r]);
  barrierKKTsolve(ctx, b.kktSolution, w, dy, rhs, b.kktWork1, b.kktWork2, b.socKktWork, 0, 0);
}

// The largest length in (0, 1] that keeps every slack of the relative
// step w above (1 - tau) of its value.
double slackStepLength(const BarrierState &b, const double *w, double tau) {
  double length = 1.0;
  for (int i = b.numBarVars; i < b.numPrimal; i++)
    if (w[i] < -tau) length = std::min(length, -tau / w[i]);
  return length;
}

}  // namespace

void decideSOC(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  b.socActive = 0;
  if (b.numRows == 0 || ip.numCons == 0 || ip.allConsLinear != 0) return;
  if (b.evalAllowed == 0 || ctx->progress.evalSucceeded == 0) return;  // no residual to correct
  const int soc = ctx->options.soc;
  if (soc == SOC_ALWAYS) {
    b.socActive = 1;
  } else if (soc == SOC_MAYBE && b.directStepOk == 0) {
    const double t = vectorNorm(ctx, b.numPrimal, b.tangentialStep);
    const double v = sqrt(std::max(0.0, b.normalStepNormSq));
    const bool squareInside = b.numRows >= b.numPrimal && v <= NORMAL_STEP_INSIDE * b.trustRadius;
    b.socActive = TANGENTIAL_DOMINANCE * t >= v || squareInside ? 1 : 0;
  } else if (soc == SOC_MAYBE && b.actualReduction < 0.0) {
    // A Direct trial is corrected when the objective did not fall, and
    // also when only ||c|| rose: along a curved constraint the step's
    // objective gain is lost to the constraints' curvature, which is what
    // the correction removes.  A backtracked trial is corrected only in
    // that second case.
    const bool objectiveFell = b.trialBarrierObj < b.barrierObj;
    const bool residualRose = b.feasReduction < 0.0;
    const bool correct = b.backtrackCount == 0 ? !objectiveFell || residualRose : objectiveFell && residualRose;
    b.socActive = correct ? 1 : 0;
  }
}

void computeSOCStep(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const int nP = b.numPrimal, nR = b.numRows;
  const bool direct = b.directStepOk != 0;
  const double alpha = b.stepLength;
  double *w = b.socStep;
  double *dy = b.lambdaCorrector;
  b.socFailed = 0;
  if (direct)
    newtonCorrection(ctx, w, dy);
  else
    minimumNormCorrection(ctx, w);
  if (vectorNorm(ctx, nP, w) > MAX_CORRECTION_RATIO * alpha * vectorNorm(ctx, nP, b.stepD)) {
    b.socFailed = 1;
    return;
  }
  for (int i = 0; i < nP; i++) w[i] += alpha * b.stepD[i];
  zeroHonouredFixedSteps(ctx, w);
  const double tau = b.fracToBoundary;
  if (direct) {
    for (int r = 0; r < nR; r++) dy[r] += alpha * b.lambdaStep[r];
    const BoundaryStep cut = stepToBoundary(ctx, b.primal, w, b.lambda, dy, tau);
    blasDscal(ctx, nP, cut.alphaPrimal, w, 1);
    for (int r = 0; r < nR; r++) {
      dy[r] *= cut.alphaDual;
      b.lambdaTrial[r] = b.lambda[r] + dy[r];
    }
  } else {
    blasDscal(ctx, nP, slackStepLength(b, w, tau), w, 1);
  }
  blasDcopy(ctx, nP, b.primal, 1, b.primalTrial, 1);
  formTrialPoint(ctx, b.numBarVars, nP, w, b.primalTrial);
  b.primalStepNorm = vectorNorm(ctx, b.numBarVars, w);
  b.evalAllowed = 1;
  checkBarrierTrialBounds(ctx, b.primalTrial);
  if (b.evalAllowed == 0) b.socFailed = 1;
}

int watchdogTrigger(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const bool nonlinear = ip.numCons > 0 && ip.allConsLinear == 0;
  if (!nonlinear || b.directStepOk == 0 || b.watchdogCount <= WATCHDOG_ARM_COUNT ||
      b.watchdogUses > WATCHDOG_MAX_USES || ctx->stats.iters < 1)
    return 0;
  b.watchdogCount = 0;
  b.watchdogUses++;
  saveWatchdogPoint(ctx);
  return 1;
}

namespace {

// What the watchdog keeps of a point: each vector and scalar of the state
// with its saved copy.  The step and its multiplier step are kept in the
// corrector buffers.
struct KeptVector {
  double *current;
  double *saved;
  int length;
};
struct KeptScalar {
  double *current;
  double *saved;
};

std::vector<KeptVector> watchdogVectors(BarrierState &b) {
  const int nP = b.numPrimal, nR = b.numRows;
  return {{b.primal, b.watchdogPrimal, nP},         {b.barGrad, b.watchdogBarGrad, nP},
          {b.hessVecD, b.watchdogHessVecD, nP},     {b.lambda, b.watchdogLambda, nR},
          {b.residual, b.watchdogResidual, nR},     {b.stepD, b.stepDCorrector, nP},
          {b.lambdaStep, b.lambdaStepCorrector, nR}};
}

std::vector<KeptScalar> watchdogScalars(BarrierState &b) {
  return {{&b.barrierObj, &b.watchdogBarrierObj},       {&b.maxStepLength, &b.watchdogMaxStepLength},
          {&b.meritPenalty, &b.watchdogMeritPenalty},   {&b.trustRadius, &b.watchdogTrustRadius},
          {&b.stepNorm, &b.watchdogStepNorm},           {&b.lastPertH, &b.watchdogLastPertH}};
}

}  // namespace

void saveWatchdogPoint(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  for (const KeptVector &v : watchdogVectors(b)) copyVector(ctx, v.length, v.current, v.saved);
  for (const KeptScalar &v : watchdogScalars(b)) *v.saved = *v.current;
  b.watchdogResidualNorm = vectorNorm(ctx, b.numRows, b.residual);
  b.watchdogStepMode = b.stepMode;
}

void restoreWatchdogPoint(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  for (const KeptVector &v : watchdogVectors(b)) copyVector(ctx, v.length, v.saved, v.current);
  for (const KeptScalar &v : watchdogScalars(b)) *v.current = *v.saved;
  b.residualSqSum = b.watchdogResidualNorm * b.watchdogResidualNorm;
  b.stepMode = b.watchdogStepMode;
  // The corrector buffers held the saved step, not a corrector.
  b.correctorAvail = 0;
  b.directStepOk = 1;
  resetAcceptanceSearch(b);
}
