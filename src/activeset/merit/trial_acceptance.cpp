#include "activeset/merit/trial_acceptance.h"

#include <math.h>

#include <algorithm>

#include "core/resolved_options.h"

namespace {

// The small-step rule near a solution: errors this small, a step this
// short relative to the point, a merit no more than this relative increase,
// at most MAX_SMALL_STEP_ACCEPTS times per solve.
constexpr double SMALL_STEP_ERROR = 1e-4;
constexpr double SMALL_STEP_ERROR_SCALED = 1e-6;
constexpr double SMALL_STEP_LENGTH = 1e-4;
constexpr double SMALL_STEP_MERIT = 1e-8;
constexpr int MAX_SMALL_STEP_ACCEPTS = 5;
// A QP step shorter than this has nothing left once its EQP part is gone.
constexpr double MIN_FALLBACK_STEP = 1e-16;

bool smallStepPasses(const RatioTestInput &in, const SolveProgress &progress) {
  const double e = std::max(in.feasError, in.optError);
  return (e < SMALL_STEP_ERROR || e < (1.0 + in.optScale) * SMALL_STEP_ERROR_SCALED) &&
         in.stepNorm < (1.0 + in.xNorm) * SMALL_STEP_LENGTH &&
         in.meritTrial < in.meritCur + fabs(in.meritCur) * SMALL_STEP_MERIT &&
         progress.smallStepAccepts < MAX_SMALL_STEP_ACCEPTS;
}

}  // namespace

RatioTestResult meritRatioTest(const RatioTestInput &in, SolveProgress &progress) {
  if (fabs(in.pred) < TINY_MODEL_REDUCTION && fabs(in.ared) < TINY_MODEL_REDUCTION &&
      progress.tinyReductionAccepts < MAX_TINY_MODEL_ACCEPTS) {
    progress.tinyReductionAccepts++;
    return {1.0, 0};
  }
  const double rho = in.pred > 0.0 ? in.ared / in.pred : -1.0;
  if (rho >= AS_ACCEPT_RATIO || !smallStepPasses(in, progress)) return {rho, 0};
  progress.smallStepAccepts++;
  return {rho, 1};
}

bool trialAcceptable(const AcceptanceInput &in) {
  if (in.usable == 0) return false;
  return in.rho >= AS_ACCEPT_RATIO || in.misqpRestart != 0 || in.smallStep != 0 || in.stepNorm < NEGLIGIBLE_STEP ||
         in.lpWholeStep != 0 || in.crossoverNoTest != 0;
}

RejectionRemedy chooseRejectionRemedy(const RejectionInput &in, int *socAllowed) {
  if (in.maxfevals > 0 && in.fcEvals >= in.maxfevals) return RejectionRemedy::EvaluationLimit;
  if (in.qpMode != 0 && in.eqpUsable == 1 && in.dLPNorm > MIN_FALLBACK_STEP) return RejectionRemedy::QpFallback;
  // The objective went down while the merit went up: the constraints'
  // curvature is to blame, which a correction repairs.
  if (*socAllowed == 1 && in.usable != 0) {
    if (in.ared < 0.0 && in.fCur >= in.fTrial) return RejectionRemedy::SecondOrderCorrection;
    *socAllowed = 0;
  }
  if (in.backtrackCount < in.maxBacktracks && in.algorithm == ALGORITHM_SQP && in.misqpMode == 0 &&
      in.directEqp == 1)
    return RejectionRemedy::Backtrack;
  return RejectionRemedy::Reject;
}
