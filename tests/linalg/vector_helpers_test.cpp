// Fills, int copies, sparse row norms and sums, the largest magnitude and
// the two rounding functions.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "linalg/kernels/vector_helpers.h"
#include "test_support.h"

namespace {

// Sets the context's debug flag and exposes its running BLAS call counter. The counter accumulates
// over the context's life, so tests read it before and after a call and compare the difference.
struct DebugContext : CapturedContext {
  DebugContext() { ctx->blas.settings.debug = 1; }
  int calls() const { return ctx->stats.blasCalls; }
};

TEST(VectorHelpers, FillsAndCopies) {
  DebugContext dc;
  struct Case {
    const char *what;
    int count, inc;
    double value;
    std::vector<double> expected;
    // Expected rise of the call counter: 1 for a fill that writes, 0 when the count is zero or
    // negative.
    int counted;
  };
  // Each fill runs on seven elements preset to 9, so a surviving 9 marks a slot that must stay
  // untouched. Count 3 with stride 2 writes positions 0, 2 and 4 and leaves 1, 3, 5 and 6.
  const Case cases[] = {
      {"stride 2 zero fill", 3, 2, 0.0, {0, 9, 0, 9, 0, 9, 9}, 1},
      {"unit fill", 7, 1, -0.0, {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0}, 1},
      {"unit partial fill", 6, 1, 2.5, {2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 9}, 1},
      {"stride 3", 3, 3, 1.0, {1, 9, 9, 1, 9, 9, 1}, 1},
      {"count 0", 0, 1, 1.0, {9, 9, 9, 9, 9, 9, 9}, 0},
      {"count -1", -1, 1, 1.0, {9, 9, 9, 9, 9, 9, 9}, 0},
  };
  for (const Case &tc : cases) {
    std::vector<double> d(7, 9.0);
    int before = dc.calls();
    fillDoubles(dc.ctx, tc.count, d.data(), tc.inc, tc.value);
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(d[i], tc.expected[i]) << tc.what << " at " << i;
      // -0.0 == 0.0 holds, so only the sign bit shows whether a fill with -0.0 kept its sign.
      EXPECT_EQ(signbit(d[i]), signbit(tc.expected[i])) << tc.what << " at " << i;
    }
    EXPECT_EQ(dc.calls() - before, tc.counted) << tc.what;

    std::vector<int> ints(7, 9), want(7);
    // The int expectations are the double ones truncated: 2.5 becomes 2, -0.0 becomes 0, and the
    // untouched 9 stays.
    for (int i = 0; i < 7; i++) want[i] = (int)tc.expected[i];
    before = dc.calls();
    fillInts(dc.ctx, tc.count, ints.data(), tc.inc, (int)tc.value);
    EXPECT_EQ(ints, want) << tc.what;
    EXPECT_EQ(dc.calls() - before, tc.counted) << tc.what;
  }

  const std::vector<int> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<int> dst(9, 0);
  copyInts(dc.ctx, 9, src.data(), 1, dst.data(), 1);
  EXPECT_EQ(dst, src);
  std::vector<int> strided(6, 0);
  copyInts(dc.ctx, 3, src.data(), 3, strided.data(), 2);
  // Source positions 0, 3 and 6 hold 1, 4 and 7; they land at 0, 2 and 4, and the gaps keep their
  // zeros.
  EXPECT_EQ(strided, (std::vector<int>{1, 0, 4, 0, 7, 0}));
  int before = dc.calls();
  copyInts(dc.ctx, 0, src.data(), 1, strided.data(), 1);
  EXPECT_EQ(dc.calls(), before);
}

TEST(VectorHelpers, SparseRowNormsAndSums) {
  DebugContext dc;
  // Rows (1-based): 2 holds 3 and -4, 1 holds -1, 3 holds nothing.
  const std::vector<double> values = {3, -1, -4};
  const std::vector<int> index = {2, 1, 2};
  // Presetting to 9 shows that the outputs are cleared first: row 3 has no entries and must still
  // come out 0.
  std::vector<double> norms(3, 9.0), sums(3, 9.0);
  int before = dc.calls();
  sparseRowNorms(dc.ctx, 3, 3, values.data(), index.data(), norms.data());
  EXPECT_EQ(dc.calls() - before, 1) << "only the clearing counts";
  sparseAbsSums(dc.ctx, 3, 3, values.data(), index.data(), sums.data());
  // Row 2 gives sqrt(9 + 16) = 5 as its norm and 3 + 4 = 7 as its absolute sum.
  EXPECT_EQ(norms, (std::vector<double>{1, 5, 0}));
  EXPECT_EQ(sums, (std::vector<double>{1, 7, 0}));
}

// Runs of one index (a row's entries stored together) sum as entry by
// entry, to the last bit.
TEST(VectorHelpers, RunsOfOneIndexSumAsEntryByEntry) {
  CapturedContext cc;
  std::vector<double> values;
  std::vector<int> index;
  for (int k = 0; k < 500; k++) {
    // 200 entries of row 3, then a run of row 1, then indices cycling 1, 3, 5, 2, 4, where
    // neighbours always differ.
    index.push_back(k < 200 ? 3 : k < 210 ? 1 : 1 + (k * 7) % 5);
    values.push_back(0.37 * (double)((k * 13) % 29) - 4.1 + 1e-10 * k);
  }
  std::vector<double> expected(5, 0.0), got(5);
  // Floating-point addition depends on order, so the reference adds strictly in storage order.
  for (size_t k = 0; k < values.size(); k++) expected[(size_t)index[k] - 1] += fabs(values[k]);
  sparseAbsSums(cc.ctx, 5, (int)values.size(), values.data(), index.data(), got.data());
  for (int i = 0; i < 5; i++) EXPECT_EQ(0, memcmp(&got[i], &expected[i], sizeof(double))) << i;
}

TEST(VectorHelpers, MaxAbsValue) {
  CapturedContext cc;
  struct Case {
    std::vector<double> x;
    int n, inc;
    double expected;
  };
  const Case cases[] = {
      {{-7, 3}, 2, 1, 7.0}, {{2, -2}, 2, 1, 2.0}, {{-4}, 1, 1, 4.0},
      {{1, 50, -6}, 2, 2, 6.0},  // strided: 1 and -6
  };
  for (const Case &tc : cases) EXPECT_EQ(maxAbsValue(cc.ctx, tc.n, tc.x.data(), tc.inc), tc.expected);
  EXPECT_EQ(maxAbsValue(cc.ctx, 0, nullptr, 1), 0.0) << "an empty vector is not read";
}

TEST(VectorHelpers, Rounding) {
  struct Case {
    double v, tol;
    int ok;
    double value;
  };
  const Case cases[] = {
      {3.0000001, 1e-6, 1, 3}, {2.9999999, 1e-6, 1, 3}, {2.5, 1e-6, 0, -1}, {2.5, 0.5, 1, 2},
      {-1.0000001, 1e-6, 1, -1}, {-0.9999999, 1e-6, 1, -1}, {7.0, 0.0, 1, 7}, {7.1, 0.05, 0, -1},
      // Beyond the int range.
      {-3e9, 1e-8, 1, -3e9}, {-3e9 - 0.5, 1e-8, 0, -1}, {1e19, 1e-8, 1, 1e19},
  };
  for (const Case &tc : cases) {
    // A rejected value must leave the output alone, so -1 is also the expected value of the
    // rejected cases.
    double out = -1;
    EXPECT_EQ(roundIfIntegral(&out, tc.tol, tc.v), tc.ok) << tc.v;
    EXPECT_EQ(out, tc.value) << tc.v;
  }
  // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4.
  EXPECT_EQ(roundToNearest(2.5), 2);
  EXPECT_EQ(roundToNearest(3.5), 4);
  EXPECT_EQ(roundToNearest(-2.5), -2);
  EXPECT_EQ(roundToNearest(-1.6), -2);
}

}  // namespace
