// The l1 merit function and its model on the four-row problem at
// x = (0.7, 1.3), where by hand
//   residuals r = (1, 0.41, 3.51, -0.99, 2.99), h(r) = 1 + 0.99 = 1.99,
//   g = (1.82, 3.49),
//   A rows (1, 1), (1.3, 0.7), (-1.4, 0), (1, -2.6), (-1, 2.6),
// and the stored Hessian is set to that of f, [[2.6, 1.4], [1.4, 0]].
#include <gtest/gtest.h>

#include <cmath>

#include "active_set_fixture.h"
#include "activeset/merit/l1_infeasibility.h"
#include "activeset/merit/l1_merit.h"

namespace {

constexpr double TOL = 1e-12;

struct L1MeritTest : ::testing::Test, ActiveSetFixture {
  void SetUp() override {
    setUp({});
    for (int k = 0; k < ip.nnzH; k++) {
      const int r = ip.hessIndexRows[k], c = ip.hessIndexCols[k];
      ip.hess[k] = r == 0 && c == 0 ? 2.6 : r != c ? 1.4 : 0.0;
    }
  }
};

TEST_F(L1MeritTest, InfeasibilityAndActualReductionByHand) {
  const double r[5] = {1.0, 0.41, 3.51, -0.99, 2.99};
  for (int i = 0; i < 5; i++) ASSERT_NEAR(a.rows.rowResidual[i], r[i], TOL) << "row " << i + 1;
  EXPECT_NEAR(infeasNormL1(ctx->activeSet.dims, a.rows.rowResidual), 1.99, TOL);
  // An equality row counts either sign; an inequality row only below 0.
  const double mixed[3] = {-2.0, -0.5, 4.0};
  EXPECT_DOUBLE_EQ(l1Infeasibility(1, 3, mixed), 2.5);
  EXPECT_DOUBLE_EQ(l1Infeasibility(0, 3, mixed), 2.5);
  EXPECT_DOUBLE_EQ(l1Infeasibility(2, 3, mixed), 2.5);
  EXPECT_DOUBLE_EQ(l1Infeasibility(3, 3, mixed), 6.5);
  EXPECT_EQ(l1Infeasibility(0, 0, mixed), 0.0);

  // f = x0^2 x1 + 3 x1 = 4.537; at the trial point h = 0.5 + 0.2 = 0.7.
  const double rTrial[5] = {-0.5, -0.2, 1.0, 0.3, 1.7};
  EXPECT_NEAR(a.iterate.fCur, 4.537, TOL);
  EXPECT_NEAR(meritActualReduction(1, 4, a.rows.rowResidual, rTrial, 10.0, a.iterate.fCur, 4.0),
              0.537 + 10 * (1.99 - 0.7), 1e-11);
  EXPECT_NEAR(meritActualReduction(1, 4, a.rows.rowResidual, rTrial, 0.0, a.iterate.fCur, 4.0), 0.537, TOL);
}

TEST_F(L1MeritTest, ModelReductionByHand) {
  struct Case {
    const char *name;
    double d0, d1;
    int skipLpStep;
    double objReduction, infeasReduction, linInfeas, pred;
  };
  // d = (0.1, -0.2): Hd = (-0.02, 0.14), d'Hd = -0.03, g'd = -0.516,
  //   r + A d = (0.9, 0.40, 3.37, -0.37, 2.37).
  // d = (-0.1, 0.2): the opposite model terms but for d'Hd,
  //   r + A d = (1.1, 0.42, 3.65, -1.61, 3.61).
  const Case cases[] = {
      {"reducing step", 0.1, -0.2, 0, 0.531, 0.72, 1.27, 0.531 + 10 * 0.72},
      {"reducing step, no LP step", 0.1, -0.2, 1, 0.531, 0.72, 1.27, 0.531 + 10 * 0.72},
      {"increasing step floored at 2^-52", -0.1, 0.2, 0, -0.501, -0.72, 2.71, 0x1p-52},
      {"increasing step, no LP step", -0.1, 0.2, 1, -0.501, -0.72, 2.71, -0.501 - 10 * 0.72},
      {"zero step", 0.0, 0.0, 0, 0.0, 0.0, 1.99, 0x1p-52},
  };
  for (const Case &tc : cases) {
    const double d[2] = {tc.d0, tc.d1};
    double lin[5];
    ModelReduction m{};
    ASSERT_EQ(modelReduction(ctx, {10.0, tc.skipLpStep, d, a.iterate.objGradCur}, lin, &m), 0) << tc.name;
    EXPECT_NEAR(m.objReduction, tc.objReduction, TOL) << tc.name;
    EXPECT_NEAR(m.infeasReduction, tc.infeasReduction, TOL) << tc.name;
    EXPECT_NEAR(m.linInfeas, tc.linInfeas, TOL) << tc.name;
    EXPECT_NEAR(m.pred, tc.pred, 1e-11) << tc.name;
    EXPECT_EQ(m.linFeasible, 0) << tc.name;
    EXPECT_NEAR(lin[3], a.rows.rowResidual[3] + tc.d0 - 2.6 * tc.d1, TOL) << tc.name;
  }
  // The floor is exactly 2^-52.
  const double zero[2] = {0.0, 0.0};
  double lin[5];
  ModelReduction m{};
  ASSERT_EQ(modelReduction(ctx, {10.0, 0, zero, a.iterate.objGradCur}, lin, &m), 0);
  EXPECT_EQ(m.pred, 2.220446049250313e-16);
}

TEST_F(L1MeritTest, LinearizedFeasibilityAtTheTolerance) {
  // Make every row satisfied at d = 0 but the first, which the step closes.
  a.rows.rowResidual[0] = -1e-6;  // equality row: |r + A d| = 1e-6 at d = 0
  a.rows.rowResidual[3] = 0.5;
  const double zero[2] = {0.0, 0.0};
  double lin[5];
  ModelReduction m{};
  ASSERT_EQ(modelReduction(ctx, {1.0, 0, zero, a.iterate.objGradCur}, lin, &m), 0);
  EXPECT_EQ(m.linInfeas, 1e-6);
  EXPECT_EQ(m.linFeasible, 1);
  a.rows.rowResidual[0] = -1.5e-6;
  ASSERT_EQ(modelReduction(ctx, {1.0, 0, zero, a.iterate.objGradCur}, lin, &m), 0);
  EXPECT_EQ(m.linFeasible, 0);
}

TEST_F(L1MeritTest, DirectionalDerivativeByHand) {
  const double d[2] = {0.1, -0.2};
  double work[5];
  // A d = (-0.1, -0.01, -0.14, 0.62, -0.62); equality row 1 with r > 0
  // adds (A d)_1, the violated row 4 adds -(A d)_4, the others nothing.
  EXPECT_NEAR(meritDirDeriv(kernelRoute(ctx), a, ctx->internal.numVars, d, work, 10.0), -0.516 + 10 * (-0.1 - 0.62), TOL);
  EXPECT_NEAR(work[3], 0.62, TOL);
  // Rows on their boundary: |(A d)_i| for an equality row,
  // max(0, -(A d)_i) for an inequality row.
  a.rows.rowResidual[0] = 0.0;
  a.rows.rowResidual[1] = 0.0;
  EXPECT_NEAR(meritDirDeriv(kernelRoute(ctx), a, ctx->internal.numVars, d, work, 10.0), -0.516 + 10 * (0.1 + 0.01 - 0.62), TOL);
  // An equality row below its value turns the sign.
  a.rows.rowResidual[0] = -1.0;
  EXPECT_NEAR(meritDirDeriv(kernelRoute(ctx), a, ctx->internal.numVars, d, work, 10.0), -0.516 + 10 * (0.1 + 0.01 - 0.62), TOL);
}

}  // namespace
