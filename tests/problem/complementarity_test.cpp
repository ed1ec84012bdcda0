/*
 * Checks how complementarity pairs are stored and how the routines on them compute. The first half
 * adds pairs to a loaded problem of eight variables and compares return code, log, pair lists and
 * partner map, with refused and out-of-memory calls expected to leave earlier pairs untouched. The
 * second half places pairs directly in an internal problem and compares residual, violations and
 * multiplier estimates with values worked out by hand.
 */
#include "problem/measures/complementarity.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "comp_pairs_fixture.h"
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
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed load
    // is recorded and the test goes on.
    EXPECT_EQ(loadProblem(c.ctx, def), 0);
    // Drops what loading logged, because the tests compare the whole log with the exact text
    // expected.
    c.log.lines.clear();
  }
  ODX_context *ctx() { return c.ctx; }
  // The length comes from the stored count, so a pair that was added or lost changes the vector
  // too.
  std::vector<int> list1() const { return asVector(c.ctx->problem.compIndexList1, c.ctx->problem.numCompCons); }
  std::vector<int> list2() const { return asVector(c.ctx->problem.compIndexList2, c.ctx->problem.numCompCons); }
};

// The count is taken from a, so b must hold at least as many entries.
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
  // Clears the flag so that the next refusal can come from the latched error alone.
  during.ctx()->header.solving = 0;

  // A latched error gives the same code as the two refusals above but logs nothing.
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
  // Kept apart from the list sizes so that a row can pass -1, or 1 with empty lists.
  int count;  // passed as the number of pairs
  int code;
  std::string log;
};

class AddCompConsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(AddCompConsRefused, CodeMessageAndNothingStored) {
  const RefusedCase &row = GetParam();
  LoadedEight l;
  // One pair is stored beforehand. It shows that a refusal keeps earlier pairs, and it gives the
  // rows variables 6 and 7 to collide with.
  ASSERT_EQ(addPairs(l.ctx(), {6}, {7}), 0);
  EXPECT_EQ(ODX_addcompcons(l.ctx(), row.count, row.list1.data(), row.list2.data()), row.code);
  EXPECT_EQ(l.c.log.all(), row.log);
  EXPECT_EQ(l.ctx()->problem.numCompCons, 1);
  EXPECT_EQ(l.list1(), std::vector<int>({6}));
  EXPECT_EQ(l.list2(), std::vector<int>({7}));
  // The map is symmetric: entry 6 holds 7, entry 7 holds 6, and -1 marks a variable without a
  // partner.
  const std::vector<int> partner = asVector(l.ctx()->problem.compPartner, 8);
  EXPECT_EQ(partner, std::vector<int>({-1, -1, -1, -1, -1, -1, 7, 6}));
}

// These are the first lines of the messages. The rows append a second line that names the
// offending entry or variable.
const char *const NEGATIVE = "ERROR: A negative variable index was passed to ODX_addcompcons.\n";
const char *const OUT_OF_BOUNDS = "ERROR: Variable index passed to ODX_addcompcons is out of bounds.\n";
const char *const REPEATED = "ERROR: Ondrix only allows a variable to appear once in a complementarity constraint.\n";

// The rows also fix the order of the checks. A count below 0 or above n = 8 gives -507 silently,
// then index faults are sought over the whole call, and repeated variables come last. In the row
// with pairs (0, 1) and (2, 1), variable 1 is taken by the first pair, so the second one fails.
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
  // The map does not exist until the first accepted call, so its absence has to be handled.
  EXPECT_EQ(ctx->problem.compPartner, nullptr);
  // No pairs: the partner map appears and the next presolve rebuilds.
  EXPECT_EQ(ODX_addcompcons(ctx, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ctx->header.compConsAdded, 1);
  EXPECT_EQ(ctx->problem.numCompCons, 0);
  ASSERT_NE(ctx->problem.compPartner, nullptr);
  EXPECT_EQ(asVector(ctx->problem.compPartner, 8), std::vector<int>(8, -1));

  // Reset by hand so that the check below proves that adding pairs raises the flag again.
  ctx->header.compConsAdded = 0;
  EXPECT_EQ(addPairs(ctx, {3}, {5}), 0);
  EXPECT_EQ(addPairs(ctx, {0, 7}, {1, 2}), 0);
  EXPECT_EQ(ctx->header.compConsAdded, 1);
  EXPECT_EQ(l.list1(), std::vector<int>({3, 0, 7}));
  EXPECT_EQ(l.list2(), std::vector<int>({5, 1, 2}));
  // The pairs (3, 5), (0, 1) and (7, 2) fill six entries in both directions; variables 4 and 6
  // stay at -1.
  EXPECT_EQ(asVector(ctx->problem.compPartner, 8), std::vector<int>({1, 0, 7, 5, -1, 3, -1, 2}));
  // (5, 7) repeats 5 of the first call, which stays.
  EXPECT_EQ(addPairs(ctx, {5}, {7}), -510);
  // Both 5 and 7 are taken, and the message names the first variable of the pair.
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
    // Makes the k-th allocation from here fail, so the four rounds stop the call at each of its
    // blocks in turn.
    setAllocationFailureCountdown(k);
    EXPECT_EQ(addPairs(ctx, {2, 4}, {3, 5}), -503) << k;
    // Switches the failure off before the state is inspected and the next call is made.
    setAllocationFailureCountdown(0);
    EXPECT_EQ(ctx->problem.numCompCons, 1) << k;
    EXPECT_EQ(l.list1(), std::vector<int>({0})) << k;
    // Entries 2 to 5 must still be -1, even when the partner map's own block was obtained and a
    // list's block then failed.
    EXPECT_EQ(asVector(ctx->problem.compPartner, 8), std::vector<int>({1, 0, -1, -1, -1, -1, -1, -1})) << k;
  }
  EXPECT_EQ(addPairs(ctx, {2, 4}, {3, 5}), 0);  // the mutex was released
  EXPECT_EQ(l.list1(), std::vector<int>({0, 2, 4}));
  EXPECT_EQ(l.list2(), std::vector<int>({1, 3, 5}));
}

// ---- The routines on the internal pairs -----------------------------------

TEST(CompResiduals, ResidualAndViolations) {
  // Without pairs both measures are 0.
  InternalPairs none(2, {});
  const double x0[2] = {3.0, 4.0};
  EXPECT_EQ(compResidual(none.ctx->internal, x0), 0.0);
  EXPECT_EQ(compViolation(none.ctx, x0), 0.0);

  InternalPairs t(6, {{0, 1}, {3, 2}, {4, 5}});
  // Pair values (0.3, 0.2), (-1, 5) and (0, 2).
  const double x[6] = {0.3, 0.2, 5.0, -1.0, 0.0, 2.0};
  // The residual is the signed sum of the products, so the negative pair pulls it below zero.
  EXPECT_NEAR(compResidual(t.ctx->internal, x), 0.06 - 5.0 + 0.0, 1e-15);
  // The smaller value of a pair counts, and a negative one counts as 0: here 0.2, 0 and 0.
  EXPECT_DOUBLE_EQ(compViolation(t.ctx, x), 0.2);
  const double negative[6] = {-1.0, 5.0, 1.0, -2.0, -3.0, 0.0};
  EXPECT_EQ(compViolation(t.ctx, negative), 0.0);

  // min(|x_p x_q|, |m|, |m x_p x_q|) per pair: products 0.06, -5, 0.
  const double m1[3] = {2.0, 0.5, 7.0};
  // The largest pair term is returned, not the sum: min(0.06, 2, 0.12) = 0.06, min(5, 0.5, 2.5) =
  // 0.5, and 0.
  EXPECT_DOUBLE_EQ(compViolationSlack(t.ctx, x, m1), 0.5);
  const double m2[3] = {-0.1, 0.0, 7.0};
  // The first pair gives min(0.06, 0.1, 0.006) = 0.006, and the zero multiplier removes the second
  // pair.
  EXPECT_DOUBLE_EQ(compViolationSlack(t.ctx, x, m2), 0.06 * 0.1);
  const double zero[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(compViolationSlack(t.ctx, x, zero), 0.0);
}

TEST(CompMultipliers, EstimateFromTheLargerVariable) {
  // Pairs: x_p larger, x_q larger, both at zero (kept), a negative
  // estimate (floored at 0).
  InternalPairs t(8, {{0, 1}, {2, 3}, {4, 5}, {6, 7}});
  // In the third pair 1e-17 counts as zero. Dividing by it would give an estimate of 1e17.
  const double x[8] = {2.0, 0.0, 0.0, 4.0, 0.0, 1e-17, 0.5, 0.0};
  // The 9s must be overwritten, while the 3 belongs to the pair whose multiplier is kept.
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
  // The estimate cancels the gradient of the variable at zero: -6 + 3 * 2 = 0 and -8 + 2 * 4 = 0.
  for (int j = 0; j < 8; j++) EXPECT_DOUBLE_EQ(g[j], expected[j]) << j;
  // This is the size of g[5] after the update, not the largest multiplier, which is 3.
  EXPECT_DOUBLE_EQ(largest, 2.0);
}

}  // namespace
