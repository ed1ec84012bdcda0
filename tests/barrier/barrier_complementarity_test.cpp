/*
 * Checks how complementarity pairs enter the barrier method: the terms they add to Hessian
 * products, the map from pairs to Hessian entries, the KKT values written through that map, and
 * the rule that raises the penalty. The tests that use the map set the pattern and the count of
 * added diagonals before they call mapCompHessian, because the positions it stores depend on both.
 * The rule tests fill the barrier and progress fields by hand, call updateCompPenalty at a fixed
 * point and read back the penalty and the state it carries to the next call. Results are compared
 * exactly, without a tolerance.
 */
#include "barrier/evaluation/barrier_complementarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "problem/comp_pairs_fixture.h"
#include "problem/measures/complementarity.h"

namespace {

// The pairs with an internal Hessian pattern and the barrier's arrays of
// its map.
struct PairsWithHessian : InternalPairs {
  using InternalPairs::InternalPairs;
  // Hides the base version: the base stores the pattern, then both map arrays are sized to fit it,
  // so this has to run before mapCompHessian. The extra element keeps each array non-empty when
  // there are no pairs or no entries.
  void setHessianPattern(const std::vector<std::pair<int, int>> &entries) {
    InternalPairs::setHessianPattern(entries);
    BarrierState &b = ctx->barrier;
    resizeInts(ctx, &b.systems.compHessPos, (uint64_t)ctx->internal.numCompPairs + 1);
    resizeInts(ctx, &b.systems.hessCompPair, entries.size() + 1);
  }
};

TEST(CompHessian, ProductTermsByHessianMode) {
  struct Case {
    int hessopt;
    int feasOnlyMode;
    // Pair (i, j) adds w v_j to entry i and w v_i to entry j. With w = 10, entry 0 becomes 1 + 10
    // * 3 = 31 and entry 2 becomes 1 + 10 * 1 = 11; with feasOnlyMode set, w is 1 and they become
    // 4 and 2. Variable 1 is in no pair and keeps its 1.
    std::vector<double> product;
  };
  // Pair (0, 2), v = (1, 2, 3), product starting at (1, 1, 1).
  const Case cases[] = {{HESSOPT_EXACT, 0, {31.0, 1.0, 11.0}},      {HESSOPT_PRODUCT, 0, {31.0, 1.0, 11.0}},
                        {HESSOPT_GAUSS_NEWTON, 1, {4.0, 1.0, 2.0}}, {HESSOPT_BFGS, 0, {1.0, 1.0, 1.0}},
                        {HESSOPT_FINITE_DIFF, 0, {1.0, 1.0, 1.0}},  {HESSOPT_LBFGS, 0, {1.0, 1.0, 1.0}}};
  for (const Case &c : cases) {
    InternalPairs t(3, {{0, 2}});
    t.ctx->options.hessopt = c.hessopt;
    t.ctx->barrier.comp.compPenalty = 10.0;
    t.ctx->barrier.feasibility.feasOnlyMode = c.feasOnlyMode;
    const double v[3] = {1.0, 2.0, 3.0};
    double product[3] = {1.0, 1.0, 1.0};
    addCompHessVec(t.ctx, compPenaltyWeight(t.ctx->barrier), v, product);
    EXPECT_EQ(std::vector<double>(product, product + 3), c.product) << c.hessopt;
  }
}

TEST(CompHessian, MapUsesTheFirstMatchingEntryOrAnEntryOfItsOwn) {
  // Pairs (1, 0) and (3, 2) have Hessian entries (the first of two for the
  // first pair), (4, 5) has none.
  PairsWithHessian t(6, {{1, 0}, {4, 5}, {3, 2}});
  t.setHessianPattern({{0, 0}, {2, 3}, {0, 1}, {1, 1}, {0, 1}, {3, 4}});
  // Set before the map is built, since positions of own entries are counted past the added
  // diagonals.
  t.ctx->barrier.systems.numMissingHessDiag = 2;
  mapCompHessian(t.ctx);
  const BarrierState &b = t.ctx->barrier;
  // The order within a pair does not matter: (1, 0) finds (0, 1) at entry 2 and (3, 2) finds (2,
  // 3) at entry 1. An own entry is numbered after the 6 pattern entries and the 2 added diagonals,
  // so the first one gets 8.
  EXPECT_EQ(asVector(b.systems.compHessPos, 3), std::vector<int>({2, 6 + 0 + 2, 1}));
  // The reverse map, from entry to pair, with -1 for no pair. The duplicate (0, 1) at entry 4
  // stays -1, so the pair's term belongs to one entry only.
  EXPECT_EQ(asVector(b.systems.hessCompPair, 6), std::vector<int>({-1, 2, 0, -1, -1, -1}));
  EXPECT_EQ(b.systems.numCompExtraEntries, 1);
  EXPECT_FALSE(compOwnEntry(b, t.ctx->internal, 0));
  EXPECT_TRUE(compOwnEntry(b, t.ctx->internal, 1));
}

TEST(CompHessian, KktValuesOfSharedAndOwnEntries) {
  // Four variables; pair (0, 1) shares Hessian entry 1, pair (3, 2) has an
  // entry of its own in row 2, after that row's added diagonal.
  //   row 0: H(0,0) H(0,1) J     positions 0 1 2
  //   row 1: H(1,1)              3
  //   row 2: diag  own(2,3) J    4 5 6
  //   row 3: H(3,3)              7
  struct Case {
    const char *name;
    int hessopt;
    int feasOnlyMode;
    double w;  // 0: nothing written
  };
  const Case cases[] = {{"penalty", HESSOPT_EXACT, 0, 10.0},
                        {"gauss_newton", HESSOPT_GAUSS_NEWTON, 0, 10.0},
                        {"feasibility_phase", HESSOPT_EXACT, 1, 1.0},
                        {"quasi_newton", HESSOPT_SR1, 0, 0.0}};
  for (const Case &c : cases) {
    PairsWithHessian t(4, {{0, 1}, {3, 2}});
    t.ctx->options.hessopt = HESSOPT_EXACT;
    t.setHessianPattern({{0, 0}, {0, 1}, {3, 3}, {1, 1}});
    t.ctx->barrier.systems.numMissingHessDiag = 1;
    mapCompHessian(t.ctx);
    // The map above is built in exact mode for every case; only the mode in force when the values
    // are added varies.
    t.ctx->options.hessopt = c.hessopt;
    t.ctx->barrier.comp.compPenalty = 10.0;
    t.ctx->barrier.feasibility.feasOnlyMode = c.feasOnlyMode;
    std::vector<double> values = {100, 101, 102, 103, 104, 105, 106, 107};
    // Row starts count from 1, so row 2 begins at values[4].
    const int rowStart[5] = {1, 4, 5, 8, 9};
    // Row 2 holds one added diagonal, which moves its own entry one place on, from values[4] to
    // values[5].
    const int extraDiag[4] = {0, 0, 1, 0};
    addCompHessian(t.ctx, KktVariableRows{values.data(), rowStart, extraDiag});
    std::vector<double> expected = {100, 101, 102, 103, 104, 105, 106, 107};
    if (c.w != 0.0) {
      expected[1] += c.w;
      // A shared entry already holds a Hessian value and is added to, 101 + 10 = 111. An own entry
      // has no other contribution, so the weight replaces the old 105.
      expected[5] = c.w;
    }
    EXPECT_EQ(values, expected) << c.name;
  }
}

// ---- The penalty rule -------------------------------------------------------

// The values the rule reads, at iteration 2 with the pair (0, 1) at
// (1, 1): residual 1 against a previous residual of 1.
struct RuleState {
  // With -1 the rule returns early and leaves its state as it was.
  int objType = 0;
  int iters = 2;
  double prevResidual = 1.0;
  double penalty = 10.0;
  int secondMode = 0;
  // The point fails only on complementarity: tolerance >= error without it
  // and the point not feasible.
  double feasTol = 1e-6;
  double feasErrorNoComp = 1e-7;
  int currentPointFeasible = 0;
  double violation = 1.0;
  // Bound on the violation when the point has other errors or is feasible: 0.1 does not exceed it
  // and keeps the penalty, 0.2 raises it.
  double muPow04 = 0.1;
  double progress = 0.5;
  // The progress value stored at the last increase; outside second mode, a larger current value
  // blocks another one.
  double atIncrease = 1.0;
};

struct RuleCase {
  const char *name;
  RuleState in;
  double penaltyAfter;
  int counterAfter;  // from 3
};

class CompPenaltyRule : public ::testing::TestWithParam<RuleCase> {};

// Runs one update from the row's state. A raise multiplies the penalty by 10 up to 1e20 and resets
// the counter to 0; an update without a raise moves the counter from 3 to 4.
TEST_P(CompPenaltyRule, RaisesOnlyUnderItsConditions) {
  const RuleCase &row = GetParam();
  InternalPairs t(2, {{0, 1}});
  ODX_context *ctx = t.ctx;
  BarrierState &b = ctx->barrier;
  ctx->internal.objType = row.in.objType;
  ctx->stats.iters = row.in.iters;
  b.comp.compResidualPrev = row.in.prevResidual;
  b.comp.compPenalty = row.in.penalty;
  b.comp.compSecondMode = row.in.secondMode;
  b.comp.penaltyFeasTol = row.in.feasTol;
  b.comp.feasErrorNoComp = row.in.feasErrorNoComp;
  ctx->progress.currentPointFeasible = row.in.currentPointFeasible;
  ctx->progress.feasScale = 1.0;
  b.comp.compViolationCur = row.in.violation;
  b.muRule.muPow04 = row.in.muPow04;
  b.comp.progressValue = row.in.progress;
  b.comp.progressAtIncrease = row.in.atIncrease;
  b.comp.progressFloor = 1e-7;
  b.comp.compNoIncreaseCount = 3;
  const double x[2] = {1.0, 1.0};
  updateCompPenalty(ctx->barrier, ctx->internal, ctx->progress, ctx->stats.iters, x);
  EXPECT_EQ(b.comp.compPenalty, row.penaltyAfter);
  EXPECT_GE(b.comp.compPenalty, row.in.penalty);  // never lowered
  EXPECT_EQ(b.comp.compNoIncreaseCount, row.counterAfter);
  // The early return computes no residual, so the checks below do not apply.
  if (row.in.objType == -1) {
    EXPECT_EQ(b.comp.compResidualPrev, row.in.prevResidual);
    return;
  }
  EXPECT_EQ(b.comp.compResidual, 1.0);
  EXPECT_EQ(b.comp.compResidualPrev, 1.0);
  const bool raised = row.penaltyAfter > row.in.penalty;
  // The stored progress value moves only on a raise, and never below the floor: 1e-9 is stored as
  // 1e-7.
  EXPECT_EQ(b.comp.progressAtIncrease, raised ? std::max(row.in.progress, 1e-7) : row.in.atIncrease);
}

// Starts from the defaults, which raise the penalty from 10 to 100, so a case states only the
// fields it changes.
RuleState with(void (*change)(RuleState &)) {
  RuleState s;
  change(s);
  return s;
}

// The residual cases bracket the required decrease: a fall from 1.2 to 1 is enough to hold the
// penalty, a fall from 1.1 to 1 is not. At the cap nothing can be raised, so that update counts as
// one without an increase.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompPenaltyRule,
    ::testing::Values(RuleCase{"complementarity_only_failure", RuleState{}, 100.0, 0},
                      RuleCase{"no_objective", with([](RuleState &s) { s.objType = -1; }), 10.0, 3},
                      RuleCase{"residual_fell_enough", with([](RuleState &s) { s.prevResidual = 1.2; }), 10.0, 4},
                      RuleCase{"residual_barely_fell", with([](RuleState &s) { s.prevResidual = 1.1; }), 100.0, 0},
                      RuleCase{"first_iteration", with([](RuleState &s) { s.iters = 1; }), 10.0, 4},
                      RuleCase{"no_new_low", with([](RuleState &s) { s.progress = 2.0; }), 10.0, 4},
                      RuleCase{"progress_below_its_floor_raises_at_the_floor",
                               with([](RuleState &s) { s.progress = 1e-9, s.atIncrease = 1e-7; }), 100.0, 0},
                      RuleCase{"other_errors_and_small_violation",
                               with([](RuleState &s) { s.feasErrorNoComp = 1e-3, s.violation = 0.05; }), 10.0, 4},
                      RuleCase{"feasible_point_small_violation",
                               with([](RuleState &s) { s.currentPointFeasible = 1, s.violation = 0.1; }), 10.0, 4},
                      RuleCase{"other_errors_and_large_violation",
                               with([](RuleState &s) { s.feasErrorNoComp = 1e-3, s.violation = 0.2; }), 100.0, 0},
                      RuleCase{"second_mode_lifts_the_new_low_and_the_decrease", with([](RuleState &s) {
                                 // Each of these three values would block a raise in the normal
                                 // mode.
                                 s.secondMode = 1, s.iters = 1, s.prevResidual = 5.0, s.progress = 2.0;
                               }),
                               100.0, 0},
                      RuleCase{"second_mode_waits_for_the_first_iteration",
                               with([](RuleState &s) { s.secondMode = 1, s.iters = 0; }), 10.0, 4},
                      RuleCase{"capped", with([](RuleState &s) { s.penalty = 5e19; }), 1e20, 0},
                      RuleCase{"at_the_cap", with([](RuleState &s) { s.penalty = 1e20; }), 1e20, 4}));

// Carries the state from one update to the next. A progress value equal to the stored one still
// permits a raise; only a larger one blocks it.
TEST(CompPenaltyRule, OneIncreasePerNewLowOfTheProgressValue) {
  InternalPairs t(2, {{0, 1}});
  ODX_context *ctx = t.ctx;
  BarrierState &b = ctx->barrier;
  ctx->stats.iters = 5;
  ctx->progress.feasScale = 1.0;
  b.comp.compPenalty = 10.0;
  b.comp.penaltyFeasTol = 1e-6;
  b.comp.feasErrorNoComp = 0.0;
  // Larger than any progress value used here, so the first update can raise.
  b.comp.progressAtIncrease = 1e300;
  b.comp.progressFloor = 1e-7;
  const double x[2] = {1.0, 1.0};
  b.comp.compResidualPrev = 1.0;
  // The residual stalls at every update; the progress value goes 0.5, 0.5,
  // 0.4, 0.6, 0.4.
  const double progress[5] = {0.5, 0.5, 0.4, 0.6, 0.4};
  // 0.5 raises to 100 and its repeat to 1000, 0.4 raises to 1e4, 0.6 lies above the stored 0.4 and
  // changes nothing, and the return to 0.4 raises to 1e5.
  const double expected[5] = {100.0, 1000.0, 1e4, 1e4, 1e5};
  for (int k = 0; k < 5; k++) {
    b.comp.progressValue = progress[k];
    updateCompPenalty(ctx->barrier, ctx->internal, ctx->progress, ctx->stats.iters, x);
    EXPECT_EQ(b.comp.compPenalty, expected[k]) << k;
  }
}

}  // namespace
