/*
 * Checks the working modes that the barrier and active-set algorithms each keep in the context.
 * They are filled from the options at the start, passed from barrier to active set for crossover,
 * and read back according to the algorithm in use.
 */
#include <gtest/gtest.h>
#include <math.h>

#include "driver/algorithm_modes.h"
#include "test_support.h"

namespace {

TEST(AlgorithmModes, StartAsTheResolvedOptionsSay) {
  CapturedContext c;
  // A fresh context: the modes are the defaults' (nu 10).
  EXPECT_EQ(c.ctx->barrier.modes.nu, 10.0);
  EXPECT_EQ(c.ctx->activeSet.modes.nu, 10.0);
  ResolvedOptions &r = c.ctx->resolved;
  r.bar_murule = 4;
  r.bar_initpt = 1;
  r.bar_penaltycons = 2;
  r.honorbnds = 1;
  r.nu = 3.5;
  c.ctx->options.bar_feasible = 3;
  c.ctx->options.bar_relaxcons = 1;
  // Carries the values set above into the modes. Most come from the resolved options, but feasible
  // and relaxCons come from the user's options.
  startAlgorithmModes(c.ctx);
  const BarrierModes &b = c.ctx->barrier.modes;
  EXPECT_EQ(b.muRule, 4);
  EXPECT_EQ(b.initPt, 1);
  EXPECT_EQ(b.penaltyCons, 2);
  EXPECT_EQ(b.feasible, 3);
  EXPECT_EQ(b.relaxCons, 1);
  EXPECT_EQ(b.honorBnds, 1);
  EXPECT_EQ(b.nu, 3.5);
  EXPECT_EQ(c.ctx->activeSet.modes.nu, 3.5);
  EXPECT_EQ(c.ctx->activeSet.modes.honorBnds, 1);
}

TEST(AlgorithmModes, CrossoverTakesTheBarriersPenaltyAndBoundMode) {
  struct Case {
    const char *name;
    double barrierNu, largestMultiplier, expected;
  };
  // The expected penalty is the larger of the barrier's nu and ten times the multiplier, at most
  // 1e10: max(50, 20) = 50, max(1, 70) = 70, and 1e13 is cut to 1e10.
  const Case cases[] = {
      {"the barrier's penalty", 50.0, 2.0, 50.0},
      {"ten times the largest multiplier", 1.0, 7.0, 70.0},
      {"capped", 1.0, 1e12, 1e10},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    c.ctx->barrier.modes.nu = tc.barrierNu;
    c.ctx->barrier.modes.honorBnds = 1;
    c.ctx->activeSet.modes.honorBnds = 0;
    handBarrierModesToCrossover(c.ctx, tc.largestMultiplier);
    EXPECT_EQ(c.ctx->activeSet.modes.nu, tc.expected) << tc.name;
    EXPECT_EQ(c.ctx->activeSet.modes.honorBnds, 1) << tc.name;
    EXPECT_EQ(c.ctx->resolved.nu, 10.0) << "the resolved option stays: " << tc.name;
  }
}

TEST(AlgorithmModes, BoundModeInForceIsTheLastAlgorithms) {
  struct Case {
    int algorithm, expected;
  };
  // The two modes hold different values, so the result shows which was read: the barrier's for
  // algorithms 1 and 2, the active set's for 3 and 4.
  for (const Case &tc : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{4, 2}}) {
    CapturedContext c;
    c.ctx->resolved.algorithm = tc.algorithm;
    c.ctx->barrier.modes.honorBnds = 1;
    c.ctx->activeSet.modes.honorBnds = 2;
    EXPECT_EQ(honorBoundsInForce(c.ctx), tc.expected) << tc.algorithm;
  }
}

}  // namespace
