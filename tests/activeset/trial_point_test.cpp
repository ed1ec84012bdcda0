// Rows, residuals, the row matrix, Hessians and Hessian-vector products of
// the active-set method on the four-row problem.
#include <gtest/gtest.h>

#include "active_set_fixture.h"

namespace {

constexpr double TOL = 1e-14;

struct TrialPoint : ::testing::Test, ActiveSetFixture {};

TEST_F(TrialPoint, RowsOfEveryBoundClass) {
  setUp(StateSetup{});
  // Rows: c0 equality first, then c1, c2, and c3 as two rows.
  EXPECT_EQ(a.dims.numRows, 5);
  EXPECT_EQ(a.dims.numEqRows, 1);
  EXPECT_EQ(a.dims.numIneqRows, 4);
  EXPECT_EQ(asVector(a.rows.conRowIndex, 4), (std::vector<int>{1, 2, 3, 4}));
  // Residuals positive when satisfied, at x = (0.7, 1.3): c0 - 1, c1 - 0.5,
  // 4 - c2, c3 - 0 and 2 - c3.
  const double x0 = 0.7, x1 = 1.3, c3 = x0 - x1 * x1;
  const std::vector<double> expected = {x0 + x1 - 1.0, x0 * x1 - 0.5, 4.0 - x0 * x0, c3, 2.0 - c3};
  for (int r = 0; r < 5; r++) EXPECT_NEAR(a.rows.rowResidual[r], expected[r], TOL) << "row " << r + 1;
}

TEST_F(TrialPoint, RowMatrixGroupedByVariable) {
  setUp(StateSetup{});
  const double x0 = 0.7, x1 = 1.3;
  // Seven Jacobian entries, the two of the range constraint twice.
  ASSERT_EQ(a.dims.numRowEntries, 9);
  EXPECT_EQ(a.dims.numRangeJacEntries, 2);
  EXPECT_EQ(asVector(a.rows.varEntryCount, 2), (std::vector<int>{5, 4}));
  EXPECT_EQ(asVector(a.rows.varEntryStart, 3), (std::vector<int>{1, 6, 10}));
  EXPECT_EQ(asVector(a.rows.rowEntryCount, 5), (std::vector<int>{2, 2, 1, 2, 2}));
  // Variable 1 in the Jacobian's order: c3 (two rows, the second negated),
  // c0, c1, c2 (upper only: negated); then variable 2.
  EXPECT_EQ(asVector(a.rows.rowMatRow, 9), (std::vector<int>{4, 5, 1, 2, 3, 4, 5, 1, 2}));
  EXPECT_EQ(asVector(a.rows.rowMatCol, 9), (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2}));
  const std::vector<double> values = {1.0, -1.0, 1.0, x1, -2 * x0, -2 * x1, 2 * x1, 1.0, x0};
  for (int k = 0; k < 9; k++) EXPECT_NEAR(a.rows.rowMatVal[k], values[k], TOL) << "entry " << k;
  EXPECT_NEAR(a.iterate.gradInfNorm, x0 * x0 + 3, TOL);
  EXPECT_NEAR(a.iterate.objGradCur[0], 2 * x0 * x1, TOL);
}

TEST_F(TrialPoint, UndefinedConstraintClearsTheEvaluationFlag) {
  setUp(StateSetup{});
  // c1 = x0 x1 and c2 = x0^2 are infinite at x0 = inf, but the call ran.
  const double far[2] = {INFINITY, 1.0};
  double f = 0;
  std::vector<double> r(5);
  EXPECT_EQ(evaluateTrialPoint(ctx, far, &f, r.data()), 0);
  EXPECT_EQ(ctx->progress.evalSucceeded, 0);
  EXPECT_EQ(ctx->solveStatus, ODX_EVALFC);
  const double near[2] = {0.5, 0.5};
  EXPECT_EQ(evaluateTrialPoint(ctx, near, &f, r.data()), 0);
  EXPECT_EQ(ctx->progress.evalSucceeded, 1);
  EXPECT_NEAR(f, 0.125 + 1.5, TOL);
}

TEST_F(TrialPoint, FirstHessianGivesOneSidedRowsCurvature) {
  setUp(StateSetup{});
  // Multipliers 0 everywhere: the first Hessian sees -1 for the lower-only
  // constraint and +1 for the upper-only one; the others keep theirs.
  for (int k = 0; k < 6; k++) ip.lambda[k] = 0.0;
  ip.lambda[3] = 0.25;
  ASSERT_EQ(evaluateHessian(ctx, HessianRequest{1, ODX_EVALH, a.iterate.xCur, nullptr, 0}), 0);
  EXPECT_EQ(probe.seenLambda, (std::vector<double>{0.0, -1.0, 1.0, 0.25}));
  EXPECT_EQ(ctx->solveStatus, ODX_EVALH);
  // A multiplier beyond the start value is kept.
  ip.lambda[1] = -3.0;
  ip.lambda[2] = 2.0;
  ASSERT_EQ(evaluateHessian(ctx, HessianRequest{1, ODX_EVALH, a.iterate.xCur, nullptr, 0}), 0);
  EXPECT_EQ(probe.seenLambda, (std::vector<double>{0.0, -3.0, 2.0, 0.25}));
  // Later Hessians take the multipliers they are given.
  const double given[6] = {0.5, 0.0, 0.0, -0.5, 0.0, 0.0};
  ASSERT_EQ(evaluateHessian(ctx, HessianRequest{0, ODX_EVALH, a.iterate.xCur, given, 0}), 0);
  EXPECT_EQ(probe.seenLambda, (std::vector<double>{0.5, 0.0, 0.0, -0.5}));
  EXPECT_NEAR(ip.hess[2], 1.0, TOL);  // -2 lambda_3
  // A skipped evaluation calls nothing.
  const int calls = probe.hessianCalls;
  ASSERT_EQ(evaluateHessian(ctx, HessianRequest{0, ODX_EVALH, a.iterate.xCur, given, 1}), 0);
  EXPECT_EQ(probe.hessianCalls, calls);
}

TEST_F(TrialPoint, UndefinedHessianValues) {
  setUp(StateSetup{});
  probe.nanHessian = true;
  // The first Hessian replaces them by 0 silently.
  ASSERT_EQ(evaluateHessian(ctx, HessianRequest{1, ODX_EVALH, a.iterate.xCur, nullptr, 0}), 0);
  EXPECT_EQ(ip.hess[1], 0.0);
  EXPECT_EQ(ctx->returnCode, 0);
  EXPECT_EQ(probe.log.all(), "");
  // A later one ends the solve.
  EXPECT_EQ(evaluateHessian(ctx, HessianRequest{0, ODX_EVALH, a.iterate.xCur, nullptr, 0}), 1);
  EXPECT_EQ(ctx->returnCode, ODX_RC_EVAL_ERR);
  EXPECT_EQ(ctx->solveStatus, SOLVE_STATUS_DONE);
  EXPECT_EQ(probe.log.all(),
            "ERROR: Hessian element hess[1] undefined at current point.\n"
            "       No further progress can be made.\n");
}

// The exact product of the Hessian of the Lagrangian f + sum lambda_i c_i,
// with the internal multipliers of row multipliers y: -y for the
// equality and lower rows, +y for the upper row, y5 - y4 for the range.
std::vector<double> exactProduct(const double *x, const std::vector<double> &y, const double *v) {
  const double l1 = -y[1], l2 = y[2], l3 = y[4] - y[3];
  const double h00 = 2 * x[1] + 2 * l2, h01 = 2 * x[0] + l1, h11 = -2 * l3;
  return {h00 * v[0] + h01 * v[1], h01 * v[0] + h11 * v[1]};
}

struct ProductCase {
  const char *name;
  int gradopt;
  double tol;  // the differences of a finite-difference gradient are coarser
};

class FiniteDifferenceProduct : public ::testing::TestWithParam<ProductCase>, public ActiveSetFixture {};

// Both rows of the range constraint carry curvature: +a with the lower
// side's multiplier, -a with the upper side's.  Forward-difference
// gradients at the perturbed point difference against the functions there.
TEST_P(FiniteDifferenceProduct, MatchesTheExactProductWithRangeRows) {
  const ProductCase &pc = GetParam();
  StateSetup s;
  s.hessopt = HESSOPT_FINITE_DIFF;
  s.gradopt = pc.gradopt;
  setUp(s);
  const std::vector<double> y = {0.4, 0.7, 1.1, 0.9, 2.3};  // rows 4 and 5: the range sides
  std::vector<double> lambda = y;
  lambda.resize(7, 0.0);
  const double v[2] = {0.6, -1.7};
  std::vector<double> hv(2, -9.0);
  const StoredHessian none{0, nullptr, nullptr, nullptr};
  const std::vector<double> jacBefore = asVector(ip.jac, ip.nnzJ), gradBefore = asVector(ip.objGrad, 2);
  const std::vector<double> cBefore = asVector(ip.c, ip.numCons);
  ASSERT_EQ(activeSetHessVec(ctx, ODX_EVALHV, 2, none, a.iterate.xCur, lambda.data(), v, hv.data()), 0);
  const std::vector<double> exact = exactProduct(a.iterate.xCur, y, v);
  EXPECT_NEAR(hv[0], exact[0], pc.tol);
  EXPECT_NEAR(hv[1], exact[1], pc.tol);
  EXPECT_EQ(ctx->returnCode, 0);
  // The internal problem is back at the current point.
  EXPECT_EQ(asVector(ip.x, 2), (std::vector<double>{0.7, 1.3}));
  EXPECT_EQ(asVector(ip.jac, ip.nnzJ), jacBefore);
  EXPECT_EQ(asVector(ip.objGrad, 2), gradBefore);
  EXPECT_EQ(asVector(ip.c, ip.numCons), cBefore);
}

INSTANTIATE_TEST_SUITE_P(Gradients, FiniteDifferenceProduct,
                         ::testing::Values(ProductCase{"exact gradients", GRADOPT_EXACT, 1e-5},
                                           ProductCase{"forward differences", GRADOPT_FORWARD, 1.0},
                                           ProductCase{"central differences", GRADOPT_CENTRAL, 1e-2}),
                         [](const auto &info) { return std::string(info.param.gradopt == 1   ? "Exact"
                                                                   : info.param.gradopt == 2 ? "Forward"
                                                                                             : "Central"); });

// An undefined gradient at the perturbed point: the product is 0 and the
// solve ends with -502, but the call itself did not fail.
TEST_F(TrialPoint, UndefinedGradientAtThePerturbedPoint) {
  StateSetup s;
  s.hessopt = HESSOPT_FINITE_DIFF;
  setUp(s);
  probe.nanGradient = true;
  probe.log.lines.clear();
  std::vector<double> lambda(7, 0.0), hv(2, 5.0);
  const double v[2] = {1.0, 1.0};
  const StoredHessian none{0, nullptr, nullptr, nullptr};
  EXPECT_EQ(activeSetHessVec(ctx, ODX_EVALHV, 2, none, a.iterate.xCur, lambda.data(), v, hv.data()), 0);
  EXPECT_EQ(hv, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(ctx->returnCode, ODX_RC_EVAL_ERR);
  EXPECT_EQ(ctx->solveStatus, SOLVE_STATUS_DONE);
  EXPECT_EQ(probe.log.all(),
            "ERROR: Objective gradient element objGrad[1] undefined at perturbed point.\n"
            "       No further progress can be made.\n");
}

TEST_F(TrialPoint, UserProduct) {
  StateSetup s;
  s.hessopt = HESSOPT_PRODUCT;
  setUp(s);
  const std::vector<double> y = {0.4, 0.7, 1.1, 0.9, 2.3};
  // The user's product sees the internal multipliers as they stand.
  const double internal[6] = {-y[0], -y[1], y[2], y[4] - y[3], 0, 0};
  for (int k = 0; k < 6; k++) ip.lambda[k] = internal[k];
  std::vector<double> lambda = y;
  lambda.resize(7, 0.0);
  const double v[2] = {0.6, -1.7};
  std::vector<double> hv(2);
  const StoredHessian none{0, nullptr, nullptr, nullptr};
  ASSERT_EQ(activeSetHessVec(ctx, ODX_EVALHV, 2, none, a.iterate.xCur, lambda.data(), v, hv.data()), 0);
  const std::vector<double> exact = exactProduct(a.iterate.xCur, y, v);
  EXPECT_NEAR(hv[0], exact[0], 1e-13);
  EXPECT_NEAR(hv[1], exact[1], 1e-13);
  EXPECT_EQ(ctx->solveStatus, ODX_EVALHV);
}

// hessopt 1: the stored Hessian, with the gradient added on request.
TEST_F(TrialPoint, StoredHessianPlusGradient) {
  setUp(StateSetup{});
  const std::vector<double> y = {0.4, 0.7, 1.1, 0.9, 2.3};
  const double internal[6] = {-y[0], -y[1], y[2], y[4] - y[3], 0, 0};
  std::vector<double> lambda = y;
  lambda.resize(7, 0.0);
  const double v[2] = {0.6, -1.7};
  std::vector<double> hv(2);
  const std::vector<double> exact = exactProduct(a.iterate.xCur, y, v);
  ASSERT_EQ(evaluateHessian(ctx, HessianRequest{0, ODX_EVALH, a.iterate.xCur, internal, 0}), 0);
  for (int k = 0; k < 7; k++) a.iterate.asLambda[k] = lambda[k];
  const double g[2] = {10.0, 20.0};
  ASSERT_EQ(hessVecPlusGradient(ctx, v, g, hv.data()), 0);
  EXPECT_NEAR(hv[0], exact[0] + 10.0, 1e-13);
  EXPECT_NEAR(hv[1], exact[1] + 20.0, 1e-13);
}

TEST_F(TrialPoint, ModelGradientAddsThePenaltyRows) {
  setUp(StateSetup{});
  // Row states: the equality row (leading) +1, the lower row violated 1,
  // the range's upper side 1; nu = 2.
  const int state[5] = {1, 1, 0, 0, 1};
  std::vector<double> out(2), weights(5);
  computeModelGradient(kernelRoute(ctx), ctx->activeSet, ctx->internal.numVars, 1, state, 2.0, weights.data(),
                       out.data());
  const double x0 = 0.7, x1 = 1.3;
  // g + 2 a_1 - 2 a_2 - 2 a_5, a_5 = -(1, -2 x1).
  EXPECT_NEAR(out[0], 2 * x0 * x1 + 2 * 1 - 2 * x1 + 2 * 1, TOL);
  EXPECT_NEAR(out[1], x0 * x0 + 3 + 2 * 1 - 2 * x0 - 2 * 2 * x1, TOL);
}

}  // namespace

namespace {

struct UndefinedCase {
  const char *name;
  int gradIndex, jacIndex;  // -1: defined
  const char *message;
};

TEST(RowMatrix, UndefinedDerivativesStopTheBuild) {
  const UndefinedCase cases[] = {
      {"gradient", 1, 3,
       "\nERROR: Objective gradient element objGrad[1] undefined at current point.\n"
       "       No further progress can be made.\n"},
      {"Jacobian", -1, 4,
       "\nERROR: Jacobian element jac[4] undefined at current point.\n"
       "       No further progress can be made.\n"},
  };
  for (const UndefinedCase &uc : cases) {
    ActiveSetFixture f;
    f.setUp(ActiveSetFixture::StateSetup{});
    f.probe.log.lines.clear();
    std::vector<double> grad = asVector(f.ip.objGrad, 2), jac = asVector(f.ip.jac, 7);
    if (uc.gradIndex >= 0) grad[uc.gradIndex] = NAN;
    jac[uc.jacIndex] = -INFINITY;
    EXPECT_EQ(buildRowMatrix(f.ctx, grad.data(), jac.data(), f.a.iterate.xCur), ODX_RC_EVAL_ERR) << uc.name;
    EXPECT_EQ(f.probe.log.all(), uc.message) << uc.name;
  }
}

}  // namespace
