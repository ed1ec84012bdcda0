// The interior-point main loop.  Each stage of an iteration is a phase;
// a stage ends by naming the phase that comes next, and the dispatch runs
// it.
#include "barrier/barrier_solve.h"

#include <math.h>

#include <algorithm>
#include <limits>

#include "barrier/barrier_init.h"
#include "core/unavailable.h"
#include "linalg/blas.h"

namespace {

constexpr int STEP_MODE_TRUST_REGION = 1;
constexpr int STEP_MODE_DIRECT = 2;
constexpr int MURULE_MONOTONE_RULE = 1;
constexpr double BIGGEST = std::numeric_limits<double>::max();

double norm2(ODX_context *ctx, int n, const double *v) { return n > 0 ? blasDnrm2(ctx, n, v, 1) : 0.0; }

}  // namespace

void startBarrierSubproblem(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  b.subproblemSteps = 0;
  b.subproblemAccepted = 0;
  b.stepMode = ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT ? STEP_MODE_DIRECT : STEP_MODE_TRUST_REGION;
  b.meritReference = 100.0 * norm2(ctx, b.numRows, b.residual);
  if (ctx->resolved.bar_murule == MURULE_MONOTONE_RULE || (b.muSafeguard != 0 && b.muSafeguardIters > 1)) {
    const double enlarged = 5.0 * b.trustRadius;
    if (enlarged < BIGGEST) b.trustRadius = std::max(enlarged, 1.0);
  }
  b.radiusNotEnlarged = 0;
}

void enlargeTrustRadius(double ratio, double *radius, int *notEnlarged, int directStepOk, double stepLen) {
  if (directStepOk != 0) {
    *radius = 2.0 * stepLen;
  } else {
    double candidate = -1.0;
    if (ratio >= 0.9)
      candidate = 7.0 * stepLen;
    else if (ratio >= 0.3)
      candidate = 2.0 * stepLen;
    if (candidate > *radius) {
      *radius = candidate;
      *notEnlarged = 0;
    } else {
      *notEnlarged = 1;
    }
  }
  *radius = std::min(*radius, BIGGEST);
}

void shrinkTrustRadius(double savedRadius, double stepLen, double *radius, int *notEnlarged, int stepMode,
                       int rejectStreak) {
  if (stepMode == STEP_MODE_TRUST_REGION) {
    const double factor = rejectStreak > 6 ? pow(0.5, rejectStreak - 5) : 0.5;
    *radius = std::min(savedRadius, stepLen) * factor;
  }
  *notEnlarged = 0;
}

int barrierSolve(ODX_context *ctx) {
  const int init = barrierInit(ctx);
  if (init != 0) return init;
  endWithUnavailable(ctx, "The interior-point main loop");
  return 0;
}
