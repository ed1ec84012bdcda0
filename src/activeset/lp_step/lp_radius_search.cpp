/*
 * Adjusts the LP radius by trial: shrink until the Cauchy point wins enough, or grow while its
 * value does not get worse. The first decision is made from Cauchy values already in the state;
 * later ones come from a loop that solves the LP, evaluates the model along dLP and compares.
 * Direction, best values and the continue flag sit in a.trust and carry over between the two entry
 * points, while the best step itself is kept through saveLpStep and restoreLpStep.
 */
#include "activeset/lp_step/lp_radius_search.h"

#include <algorithm>

#include "activeset/lp_step/active_set_lp_calls.h"
#include "activeset/lp_subproblem/lp_subproblem.h"
#include "activeset/merit/merit_model.h"
#include "core/memory.h"

namespace {

// Radii tried in one iteration.
constexpr int LP_RADIUS_TRIAL_LIMIT = 5;
// Below this the LP radius no longer shrinks.
constexpr double LP_RADIUS_MIN = 1e-6;
// The Cauchy point must win this fraction of the linear model's decrease.
constexpr double CAUCHY_DECREASE_FRACTION = 0.1;
constexpr int SHRINKING = -1;
constexpr int GROWING = 1;

// The test is relative to what the linear model promises: for qZero 5 and qLP 3, a Cauchy value of
// 4.8 just passes and 4.9 fails.
bool sufficientDecrease(double qZero, double qLP, double qCauchy) {
  return qCauchy <= qZero - CAUCHY_DECREASE_FRACTION * std::max(0.0, qZero - qLP);
}

// The next LP has a new box and starts a fresh steering record.
void takeRadius(ActiveSetState &a, const InternalProblem &ip, int lpEngine, double radius, int solvesInLoop) {
  a.trust.lpTrustRadius = radius;
  // The box follows from the radius, so the two change together; otherwise the next LP would be
  // solved within the old bounds.
  setLPBoxOfState(a, ip, lpEngine, radius);
  a.merit.steerOutcome = STEER_NONE;
  a.lp.lpPhase = LP_PHASE_PENALTY;
  a.lp.lpSolvesInLoop = solvesInLoop;
}

// Doubles the radius (up to the trust radius) and keeps the current step as
// the best one.
void growAndRemember(ActiveSetState &a, int numVars) {
  const double old = a.trust.lpTrustRadius, grown = std::min(2 * old, a.trust.trustRadius);
  // lpRadiusChange accumulates the total factor since the search began: two full doublings from 1
  // give 4.
  a.trust.lpRadiusChange = a.trust.lpRadiusChange * grown / old;
  a.trust.lpTrustRadius = grown;
  saveLpStep(a.lp, a.dims, numVars);
  a.trust.lpRadiusBestQ = a.cauchy.qCauchy;
  a.trust.lpRadiusBestChange = a.trust.lpRadiusChange;
  a.trust.lpRadiusBestRadius = grown;
  a.trust.lpRadiusBestNorm2 = a.lp.lpStepNorm2;
  a.trust.lpRadiusBestNormInf = a.lp.lpStepNormInf;
}

// Step, norms, Cauchy value and radius go back as one set, because cauchyStepCap is later computed
// from the restored norm.
void restoreBest(ActiveSetState &a, int numVars) {
  restoreLpStep(a.lp, a.dims, numVars);
  a.lp.lpStepNorm2 = a.trust.lpRadiusBestNorm2;
  a.lp.lpStepNormInf = a.trust.lpRadiusBestNormInf;
  a.cauchy.qCauchy = a.trust.lpRadiusBestQ;
  a.trust.lpRadiusChange = a.trust.lpRadiusBestChange;
  a.trust.lpTrustRadius = a.trust.lpRadiusBestRadius;
}

}  // namespace

void updateLPTrustRadius(ActiveSetState &a, const InternalProblem &ip, int lpEngine) {
  const bool sufficient = sufficientDecrease(a.cauchy.qZero, a.cauchy.qLP, a.cauchy.qCauchy);
  // Nothing is left to try: a poor step cannot shrink below the minimum, and a good one already
  // has the whole trust radius.
  if ((!sufficient && a.trust.lpTrustRadius <= LP_RADIUS_MIN) ||
      (sufficient && a.trust.lpTrustRadius >= a.trust.trustRadius)) {
    a.trust.lpRadiusContinue = 0;
    return;
  }
  if (!sufficient) {
    a.trust.lpRadiusDirection = SHRINKING;
    a.trust.lpRadiusChange = 0.5;
    a.trust.lpTrustRadius /= 2;
  } else {
    a.trust.lpRadiusDirection = GROWING;
    a.trust.lpRadiusChange = 1;
    growAndRemember(a, ip.numVars);
  }
  a.trust.lpTrialCount++;
  // Passes 0 because steerLPPenalty increments lpSolvesInLoop before its solve. The loop in
  // continueLPRadiusSearch calls solveLP directly and so passes 1.
  takeRadius(a, ip, lpEngine, a.trust.lpTrustRadius, 0);
}

int continueLPRadiusSearch(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  if (!(a.trust.lpRadiusSearch && a.trust.lpTrialCount >= 2 && a.trust.lpRadiusContinue)) return 0;
  const double nu = a.modes.nu;
  const InternalProblem &ip = ctx->internal;
  const int lpEngine = ctx->options.act_lpsolver;
  ScratchBlock<double> hd(ctx, (uint64_t)ctx->internal.numVars);
  while (a.trust.lpRadiusContinue) {
    // An early return here or below leaves cauchyStepCap as it was.
    if (solveLP(ctx) != 0) return 1;
    a.trust.lpTrialCount++;
    setLpStepNorms(kernelRoute(ctx), ctx->activeSet.lp, ctx->internal.numVars);
    ModelValues model;
    if (modelAlongStep(ctx, a.lp.dLP, hd.get(), a.lp.lpLinRows, &model) != 0) return 1;
    a.cauchy.qLP = model.qLin;
    a.cauchy.qCauchy = model.qQuad;
    a.cauchy.qZero = nu * a.lp.infeasAtLpStart;
    const bool sufficient = sufficientDecrease(a.cauchy.qZero, a.cauchy.qLP, a.cauchy.qCauchy);
    if (!sufficient && a.trust.lpRadiusDirection == SHRINKING) {
      a.trust.lpRadiusChange /= 2;
      takeRadius(a, ip, lpEngine, a.trust.lpTrustRadius / 2, 1);
    } else if (a.trust.lpRadiusDirection == GROWING && a.cauchy.qCauchy <= a.trust.lpRadiusBestQ) {
      growAndRemember(a, ip.numVars);
      takeRadius(a, ip, lpEngine, a.trust.lpTrustRadius, 1);
    } else {
      if (a.trust.lpRadiusDirection == GROWING) restoreBest(a, ip.numVars);
      a.trust.lpRadiusContinue = 0;
    }
    // Checked after the radius has moved, so the search can end with a radius no LP was solved
    // for. Entered with lpTrialCount 2, the loop solves at most three LPs, as the count goes 3, 4,
    // 5.
    if (a.trust.lpTrialCount >= LP_RADIUS_TRIAL_LIMIT ||
        (a.trust.lpRadiusDirection == SHRINKING && a.trust.lpTrustRadius <= LP_RADIUS_MIN) ||
        (a.trust.lpRadiusDirection == GROWING && a.trust.lpTrustRadius >= a.trust.trustRadius))
      a.trust.lpRadiusContinue = 0;
  }
  a.cauchy.cauchyStepCap = a.lp.lpStepNorm2 == 0 ? 1.0 : std::min(1.0, a.trust.trustRadius / a.lp.lpStepNorm2);
  return 0;
}
