// The trust-radius bookkeeping of the barrier loop after a rejected step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier/barrier_solve.h"

namespace {

constexpr int TRUST_REGION_STEP = 1;
constexpr int DIRECT_STEP = 2;

struct RejectCase {
  const char *name;
  int stepMode;
  int directStepOk;
  int streakBefore;
  double savedRadius;
  double stepNorm;  // alpha ||d|| of the rejected step
  int regularizeRequest;
  int streakAfter;
  double radiusAfter;
  int augFactoredAfter;
};

class RejectedStep : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectedStep, ShrinksTheRadiusBelowTheRejectedStep) {
  const RejectCase &tc = GetParam();
  BarrierState b{};
  b.stepMode = tc.stepMode;
  b.directStepOk = tc.directStepOk;
  b.rejectStreak = tc.streakBefore;
  b.savedRadius = b.trustRadius = tc.savedRadius;
  b.stepLength = 1.0;
  b.scaledStepNorm = tc.stepNorm;
  b.augFactored = 1;
  b.radiusNotEnlarged = 1;
  rejectStep(&b, tc.regularizeRequest);
  EXPECT_EQ(b.rejectFlag, 1);
  EXPECT_EQ(b.directStepOk, 0);
  EXPECT_EQ(b.rejectStreak, tc.streakAfter);
  EXPECT_DOUBLE_EQ(b.trustRadius, tc.radiusAfter);
  EXPECT_EQ(b.radiusNotEnlarged, 0);
  EXPECT_EQ(b.augFactored, tc.augFactoredAfter);
}

// Half of min(saved radius, step norm) up to the 6th rejection in a row;
// the 7th and later shrink by 0.5^(k-5).  A rejected Direct step keeps the
// radius and does not count in the streak.
INSTANTIATE_TEST_SUITE_P(
    TrustRadius, RejectedStep,
    ::testing::Values(RejectCase{"stepShorterThanRadius", TRUST_REGION_STEP, 0, 0, 4.0, 0.1, 0, 1, 0.05, 1},
                      RejectCase{"radiusShorterThanStep", TRUST_REGION_STEP, 0, 0, 0.5, 2.0, 0, 1, 0.25, 1},
                      RejectCase{"sixthRejection", TRUST_REGION_STEP, 0, 5, 1.0, 1.0, 0, 6, 0.5, 1},
                      RejectCase{"seventhRejection", TRUST_REGION_STEP, 0, 6, 1.0, 1.0, 0, 7, 0.25, 1},
                      RejectCase{"tenthRejection", TRUST_REGION_STEP, 0, 9, 1.0, 0.5, 0, 10, 0.5 * std::pow(0.5, 5),
                                 1},
                      RejectCase{"directStep", DIRECT_STEP, 1, 2, 3.0, 0.1, 0, 2, 3.0, 1},
                      RejectCase{"regularizationRequested", TRUST_REGION_STEP, 0, 0, 4.0, 1.0, 1, 1, 0.5, 0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
