// Bound test of a trial point of the barrier method.
#pragma once

#include "core/context.h"

// What the test clears: the point is not strictly inside its bounds
// (feasible, and a second flag the caller keeps alongside), and whether the
// functions may be evaluated there at all.
struct TrialBoundFlags {
  int feasible;
  int second;
  int evalAllowed;
};

// The bounds of internal variable i must hold at every point: the
// stay-feasible mode is on, its honour-bounds flag is 1, or it belongs to a
// complementarity pair of an MPEC.
inline bool boundsMustHold(const BarrierState &b, const InternalProblem &ip, int i) {
  const bool honoured = b.feasibility.feasibleModeOn != 0 || (ip.xHonorBnds != nullptr && ip.xHonorBnds[i] == 1);
  const bool paired = ip.isMPEC != 0 && ip.compPartner != nullptr && ip.compPartner[i] >= 0;
  return honoured || paired;
}

// Tests the internal variables that are not fixed (lower and upper over the
// n' internal variables; a bound beyond +-ODX_INFBOUND is infinite) against
// a margin tol, and the relaxation variables (up to relaxEnd) for
// positivity.  A variable within tol of a finite bound clears feasible and
// second, and also evalAllowed when its bounds must be honoured (its
// honour flag, the stay-feasible mode) or it is in a complementarity pair;
// a relaxation variable <= 0 clears all three.  Flags already cleared stay
// cleared.
void checkTrialBounds(const BarrierState &b, const InternalProblem &ip, int relaxEnd, const double *trial,
                      const double *lower, const double *upper, double tol, TrialBoundFlags *flags);

// Whether trial points must be tested against bounds before an evaluation:
// honoured bounds, the stay-feasible mode, relaxation variables or
// complementarity pairs.
bool trialBoundsMatter(const BarrierState &b, const InternalProblem &ip);

// When they matter, tests the barrier trial point (tolerance 0) against the
// internal problem's variable bounds and the relaxation variables' sign;
// clears the state's evalAllowed where checkTrialBounds would.
void checkBarrierTrialBounds(BarrierState &b, const InternalProblem &ip, const double *trial);
