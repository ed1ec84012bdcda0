/*
 * Picks the next trial length from the last one and stores that trial, so that a later call can
 * fit a cubic through two of them.
 */
#include "activeset/eqp_step/backtrack_step.h"

#include <string.h>

#include <algorithm>

#include "core/numeric_utils.h"

namespace {

constexpr double HALVE = 0.5;
constexpr int INTERPOLATE = 2;

}  // namespace

double backtrackStep(AsCombinedStep &step, double trustRadius, const BacktrackTrial &trial, double alpha,
                     double *firstFactorOut) {
  const int calls = ++step.backtrackCalls;
  double factor = HALVE;
  if (calls == 1 && trial.sqpHistory == 1 && step.stepNorm > 0.0) {
    // With trustRadius 1 and stepNorm 4 the factor is 0.25 instead of 0.5.
    factor = std::min(HALVE, trustRadius / step.stepNorm);
    *firstFactorOut = factor;
  }
  double next = factor * alpha;
  if (calls >= 2 && trial.rule == INTERPOLATE)
    next = cubicInterpStep(trial.slope0, trial.merit0, trial.meritTrial, alpha, step.backtrackMeritPrev,
                           step.backtrackAlphaPrev);
  // These must be overwritten after the interpolation above, which still needs the trial before
  // this one.
  step.backtrackAlphaPrev = alpha;
  step.backtrackMeritPrev = trial.meritTrial;
  return next;
}

void skipLpRetryTest(ActiveSetState &a, int numVars, bool singleCrossoverIteration) {
  a.workingSet.skipLpStep = 0;
  memcpy(a.iterate.xPrev, a.iterate.xCur, (size_t)numVars * sizeof(double));
  if (singleCrossoverIteration) a.workingSet.skipLpStep = 1;
}
