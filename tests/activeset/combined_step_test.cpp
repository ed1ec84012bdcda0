/*
 * Checks combineSteps on plain arrays with hand-computed steps, and maxIntegerStep on the
 * fixture's problem, whose variable types are rewritten for each case. The combined step is the
 * Cauchy step plus a scaled EQP part, cut so that x plus the step stays within the bounds.
 */
#include <gtest/gtest.h>

#include "active_set_fixture.h"
#include "activeset/eqp_step/combined_step.h"
#include "test_support.h"

namespace {

TEST(CombineSteps, EqpPartCutAtTheBounds) {
  CapturedContext c;
  // x = 0 everywhere; bounds [-1, 1] on the first two variables, none on
  // the third.  The second Cauchy point lies beyond its upper bound.
  const double x[3] = {0, 0, 0}, lo[3] = {-1, -1, -INF}, hi[3] = {1, 1, INF};
  const double dC[3] = {0.5, 2.0, 0.0}, dE[3] = {2.0, 0.0, 3.0};
  const double eqp[3] = {0.25, 0.5, -1.0}, dN[3] = {1.0, -1.0, 0.5};
  struct Case {
    const char *name;
    double alpha;
    int skipLpStep;
    double d[3];
  };
  // With alpha 0 the second component still drops from 2 to 1, because the cut also pulls back a
  // Cauchy point beyond its bound. Without an LP step dC and dE play no part: the first component
  // is 0.5 * 0.25 + 0.5 * 1 = 0.625.
  const Case cases[] = {
      // 0.5 + min(1, 0.5); 2 + max(-3, min(0, -1)); 0 + 1.5
      {"half EQP part", 0.5, 0, {1.0, 1.0, 1.5}},
      {"no EQP part", 0.0, 0, {0.5, 1.0, 0.0}},
      {"full EQP part", 1.0, 0, {1.0, 1.0, 3.0}},
      {"no LP step", 0.5, 1, {0.625, -0.25, -0.25}},
  };
  for (const Case &tc : cases) {
    double d[3];
    combineSteps(3, {tc.alpha, tc.skipLpStep, x, lo, hi, eqp, dN, dC, dE}, d);
    for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(d[j], tc.d[j]) << tc.name << ", component " << j;
  }
}

TEST(CombineSteps, LowerBoundStopsTheEqpPart) {
  CapturedContext c;
  // The Cauchy point is 0.5 - 0.25 = 0.25, so only -0.25 of the full EQP part -1 fits above the
  // lower bound 0.
  const double x[1] = {0.5}, lo[1] = {0.0}, hi[1] = {1.0}, dC[1] = {-0.25}, dE[1] = {-1.0}, none[1] = {0.0};
  double d[1];
  combineSteps(1, {1.0, 0, x, lo, hi, none, none, dC, dE}, d);
  EXPECT_DOUBLE_EQ(d[0], -0.5);
}

struct MaxIntegerStepTest : ::testing::Test, ActiveSetFixture {
  void SetUp() override { setUp({}); }
};

TEST_F(MaxIntegerStepTest, OnlyIntegerAndBinaryVariables) {
  struct Case {
    const char *name;
    int type0, type1;
    double expected;
  };
  // The larger move is negative, so the expected 3 shows that magnitudes are compared.
  const double d[2] = {-3.0, 2.0};
  const Case cases[] = {
      {"continuous only", 0, 0, 0.0},
      {"integer first", 1, 0, 3.0},
      {"binary second", 0, 2, 2.0},
      {"both", 2, 1, 3.0},
  };
  for (const Case &tc : cases) {
    ip.xType[0] = tc.type0;
    ip.xType[1] = tc.type1;
    EXPECT_EQ(maxIntegerStep(ctx->internal, d), tc.expected) << tc.name;
  }
}

}  // namespace
