#include "problem/complementarity.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "barrier/barrier_complementarity.h"
#include "core/memory.h"
#include "problem_fixtures.h"

namespace {

// ---- ODX_addcompcons -------------------------------------------------------

// A loaded context with n = 8 bounded variables and no constraints.
struct LoadedEight {
  CapturedContext c;
  LoadedEight() {
    ProblemDef def;
    def.n = 8;
    def.xLo.assign(8, 0.0);
    def.xUp.assign(8, 10.0);
    EXPECT_EQ(loadProblem(c.ctx, def), 0);
    c.log.lines.clear();
  }
  ODX_context *ctx() { return c.ctx; }
  std::vector<int> list1() const { return asVector(c.ctx->problem.compIndexList1, c.ctx->problem.numCompCons); }
  std::vector<int> list2() const { return asVector(c.ctx->problem.compIndexList2, c.ctx->problem.numCompCons); }
};

int addPairs(ODX_context *ctx, const std::vector<int> &a, const std::vector<int> &b) {
  return ODX_addcompcons(ctx, (int)a.size(), a.data(), b.data());
}

TEST(AddCompCons, RefusedBeforeLoadingAndWhileSolving) {
  CapturedContext before;
  const int a[1] = {0}, b[1] = {1};
  EXPECT_EQ(ODX_addcompcons(before.ctx, 1, a, b), -515);
  EXPECT_EQ(before.log.all(), "ERROR: Cannot call ODX_addcompcons before ODX_init_problem.\n");

  LoadedEight during;
  during.ctx()->header.solving = 1;
  EXPECT_EQ(ODX_addcompcons(during.ctx(), 1, a, b), -515);
  EXPECT_EQ(during.c.log.all(), "ERROR: Cannot call ODX_addcompcons while solving.\n");
  during.ctx()->header.solving = 0;

  during.ctx()->header.errorLatched = 1;
  during.c.log.lines.clear();
  EXPECT_EQ(ODX_addcompcons(during.ctx(), 1, a, b), -515);
  EXPECT_EQ(during.c.log.all(), "");
  during.ctx()->header.errorLatched = 0;

  EXPECT_EQ(ODX_addcompcons(nullptr, 1, a, b), -516);
}

// A call that fails: its code, its log and nothing stored.
struct RefusedCase {
  const char *name;
  std::vector<int> list1, list2;
  int count;  // passed as the number of pairs
  int code;
  std::string log;
};

class AddCompConsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(AddCompConsRefused, CodeMessageAndNothingStored) {
  const RefusedCase &row = GetParam();
  LoadedEight l;
  ASSERT_EQ(addPairs(l.ctx(), {6}, {7}), 0);
  EXPECT_EQ(ODX_addcompcons(l.ctx(), row.count, row.list1.data(), row.list2.data()), row.code);
  EXPECT_EQ(l.c.log.all(), row.log);
  EXPECT_EQ(l.ctx()->problem.numCompCons, 1);
  EXPECT_EQ(l.list1(), std::vector<int>({6}));
  EXPECT_EQ(l.list2(), std::vector<int>({7}));
  const std::vector<int> partner = asVector(l.ctx()->problem.compPartner, 8);
  EXPECT_EQ(partner, std::vector<int>({-1, -1, -1, -1, -1, -1, 7, 6}));
}

const char *const NEGATIVE = "ERROR: A negative variable index was passed to ODX_addcompcons.\n";
const char *const OUT_OF_BOUNDS = "ERROR: Variable index passed to ODX_addcompcons is out of bounds.\n";
const char *const REPEATED = "ERROR: Ondrix only allows a variable to appear once in a complementarity constraint.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, AddCompConsRefused,
    ::testing::Values(
        RefusedCase{"count_below_zero", {0}, {1}, -1, -507, ""},
        RefusedCase{"count_above_n", std::vector<int>(9, 0), std::vector<int>(9, 1), 9, -507, ""},
        // n pairs pass the count check; the repeated variable fails them.
        RefusedCase{"count_n_reaches_the_pair_checks",
                    {0, 1, 2, 3, 4, 5, 0, 1},
                    {1, 2, 3, 4, 5, 0, 1, 2},
                    8,
                    -510,
                    std::string(REPEATED) + "Variable 1 appears more than once.  Please reformulate.\n"},
        RefusedCase{"negative_first", {0, -3}, {1, 2}, 2, -510, std::string(NEGATIVE) + "       indexList1[1]=-3.\n"},
        // A too large first index does not hide a negative second one.
        RefusedCase{"negative_second_after_large_first",
                    {0, 1, 8},
                    {2, 3, -1},
                    3,
                    -510,
                    std::string(NEGATIVE) + "       indexList2[2]=-1.\n"},
        RefusedCase{"first_out_of_bounds",
                    {8},
                    {0},
                    1,
                    -510,
                    std::string(OUT_OF_BOUNDS) + "       indexList1[0]=8 (must be less than 8).\n"},
        RefusedCase{"second_out_of_bounds",
                    {0},
                    {11},
                    1,
                    -510,
                    std::string(OUT_OF_BOUNDS) + "       indexList2[0]=11 (must be less than 8).\n"},
        // The index faults are found before any repeated variable.
        RefusedCase{"index_fault_after_a_repeat",
                    {6, 9},
                    {0, 1},
                    2,
                    -510,
                    std::string(OUT_OF_BOUNDS) + "       indexList1[1]=9 (must be less than 8).\n"},
        RefusedCase{"first_already_paired",
                    {1, 7},
                    {2, 3},
                    2,
                    -510,
                    std::string(REPEATED) + "Variable 7 appears more than once.  Please reformulate.\n"},
        RefusedCase{"second_already_paired",
                    {1},
                    {6},
                    1,
                    -510,
                    std::string(REPEATED) + "Variable 6 appears more than once.  Please reformulate.\n"},
        RefusedCase{"variable_with_itself",
                    {4},
                    {4},
                    1,
                    -510,
                    std::string(REPEATED) + "Variable 4 appears more than once.  Please reformulate.\n"},
        RefusedCase{"repeated_within_the_call",
                    {0, 2},
                    {1, 1},
                    2,
                    -510,
                    std::string(REPEATED) + "Variable 1 appears more than once.  Please reformulate.\n"},
        RefusedCase{"null_lists", {}, {}, 1, -517, ""}));

TEST(AddCompCons, PairsAccumulateOverCalls) {
  LoadedEight l;
  ODX_context *ctx = l.ctx();
  EXPECT_EQ(ctx->problem.compPartner, nullptr);
  // No pairs: the partner map appears and the next presolve rebuilds.
  EXPECT_EQ(ODX_addcompcons(ctx, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ctx->header.compConsAdded, 1);
  EXPECT_EQ(ctx->problem.numCompCons, 0);
  ASSERT_NE(ctx->problem.compPartner, nullptr);
  EXPECT_EQ(asVector(ctx->problem.compPartner, 8), std::vector<int>(8, -1));

  ctx->header.compConsAdded = 0;
  EXPECT_EQ(addPairs(ctx, {3}, {5}), 0);
  EXPECT_EQ(addPairs(ctx, {0, 7}, {1, 2}), 0);
  EXPECT_EQ(ctx->header.compConsAdded, 1);
  EXPECT_EQ(l.list1(), std::vector<int>({3, 0, 7}));
  EXPECT_EQ(l.list2(), std::vector<int>({5, 1, 2}));
  EXPECT_EQ(asVector(ctx->problem.compPartner, 8), std::vector<int>({1, 0, 7, 5, -1, 3, -1, 2}));
  // (5, 7) repeats 5 of the first call, which stays.
  EXPECT_EQ(addPairs(ctx, {5}, {7}), -510);
  EXPECT_EQ(l.c.log.all(), std::string(REPEATED) + "Variable 5 appears more than once.  Please reformulate.\n");
  EXPECT_EQ(ctx->problem.numCompCons, 3);
}

TEST(AddCompCons, OutOfMemoryLeavesThePairsAndReleasesTheMutex) {
  LoadedEight l;
  ODX_context *ctx = l.ctx();
  ASSERT_EQ(addPairs(ctx, {0}, {1}), 0);
  // The call's four blocks: the check's scratch, the partner map and the
  // two lists.
  for (int k = 1; k <= 4; k++) {
    setAllocationFailureCountdown(k);
    EXPECT_EQ(addPairs(ctx, {2, 4}, {3, 5}), -503) << k;
    setAllocationFailureCountdown(0);
    EXPECT_EQ(ctx->problem.numCompCons, 1) << k;
    EXPECT_EQ(l.list1(), std::vector<int>({0})) << k;
    EXPECT_EQ(asVector(ctx->problem.compPartner, 8), std::vector<int>({1, 0, -1, -1, -1, -1, -1, -1})) << k;
  }
  EXPECT_EQ(addPairs(ctx, {2, 4}, {3, 5}), 0);  // the mutex was released
  EXPECT_EQ(l.list1(), std::vector<int>({0, 2, 4}));
  EXPECT_EQ(l.list2(), std::vector<int>({1, 3, 5}));
}

// ---- The routines on the internal pairs -----------------------------------

// A context whose internal problem has n variables and the given pairs, set
// up directly (the arrays through the memory helpers, so ODX_free releases
// them).
struct InternalPairs {
  ODX_context *ctx = ODX_new();
  InternalPairs(int n, const std::vector<std::pair<int, int>> &pairs) {
    InternalProblem &ip = ctx->internal;
    ip.numVars = n;
    ip.objType = 0;
    ip.numCompPairs = (int)pairs.size();
    resizeInts(ctx, &ip.compList1, pairs.size() + 1);
    resizeInts(ctx, &ip.compList2, pairs.size() + 1);
    for (size_t k = 0; k < pairs.size(); k++) {
      ip.compList1[k] = pairs[k].first;
      ip.compList2[k] = pairs[k].second;
    }
    ip.isMPEC = pairs.empty() ? 0 : 1;
    ctx->options.hessopt = HESSOPT_EXACT;
  }
  ~InternalPairs() { ODX_free(&ctx); }
  InternalPairs(const InternalPairs &) = delete;
  InternalPairs &operator=(const InternalPairs &) = delete;
  // The internal Hessian pattern (values unused here).
  void setHessianPattern(const std::vector<std::pair<int, int>> &entries) {
    InternalProblem &ip = ctx->internal;
    ip.nnzH = (int)entries.size();
    resizeInts(ctx, &ip.hessIndexRows, entries.size() + 1);
    resizeInts(ctx, &ip.hessIndexCols, entries.size() + 1);
    for (size_t k = 0; k < entries.size(); k++) {
      ip.hessIndexRows[k] = entries[k].first;
      ip.hessIndexCols[k] = entries[k].second;
    }
    BarrierState &b = ctx->barrier;
    resizeInts(ctx, &b.compHessPos, (uint64_t)ip.numCompPairs + 1);
    resizeInts(ctx, &b.hessCompPair, entries.size() + 1);
  }
};

TEST(CompResiduals, ResidualAndViolations) {
  InternalPairs none(2, {});
  const double x0[2] = {3.0, 4.0};
  EXPECT_EQ(compResidual(none.ctx, x0), 0.0);
  EXPECT_EQ(compViolation(none.ctx, x0), 0.0);

  InternalPairs t(6, {{0, 1}, {3, 2}, {4, 5}});
  // Pair values (0.3, 0.2), (-1, 5) and (0, 2).
  const double x[6] = {0.3, 0.2, 5.0, -1.0, 0.0, 2.0};
  EXPECT_NEAR(compResidual(t.ctx, x), 0.06 - 5.0 + 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(compViolation(t.ctx, x), 0.2);
  const double negative[6] = {-1.0, 5.0, 1.0, -2.0, -3.0, 0.0};
  EXPECT_EQ(compViolation(t.ctx, negative), 0.0);

  // min(|x_p x_q|, |m|, |m x_p x_q|) per pair: products 0.06, -5, 0.
  const double m1[3] = {2.0, 0.5, 7.0};
  EXPECT_DOUBLE_EQ(compViolationSlack(t.ctx, x, m1), 0.5);
  const double m2[3] = {-0.1, 0.0, 7.0};
  EXPECT_DOUBLE_EQ(compViolationSlack(t.ctx, x, m2), 0.06 * 0.1);
  const double zero[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(compViolationSlack(t.ctx, x, zero), 0.0);
}

TEST(CompMultipliers, EstimateFromTheLargerVariable) {
  // Pairs: x_p larger, x_q larger, both at zero (kept), a negative
  // estimate (floored at 0).
  InternalPairs t(8, {{0, 1}, {2, 3}, {4, 5}, {6, 7}});
  const double x[8] = {2.0, 0.0, 0.0, 4.0, 0.0, 1e-17, 0.5, 0.0};
  double m[4] = {9.0, 9.0, 3.0, 9.0};
  double g[8] = {1.0, -6.0, -8.0, 0.5, -1.0, 2.0, 0.25, 1.0};
  const double largest = initCompMultipliers(t.ctx, x, m, g);
  // m0 = 6/2, m1 = 8/4, m2 kept at 3, m3 = max(-1/0.5, 0).
  EXPECT_DOUBLE_EQ(m[0], 3.0);
  EXPECT_DOUBLE_EQ(m[1], 2.0);
  EXPECT_DOUBLE_EQ(m[2], 3.0);
  EXPECT_DOUBLE_EQ(m[3], 0.0);
  // g_p += m x_q, g_q += m x_p.
  const std::vector<double> expected = {1.0, 0.0, 0.0, 0.5, -1.0 + 3.0 * 1e-17, 2.0, 0.25, 1.0};
  for (int j = 0; j < 8; j++) EXPECT_DOUBLE_EQ(g[j], expected[j]) << j;
  EXPECT_DOUBLE_EQ(largest, 2.0);
}

TEST(CompHessian, ProductTermsByHessianMode) {
  struct Case {
    int hessopt;
    int feasOnlyMode;
    std::vector<double> product;
  };
  // Pair (0, 2), v = (1, 2, 3), product starting at (1, 1, 1).
  const Case cases[] = {{HESSOPT_EXACT, 0, {31.0, 1.0, 11.0}},      {HESSOPT_PRODUCT, 0, {31.0, 1.0, 11.0}},
                        {HESSOPT_GAUSS_NEWTON, 1, {4.0, 1.0, 2.0}}, {HESSOPT_BFGS, 0, {1.0, 1.0, 1.0}},
                        {HESSOPT_FINITE_DIFF, 0, {1.0, 1.0, 1.0}},  {HESSOPT_LBFGS, 0, {1.0, 1.0, 1.0}}};
  for (const Case &c : cases) {
    InternalPairs t(3, {{0, 2}});
    t.ctx->options.hessopt = c.hessopt;
    t.ctx->barrier.compPenalty = 10.0;
    t.ctx->barrier.feasOnlyMode = c.feasOnlyMode;
    const double v[3] = {1.0, 2.0, 3.0};
    double product[3] = {1.0, 1.0, 1.0};
    addCompHessVec(t.ctx, compPenaltyWeight(t.ctx->barrier), v, product);
    EXPECT_EQ(std::vector<double>(product, product + 3), c.product) << c.hessopt;
  }
}

TEST(CompHessian, MapUsesTheFirstMatchingEntryOrAnEntryOfItsOwn) {
  // Pairs (1, 0) and (3, 2) have Hessian entries (the first of two for the
  // first pair), (4, 5) has none.
  InternalPairs t(6, {{1, 0}, {4, 5}, {3, 2}});
  t.setHessianPattern({{0, 0}, {2, 3}, {0, 1}, {1, 1}, {0, 1}, {3, 4}});
  t.ctx->barrier.numMissingHessDiag = 2;
  mapCompHessian(t.ctx);
  const BarrierState &b = t.ctx->barrier;
  EXPECT_EQ(asVector(b.compHessPos, 3), std::vector<int>({2, 6 + 0 + 2, 1}));
  EXPECT_EQ(asVector(b.hessCompPair, 6), std::vector<int>({-1, 2, 0, -1, -1, -1}));
  EXPECT_EQ(b.numCompExtraEntries, 1);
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
    InternalPairs t(4, {{0, 1}, {3, 2}});
    t.ctx->options.hessopt = HESSOPT_EXACT;
    t.setHessianPattern({{0, 0}, {0, 1}, {3, 3}, {1, 1}});
    t.ctx->barrier.numMissingHessDiag = 1;
    mapCompHessian(t.ctx);
    t.ctx->options.hessopt = c.hessopt;
    t.ctx->barrier.compPenalty = 10.0;
    t.ctx->barrier.feasOnlyMode = c.feasOnlyMode;
    std::vector<double> values = {100, 101, 102, 103, 104, 105, 106, 107};
    const int rowStart[5] = {1, 4, 5, 8, 9};
    const int extraDiag[4] = {0, 0, 1, 0};
    addCompHessian(t.ctx, KktVariableRows{values.data(), rowStart, extraDiag});
    std::vector<double> expected = {100, 101, 102, 103, 104, 105, 106, 107};
    if (c.w != 0.0) {
      expected[1] += c.w;
      expected[5] = c.w;
    }
    EXPECT_EQ(values, expected) << c.name;
  }
}

// ---- The penalty rule -------------------------------------------------------

// The values the rule reads, at iteration 2 with the pair (0, 1) at
// (1, 1): residual 1 against a previous residual of 1.
struct RuleState {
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
  double muPow04 = 0.1;
  double progress = 0.5;
  double atIncrease = 1.0;
};

struct RuleCase {
  const char *name;
  RuleState in;
  double penaltyAfter;
  int counterAfter;  // from 3
};

class CompPenaltyRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CompPenaltyRule, RaisesOnlyUnderItsConditions) {
  const RuleCase &row = GetParam();
  InternalPairs t(2, {{0, 1}});
  ODX_context *ctx = t.ctx;
  BarrierState &b = ctx->barrier;
  ctx->internal.objType = row.in.objType;
  ctx->stats.iters = row.in.iters;
  b.compResidualPrev = row.in.prevResidual;
  b.compPenalty = row.in.penalty;
  b.compSecondMode = row.in.secondMode;
  b.penaltyFeasTol = row.in.feasTol;
  b.feasErrorNoComp = row.in.feasErrorNoComp;
  ctx->progress.currentPointFeasible = row.in.currentPointFeasible;
  ctx->progress.feasScale = 1.0;
  b.compViolationCur = row.in.violation;
  b.muPow04 = row.in.muPow04;
  b.progressValue = row.in.progress;
  b.progressAtIncrease = row.in.atIncrease;
  b.progressFloor = 1e-7;
  b.compNoIncreaseCount = 3;
  const double x[2] = {1.0, 1.0};
  updateCompPenalty(ctx, x);
  EXPECT_EQ(b.compPenalty, row.penaltyAfter);
  EXPECT_GE(b.compPenalty, row.in.penalty);  // never lowered
  EXPECT_EQ(b.compNoIncreaseCount, row.counterAfter);
  if (row.in.objType == -1) {
    EXPECT_EQ(b.compResidualPrev, row.in.prevResidual);
    return;
  }
  EXPECT_EQ(b.compResidual, 1.0);
  EXPECT_EQ(b.compResidualPrev, 1.0);
  const bool raised = row.penaltyAfter > row.in.penalty;
  EXPECT_EQ(b.progressAtIncrease, raised ? std::max(row.in.progress, 1e-7) : row.in.atIncrease);
}

RuleState with(void (*change)(RuleState &)) {
  RuleState s;
  change(s);
  return s;
}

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
                                 s.secondMode = 1, s.iters = 1, s.prevResidual = 5.0, s.progress = 2.0;
                               }),
                               100.0, 0},
                      RuleCase{"second_mode_waits_for_the_first_iteration",
                               with([](RuleState &s) { s.secondMode = 1, s.iters = 0; }), 10.0, 4},
                      RuleCase{"capped", with([](RuleState &s) { s.penalty = 5e19; }), 1e20, 0},
                      RuleCase{"at_the_cap", with([](RuleState &s) { s.penalty = 1e20; }), 1e20, 4}));

TEST(CompPenaltyRule, OneIncreasePerNewLowOfTheProgressValue) {
  InternalPairs t(2, {{0, 1}});
  ODX_context *ctx = t.ctx;
  BarrierState &b = ctx->barrier;
  ctx->stats.iters = 5;
  ctx->progress.feasScale = 1.0;
  b.compPenalty = 10.0;
  b.penaltyFeasTol = 1e-6;
  b.feasErrorNoComp = 0.0;
  b.progressAtIncrease = 1e300;
  b.progressFloor = 1e-7;
  const double x[2] = {1.0, 1.0};
  b.compResidualPrev = 1.0;
  // The residual stalls at every update; the progress value goes 0.5, 0.5,
  // 0.4, 0.6, 0.4.
  const double progress[5] = {0.5, 0.5, 0.4, 0.6, 0.4};
  const double expected[5] = {100.0, 1000.0, 1e4, 1e4, 1e5};
  for (int k = 0; k < 5; k++) {
    b.progressValue = progress[k];
    updateCompPenalty(ctx, x);
    EXPECT_EQ(b.compPenalty, expected[k]) << k;
  }
}

}  // namespace
