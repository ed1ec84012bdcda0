// The barrier method's complementarity penalty rule.
#include <math.h>

#include <algorithm>

#include "barrier/evaluation/barrier_complementarity.h"

namespace {

// pi never grows beyond this.
constexpr double PENALTY_MAX = 1e20;
constexpr double PENALTY_GROWTH = 10.0;
// The residual counts as falling when it drops below this share of its
// previous value.
constexpr double RESIDUAL_DECREASE = 0.9;
// The objective type of a problem without an objective.
constexpr int OBJTYPE_NONE = -1;

enum class PenaltyDecision { Keep, Raise };

// Whether the point asks for a larger pi.
PenaltyDecision decide(const BarrierState &b, const SolveProgress &s, int iters, double residual) {
  // The point fails only on complementarity, or the violation lags behind
  // the barrier parameter.
  const bool compOnly = b.comp.penaltyFeasTol >= b.comp.feasErrorNoComp && s.currentPointFeasible == 0;
  if (!compOnly && !(b.comp.compViolationCur > s.feasScale * b.muRule.muPow04)) return PenaltyDecision::Keep;
  if (b.comp.compPenalty >= PENALTY_MAX) return PenaltyDecision::Keep;
  if (iters > 0 && b.comp.compSecondMode == 1) return PenaltyDecision::Raise;
  if (iters <= 1) return PenaltyDecision::Keep;
  return residual > RESIDUAL_DECREASE * fabs(b.comp.compResidualPrev) ? PenaltyDecision::Raise : PenaltyDecision::Keep;
}

}  // namespace

void updateCompPenalty(BarrierState &b, const InternalProblem &ip, const SolveProgress &progress, int iters,
                       const double *x) {
  if (ip.objType == OBJTYPE_NONE) return;
  const double residual = compResidual(ip, x);
  b.comp.compResidual = residual;
  b.comp.compNoIncreaseCount++;
  // Outside the second mode pi grows at most once per new low of the
  // progress value.
  const bool newLow = b.comp.compSecondMode != 0 || b.comp.progressValue <= b.comp.progressAtIncrease;
  if (decide(b, progress, iters, residual) == PenaltyDecision::Raise && newLow) {
    b.comp.compPenalty = std::min(PENALTY_GROWTH * b.comp.compPenalty, PENALTY_MAX);
    b.comp.compNoIncreaseCount = 0;
    b.comp.progressAtIncrease = std::max(b.comp.progressValue, b.comp.progressFloor);
  }
  b.comp.compResidualPrev = residual;
}
