// The two ways the step acceptance goes beyond the plain trial point: the
// second-order correction, which pulls a trial point back toward the
// constraints, and the watchdog, which accepts a poor step once and keeps
// the point to return to.
#include <math.h>

#include <algorithm>
#include <vector>

#include "barrier/basics/barrier_jacobian.h"
#include "barrier/acceptance/step_acceptance.h"
#include "barrier/evaluation/trial_bounds.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/steps/cg_step.h"
#include "barrier/steps/direct_step.h"
#include "core/fields/linsolver_workspace.h"
#include "linalg/blas/blas.h"
#include "linalg/dense/dense_qr.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"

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
  double *const aug[4] = {b.work.kktRhs, b.work.kktSolution, b.work.kktWork1, b.work.kktWork2};
  minimumNormSolve(ctx, b.merit.residualTrial, w, b.work.primalWork3, b.work.rowWork3, aug);
  for (int i = 0; i < b.layout.numPrimal; i++) w[i] = -w[i];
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
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  const double alpha = b.step.stepLength;
  // lambda + dlambda and J^T of it in the solve's work vectors, which it
  // writes only once rhs is formed (vectors of their own would be written
  // at every correction); the solve then takes the Newton step's vectors
  // (primalWork2 holds only the trial's scaled step, used up by now).
  double *lambdaFull = b.work.kktWork1;
  for (int r = 0; r < nR; r++) lambdaFull[r] = b.iterate.lambda[r] + b.step.lambdaStep[r];
  double *rhs = b.work.kktRhs;
  double *jtl = b.work.kktSolution;
  std::fill(jtl, jtl + nP, 0.0);
  if (nR > 0)
    barrierJacTransVec(ctx, lambdaFull, jtl);
  for (int i = 0; i < nP; i++) rhs[i] = -alpha * (b.iterate.barGrad[i] + b.step.hessVecD[i] - jtl[i]);
  for (int r = 0; r < nR; r++) rhs[nP + r] = -(b.merit.residualTrial[r] - (1.0 - alpha) * b.iterate.residual[r]);
  barrierKKTsolve(ctx, b.work.primalWork2, w, dy, rhs, b.work.kktSolution, b.work.kktWork1, b.work.kktWork2, 0, 0);
}

// The largest length in (0, 1] that keeps every slack of the relative
// step w above (1 - tau) of its value.
double slackStepLength(const BarrierState &b, const double *w, double tau) {
  double length = 1.0;
  for (int i = b.layout.numBarVars; i < b.layout.numPrimal; i++)
    if (w[i] < -tau) length = std::min(length, -tau / w[i]);
  return length;
}

}  // namespace

void decideSOC(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  b.merit.socActive = 0;
  if (b.layout.numRows == 0 || ip.numCons == 0 || ip.allConsLinear != 0) return;
  if (b.merit.evalAllowed == 0 || ctx->progress.evalSucceeded == 0) return;  // no residual to correct
  const int soc = ctx->options.soc;
  if (soc == SOC_ALWAYS) {
    b.merit.socActive = 1;
  } else if (soc == SOC_MAYBE && b.step.directStepOk == 0) {
    // Under Direct steps the CG step's vectors exist only once a CG step
    // ran; absent, the tangential step is nothing.
    const double *tangential = b.step.tangentialStep;
    const double t = tangential != nullptr ? vectorNorm(ctx, b.layout.numPrimal, tangential) : 0.0;
    const double v = sqrt(std::max(0.0, b.step.normalStepNormSq));
    const bool squareInside = b.layout.numRows >= b.layout.numPrimal && v <= NORMAL_STEP_INSIDE * b.trust.trustRadius;
    b.merit.socActive = TANGENTIAL_DOMINANCE * t >= v || squareInside ? 1 : 0;
  } else if (soc == SOC_MAYBE && b.merit.actualReduction < 0.0) {
    // A Direct trial is corrected when the objective did not fall, and
    // also when only ||c|| rose: along a curved constraint the step's
    // objective gain is lost to the constraints' curvature, which is what
    // the correction removes.  A backtracked trial is corrected only in
    // that second case.
    const bool objectiveFell = b.merit.trialBarrierObj < b.iterate.barrierObj;
    const bool residualRose = b.merit.feasReduction < 0.0;
    const bool correct = b.merit.backtrackCount == 0 ? !objectiveFell || residualRose : objectiveFell && residualRose;
    b.merit.socActive = correct ? 1 : 0;
  }
}

void computeSOCStep(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  const bool direct = b.step.directStepOk != 0;
  const double alpha = b.step.stepLength;
  double *w = b.step.socStep;
  double *dy = b.step.lambdaCorrector;
  b.merit.socFailed = 0;
  if (direct)
    newtonCorrection(ctx, w, dy);
  else
    minimumNormCorrection(ctx, w);
  if (vectorNorm(ctx, nP, w) > MAX_CORRECTION_RATIO * alpha * vectorNorm(ctx, nP, b.step.stepD)) {
    b.merit.socFailed = 1;
    return;
  }
  for (int i = 0; i < nP; i++) w[i] += alpha * b.step.stepD[i];
  zeroHonouredFixedSteps(b.layout, ctx->internal, w);
  const double tau = b.step.fracToBoundary;
  if (direct) {
    for (int r = 0; r < nR; r++) dy[r] += alpha * b.step.lambdaStep[r];
    const BoundaryStep cut = stepToBoundary(b, ctx->internal, b.iterate.primal, w, b.iterate.lambda, dy, tau);
    blasDscal(ctx, nP, cut.alphaPrimal, w, 1);
    for (int r = 0; r < nR; r++) {
      dy[r] *= cut.alphaDual;
      b.merit.lambdaTrial[r] = b.iterate.lambda[r] + dy[r];
    }
  } else {
    blasDscal(ctx, nP, slackStepLength(b, w, tau), w, 1);
  }
  blasDcopy(ctx, nP, b.iterate.primal, 1, b.merit.primalTrial, 1);
  formTrialPoint(ctx, b.layout.numBarVars, nP, w, b.merit.primalTrial);
  b.step.primalStepNorm = vectorNorm(ctx, b.layout.numBarVars, w);
  b.merit.evalAllowed = 1;
  checkBarrierTrialBounds(b, ctx->internal, b.merit.primalTrial);
  if (b.merit.evalAllowed == 0) b.merit.socFailed = 1;
}

int watchdogTrigger(BarrierState &b, const InternalProblem &ip, int iters) {
  const bool nonlinear = ip.numCons > 0 && ip.allConsLinear == 0;
  if (!nonlinear || b.step.directStepOk == 0 || b.merit.watchdogCount <= WATCHDOG_ARM_COUNT ||
      b.merit.watchdogUses > WATCHDOG_MAX_USES || iters < 1)
    return 0;
  b.merit.watchdogCount = 0;
  b.merit.watchdogUses++;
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
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  return {{b.iterate.primal, b.merit.watchdogPrimal, nP},     {b.iterate.barGrad, b.merit.watchdogBarGrad, nP},
          {b.step.hessVecD, b.merit.watchdogHessVecD, nP},    {b.iterate.lambda, b.merit.watchdogLambda, nR},
          {b.iterate.residual, b.merit.watchdogResidual, nR}, {b.step.stepD, b.step.stepDCorrector, nP},
          {b.step.lambdaStep, b.step.lambdaStepCorrector, nR}};
}

std::vector<KeptScalar> watchdogScalars(BarrierState &b) {
  return {
      {&b.iterate.barrierObj, &b.merit.watchdogBarrierObj},   {&b.step.maxStepLength, &b.merit.watchdogMaxStepLength},
      {&b.merit.meritPenalty, &b.merit.watchdogMeritPenalty}, {&b.trust.trustRadius, &b.merit.watchdogTrustRadius},
      {&b.step.stepNorm, &b.merit.watchdogStepNorm},          {&b.systems.lastPertH, &b.merit.watchdogLastPertH}};
}

}  // namespace

void saveWatchdogPoint(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  for (const KeptVector &v : watchdogVectors(b)) copyVector(ctx, v.length, v.current, v.saved);
  for (const KeptScalar &v : watchdogScalars(b)) *v.saved = *v.current;
  b.merit.watchdogResidualNorm = vectorNorm(ctx, b.layout.numRows, b.iterate.residual);
  b.merit.watchdogStepMode = b.step.stepMode;
}

void restoreWatchdogPoint(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  for (const KeptVector &v : watchdogVectors(b)) copyVector(ctx, v.length, v.saved, v.current);
  for (const KeptScalar &v : watchdogScalars(b)) *v.current = *v.saved;
  b.iterate.residualSqSum = b.merit.watchdogResidualNorm * b.merit.watchdogResidualNorm;
  b.step.stepMode = b.merit.watchdogStepMode;
  // The corrector buffers held the saved step, not a corrector.
  b.step.correctorAvail = 0;
  b.step.directStepOk = 1;
  resetAcceptanceSearch(b);
}
