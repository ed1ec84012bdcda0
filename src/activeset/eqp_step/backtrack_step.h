// The step-length rule of the merit backtracking, and the test after an
// accepted step that decides whether the next iteration skips its LP.
#pragma once

#include "core/context.h"

// rule: the resolved linesearch option (2 interpolates); sqpHistory the
// main loop's switch; slope0 and merit0 the merit function's slope and
// value at the current point, meritTrial its value at alpha.
struct BacktrackTrial {
  int rule;
  int sqpHistory;
  double slope0;
  double merit0;
  double meritTrial;
};

// The next trial length after alpha.  The first call (backtrackCalls 0)
// halves, or cuts to trustRadius / stepNorm when that is shorter and
// sqpHistory is 1 (the factor then goes to *firstFactorOut); later calls
// halve or, with rule 2, interpolate a cubic through the last two trials.
// trustRadius: Delta of the iteration.
double backtrackStep(AsCombinedStep &step, double trustRadius, const BacktrackTrial &trial, double alpha,
                     double *firstFactorOut);

// After an accepted step: xPrev = xCur and the next iteration takes its
// LP step, except in a crossover limited to one iteration, which keeps
// the working set guessed from the barrier solution (singleCrossoverIteration).
void skipLpRetryTest(ActiveSetState &a, int numVars, bool singleCrossoverIteration);
