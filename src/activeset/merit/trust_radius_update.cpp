#include "activeset/merit/trust_radius_update.h"

#include <float.h>
#include <math.h>

#include <algorithm>

#include "core/context.h"

namespace {

// A rejected step halves the radius it was measured against.
constexpr double REJECT_SHRINK = 0.5;
// Very good steps (rho at least VERY_GOOD_RATIO) may grow Delta to
// VERY_GOOD_GROWTH step lengths, good ones (rho at least GOOD_RATIO) to
// GOOD_GROWTH; an accepted SQP step sets Delta to GOOD_GROWTH step lengths.
constexpr double VERY_GOOD_RATIO = 0.9;
constexpr double VERY_GOOD_GROWTH = 7.0;
constexpr double GOOD_RATIO = 0.3;
constexpr double GOOD_GROWTH = 2.0;
// DeltaLP follows the step with this margin, and never falls below this
// fraction of its value in one update.
constexpr double LP_RADIUS_MARGIN = 1.2;
constexpr double LP_RADIUS_FLOOR = 0.1;
// DeltaLP grows at most this much after a full Cauchy step.
constexpr double LP_RADIUS_GROWTH = 7.0;

void rejectedStep(const TrustRadiusStep &s, TrustRadii &r) {
  const double len = s.misqpMode != 0 ? s.stepNormInf : s.stepNorm2;
  r.trustRadius = len > r.trustRadius ? REJECT_SHRINK * r.trustRadius : REJECT_SHRINK * len;
  if (s.misqpMode != 0) r.DeltaI = floor(REJECT_SHRINK * std::min(s.normdI, r.DeltaI));
  r.lpTrustRadius =
      std::max(std::min(r.lpTrustRadius, REJECT_SHRINK * s.stepNormInf), LP_RADIUS_FLOOR * r.lpTrustRadius);
}

void acceptedStep(const TrustRadiusStep &s, TrustRadii &r) {
  const double len = s.misqpMode != 0 ? s.stepNormInf : s.stepNorm2;
  if (s.qpMode != 0 && s.misqpMode == 0) {
    r.trustRadius = GOOD_GROWTH * len;
  } else if (s.rho >= VERY_GOOD_RATIO) {
    r.trustRadius = std::max(r.trustRadius, VERY_GOOD_GROWTH * len);
    if (s.misqpMode != 0) r.DeltaI = std::max(r.DeltaI, VERY_GOOD_GROWTH * s.normdI);
  } else if (s.rho >= GOOD_RATIO) {
    r.trustRadius = std::max(r.trustRadius, GOOD_GROWTH * len);
    if (s.misqpMode != 0) r.DeltaI = std::max(r.DeltaI, GOOD_GROWTH * s.normdI);
  }
  r.trustRadius = std::min(r.trustRadius, DBL_MAX);
  if (s.misqpMode != 0) r.DeltaI = std::min(std::max(1.0, floor(r.DeltaI)), DBL_MAX);
  const double cap = s.alphaLP < 1.0 && s.skipLpStep == 0 ? r.lpTrustRadius : LP_RADIUS_GROWTH * r.lpTrustRadius;
  const double follow = LP_RADIUS_MARGIN * std::max(s.stepNormInf, s.cauchyStepNorm);
  r.lpTrustRadius = std::min(std::max(follow, LP_RADIUS_FLOOR * r.lpTrustRadius), cap);
}

}  // namespace

void updateTrustRadii(const TrustRadiusStep &s, TrustRadii &r) {
  if (s.stepAccepted == 0)
    rejectedStep(s, r);
  else
    acceptedStep(s, r);
}

void updateActiveSetTrustRadii(AsTrustRegion &trust, const TrustRadiusStep &s) {
  TrustRadii r{trust.trustRadius, trust.lpTrustRadius, trust.DeltaI};
  updateTrustRadii(s, r);
  trust.trustRadius = r.trustRadius;
  trust.lpTrustRadius = r.lpTrustRadius;
  trust.DeltaI = r.DeltaI;
}
