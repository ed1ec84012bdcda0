/*
 * Tests a trial point against variable bounds and the sign of the relaxation variables, and
 * records whether functions may be evaluated there. The barrier wrapper first asks whether the
 * test matters at all, then keeps just the evaluation flag.
 */
#include "barrier/evaluation/trial_bounds.h"

#include "core/bound_types.h"

void checkTrialBounds(const BarrierState &b, const InternalProblem &ip, int relaxEnd, const double *trial,
                      const double *lower, const double *upper, double tol, TrialBoundFlags *flags) {
  for (int i = 0; i < ip.numVars; i++) {
    if (ip.xBndClass != nullptr && ip.xBndClass[i] == BOUND_EQUAL) continue;
    // The comparison includes equality, so with tol 0 a variable exactly on its bound already
    // fails.
    const bool atLower = finiteLower(lower[i]) && trial[i] - lower[i] <= tol;
    const bool atUpper = finiteUpper(upper[i]) && upper[i] - trial[i] <= tol;
    if (!atLower && !atUpper) continue;
    flags->feasible = 0;
    flags->second = 0;
    if (boundsMustHold(b, ip, i)) flags->evalAllowed = 0;
  }
  for (int i = ip.numVars; i < relaxEnd; i++) {
    if (trial[i] > 0.0) continue;
    flags->feasible = 0;
    flags->second = 0;
    flags->evalAllowed = 0;
  }
}

bool trialBoundsMatter(const BarrierState &b, const InternalProblem &ip) {
  return b.modes.honorBnds == 1 || b.feasibility.feasibleModeOn != 0 || b.layout.relaxActive != 0 ||
         ip.numCompPairs > 0;
}

void checkBarrierTrialBounds(BarrierState &b, const InternalProblem &ip, const double *trial) {
  if (!trialBoundsMatter(b, ip)) return;
  // Starting from the stored evalAllowed keeps an earlier refusal in force, since the test can
  // clear the flag but not set it.
  TrialBoundFlags flags{1, 1, b.merit.evalAllowed};
  checkTrialBounds(b, ip, b.layout.numVarsWithRelax, trial, ip.xLo, ip.xUp, 0.0, &flags);
  b.merit.evalAllowed = flags.evalAllowed;
}
