// LU factorization and solve of matrices stored row by row.
#include <gtest/gtest.h>

#include <vector>

#include "linalg/dense/linpack.h"
#include "test_support.h"

namespace {

TEST(Linpack, ZeroPivots) {
  struct Case {
    int n;
    std::vector<double> a;
    int info;
    std::vector<int> pivots;
  };
  const Case cases[] = {
      {3, std::vector<double>(9, 0.0), 3, {1, 2, 3}},  // the last zero pivot is reported
      {1, {0.0}, 1, {1}},
      {1, {4.0}, 0, {1}},
      {2, {0, 1, 0, 2}, 1, {1, 2}},  // a zero first column
  };
  for (const Case &tc : cases) {
    CapturedContext cc;
    std::vector<double> a = tc.a;
    std::vector<int> pivots(tc.n, -1);
    int info = -1;
    linpackDgefa(cc.ctx, a.data(), tc.n, tc.n, pivots.data(), &info);
    EXPECT_EQ(info, tc.info) << "n " << tc.n;
    EXPECT_EQ(pivots, tc.pivots) << "n " << tc.n;
  }
}

TEST(Linpack, SolvesBothSystems) {
  CapturedContext cc;
  cc.ctx->blas.settings.debug = 1;
  const int n = 4, lda = 6;  // two unused entries at the end of each row
  // Row by row; the first column's largest entry is in row 2, so rows swap.
  const double rows[n][n] = {{1, 2, 0, 3}, {-2, 1, 4, 1}, {5, -1, 2, 0}, {0, 3, -1, 2}};
  std::vector<double> a(n * lda, 99.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[i * lda + j] = rows[i][j];
  std::vector<int> pivots(n);
  int info = -1;
  linpackDgefa(cc.ctx, a.data(), lda, n, pivots.data(), &info);
  ASSERT_EQ(info, 0);
  EXPECT_EQ(pivots[0], 3);
  EXPECT_EQ(pivots[n - 1], n);
  for (int i = 0; i < n; i++) EXPECT_EQ(a[i * lda + n], 99.0) << "padding untouched";

  const double x[n] = {1, -2, 0.5, 3};
  for (int job : {0, 1}) {
    std::vector<double> b(n, 0.0);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) b[i] += (job == 0 ? rows[i][j] : rows[j][i]) * x[j];
    linpackDgesl(cc.ctx, a.data(), lda, n, pivots.data(), b.data(), job);
    for (int i = 0; i < n; i++) EXPECT_NEAR(b[i], x[i], 1e-13) << "job " << job << " entry " << i;
  }
  EXPECT_EQ(cc.ctx->stats.linpackCalls, 3);
  EXPECT_GT(cc.ctx->stats.blasCalls, 0) << "the vector work goes through the BLAS wrappers";
}

}  // namespace
