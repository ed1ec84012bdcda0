// Dense LDL^T of small systems: inertia against the eigenvalues, solutions
// against known ones, and the pivots whose sign it leaves undecided.
#include "linalg/dense/dense_ldlt.h"

#include <float.h>
#include <gtest/gtest.h>

#include "solver_test_support.h"

namespace {

constexpr double SOLVE_TOL = 1e-10;

struct Factored {
  int rc = 0;
  DenseLdltOutcome outcome{};
  std::vector<double> x;  // the solution for b = A * ones when decided
};

SymmetricTriplets tripletsOf(const SymMatrix &m) {
  return {m.n, m.entries(), m.rows.data(), m.cols.data(), m.vals.data()};
}

Factored factorAndSolve(const SymMatrix &m, double nullPivotTolerance) {
  CapturedContext cc;
  DenseLdlt f{};
  Factored r;
  r.x = m.multiply(std::vector<double>(m.n, 1.0));
  r.rc = armedCall(cc.ctx, [&] {
    r.outcome = denseLdltFactor(cc.ctx, &f, tripletsOf(m), nullPivotTolerance);
    if (r.outcome.status == DENSE_LDLT_OK) denseLdltSolve(&f, r.x.data());
  });
  denseLdltRelease(&f);
  return r;
}

SymMatrix diagonal(const std::vector<double> &d) {
  SymMatrix m;
  m.n = m.numVars = (int)d.size();
  for (int i = 0; i < m.n; i++) m.add(i + 1, i + 1, d[i]);
  return m;
}

// Zero diagonals with couplings: only 2 x 2 pivots will do.
SymMatrix zeroDiagonalPairs() {
  SymMatrix m;
  m.n = m.numVars = 4;
  m.add(2, 1, 2.0);
  m.add(4, 3, 3.0);
  m.add(4, 4, 1.0);
  m.add(3, 1, 0.5);
  return m;
}

SymMatrix kkt(int n, int mRows, bool indefiniteHessian, unsigned seed) {
  std::vector<double> h = randomSpd(n, seed);
  if (indefiniteHessian)
    for (int i = 0; i < n; i++) h[(size_t)i * n + i] -= 3.0 * n;
  return kktMatrix(n, mRows, h, randomMatrix(mRows, n, seed + 100), std::vector<double>(mRows, 0.0));
}

TEST(DenseLdlt, InertiaIsTheEigenvalueSignsAndSolutionsAreRight) {
  struct Case {
    const char *name;
    SymMatrix matrix;
  };
  const Case cases[] = {
      {"diagonal, mixed signs", diagonal({3.0, -2.0, 5.0, -1.0, 0.5})},
      {"zero diagonal, 2 x 2 pivots", zeroDiagonalPairs()},
      {"KKT", kkt(30, 10, false, 3)},
      {"KKT, indefinite Hessian", kkt(30, 12, true, 5)},
      {"KKT at the order limit", kkt(200, 56, false, 7)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> w = eigenvalues(c.matrix);
    const Factored r = factorAndSolve(c.matrix, DBL_MIN);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.outcome.status, DENSE_LDLT_OK);
    EXPECT_EQ(r.outcome.negative, countBelow(w, 0.0));
    EXPECT_EQ(r.outcome.positive, c.matrix.n - countBelow(w, 0.0));
    for (int i = 0; i < c.matrix.n; i++) EXPECT_NEAR(r.x[i], 1.0, SOLVE_TOL) << i;
  }
}

// Either triangle may be given, and entries given twice are summed, as the
// sparse engine takes them.
TEST(DenseLdlt, EitherTriangleAndDuplicatesSummed) {
  const SymMatrix lower = kkt(8, 3, true, 11);
  SymMatrix mixed;
  mixed.n = lower.n;
  for (int k = 0; k < lower.entries(); k++) {
    const bool flip = k % 2 == 1, split = lower.rows[k] == lower.cols[k];
    const int r = flip ? lower.cols[k] : lower.rows[k], c = flip ? lower.rows[k] : lower.cols[k];
    mixed.rows.push_back(r);
    mixed.cols.push_back(c);
    mixed.vals.push_back(split ? 0.25 * lower.vals[k] : lower.vals[k]);
    if (split) {
      mixed.rows.push_back(r);
      mixed.cols.push_back(c);
      mixed.vals.push_back(0.75 * lower.vals[k]);
    }
  }
  const Factored a = factorAndSolve(lower, DBL_MIN), b = factorAndSolve(mixed, DBL_MIN);
  ASSERT_EQ(a.outcome.status, DENSE_LDLT_OK);
  ASSERT_EQ(b.outcome.status, DENSE_LDLT_OK);
  EXPECT_EQ(a.outcome.negative, b.outcome.negative);
  for (int i = 0; i < lower.n; i++) EXPECT_NEAR(b.x[i], 1.0, SOLVE_TOL) << i;
}

// A pivot at or below the null-pivot tolerance, or too small against the
// largest entry for its sign to mean anything, leaves the factorization
// undecided: the sparse engine's null-pivot test then gives the rank.
TEST(DenseLdlt, PivotsWithoutATrustworthySignAreLeftUndecided) {
  struct Case {
    const char *name;
    SymMatrix matrix;
    double tolerance;
    int status;
  };
  SymMatrix notFinite = diagonal({1.0, 2.0, 3.0});
  notFinite.add(2, 1, NAN);
  SymMatrix rankOneBlock;
  rankOneBlock.n = 2;
  rankOneBlock.add(1, 1, 1.0);
  rankOneBlock.add(2, 1, 1.0);
  rankOneBlock.add(2, 2, 1.0);
  const Case cases[] = {
      {"exact zero pivot", diagonal({1.0, 0.0, 2.0}), DBL_MIN, DENSE_LDLT_UNDECIDED},
      {"singular 2 x 2", rankOneBlock, DBL_MIN, DENSE_LDLT_UNDECIDED},
      {"pivot below the tolerance", diagonal({1.0, 1e-9, 2.0}), 1e-8, DENSE_LDLT_UNDECIDED},
      {"same pivot, zero pivots only", diagonal({1.0, 1e-9, 2.0}), DBL_MIN, DENSE_LDLT_OK},
      {"within rounding of the largest", diagonal({1e6, -1e-7, 2.0}), DBL_MIN, DENSE_LDLT_UNDECIDED},
      {"small but signed", diagonal({1e6, -1e-5, 2.0}), DBL_MIN, DENSE_LDLT_OK},
      {"not finite", notFinite, DBL_MIN, DENSE_LDLT_UNDECIDED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Factored r = factorAndSolve(c.matrix, c.tolerance);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.outcome.status, c.status);
  }
}

}  // namespace
