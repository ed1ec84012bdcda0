/*
 * Adapts nu between iterations from counters kept at accepted points. A raise request takes
 * precedence over a cut, and a change of nu also resets both trust radii.
 */
#include "activeset/merit/penalty_update.h"

#include <math.h>

#include <algorithm>

namespace {

// The radius Delta starts from after nu changed: the model changed with it.
constexpr double RESTART_TRUST_RADIUS = 1.0;

double penaltyTarget(const ActiveSetState &a) { return PENALTY_MULT_FLOOR + a.iterate.multEstimate; }

}  // namespace

void recordPenaltyAfterAccept(ActiveSetState &a, double nu) {
  if (nu > a.merit.nuStart) {
    a.merit.penaltyRaiseFlag = 0;
    a.merit.penaltyHighCount = 0;
  }
  if (nu > PENALTY_HIGH_FACTOR * penaltyTarget(a) && a.merit.penaltyCutCount < MAX_PENALTY_CUTS)
    a.merit.penaltyHighCount++;
  else
    a.merit.penaltyHighCount = 0;
}

int updatePenaltyParameter(ActiveSetState &a, int currentPointFeasible) {
  double &nu = a.modes.nu;
  // Accepting an infeasible point breaks the run of high counts, which rules out a cut now but not
  // a requested raise.
  if (a.step.stepAccepted != 0 && currentPointFeasible == 0) a.merit.penaltyHighCount = 0;
  if (a.merit.penaltyRaiseFlag == 1) {
    nu *= PENALTY_RAISE_FACTOR;
  } else if (a.merit.penaltyHighCount < PENALTY_HIGH_STEPS) {
    return 0;
  } else {
    // With multEstimate 2, nu counts as high above about 200 and is cut to about 2.4.
    nu = PENALTY_CUT_FACTOR * penaltyTarget(a);
    a.merit.penaltyCutCount++;
  }
  nu = std::min(nu, a.merit.penaltyCap);
  a.merit.penaltyHighCount = 0;
  return 1;
}

int updatePenaltyAndRestartRadii(ActiveSetState &a, int numVars, int currentPointFeasible) {
  if (updatePenaltyParameter(a, currentPointFeasible) == 0) return 0;
  a.trust.trustRadius = RESTART_TRUST_RADIUS;
  a.trust.lpTrustRadius = a.trust.lpRadiusRatio / sqrt((double)numVars);
  // Left set, the request would multiply nu by ten again at the next update.
  a.merit.penaltyRaiseFlag = 0;
  return 1;
}
