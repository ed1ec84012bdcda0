// Coordinate-matrix products, the least-squares gradient and the upper
// triangle extraction.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "linalg/kernels/coo_products.h"
#include "test_support.h"

namespace {

// A = [[1, 0, 2], [0, 3, 0]] (2 by 3), entries listed out of order.
const std::vector<double> VALUES = {3, 1, 2};
const std::vector<int> ROWS0 = {1, 0, 0}, COLS0 = {1, 0, 2};

std::vector<int> plusOne(const std::vector<int> &v) {
  std::vector<int> out = v;
  for (int &i : out) i++;
  return out;
}

TEST(CooProducts, MatVecAndTransposeTable) {
  struct Case {
    const char *what;
    int base;
    std::vector<double> values;
    std::vector<int> rows, cols;
    int m;
    std::vector<double> ax, atx;  // A x for x = (1, 2, 3), A^T x for x = (1, 2) (or its first m rows)
  };
  const Case cases[] = {
      {"0-based", 0, VALUES, ROWS0, COLS0, 2, {7, 6}, {1, 6, 2}},
      {"1-based", 1, VALUES, plusOne(ROWS0), plusOne(COLS0), 2, {7, 6}, {1, 6, 2}},
      {"leading block of one row", 0, VALUES, ROWS0, COLS0, 1, {7}, {1, 0, 2}},
      {"row 0 under base 1 is skipped", 1, {3, 1, 2, 5}, {2, 1, 1, 0}, {2, 1, 3, 1}, 2, {7, 6}, {1, 6, 2}},
      {"no entries", 0, {}, {}, {}, 2, {0, 0}, {0, 0, 0}},
  };
  const double x3[3] = {1, 2, 3}, x2[2] = {1, 2};
  for (const Case &tc : cases) {
    CapturedContext cc;
    int nnz = (int)tc.values.size();
    std::vector<double> y(tc.m, -9.0), z(3, -9.0);
    cooMatVec(cc.ctx, tc.base, 3, tc.m, nnz, tc.values.data(), tc.rows.data(), tc.cols.data(), x3, y.data());
    cooMatTransVec(cc.ctx, tc.base, 3, tc.m, nnz, tc.values.data(), tc.rows.data(), tc.cols.data(), x2, z.data());
    EXPECT_EQ(y, tc.ax) << tc.what;
    EXPECT_EQ(z, tc.atx) << tc.what;
  }
}

TEST(CooProducts, SymmetricProductFromEitherTriangle) {
  // H = [[2, 1, 0], [1, 4, -1], [0, -1, 5]]
  const std::vector<double> values = {2, 1, 4, -1, 5};
  const std::vector<int> upperRows = {0, 0, 1, 1, 2}, upperCols = {0, 1, 1, 2, 2};
  const double x[3] = {1, -1, 2};
  const std::vector<double> expected = {1, -5, 11};
  CapturedContext cc;
  std::vector<double> y(3), w(3);
  symCooMatVec(cc.ctx, 0, 3, 5, values.data(), upperRows.data(), upperCols.data(), x, y.data());
  EXPECT_EQ(y, expected);
  // The lower triangle, 1-based.
  symCooMatVec(cc.ctx, 1, 3, 5, values.data(), plusOne(upperCols).data(), plusOne(upperRows).data(), x, w.data());
  EXPECT_EQ(w, expected);
}

// Values read times a factor give, bit for bit, the product of a copy
// scaled by it: each value is rounded times the factor before it
// multiplies x.
// Entries stored in runs of one row or one column (dense rows and columns,
// diagonal entries inside a run, repeated entries, rows outside the m asked
// for): every product is the entry-by-entry sum, to the last bit.
TEST(CooProducts, RunsOfOneRowOrColumnSumAsEntryByEntry) {
  const int n = 40, m = 30;
  std::vector<int> rows, cols;
  std::vector<double> values;
  auto put = [&](int i, int j) {
    rows.push_back(i);
    cols.push_back(j);
    values.push_back(0.1 * (double)((i * 7 + j * 13) % 17) - 0.77 + 1e-9 * (double)rows.size());
  };
  for (int j = 0; j < n; j++) put(25, j);              // a row run, diagonal (25, 25) inside
  for (int i = 0; i < n; i++) put(i, 3);               // a column run, (3, 3) inside
  for (int k = 0; k < 6; k++) put(7, 7);               // a repeated diagonal entry
  for (int j = 0; j < n; j += 3) put(35, j);           // a row beyond m
  for (int k = 0; k < 60; k++) put((k * 11) % n, (k * 17) % n);  // scattered
  for (int j = 0; j < n; j++) put(j % 2 == 0 ? 31 : 5, 9);        // a column run, rows beyond m among them
  const int nnz = (int)values.size();
  std::vector<double> x(n);
  for (int i = 0; i < n; i++) x[i] = 1.0 / (1.0 + i) - 0.3;
  std::vector<double> ax(m, 0.0), atx(n, 0.0), hx(n, 0.0);
  for (int k = 0; k < nnz; k++) {
    const int i = rows[k], j = cols[k];
    if (i < m) ax[i] += values[k] * x[j];
    if (i < m) atx[j] += values[k] * x[i];
    const double a = values[k] * 0.5;
    hx[i] += a * x[j];
    if (i != j) hx[j] += a * x[i];
  }
  CapturedContext cc;
  std::vector<double> y(m), z(n), w(n);
  cooMatVec(cc.ctx, 0, n, m, nnz, values.data(), rows.data(), cols.data(), x.data(), y.data());
  cooMatTransVec(cc.ctx, 0, n, m, nnz, values.data(), rows.data(), cols.data(), x.data(), z.data());
  symCooMatVec(cc.ctx, 0, n, nnz, 0.5, values.data(), rows.data(), cols.data(), x.data(), w.data());
  for (int i = 0; i < m; i++) EXPECT_EQ(0, memcmp(&y[i], &ax[i], sizeof(double))) << "A x, row " << i;
  for (int j = 0; j < n; j++) EXPECT_EQ(0, memcmp(&z[j], &atx[j], sizeof(double))) << "A^T x, column " << j;
  for (int j = 0; j < n; j++) EXPECT_EQ(0, memcmp(&w[j], &hx[j], sizeof(double))) << "H x, entry " << j;
}

TEST(CooProducts, SymmetricProductWithAFactorEqualsTheScaledCopy) {
  const std::vector<double> values = {0.1, 0.3, 0.7, -1.1, 1.9};
  const std::vector<int> rows = {0, 0, 1, 1, 2}, cols = {0, 1, 1, 2, 2};
  const double x[3] = {0.3, -1.7, 2.9};
  const double factor = 0.0123456789;
  std::vector<double> scaled = values;
  for (double &v : scaled) v *= factor;
  CapturedContext cc;
  std::vector<double> fromCopy(3), withFactor(3);
  symCooMatVec(cc.ctx, 0, 3, 5, scaled.data(), rows.data(), cols.data(), x, fromCopy.data());
  symCooMatVec(cc.ctx, 0, 3, 5, factor, values.data(), rows.data(), cols.data(), x, withFactor.data());
  for (int i = 0; i < 3; i++) EXPECT_EQ(memcmp(&fromCopy[i], &withFactor[i], sizeof(double)), 0) << i;
}

TEST(CooProducts, DebugCountsEachProduct) {
  CapturedContext cc;
  cc.ctx->blas.settings.debug = 1;
  const double x[3] = {1, 2, 3};
  double y[3];
  cooMatVec(cc.ctx, 0, 3, 2, 3, VALUES.data(), ROWS0.data(), COLS0.data(), x, y);
  cooMatTransVec(cc.ctx, 0, 3, 2, 3, VALUES.data(), ROWS0.data(), COLS0.data(), x, y);
  cooMatTransVec(cc.ctx, 0, 3, 2, 3, VALUES.data(), ROWS0.data(), COLS0.data(), x, y);
  symCooMatVec(cc.ctx, 0, 2, 3, VALUES.data(), ROWS0.data(), ROWS0.data(), x, y);
  const SolveStatistics &s = cc.ctx->stats;
  EXPECT_EQ(s.jacVecProducts, 1);
  EXPECT_EQ(s.jacTransVecProducts, 2);
  EXPECT_EQ(s.hessVecProducts, 1);
  EXPECT_EQ(s.blasCalls, 4) << "each clears its result through fillDoubles";
}

TEST(CooProducts, LeastSquaresGradient) {
  CapturedContext cc;
  // J = [[1, 2], [0, 3], [4, 0]], r = (1, -1, 2): J^T r = (9, -1).
  std::vector<double> jac = {1, 2, 3, 4}, res = {1, -1, 2};
  std::vector<int> jacRes = {0, 0, 1, 2}, jacVars = {0, 1, 1, 0};
  LeastSquaresData &lsq = cc.ctx->problem.lsq;
  lsq.lsqNumVars = 2;
  lsq.numRes = 3;
  lsq.resNnzJ = 4;
  lsq.res = res.data();
  lsq.resJac = jac.data();
  lsq.resJacIndexRes = jacRes.data();
  lsq.resJacIndexVars = jacVars.data();
  std::vector<double> g(2);
  lsqJacTransVec(cc.ctx, g.data());
  lsq = LeastSquaresData{};  // the arrays are the test's
  EXPECT_EQ(g, (std::vector<double>{9, -1}));
}

TEST(CooProducts, ExtractTriangle) {
  CapturedContext cc;
  const std::vector<double> values = {1, 2, 3, 4};
  const std::vector<int> rows = {0, 1, 1, 2}, cols = {0, 0, 2, 2};
  std::vector<double> v(4, 0.0);
  std::vector<int> r(4, -1), c(4, -1);
  int count = -1;
  extractTriangle(cc.ctx, values.data(), rows.data(), cols.data(), v.data(), r.data(), c.data(), 4, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 3), (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(std::vector<int>(r.begin(), r.begin() + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(std::vector<int>(c.begin(), c.begin() + 3), (std::vector<int>{0, 2, 2}));

  extractTriangle(cc.ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &count);
  EXPECT_EQ(count, 0);
}

}  // namespace
