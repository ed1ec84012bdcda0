// Convex QPs: loading, solving, changing and reading the quadratic objective.
#include "vltr_test_support.h"

namespace {

using QuadraticTest = VltrTest;

TEST_F(QuadraticTest, ProjectionOntoAHalfPlane) {
  ASSERT_EQ(0, load(projectionQp()));
  const int minusOne = -1;
  const double minusConstant = -5;
  ASSERT_EQ(0, VLTRchgobj(prob, 1, &minusOne, &minusConstant));
  expectOptimum({0.5, 1.5}, 0.5);
  double dual[1], dj[2];
  ASSERT_EQ(0, VLTRgetlpsol(prob, nullptr, nullptr, dual, dj));
  // Gradient (2x - 2, 2y - 4) = (-1, -1) = dual * (1, 1).
  EXPECT_NEAR(-1, dual[0], 1e-6);
  EXPECT_NEAR(0, dj[0], 1e-6);
  EXPECT_NEAR(0, dj[1], 1e-6);
  EXPECT_EQ(2, intAttrib(VLTR_QELEMS));
}

// Off-diagonal triplets set both Q(i,j) and Q(j,i), in either order, and
// repeated triplets of one load add up.
TEST_F(QuadraticTest, OffDiagonalConventionAndReads) {
  // min x^2 + xy + y^2 - 3x - 3y: gradient 2x + y - 3 = 0, x + 2y - 3 = 0 ->
  // x = y = 1, objective -3.  The x*y entry is given as (1,0,0.25) + (0,1,0.75).
  LpCase c{{}, {}, {-3, -3}, {0, 0, 0}, {}, {}, {-10, -10}, {10, 10}, {0, 1, 1, 0}, {0, 1, 0, 1}, {2, 2, 0.25, 0.75}};
  ASSERT_EQ(0, load(c));
  expectOptimum({1, 1}, -3);
  double q = 0;
  ASSERT_EQ(0, VLTRgetqobj(prob, 1, 0, &q));
  EXPECT_DOUBLE_EQ(1.0, q);
  ASSERT_EQ(0, VLTRgetqobj(prob, 0, 1, &q));
  EXPECT_DOUBLE_EQ(1.0, q);
  ASSERT_EQ(0, VLTRgetqobj(prob, 1, 1, &q));
  EXPECT_DOUBLE_EQ(2.0, q);

  // Removing the cross term: min x^2 + y^2 - 3x - 3y -> x = y = 1.5.
  const int i = 1, j = 0;
  const double zero = 0;
  ASSERT_EQ(0, VLTRchgmqobj(prob, 1, &i, &j, &zero));
  ASSERT_EQ(0, VLTRgetqobj(prob, 0, 1, &q));
  EXPECT_EQ(0.0, q);
  EXPECT_EQ(2, intAttrib(VLTR_QELEMS));
  expectOptimum({1.5, 1.5}, -4.5);

  // Changing a diagonal entry (the last of repeats wins): Q(0,0) = 4 ->
  // x = 3/4.  Objective 0.5*4*x^2 - 3x + y^2 - 3y = -1.125 - 2.25.
  const int d[] = {0, 0};
  const double v[] = {8, 4};
  ASSERT_EQ(0, VLTRchgmqobj(prob, 2, d, d, v));
  expectOptimum({0.75, 1.5}, -3.375);
}

// A Q that is not positive semidefinite is not handed to the simplex code.
TEST_F(QuadraticTest, NonconvexObjectiveIsReported) {
  // Q = [[2, 3], [3, 2]] has the eigenvalue -1.
  LpCase c{{}, {}, {0, 0}, {0, 0, 0}, {}, {}, {-1, -1}, {1, 1}, {0, 1, 0}, {0, 1, 1}, {2, 2, 3}};
  ASSERT_EQ(0, load(c));
  ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_LP_NONCONVEX, status());
  // The singular but semidefinite [[1, 1], [1, 1]] is convex: min 0.5 (x + y)^2
  // is 0 on the line x + y = 0.
  const int i[] = {0, 1, 0};
  const int j[] = {0, 1, 1};
  const double v[] = {1, 1, 1};
  ASSERT_EQ(0, VLTRchgmqobj(prob, 3, i, j, v));
  ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
  std::vector<double> x = primal();
  EXPECT_NEAR(0, x[0] + x[1], 1e-6);
  EXPECT_NEAR(0, objective(), 1e-9);
}

// A warm re-solve of a QP after a linear change.
TEST_F(QuadraticTest, WarmResolveAfterObjectiveChange) {
  ASSERT_EQ(0, load(projectionQp()));
  expectOptimum({0.5, 1.5}, -4.5);
  // min x^2 + y^2 - 4x - 4y on x + y <= 2: x = y = 1, objective -6.
  const int j = 0;
  const double c = -4;
  ASSERT_EQ(0, VLTRchgobj(prob, 1, &j, &c));
  expectOptimum({1, 1}, -6);
}

// A portfolio QP through a factor model, built from its optimum: assets x
// (n of them) and factors y = F'x (k of them), min -mu'x + 1/2 x'Dx + 1/2 y'y
// on sum x = 1, x >= 0.  The optimum x* is chosen (every third asset held),
// the budget multiplier lambda too, and mu is set so that the reduced
// gradient -mu + (D + F F')x* - lambda is 0 on the held assets and a
// positive margin on the others: with D > 0 the optimum is unique.
struct PortfolioQp {
  LpCase lp;
  std::vector<double> xStar;
  double lambda = 0, fStar = 0;
  int n = 0, k = 0;
};

PortfolioQp portfolioQp(int n, int k) {
  PortfolioQp p;
  p.n = n;
  p.k = k;
  unsigned state = 12345;
  auto uniform = [&state] {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xffff) / 65536.0;
  };
  std::vector<double> f(static_cast<size_t>(n) * k), dg(n);
  for (double &v : f) v = (uniform() - 0.3) * 0.4;
  for (double &v : dg) v = 0.01 + 0.05 * uniform();
  p.xStar.assign(n, 0.0);
  double held = 0;
  for (int j = 0; j < n; j += 3) held += p.xStar[j] = 0.5 + uniform();
  for (double &v : p.xStar) v /= held;
  p.lambda = -0.07;
  std::vector<double> factor(k, 0.0);
  for (int j = 0; j < n; ++j)
    for (int q = 0; q < k; ++q) factor[q] += f[static_cast<size_t>(j) * k + q] * p.xStar[j];
  LpCase &c = p.lp;
  // Rows 0..k-1: y_q - sum_j F_jq x_j = 0; row k: sum x = 1.
  c.rowType.assign(k + 1, 'E');
  c.rhs.assign(k + 1, 0.0);
  c.rhs[k] = 1.0;
  c.start.push_back(0);
  std::vector<double> mu(n);
  for (int j = 0; j < n; ++j) {
    double g = dg[j] * p.xStar[j];
    for (int q = 0; q < k; ++q) g += f[static_cast<size_t>(j) * k + q] * factor[q];
    mu[j] = g - p.lambda - (p.xStar[j] > 0 ? 0.0 : 0.01 + 0.02 * uniform());
    c.obj.push_back(-mu[j]);
    for (int q = 0; q < k; ++q) {
      c.rows.push_back(q);
      c.values.push_back(-f[static_cast<size_t>(j) * k + q]);
    }
    c.rows.push_back(k);
    c.values.push_back(1.0);
    c.start.push_back(static_cast<int>(c.rows.size()));
    c.lower.push_back(0.0);
    c.upper.push_back(VLTR_INFINITY);
    c.q1.push_back(j);
    c.q2.push_back(j);
    c.qv.push_back(dg[j]);
  }
  for (int q = 0; q < k; ++q) {
    c.obj.push_back(0.0);
    c.rows.push_back(q);
    c.values.push_back(1.0);
    c.start.push_back(static_cast<int>(c.rows.size()));
    c.lower.push_back(-VLTR_INFINITY);
    c.upper.push_back(VLTR_INFINITY);
    c.q1.push_back(n + q);
    c.q2.push_back(n + q);
    c.qv.push_back(1.0);
  }
  p.fStar = 0;
  for (int j = 0; j < n; ++j) p.fStar += -mu[j] * p.xStar[j] + 0.5 * dg[j] * p.xStar[j] * p.xStar[j];
  for (int q = 0; q < k; ++q) p.fStar += 0.5 * factor[q] * factor[q];
  return p;
}

struct PortfolioCase {
  const char *name;
  int n, k;
  bool maximize;  // the negated objective, maximized
  int presolve;
};

class PortfolioQpTest : public VltrTest, public ::testing::WithParamInterface<PortfolioCase> {};

// The optimum meets the first-order conditions to the tolerances: the
// gradient equals A'y on the held assets and the free factors, exceeds it at
// the assets held at zero; the reported reduced costs are that difference.
TEST_P(PortfolioQpTest, OptimumMeetsTheOptimalityConditions) {
  const PortfolioCase &pc = GetParam();
  PortfolioQp p = portfolioQp(pc.n, pc.k);
  const double sign = pc.maximize ? -1.0 : 1.0;
  if (pc.maximize) {
    for (double &v : p.lp.obj) v = -v;
    for (double &v : p.lp.qv) v = -v;
  }
  ASSERT_EQ(0, load(p.lp));
  if (pc.maximize) ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, pc.presolve));
  ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
  ASSERT_EQ(VLTR_LP_OPTIMAL, status());
  const int nc = pc.n + pc.k, nr = pc.k + 1;
  std::vector<double> x(nc), slack(nr), dual(nr), dj(nc);
  ASSERT_EQ(0, VLTRgetlpsol(prob, x.data(), slack.data(), dual.data(), dj.data()));
  EXPECT_NEAR(sign * p.fStar, objective(), 1e-8);
  for (int j = 0; j < pc.n; ++j) EXPECT_NEAR(p.xStar[j], x[j], 1e-5) << "asset " << j;
  EXPECT_NEAR(sign * p.lambda, dual[pc.k], 1e-6);
  const double tol = 1e-6;
  for (int i = 0; i < nr; ++i) EXPECT_NEAR(0.0, slack[i], tol) << "row " << i;
  for (int j = 0; j < nc; ++j) {
    // The gradient of the loaded objective at x minus A'y, computed here.
    double g = p.lp.obj[j] + p.lp.qv[j] * x[j];
    for (int e = p.lp.start[j]; e < p.lp.start[j + 1]; ++e) g -= p.lp.values[e] * dual[p.lp.rows[e]];
    EXPECT_NEAR(g, dj[j], 1e-9) << "column " << j;
    const double reduced = sign * g;  // in the minimizing form
    if (j < pc.n && p.xStar[j] == 0.0) {
      EXPECT_GE(reduced, -tol) << "asset " << j << " at its bound";
      EXPECT_GE(x[j], -tol);
    } else {
      EXPECT_NEAR(0.0, reduced, tol) << "column " << j << " off its bounds";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Portfolio, PortfolioQpTest,
                         ::testing::Values(PortfolioCase{"Minimized", 60, 5, false, 1},
                                           PortfolioCase{"Maximized", 60, 5, true, 1},
                                           PortfolioCase{"WithoutPresolve", 90, 8, false, 0}),
                         [](const ::testing::TestParamInfo<PortfolioCase> &info) { return info.param.name; });

// QPs without an optimum end with the status that says why, in bounded time.
struct NoOptimumCase {
  const char *name;
  LpCase qp;
  int status;
};

class QpWithoutOptimumTest : public VltrTest, public ::testing::WithParamInterface<NoOptimumCase> {};

TEST_P(QpWithoutOptimumTest, EndsWithItsStatus) {
  ASSERT_EQ(0, load(GetParam().qp));
  ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(GetParam().status, status());
}

INSTANTIATE_TEST_SUITE_P(
    Qp, QpWithoutOptimumTest,
    ::testing::Values(
        // min x^2 - y on x + y >= 1, -10 <= x <= 10, y >= 0: y grows without end.
        NoOptimumCase{"Unbounded",
                      LpCase{{'G'}, {1}, {0, -1}, {0, 1, 2}, {0, 0}, {1, 1}, {-10, 0}, {10, VLTR_INFINITY}, {0}, {0}, {2}},
                      VLTR_LP_UNBOUNDED},
        // min x^2 + y^2 on x + y <= -1, x, y >= 0.
        NoOptimumCase{"Infeasible",
                      LpCase{{'L'}, {-1}, {0, 0}, {0, 1, 2}, {0, 0}, {1, 1}, {0, 0}, {VLTR_INFINITY, VLTR_INFINITY},
                             {0, 1}, {0, 1}, {2, 2}},
                      VLTR_LP_INFEAS}),
    [](const ::testing::TestParamInfo<NoOptimumCase> &info) { return info.param.name; });

}  // namespace
