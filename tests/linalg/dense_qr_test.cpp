// Dense QR least squares of the transposed Jacobian against dense
// references computed from the normal equations.
#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <vector>

#include "core/memory.h"
#include "linalg/dense/dense_qr.h"
#include "test_support.h"

namespace {

constexpr double TOL = 1e-10;

// A by rows (m x n), with the record sized and A^T loaded into factor.
struct QrCase {
  int n, m;
  std::vector<double> a;  // row j = gradient of constraint j
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  DenseQRFactor qr{};

  QrCase(int n_, int m_, std::vector<double> rows) : n(n_), m(m_), a(std::move(rows)) {
    cc.ctx->options.outlev = 1;
    sizeDenseQRFactor(ctx, &qr, n, m);
    for (int j = 0; j < m; j++)
      for (int i = 0; i < n; i++) qr.factor[(size_t)j * n + i] = a[(size_t)j * n + i];
  }
  ~QrCase() { freeDenseQRFactor(&qr); }

  int factor(double rankTol = 1e-10) {
    qr.rankTol = rankTol;
    return qrFactorJacobian(ctx, n, m, qr.factor, qr.orthogonal, n, rankTol, qr.columnPivots, qr.inversePivots,
                            qr.tau, &qr.rank, qr.work, qr.workLength);
  }
  std::vector<double> minNorm(const std::vector<double> &b) {
    std::vector<double> x(n, 7.0);
    EXPECT_EQ(qrMinNormSolve(ctx, n, m, qr.rank, qr.factor, qr.orthogonal, n, qr.inversePivots, qr.tau, qr.work,
                             qr.workLength, b.data(), x.data()),
              0);
    return x;
  }
  std::vector<double> leastSquares(const std::vector<double> &b, int *status = nullptr) {
    std::vector<double> x(m, 7.0);
    int s = qrLeastSquaresSolve(ctx, n, m, qr.rank, qr.factor, n, qr.columnPivots, qr.tau, qr.work, qr.workLength,
                                b.data(), x.data());
    if (status != nullptr) *status = s;
    return x;
  }
  std::vector<double> project(const std::vector<double> &x) {
    std::vector<double> y(n, 7.0);
    qrNullSpaceProject(ctx, n, m, qr.rank, qr.factor, qr.orthogonal, n, qr.columnPivots, qr.tau, qr.work,
                       qr.workLength, x.data(), y.data());
    return y;
  }
  std::vector<double> times(const std::vector<double> &x) const {  // A x
    std::vector<double> y(m, 0.0);
    for (int j = 0; j < m; j++)
      for (int i = 0; i < n; i++) y[j] += a[(size_t)j * n + i] * x[i];
    return y;
  }
  std::vector<double> transposeTimes(const std::vector<double> &y) const {  // A^T y
    std::vector<double> x(n, 0.0);
    for (int j = 0; j < m; j++)
      for (int i = 0; i < n; i++) x[i] += a[(size_t)j * n + i] * y[j];
    return x;
  }
};

std::vector<double> randomVector(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(count);
  for (double &x : v) x = dist(gen);
  return v;
}

// The Gram matrix A A^T of the rows listed.
std::vector<double> gram(const QrCase &c, const std::vector<int> &rows) {
  const int k = (int)rows.size();
  std::vector<double> g((size_t)k * k, 0.0);
  for (int p = 0; p < k; p++)
    for (int q = 0; q < k; q++)
      for (int i = 0; i < c.n; i++)
        g[(size_t)p * k + q] += c.a[(size_t)rows[p] * c.n + i] * c.a[(size_t)rows[q] * c.n + i];
  return g;
}

// Reference minimum-norm solution of the listed rows of A x = b.
std::vector<double> referenceMinNorm(const QrCase &c, const std::vector<int> &rows, const std::vector<double> &b) {
  std::vector<double> rb;
  for (int r : rows) rb.push_back(b[r]);
  std::vector<double> z = denseSolve(gram(c, rows), rb), y(c.m, 0.0);
  for (size_t p = 0; p < rows.size(); p++) y[rows[p]] = z[p];
  return c.transposeTimes(y);
}

void expectNear(const std::vector<double> &got, const std::vector<double> &want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << i;
}

std::vector<int> allRows(int m) {
  std::vector<int> r(m);
  for (int j = 0; j < m; j++) r[j] = j;
  return r;
}

TEST(DenseQR, FullRankSolvesMatchTheNormalEquations) {
  const int n = 9, m = 5;
  QrCase c(n, m, randomVector((size_t)n * m, 1));
  ASSERT_EQ(c.factor(), 0);
  EXPECT_EQ(c.qr.rank, m);
  for (int j = 0; j < m; j++) EXPECT_EQ(c.qr.inversePivots[c.qr.columnPivots[j] - 1], j);

  const std::vector<double> b = randomVector(m, 2);
  expectNear(c.minNorm(b), referenceMinNorm(c, allRows(m), b), TOL);

  // Least squares: (A A^T) x = A g.
  const std::vector<double> g = randomVector(n, 3);
  expectNear(c.leastSquares(g), denseSolve(gram(c, allRows(m)), c.times(g)), TOL);

  // Projection: x - A^T (A A^T)^-1 A x.
  const std::vector<double> x = randomVector(n, 4);
  std::vector<double> want = x, correction = c.transposeTimes(denseSolve(gram(c, allRows(m)), c.times(x)));
  for (int i = 0; i < n; i++) want[i] -= correction[i];
  const std::vector<double> y = c.project(x);
  expectNear(y, want, TOL);
  expectNear(c.times(y), std::vector<double>(m, 0.0), TOL);

  // Normal solve in the pivoted order: (P^T A A^T P) z = b.
  std::vector<int> pivoted(m);
  for (int j = 0; j < m; j++) pivoted[j] = c.qr.columnPivots[j] - 1;
  std::vector<double> z(m, 7.0);
  qrSolveNormal(c.ctx, n, m, c.qr.rank, c.qr.factor, n, b.data(), z.data());
  expectNear(z, denseSolve(gram(c, pivoted), b), TOL);
  EXPECT_EQ(c.cc.log.all(), "");
}

// Rows 1 and 3 are the same constraint gradient.
std::vector<double> duplicateGradients(int n, int m) {
  std::vector<double> a = randomVector((size_t)n * m, 5);
  for (int i = 0; i < n; i++) a[(size_t)3 * n + i] = a[(size_t)1 * n + i];
  return a;
}

TEST(DenseQR, TwoEqualGradientsGiveRankMMinusOne) {
  const int n = 8, m = 5;
  for (int debug : {0, 1}) {
    QrCase c(n, m, duplicateGradients(n, m));
    c.ctx->blas.settings.debug = debug;
    ASSERT_EQ(c.factor(1e-9), 0);
    EXPECT_EQ(c.qr.rank, m - 1);
    EXPECT_EQ(c.cc.log.all(), debug == 1 ? "Jacobian matrix is rank deficient: numRows=8, numCols=5 rank=4, "
                                           "rankTol=1.000000e-09\n"
                                         : "");

    // A consistent right-hand side: the dependent equation is dropped and
    // the result is the minimum-norm solution of the others.
    std::vector<double> b = c.times(randomVector(n, 6));
    const std::vector<double> x = c.minNorm(b);
    expectNear(c.times(x), b, TOL);
    expectNear(x, referenceMinNorm(c, {0, 1, 2, 4}, b), TOL);

    // Least squares: the residual is orthogonal to the range of A^T, and one
    // of the two equal rows gets the multiplier 0.
    const std::vector<double> g = randomVector(n, 7);
    const std::vector<double> mult = c.leastSquares(g);
    std::vector<double> residual = c.transposeTimes(mult);
    for (int i = 0; i < n; i++) residual[i] -= g[i];
    expectNear(c.times(residual), std::vector<double>(m, 0.0), TOL);
    EXPECT_TRUE(mult[1] == 0.0 || mult[3] == 0.0);
    EXPECT_NE(mult[1] + mult[3], 0.0);
    const std::vector<double> y = c.project(g);
    expectNear(c.times(y), std::vector<double>(m, 0.0), TOL);
    // The projection removes exactly the least-squares part.
    std::vector<double> sum = c.transposeTimes(mult);
    for (int i = 0; i < n; i++) sum[i] += y[i];
    expectNear(sum, g, TOL);
  }
}

TEST(DenseQR, MoreConstraintsThanVariables) {
  const int n = 3, m = 5;
  QrCase c(n, m, randomVector((size_t)n * m, 8));
  ASSERT_EQ(c.factor(), 0);
  ASSERT_EQ(c.qr.rank, n);
  // The equations of the first rank pivots hold; nothing else is asked.
  const std::vector<double> b = randomVector(m, 9);
  const std::vector<double> x = c.minNorm(b), ax = c.times(x);
  for (int i = 0; i < c.qr.rank; i++) {
    const int row = c.qr.columnPivots[i] - 1;
    EXPECT_NEAR(ax[row], b[row], TOL);
  }
  // Least squares: A^T x = g exactly, with the non-pivot components 0.
  const std::vector<double> g = randomVector(n, 10);
  const std::vector<double> mult = c.leastSquares(g);
  expectNear(c.transposeTimes(mult), g, TOL);
  for (int i = c.qr.rank; i < m; i++) EXPECT_EQ(mult[c.qr.columnPivots[i] - 1], 0.0);
  // No null space.
  expectNear(c.project(g), std::vector<double>(n, 0.0), 0.0);
}

TEST(DenseQR, NoConstraints) {
  QrCase c(4, 0, {});
  ASSERT_EQ(c.factor(), 0);
  EXPECT_EQ(c.qr.rank, 0);
  expectNear(c.minNorm({}), std::vector<double>(4, 0.0), 0.0);
  const std::vector<double> x = randomVector(4, 11);
  expectNear(c.project(x), x, TOL);  // Q = I: everything is null space
}

TEST(DenseQR, ADiagonalEqualToTheToleranceEndsTheRankCount) {
  // diag(3, 2, 1): R's diagonal is 3, 2, 1 exactly.
  for (double tol : {1.0, 0.999, 2.0, 3.0}) {
    QrCase c(3, 3, {3, 0, 0, 0, 2, 0, 0, 0, 1});
    c.factor(tol);
    EXPECT_EQ(c.qr.rank, tol == 1.0 ? 2 : tol < 1.0 ? 3 : tol == 2.0 ? 1 : 0) << tol;
  }
}

TEST(DenseQR, ANaNDiagonalCountsTowardTheRank) {
  QrCase c(2, 1, {NAN, 1.0});
  c.factor(1e-8);
  EXPECT_EQ(c.qr.rank, 1);
}

TEST(DenseQR, SizingFollowsTheLargerDimension) {
  CapturedContext cc;
  DenseQRFactor qr{};
  ASSERT_EQ(guardedCall(cc.ctx, [&] {
    sizeDenseQRFactor(cc.ctx, &qr, 10, 4);
    return 0;
  }), 0);
  EXPECT_EQ(qr.maxDim, 10);
  EXPECT_EQ(qr.workLength, 2 * (33 * 10 + 32));
  qr.work[qr.workLength - 1] = 0.0;
  qr.orthogonal[99] = 0.0;
  qr.factor[39] = 0.0;
  freeDenseQRFactor(&qr);
  EXPECT_EQ(qr.factor, nullptr);
}

}  // namespace
