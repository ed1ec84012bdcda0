/*
 * Raises nu on request, or cuts it after a run of accepted steps that left it far above its
 * target. recordPenaltyAfterAccept counts that run and updatePenaltyParameter acts on it. A change
 * of nu then restarts both trust radii.
 */
#include "activeset/penalty_update.h"

#include <math.h>

#include <algorithm>

namespace {

// The radius Delta starts from after nu changed: the model changed with it.
constexpr double RESTART_TRUST_RADIUS = 1.0;

double penaltyTarget(const ActiveSetState &a) { return PENALTY_MULT_FLOOR + a.multEstimate; }

}  // namespace

void recordPenaltyAfterAccept(ActiveSetState &a, double nu) {
  if (nu > a.nuStart) {
    a.penaltyRaiseFlag = 0;
    a.penaltyHighCount = 0;
  }
  // Once the cuts are used up the counter stays at 0, so nu can no longer fall.
  if (nu > PENALTY_HIGH_FACTOR * penaltyTarget(a) && a.penaltyCutCount < MAX_PENALTY_CUTS)
    a.penaltyHighCount++;
  else
    a.penaltyHighCount = 0;
}

int updatePenaltyParameter(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  double &nu = ctx->activeSet.modes.nu;
  if (a.stepAccepted != 0 && ctx->progress.currentPointFeasible == 0) a.penaltyHighCount = 0;
  // A requested raise wins over a due cut. The flag is not cleared here;
  // updatePenaltyAndRestartRadii does that, or the next call would raise again.
  if (a.penaltyRaiseFlag == 1) {
    nu *= PENALTY_RAISE_FACTOR;
  } else if (a.penaltyHighCount < PENALTY_HIGH_STEPS) {
    return 0;
  } else {
    nu = PENALTY_CUT_FACTOR * penaltyTarget(a);
    a.penaltyCutCount++;
  }
  nu = std::min(nu, a.penaltyCap);
  a.penaltyHighCount = 0;
  return 1;
}

int updatePenaltyAndRestartRadii(ODX_context *ctx) {
  if (updatePenaltyParameter(ctx) == 0) return 0;
  ActiveSetState &a = ctx->activeSet;
  a.trustRadius = RESTART_TRUST_RADIUS;
  // With 100 variables the LP radius is a tenth of lpRadiusRatio.
  a.lpTrustRadius = a.lpRadiusRatio / sqrt((double)ctx->internal.numVars);
  a.penaltyRaiseFlag = 0;
  return 1;
}
