// The Gauss-Newton product J^T J: sizing, the pattern mode against a dense
// product, and the value refresh on a stored pattern.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "linalg/kernels/jtj_product.h"
#include "linalg_test_support.h"

namespace {

// Builds small Jacobians as zero-based triplets and checks the sparse product against a dense one
// formed directly from the same triplets. Each test first constructs the caller's arrays, which
// runs the sizing pass, and only then asks for products, because the output arrays get their
// length from the count that pass returns. Mode 0 writes pattern and values; mode 1 writes values
// on the pattern an earlier mode 0 call left in the same arrays.
struct Triplets {
  int m, n;
  std::vector<double> values;
  std::vector<int> rows, cols;
  int nnz() const { return (int)values.size(); }
  std::vector<double> dense() const {
    std::vector<double> d((size_t)m * n, 0.0);
    for (int k = 0; k < nnz(); k++) d[(size_t)rows[k] * n + cols[k]] += values[k];
    return d;
  }
};

// J^T J of a dense m by n matrix, row by row.
std::vector<double> denseJtJ(const Triplets &j) {
  std::vector<double> d = j.dense(), p((size_t)j.n * j.n, 0.0);
  for (int a = 0; a < j.n; a++)
    for (int b = 0; b < j.n; b++)
      for (int r = 0; r < j.m; r++) p[(size_t)a * j.n + b] += d[(size_t)r * j.n + a] * d[(size_t)r * j.n + b];
  return p;
}

// Pairs (a, b) that share a residual row.
int structuralPairs(const Triplets &j) {
  std::vector<char> seen((size_t)j.n * j.n, 0);
  for (int k = 0; k < j.nnz(); k++)
    for (int l = 0; l < j.nnz(); l++)
      if (j.rows[k] == j.rows[l]) seen[(size_t)j.cols[k] * j.n + j.cols[l]] = 1;
  int count = 0;
  for (char s : seen) count += s;
  return count;
}

// The caller's arrays, as the least-squares set-up keeps them.
struct JtJArrays {
  int m, n, nnzJ, count = 0;
  std::vector<double> csrValues, productValues, outValues;
  std::vector<int> csrCols, csrRowStarts, productCols, productRowStarts, outRows, outCols;
  JtJArrays(ODX_context *ctx, const Triplets &j) : m(j.m), n(j.n), nnzJ(j.nnz()) {
    csrValues.resize(nnzJ);
    csrCols.resize(nnzJ);
    csrRowStarts.resize(m + 1);
    productRowStarts.resize(n + 1);
    // The sizing pass has to come before the resizes below, since it sets count. It needs only the
    // CSR arrays and the row starts, whose lengths follow from nnzJ, m and n.
    computeJtJValues(ctx, m, n, nnzJ, &count, csrValues.data(), j.values.data(), j.rows.data(), j.cols.data(),
                     csrCols.data(), csrRowStarts.data(), productRowStarts.data());
    productValues.resize(count);
    outValues.resize(count);
    productCols.resize(count);
    outRows.resize(count);
    outCols.resize(count);
  }
  // Passes the entry count of the triplets given, not the nnzJ used for sizing, so a Jacobian with
  // fewer entries can be run through the same arrays. One with more would overrun the CSR arrays.
  void product(ODX_context *ctx, const Triplets &j, int mode) {
    computeJtJ(ctx, m, n, j.nnz(), &count, csrValues.data(), j.values.data(), j.rows.data(), j.cols.data(),
               csrCols.data(), csrRowStarts.data(), productValues.data(), outValues.data(), productCols.data(),
               productRowStarts.data(), outRows.data(), outCols.data(), mode);
  }
};

// 6 residuals, 5 variables; variable 3 occurs in no residual, residual 4 is
// empty, entries listed out of row order.
Triplets sampleJacobian() {
  Triplets j{6, 5, {}, {}, {}};
  const int entries[][2] = {{2, 0}, {0, 1}, {5, 4}, {0, 0}, {1, 2}, {2, 4}, {3, 1}, {3, 2}, {5, 0}, {1, 1}};
  auto values = randomValues(10, 30);
  for (int k = 0; k < 10; k++) {
    j.rows.push_back(entries[k][0]);
    j.cols.push_back(entries[k][1]);
    // Moving values away from 0 by 0.5 keeps their sign and gives each a magnitude of at least
    // 0.5.
    j.values.push_back(values[k] + (values[k] >= 0 ? 0.5 : -0.5));  // no value near 0
  }
  return j;
}

// Compares only the positions the product lists, so a missing pair would go unnoticed here; the
// count against structuralPairs covers that.
void expectMatchesDense(const JtJArrays &p, const Triplets &j, const char *what) {
  std::vector<double> dense = denseJtJ(j);
  for (int k = 0; k < p.count; k++)
    EXPECT_NEAR(p.outValues[k], dense[(size_t)p.outRows[k] * j.n + p.outCols[k]], 1e-14)
        << what << " entry (" << p.outRows[k] << ", " << p.outCols[k] << ")";
}

TEST(JtJProduct, PatternModeEqualsDenseProduct) {
  CapturedContext cc;
  Triplets j = sampleJacobian();
  JtJArrays p(cc.ctx, j);
  EXPECT_EQ(p.count, structuralPairs(j));
  // Row starts are one-based although the triplets are zero-based: 10 entries give a first start
  // of 1 and a last of 11.
  EXPECT_EQ(p.csrRowStarts.front(), 1);
  EXPECT_EQ(p.csrRowStarts.back(), j.nnz() + 1);

  p.product(cc.ctx, j, 0);
  ASSERT_EQ(p.count, structuralPairs(j));
  expectMatchesDense(p, j, "mode 0");
  // Strictly increasing (row, column) order also rules out a pair listed twice.
  for (int k = 1; k < p.count; k++) {
    bool ordered = p.outRows[k - 1] < p.outRows[k] || (p.outRows[k - 1] == p.outRows[k] && p.outCols[k - 1] < p.outCols[k]);
    EXPECT_TRUE(ordered) << "entry " << k;
  }
  for (int k = 0; k < p.count; k++) EXPECT_NE(p.outRows[k], 3) << "variable 3 has an empty row";
  // Equal consecutive starts mark the row of variable 3 as empty, while the row still keeps its
  // place in the index.
  EXPECT_EQ(p.productRowStarts[3], p.productRowStarts[4]);
  EXPECT_EQ(p.productRowStarts[j.n], p.count + 1);
}

TEST(JtJProduct, RefreshModeRecomputesValuesOnTheStoredPattern) {
  CapturedContext cc;
  Triplets j = sampleJacobian();
  JtJArrays p(cc.ctx, j);
  p.product(cc.ctx, j, 0);
  // Copies, because the refresh works on the same arrays and must leave the pattern as it was.
  const std::vector<int> rows = p.outRows, cols = p.outCols;

  Triplets changed = j;
  changed.values = randomValues(j.nnz(), 31);
  p.product(cc.ctx, changed, 1);
  EXPECT_EQ(p.outRows, rows);
  EXPECT_EQ(p.outCols, cols);
  expectMatchesDense(p, changed, "mode 1");

  // Drop J(0, 1): the pair (0, 1) then shares no residual row.
  Triplets fewer = changed;
  // The three arrays are erased at the same index to stay parallel. Only row 0 couples variables 0
  // and 1, so this one entry removes the pair.
  for (int k = 0; k < fewer.nnz(); k++)
    if (fewer.rows[k] == 0 && fewer.cols[k] == 1) {
      fewer.values.erase(fewer.values.begin() + k);
      fewer.rows.erase(fewer.rows.begin() + k);
      fewer.cols.erase(fewer.cols.begin() + k);
      break;
    }
  ASSERT_EQ(fewer.nnz(), j.nnz() - 1);
  p.product(cc.ctx, fewer, 1);
  expectMatchesDense(p, fewer, "mode 1 after an entry vanished");
  int vanished = 0;
  // The stored pattern still holds (0, 1) and (1, 0), which must now be exactly 0 rather than keep
  // their previous values. Counting them shows that neither was dropped from the pattern.
  for (int k = 0; k < p.count; k++)
    if ((p.outRows[k] == 0 && p.outCols[k] == 1) || (p.outRows[k] == 1 && p.outCols[k] == 0)) {
      EXPECT_EQ(p.outValues[k], 0.0);
      vanished++;
    }
  EXPECT_EQ(vanished, 2);
}

TEST(JtJProduct, DenseJacobianGivesTheFullProduct) {
  CapturedContext cc;
  // Set before the arrays are built, because the sizing pass in their constructor is among the
  // calls counted below.
  cc.ctx->blas.settings.debug = 1;
  Triplets j{3, 4, randomValues(12, 32), {}, {}};
  // Row-major order: k = 6 is row 1, column 2. All 4 variables share each row, hence 4 * 4 = 16
  // pairs.
  for (int k = 0; k < 12; k++) {
    j.rows.push_back(k / 4);
    j.cols.push_back(k % 4);
  }
  JtJArrays p(cc.ctx, j);
  EXPECT_EQ(p.count, 16);
  p.product(cc.ctx, j, 0);
  expectMatchesDense(p, j, "dense");
  p.product(cc.ctx, j, 1);
  expectMatchesDense(p, j, "dense refresh");
  EXPECT_EQ(cc.ctx->stats.sparseProducts, 1) << "the sizing pass";
  EXPECT_EQ(cc.ctx->stats.sparseConversions, 2) << "the two products";
}

TEST(JtJProduct, RunningOutOfMemoryUnwinds) {
  CapturedContext cc;
  Triplets j = sampleJacobian();
  JtJArrays p(cc.ctx, j);
  // Armed only after the sizing, so the allocation that fails belongs to the product and not to
  // the set-up.
  setAllocationFailureCountdown(1);
  int code = guardedCall(cc.ctx, [&] {
    p.product(cc.ctx, j, 0);
    return 0;
  });
  setAllocationFailureCountdown(0);
  EXPECT_EQ(code, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(cc.log.all(), "ERROR: Not enough memory.\n");
}

}  // namespace
