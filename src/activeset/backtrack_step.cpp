/*
 * Computes the next trial step length by a reduction factor or a cubic fit, and copies the iterate
 * while choosing whether the LP step is skipped.
 */
#include "activeset/backtrack_step.h"

#include <string.h>

#include <algorithm>

#include "core/numeric_utils.h"

namespace {

constexpr double HALVE = 0.5;
constexpr int INTERPOLATE = 2;

}  // namespace

double backtrackStep(ODX_context *ctx, const BacktrackTrial &trial, double alpha, double *firstFactorOut) {
  ActiveSetState &a = ctx->activeSet;
  const int calls = ++a.step.backtrackCalls;
  double factor = HALVE;
  if (calls == 1 && trial.sqpHistory == 1 && a.step.stepNorm > 0.0) {
    // Only the first call can shorten beyond halving: radius 1 against step norm 4 gives 0.25,
    // while norm 1 gives the cap 0.5.
    factor = std::min(HALVE, a.trust.trustRadius / a.step.stepNorm);
    *firstFactorOut = factor;
  }
  double next = factor * alpha;
  if (calls >= 2 && trial.rule == INTERPOLATE)
    next = cubicInterpStep(trial.slope0, trial.merit0, trial.meritTrial, alpha, a.step.backtrackMeritPrev,
                           a.step.backtrackAlphaPrev);
  // Stored only after the cubic has read the preceding trial's pair.
  a.step.backtrackAlphaPrev = alpha;
  a.step.backtrackMeritPrev = trial.meritTrial;
  return next;
}

void skipLpRetryTest(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  a.workingSet.skipLpStep = 0;
  memcpy(a.iterate.xPrev, a.iterate.xCur, (size_t)ctx->internal.numVars * sizeof(double));
  if (ctx->progress.crossoverActive != 0 && ctx->options.bar_maxcrossit <= 1) a.workingSet.skipLpStep = 1;
}
