// The relaxation-weight update and the statistics of the barrier vectors,
// on hand-built barrier states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barrier/termination/barrier_termination.h"
#include "barrier_test_support.h"

namespace {

struct RelaxCase {
  const char *name;
  int feasible, iters, solved, restartMode;
  double relax, P, W, cap;
  std::vector<double> history;
  double expectedP, expectedW;
  int expectedFeasOnly;
};

class RelaxWeights : public ::testing::TestWithParam<RelaxCase> {};

// One free variable, the relaxed row c >= 1 and its relaxation value r.
TEST_P(RelaxWeights, IncreaseOrDecrease) {
  const RelaxCase &tc = GetParam();
  BarrierFixture f;
  f.relaxedInequality();
  f.setPoint({0.0, tc.relax, 1.0, tc.relax}, {0.0}, 0.0, 0.1);
  ODX_context *ctx = f.ctx;
  BarrierState &b = f.b;
  b.muRule.muTarget = 0.1;
  b.muRule.mu = 0.1;
  b.feasibility.relaxPenaltyCap = tc.cap;
  b.termination.subproblemSolved = tc.solved;
  ctx->progress.feasScale = 1.0;
  ctx->progress.currentPointFeasible = tc.feasible;
  ctx->stats.iters = tc.iters;
  ctx->stats.barPhase3Iters = tc.iters;
  ctx->barrierRestart.restartMode = tc.restartMode;
  ctx->barrier.modes.muRule = 4;
  for (size_t k = 0; k < tc.history.size(); k++) b.feasibility.penaltyErrors[k] = tc.history[k];
  b.feasibility.penaltyErrorCount = (int)tc.history.size();
  double P = tc.P, W = tc.W;
  updateRelaxWeights(ctx, b.iterate.primal, &P, &W);
  EXPECT_DOUBLE_EQ(P, tc.expectedP);
  EXPECT_DOUBLE_EQ(W, tc.expectedW);
  EXPECT_EQ(b.feasibility.feasOnlyMode, tc.expectedFeasOnly);
  EXPECT_EQ(b.feasibility.penaltyErrors[0], tc.relax);
  EXPECT_EQ(b.feasibility.relaxUpdateDue, 0);
}

constexpr double EPS = 0x1p-52;

INSTANTIATE_TEST_SUITE_P(
    BarrierTermination, RelaxWeights,
    ::testing::Values(
        // Infeasible, the relaxation above feasScale * muTarget.
        RelaxCase{"increaseSolved", 0, 1, 1, 2, 1.0, 10, 1, 1e6, {}, 100, 1, 0},
        RelaxCase{"increaseAtCapLowersWeight", 0, 1, 1, 2, 1.0, 1e6, 1, 1e6, {}, 1e6, 0.1, 0},
        RelaxCase{"increaseStalled", 0, 4, 0, 2, 1.0, 10, 1, 1e6, {0.5, 0.5, 0.5}, 100, 1, 0},
        RelaxCase{"noIncreaseBeforeFourthIteration", 0, 3, 0, 2, 1.0, 10, 1, 1e6, {0.5, 0.5, 0.5}, 10, 1, 0},
        RelaxCase{"noIncreaseSmallRelaxation", 0, 1, 1, 2, 0.01, 10, 1, 1e6, {}, 10, 1, 0},
        // Feasible: the weight goes back up.
        RelaxCase{"decrease", 1, 1, 0, 2, 0.0, 1e6, 0.5, 1e6, {}, 1e6, 1, 0},
        RelaxCase{"noDecreaseWhenPenaltySmall", 1, 1, 0, 2, 0.0, 1, 0.5, 1, {}, 1, 0.5, 0},
        RelaxCase{"decreaseInFeasibilityPhase", 1, 1, 0, 3, 0.0, 1, 0.5, 1, {}, 1, 1e-6, 0},
        // A penalty far above the cap comes down with the weight.
        RelaxCase{"penaltyAboveTenCaps", 1, 1, 0, 2, 0.0, 1e8, 1, 1e6, {}, 1e6, 0.01, 0},
        // Cap reached and no objective weight left: the feasibility phase.
        RelaxCase{"feasibilityPhaseOn", 0, 1, 0, 2, 0.01, 1e6, EPS / 2, 1e6, {}, 1e6, EPS / 2, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RelaxWeightsPhase, LeavingRestoresMeritPenaltyAndMu) {
  BarrierFixture f;
  f.relaxedInequality();
  f.setPoint({0.0, 0.0, 1.0, 0.0}, {0.0}, 0.0, 0.1);
  BarrierState &b = f.b;
  f.ctx->progress.currentPointFeasible = 1;
  f.ctx->stats.iters = 1;
  b.feasibility.relaxPenaltyCap = 1e6;
  b.feasibility.feasOnlyMode = 1;
  b.feasibility.relaxSavedMeritPenalty = 7.0;
  b.feasibility.relaxSavedMu = 0.25;
  b.muRule.mu = 1e-9;
  double P = 10, W = 1;
  updateRelaxWeights(f.ctx, b.iterate.primal, &P, &W);
  EXPECT_EQ(b.feasibility.feasOnlyMode, 0);
  EXPECT_EQ(f.ctx->barrier.modes.nu, 7.0);
  EXPECT_EQ(b.muRule.mu, 0.25);
}

// The range row 1 <= c <= 3 (row 0, slack s1 = 0.5) and its pair (row 1,
// slack s2 = 2): the row's multiplier is the sum of both entries.
TEST(BarrierStatistics, RangeRowCountsWithItsPair) {
  BarrierFixture f;
  f.oneRangeRow();
  f.setPoint({0.0, 0.5, 2.0}, {1.5}, 0.0, 0.1);
  const BarrierState &b = f.b;
  const std::vector<double> y = {-4.0, 3.0};
  EXPECT_EQ(minInequalityMultiplier(b, y.data()), -1.0);  // min(3, -4 + 3)
  EXPECT_EQ(mostNegativeMultiplier(b, y.data()), 1.0);
  // The pair: min(2 * 3, 3, 2) - 0.1; the row's sum is negative.
  EXPECT_DOUBLE_EQ(complementarityExcess(b, b.iterate.primal, y.data(), 0.1), 1.9);
  const std::vector<double> positive = {-1.0, 3.0};
  EXPECT_EQ(mostNegativeMultiplier(b, positive.data()), 0.0);
  EXPECT_EQ(minInequalityMultiplier(b, positive.data()), 2.0);
  EXPECT_EQ(maxSlack(b, b.iterate.primal), 2.0);
  EXPECT_EQ(minSlack(b, b.iterate.primal), 0.5);
}

TEST(BarrierStatistics, RelaxationValues) {
  BarrierFixture f;
  f.relaxedInequality();
  f.setPoint({0.0, -0.5, 1.0, 0.5}, {0.0}, 0.0, 0.1);
  EXPECT_EQ(maxRelaxValue(f.b, f.b.iterate.primal), 0.0);
  EXPECT_EQ(penaltyError(f.b, f.b.iterate.primal, 0), -0.5);
  EXPECT_EQ(penaltyError(f.b, f.b.iterate.primal, 1), 0.0);
}

}  // namespace
