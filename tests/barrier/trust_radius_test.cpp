// The trust-radius bookkeeping of the barrier loop after a rejected step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier/acceptance/step_acceptance.h"
#include "barrier/iteration/barrier_solve.h"

namespace {

constexpr int TRUST_REGION_STEP = 1;
constexpr int DIRECT_STEP = 2;

struct RejectCase {
  const char *name;
  int stepMode;
  int directStepOk;
  int streakBefore;
  double savedRadius;
  double refused;  // the rejected step's length alpha ||d||
  bool tooLong;    // refused only for its length (beyond the huge-step cap)
  int regularizeRequest;
  int streakAfter;
  double radiusAfter;
  int augFactoredAfter;
};

class RejectedStep : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectedStep, ShrinksTheRadiusBelowTheRejectedStep) {
  const RejectCase &tc = GetParam();
  BarrierState b{};
  b.step.stepMode = tc.stepMode;
  b.step.directStepOk = tc.directStepOk;
  b.merit.rejectStreak = tc.streakBefore;
  b.trust.savedRadius = b.trust.trustRadius = tc.savedRadius;
  // A CG step's line-search fraction is 1: the radius must not follow it.
  b.step.stepLength = 1.0;
  b.step.scaledStepNorm = tc.refused;
  b.step.primalStepNorm = tc.tooLong ? 2.0 * HUGE_STEP : tc.refused;
  b.systems.augFactored = 1;
  b.trust.radiusNotEnlarged = 1;
  rejectStep(&b, tc.regularizeRequest);
  EXPECT_EQ(b.merit.rejectFlag, 1);
  EXPECT_EQ(b.step.directStepOk, 0);
  EXPECT_EQ(b.merit.rejectStreak, tc.streakAfter);
  EXPECT_DOUBLE_EQ(b.trust.trustRadius, tc.radiusAfter);
  EXPECT_EQ(b.trust.radiusNotEnlarged, 0);
  EXPECT_EQ(b.systems.augFactored, tc.augFactoredAfter);
}

// Half of min(saved radius, step length) up to the 6th rejection in a row;
// the 7th and later shrink by 0.5^(k-5).  The step length is alpha ||d||,
// for a step rejected on merit as for one refused as too long: a radius of
// 8 after a rejected step of length 3 becomes 1.5, not 0.5 (half of the
// line-search fraction 1).  A rejected Direct step keeps the radius and
// does not count in the streak.
INSTANTIATE_TEST_SUITE_P(
    TrustRadius, RejectedStep,
    ::testing::Values(RejectCase{"stepShorterThanRadius", TRUST_REGION_STEP, 0, 0, 4.0, 0.1, false, 0, 1, 0.05, 1},
                      RejectCase{"radiusShorterThanStep", TRUST_REGION_STEP, 0, 0, 0.5, 2.0, false, 0, 1, 0.25, 1},
                      RejectCase{"lengthNotFraction", TRUST_REGION_STEP, 0, 0, 8.0, 3.0, false, 0, 1, 1.5, 1},
                      RejectCase{"sixthRejection", TRUST_REGION_STEP, 0, 5, 1.0, 1.0, false, 0, 6, 0.5, 1},
                      RejectCase{"seventhRejection", TRUST_REGION_STEP, 0, 6, 1.0, 1.0, false, 0, 7, 0.25, 1},
                      RejectCase{"tenthRejection", TRUST_REGION_STEP, 0, 9, 1.0, 0.5, false, 0, 10,
                                 0.5 * std::pow(0.5, 5), 1},
                      RejectCase{"directStep", DIRECT_STEP, 1, 2, 3.0, 0.1, false, 0, 2, 3.0, 1},
                      RejectCase{"refusedAsTooLong", TRUST_REGION_STEP, 0, 0, 1e21, 4e20, true, 0, 1, 2e20, 1},
                      RejectCase{"regularizationRequested", TRUST_REGION_STEP, 0, 0, 4.0, 1.0, false, 1, 1, 0.5, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The radius after an accepted step.  A Direct step sets it to twice its
// length, except one whose search was cut to the radius: such a step says
// how far the radius reaches, not the Newton step, and is judged by its
// merit ratio as a CG step is.  (Without that exception a CG step's
// doubling and the cut Direct step's halving alternate at one radius for
// good: the cycle seen on broydenmod0 at n = 1e4.)
struct AcceptCase {
  const char *name;
  int directStepOk;
  int radiusCut;
  double ratio;
  double radius;
  double stepLen;  // alpha ||d||
  double radiusAfter;
  int notEnlargedAfter;
};

class AcceptedStep : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptedStep, SetsTheRadiusByTheKindOfStep) {
  const AcceptCase &tc = GetParam();
  BarrierState b{};
  b.step.directStepOk = tc.directStepOk;
  b.merit.radiusCutBacktrack = tc.radiusCut;
  b.merit.meritRatio = tc.ratio;
  b.trust.trustRadius = tc.radius;
  b.step.scaledStepNorm = tc.stepLen;
  b.trust.radiusNotEnlarged = 1 - tc.notEnlargedAfter;
  radiusAfterAcceptedStep(&b);
  EXPECT_DOUBLE_EQ(b.trust.trustRadius, tc.radiusAfter);
  if (tc.directStepOk == 0 || tc.radiusCut != 0) EXPECT_EQ(b.trust.radiusNotEnlarged, tc.notEnlargedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    TrustRadius, AcceptedStep,
    ::testing::Values(AcceptCase{"fullDirectStep", 1, 0, 0.43, 0.1, 1.5, 3.0, 0},
                      AcceptCase{"backtrackedDirectStep", 1, 0, 0.43, 0.1, 0.0274, 0.0548, 0},
                      AcceptCase{"radiusCutDirectStepKeepsRadius", 1, 1, 0.43, 0.1095, 0.0274, 0.1095, 1},
                      AcceptCase{"radiusCutDirectStepEnlarges", 1, 1, 0.95, 0.1, 0.05, 0.35, 0},
                      AcceptCase{"cgStepDoubles", 0, 0, 0.5, 0.05, 0.05, 0.1, 0},
                      AcceptCase{"cgStepPoorRatio", 0, 0, 0.1, 0.05, 0.05, 0.05, 1}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
