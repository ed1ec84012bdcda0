/*
 * Searches for an LP radius whose Cauchy point achieves enough of the decrease the linear model
 * predicts. updateLPTrustRadius judges the first step and fixes a direction;
 * continueLPRadiusSearch then solves, measures and moves the radius until the step is good enough,
 * stops improving or meets a limit. All progress lives in the active-set state, so the first
 * function must have run before the second has anything to do.
 */
#include "activeset/lp_radius_search.h"

#include <algorithm>

#include "activeset/active_set_lp_calls.h"
#include "activeset/lp_subproblem.h"
#include "activeset/merit_model.h"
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

// With qZero 10 and qLP 4 the Cauchy value must be at most 10 - 0.1 * 6 = 9.4. If the linear model
// predicts no decrease, the clamp leaves the plain requirement qCauchy <= qZero.
bool sufficientDecrease(double qZero, double qLP, double qCauchy) {
  return qCauchy <= qZero - CAUCHY_DECREASE_FRACTION * std::max(0.0, qZero - qLP);
}

// The next LP has a new box and starts a fresh steering record.
void takeRadius(ODX_context *ctx, double radius, int solvesInLoop) {
  ActiveSetState &a = ctx->activeSet;
  a.lpTrustRadius = radius;
  setLPBoxOfState(ctx, radius);
  a.steerOutcome = STEER_NONE;
  a.lpPhase = LP_PHASE_PENALTY;
  a.lpSolvesInLoop = solvesInLoop;
}

// Doubles the radius (up to the trust radius) and keeps the current step as
// the best one.
void growAndRemember(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const double old = a.lpTrustRadius, grown = std::min(2 * old, a.trustRadius);
  // Uses the ratio actually applied, since the trust radius may cut the doubling short: from 1
  // with trust radius 1.5 the factor is 1.5, not 2.
  a.lpRadiusChange = a.lpRadiusChange * grown / old;
  a.lpTrustRadius = grown;
  saveLpStep(ctx);
  a.lpRadiusBestQ = a.qCauchy;
  a.lpRadiusBestChange = a.lpRadiusChange;
  a.lpRadiusBestRadius = grown;
  a.lpRadiusBestNorm2 = a.lpStepNorm2;
  a.lpRadiusBestNormInf = a.lpStepNormInf;
}

void restoreBest(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  restoreLpStep(ctx);
  a.lpStepNorm2 = a.lpRadiusBestNorm2;
  a.lpStepNormInf = a.lpRadiusBestNormInf;
  a.qCauchy = a.lpRadiusBestQ;
  a.lpRadiusChange = a.lpRadiusBestChange;
  a.lpTrustRadius = a.lpRadiusBestRadius;
}

}  // namespace

void updateLPTrustRadius(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const bool sufficient = sufficientDecrease(a.qZero, a.qLP, a.qCauchy);
  if ((!sufficient && a.lpTrustRadius <= LP_RADIUS_MIN) || (sufficient && a.lpTrustRadius >= a.trustRadius)) {
    a.lpRadiusContinue = 0;
    return;
  }
  if (!sufficient) {
    a.lpRadiusDirection = SHRINKING;
    a.lpRadiusChange = 0.5;
    a.lpTrustRadius /= 2;
  } else {
    a.lpRadiusDirection = GROWING;
    a.lpRadiusChange = 1;
    // Must precede the next solve, which writes its step over dLP.
    growAndRemember(ctx);
  }
  a.lpTrialCount++;
  takeRadius(ctx, a.lpTrustRadius, 0);
}

int continueLPRadiusSearch(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  // updateLPTrustRadius raises lpTrialCount when it picks a new radius, so a count below 2 means
  // there is no direction to follow yet.
  if (!(a.lpRadiusSearch && a.lpTrialCount >= 2 && a.lpRadiusContinue)) return 0;
  const double nu = ctx->activeSet.modes.nu;
  ScratchBlock<double> hd(ctx, (uint64_t)ctx->internal.numVars);
  while (a.lpRadiusContinue) {
    if (solveLP(ctx) != 0) return 1;
    a.lpTrialCount++;
    setLpStepNorms(ctx);
    ModelValues model;
    if (modelAlongStep(ctx, a.dLP, hd.get(), a.lpLinRows, &model) != 0) return 1;
    a.qLP = model.qLin;
    a.qCauchy = model.qQuad;
    // The model value of the zero step: no objective change, only the penalized infeasibility.
    a.qZero = nu * a.infeasAtLpStart;
    const bool sufficient = sufficientDecrease(a.qZero, a.qLP, a.qCauchy);
    if (!sufficient && a.lpRadiusDirection == SHRINKING) {
      a.lpRadiusChange /= 2;
      takeRadius(ctx, a.lpTrustRadius / 2, 1);
    } else if (a.lpRadiusDirection == GROWING && a.qCauchy <= a.lpRadiusBestQ) {
      growAndRemember(ctx);
      takeRadius(ctx, a.lpTrustRadius, 1);
    } else {
      // Only growth has a saved step to return to. A shrinking search ends here because its latest
      // step suffices, and keeps it.
      if (a.lpRadiusDirection == GROWING) restoreBest(ctx);
      a.lpRadiusContinue = 0;
    }
    if (a.lpTrialCount >= LP_RADIUS_TRIAL_LIMIT ||
        (a.lpRadiusDirection == SHRINKING && a.lpTrustRadius <= LP_RADIUS_MIN) ||
        (a.lpRadiusDirection == GROWING && a.lpTrustRadius >= a.trustRadius))
      a.lpRadiusContinue = 0;
  }
  // Largest fraction of the LP step, at most the full step, that stays within the trust radius in
  // the 2-norm: radius 2 and norm 5 give 0.4. A zero step would divide by zero and gets 1.
  a.cauchyStepCap = a.lpStepNorm2 == 0 ? 1.0 : std::min(1.0, a.trustRadius / a.lpStepNorm2);
  return 0;
}
