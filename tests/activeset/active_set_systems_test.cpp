// The active-set AUG and KKT systems, their regularized retry, the
// refinement, the dense QR and the least-squares multipliers.
#include <gtest/gtest.h>

#include "active_set_fixture.h"
#include "activeset/linear_systems/active_set_systems.h"

namespace {

constexpr double TOL = 1e-12;

struct Systems : ::testing::Test, ActiveSetFixture {
  LinsolverWorkspace &aug = a.systems.augSystem;
  LinsolverWorkspace &kkt = a.systems.kktSystem;
};

struct SolverCase {
  const char *name;
  int linsolver;
};
const SolverCase SOLVERS[] = {{"ma27", LINSOLVER_MA27}, {"ma57", LINSOLVER_MA57}, {"qr", LINSOLVER_QR}};

TEST_F(Systems, EmptyWorkingSetIsTheIdentity) {
  setUp(StateSetup{});
  setWorkingSet({}, {});
  activeSetAugAssemble(ctx, 0);
  EXPECT_EQ(a.systems.augOrder, 2);
  ASSERT_EQ(a.systems.augEntries, 2);
  EXPECT_EQ(asVector(aug.rows, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(asVector(aug.cols, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(asVector(aug.values, 2), (std::vector<double>{1.0, 1.0}));
  activeSetAugFactor(ctx, 0);
  EXPECT_EQ(aug.info[0], 0);
  std::vector<double> rhs = {3.0, -4.0};
  activeSetAugSolve(ctx, rhs.data(), 2);
  EXPECT_NEAR(rhs[0], 3.0, TOL);
  EXPECT_NEAR(rhs[1], -4.0, TOL);
  a.systems.qrFactor.rank = 7;
  activeSetQRfactor(ctx);
  EXPECT_EQ(a.systems.qrFactor.rank, 0);
}

TEST_F(Systems, AugmentedSystemOfTheWorkingSet) {
  setUp(StateSetup{});
  // Rows 1 and 2 and the upper bound of x1.
  setWorkingSet({1, 2}, {{1, 1}});
  activeSetAugAssemble(ctx, 0);
  EXPECT_EQ(a.systems.augOrder, 5);
  ASSERT_EQ(a.systems.augEntries, 2 + 5 + 3);
  // The identity, the working-set entries at (variable, n + position), the
  // zero diagonal of the rows.
  EXPECT_EQ(asVector(aug.rows, 10), (std::vector<int>{1, 2, 1, 2, 1, 2, 2, 3, 4, 5}));
  EXPECT_EQ(asVector(aug.cols, 10), (std::vector<int>{1, 2, 3, 3, 4, 4, 5, 3, 4, 5}));
  for (int k = 7; k < 10; k++) EXPECT_EQ(aug.values[k], -0.0);
  activeSetAugFactor(ctx, 0);
  EXPECT_EQ(aug.info[0], 0);
  EXPECT_EQ(ctx->progress.linsolverRetry.augRetries, 0);
}

// Two equal rows make AUG singular: it is assembled again with
// delta_A = 1e-8 (iteration 0, no errors yet) and factored once more.
TEST(SingularAug, RegularizedOnceByEitherKit) {
  for (int linsolver : {LINSOLVER_MA27, LINSOLVER_MA57}) {
    ActiveSetFixture f;
    ActiveSetFixture::StateSetup s;
    s.linsolver = linsolver;
    f.setUp(s);
    f.setWorkingSet({1, 1}, {});
    activeSetAugAssemble(f.ctx, 0);
    activeSetAugFactor(f.ctx, 0);
    const LinsolverWorkspace &aug = f.a.systems.augSystem;
    EXPECT_EQ(f.ctx->progress.linsolverRetry.augRetries, 1) << linsolver;
    EXPECT_EQ(f.ctx->progress.linsolverRetry.augRegularize, 0) << linsolver;
    EXPECT_EQ(aug.values[f.a.systems.augEntries - 1], -1e-8) << linsolver;
    EXPECT_EQ(aug.info[0], 0) << linsolver;
  }
}

// After the retry the next assembly is plain again; past three retries
// every assembly carries delta_A and no retry is made.
TEST_F(Systems, RegularizationAfterTheRetries) {
  setUp(StateSetup{});
  setWorkingSet({1, 1}, {});
  activeSetAugAssemble(ctx, 0);
  EXPECT_EQ(aug.values[a.systems.augEntries - 1], -0.0);
  activeSetAugFactor(ctx, 0);
  const RetryState &r = ctx->progress.linsolverRetry;
  EXPECT_EQ(r.augRetries, 1);
  EXPECT_EQ(aug.regValue, 1e-8);

  activeSetAugAssemble(ctx, 0);
  EXPECT_EQ(aug.regValue, 0.0);
  ctx->progress.linsolverRetry.augRetries = 3;
  ctx->stats.iters = 4;
  ctx->progress.absFeasError = 0.5;
  ctx->progress.absOptError = 0.25;
  // Past iteration 0: 1e-8 max(errors).
  activeSetAugAssemble(ctx, 0);
  EXPECT_EQ(aug.values[a.systems.augEntries - 1], -0.5e-8);
  activeSetAugFactor(ctx, 0);
  EXPECT_EQ(r.augRetries, 3);
  // Errors too large for the cap, and a NaN product, give the cap.
  ctx->progress.absFeasError = 10.0;
  activeSetAugAssemble(ctx, 0);
  EXPECT_EQ(aug.regValue, 1e-8);
  ctx->progress.absFeasError = NAN;
  ctx->progress.absOptError = NAN;
  activeSetAugAssemble(ctx, 0);
  EXPECT_EQ(aug.regValue, 1e-8);
}

// Factors of AUG, then the matrix the residuals are measured with made
// 2.5 times larger: every correction overshoots, the residual grows, and
// the first iterate, the best one, comes back; with the matrix unchanged
// the first pass meets the tolerance.
TEST_F(Systems, RefinementReturnsTheBestIterate) {
  setUp(StateSetup{});
  setWorkingSet({1, 2}, {});
  activeSetAugAssemble(ctx, 0);
  activeSetAugFactor(ctx, 0);
  const std::vector<double> b = {1.0, 2.0, 0.5, -1.0};
  std::vector<double> plain = b;
  activeSetAugSolve(ctx, plain.data(), 0);
  std::vector<double> refined = b;
  activeSetAugSolve(ctx, refined.data(), 5);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(refined[k], plain[k], 1e-13);

  for (int k = 0; k < a.systems.augEntries; k++) aug.values[k] *= 2.5;
  std::vector<double> missed = b;
  activeSetAugSolve(ctx, missed.data(), 3);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(missed[k], plain[k], 1e-13) << "entry " << k;
  // The last iterate is -1.625 times the first: a distinct answer.
  EXPECT_GT(std::fabs(plain[0]) + std::fabs(plain[1]), 0.1);
}

// Integer dropping in misqpMode: the variable block keeps the continuous
// variables, renumbered; with only integer variables it is empty and every
// working-set entry is dropped.
TEST_F(Systems, IntegerVariablesDropped) {
  setUp(StateSetup{});
  a.misqp.misqpMode = 1;
  ip.xType[0] = 1;
  ip.numIntVars = 1;
  setWorkingSet({1, 2}, {});
  activeSetAugAssemble(ctx, 1);
  EXPECT_EQ(a.systems.augOrder, 1 + 2);
  ASSERT_EQ(a.systems.augEntries, 1 + 2 + 2);
  EXPECT_EQ(asVector(aug.rows, 5), (std::vector<int>{1, 1, 1, 2, 3}));
  EXPECT_EQ(asVector(aug.cols, 5), (std::vector<int>{1, 2, 3, 2, 3}));
  activeSetAugFactor(ctx, 1);
  EXPECT_EQ(aug.info[0], 0);

  ip.xType[1] = 2;
  ip.numBinVars = 1;
  setWorkingSet({1}, {});
  activeSetAugAssemble(ctx, 1);
  EXPECT_EQ(a.systems.augOrder, 1);
  ASSERT_EQ(a.systems.augEntries, 1);
  EXPECT_EQ(aug.values[0], -0.0);
  // Without the flag nothing is dropped.
  activeSetAugAssemble(ctx, 0);
  EXPECT_EQ(a.systems.augOrder, 3);
  EXPECT_EQ(a.systems.augEntries, 2 + 2 + 1);
}

TEST_F(Systems, KktSystemAndItsInertia) {
  StateSetup s;
  s.algorithm = ALGORITHM_SQP;
  setUp(s);
  EXPECT_EQ(a.dims.hessDiagAdded, 0);
  // A convex Hessian block: lambda makes H = [[2, 0], [0, 2]] at x0 = 0,
  // with the constant terms of f left in: set its values directly.
  ip.hess[0] = 2.0;
  ip.hess[1] = 0.0;
  ip.hess[2] = 2.0;
  setWorkingSet({1, 4}, {});
  activeSetKKTassemble(ctx, 0, 0, 0.5);
  EXPECT_EQ(a.systems.kktOrder, 4);
  ASSERT_EQ(a.systems.kktEntries, 3 + 4 + 2);
  EXPECT_EQ(asVector(kkt.rows, 3), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(asVector(kkt.cols, 3), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(asVector(kkt.values, 3), (std::vector<double>{2.5, 0.0, 2.5}));
  activeSetKKTfactor(ctx);
  EXPECT_EQ(kkt.info[0], 0);
  EXPECT_EQ(a.systems.kktNegEigen, 2);  // one per working-set row
  std::vector<double> rhs = {1.0, 0.0, 0.0, 0.0};
  activeSetKKTsolve(ctx, rhs.data(), 3);
  // Solution of [H A^T; A 0]: x in the null space of both rows is 0 here.
  EXPECT_NEAR(rhs[0], 0.0, TOL);
  EXPECT_NEAR(rhs[1], 0.0, TOL);

  // The Hessian block alone for the QP, 0-based.
  activeSetKKTassemble(ctx, 1, 1, 1e-8);
  EXPECT_EQ(a.systems.kktEntries, 3);
  EXPECT_EQ(asVector(kkt.rows, 3), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(asVector(kkt.cols, 3), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(kkt.values[0], 2.0 + 1e-8);
}

// The KKT retry counter of an earlier solve would shift every KKT matrix
// of a later active-set solve; the reset of the initialization clears it.
TEST_F(Systems, RetryResetClearsTheKktCounter) {
  StateSetup s;
  s.algorithm = ALGORITHM_SQP;
  setUp(s);
  setWorkingSet({1}, {});
  RetryState &r = ctx->progress.linsolverRetry;
  r.kktRetries = 3;
  activeSetKKTassemble(ctx, 0, 0, 0.0);
  EXPECT_EQ(kkt.values[a.systems.kktEntries - 1], -1e-8);
  r.kktRegularize = 1;
  r.augRetries = 5;
  r.augRegularize = 1;
  ctx->progress.augRegularizeRequest = 1;
  resetActiveSetRetries(ctx->progress);
  EXPECT_EQ(r.kktRetries, 0);
  EXPECT_EQ(r.kktRegularize, 0);
  EXPECT_EQ(r.augRetries, 0);
  EXPECT_EQ(r.augRegularize, 0);
  EXPECT_EQ(ctx->progress.augRegularizeRequest, 0);
  activeSetKKTassemble(ctx, 0, 0, 0.0);
  EXPECT_EQ(kkt.values[a.systems.kktEntries - 1], -0.0);
  EXPECT_EQ(kkt.regValue, 0.0);
}

TEST_F(Systems, MissingDiagonalEntriesTakeTheShift) {
  StateSetup s;
  s.algorithm = ALGORITHM_SQP;
  setUp(s);
  // The pattern has both diagonals; pretend the second is missing.
  a.hessian.hessDiagMissing[1] = 1;
  setWorkingSet({}, {});
  activeSetKKTassemble(ctx, 1, 0, 0.25);
  ASSERT_EQ(a.systems.kktEntries, 4);
  EXPECT_EQ(kkt.rows[3], 2);
  EXPECT_EQ(kkt.cols[3], 2);
  EXPECT_EQ(kkt.values[3], 0.25);
}

// g = A_W^T y for known working-set multipliers y: an inequality row's and
// a one-signed bound's negative values become 0, an equality row's and a
// bound of either sign's stay.
struct MultiplierCase {
  const char *name;
  std::vector<int> rows;
  std::vector<std::pair<int, int>> bounds;
  std::vector<double> y;         // in working-set order
  std::vector<double> expected;  // rows 1..5, then the two bounds
};

TEST(LeastSquaresMultipliers, SignsByRowAndBoundKind) {
  const MultiplierCase cases[] = {
      {"equality and lower rows", {1, 2}, {}, {-3.0, -2.0}, {-3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {"lower row kept", {1, 2}, {}, {-3.0, 2.0}, {-3.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {"bounds", {}, {{0, -2}, {1, 1}}, {-1.5, -0.5}, {0.0, 0.0, 0.0, 0.0, 0.0, -1.5, 0.0}},
      {"one-signed lower bound", {}, {{0, -1}, {1, 2}}, {-1.5, -0.5}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -0.5}},
  };
  for (const SolverCase &sc : SOLVERS) {
    for (const MultiplierCase &mc : cases) {
      ActiveSetFixture f;
      ActiveSetFixture::StateSetup s;
      s.linsolver = sc.linsolver;
      f.setUp(s);
      f.setWorkingSet(mc.rows, mc.bounds);
      activeSetAugAssemble(f.ctx, 0);
      activeSetAugFactor(f.ctx, 0);
      // g = sum y_k times the k-th column of A_W^T, from the working-set matrix.
      double g[2] = {0.0, 0.0};
      for (int k = 0; k < f.a.workingSet.wsJacEntries; k++)
        g[f.a.workingSet.wsCols[k] - 1] += mc.y[f.a.workingSet.wsRows[k] - 1] * f.a.workingSet.wsVals[k];
      std::vector<double> mult(7, 9.0);
      const double largest = activeSetLSMultipliers(f.ctx, g, mult.data());
      double expectedLargest = 0.0;
      for (int k = 0; k < 7; k++) {
        EXPECT_NEAR(mult[k], mc.expected[k], 1e-10) << sc.name << ", " << mc.name << ": entry " << k;
        expectedLargest = std::max(expectedLargest, std::fabs(mc.expected[k]));
      }
      EXPECT_NEAR(largest, expectedLargest, 1e-10) << sc.name << ", " << mc.name;
      EXPECT_EQ(f.a.iterate.multEstimate, largest);
    }
  }
}

// The dense route answers the AUG solve as the sparse one does.
TEST(DenseQr, AugSolveMatchesTheSparseSolve) {
  std::vector<double> answers[2];
  const int solvers[2] = {LINSOLVER_MA27, LINSOLVER_QR};
  for (int k = 0; k < 2; k++) {
    ActiveSetFixture f;
    ActiveSetFixture::StateSetup s;
    s.linsolver = solvers[k];
    f.setUp(s);
    f.setWorkingSet({2}, {});
    activeSetAugAssemble(f.ctx, 0);
    activeSetAugFactor(f.ctx, 0);
    answers[k] = {1.0, -2.0, 0.75};
    activeSetAugSolve(f.ctx, answers[k].data(), 0);
  }
  for (int i = 0; i < 3; i++) EXPECT_NEAR(answers[1][i], answers[0][i], 1e-12) << "entry " << i;
  // A x = b_y: (x1, x0) . x = 0.75 at x = (0.7, 1.3).
  EXPECT_NEAR(1.3 * answers[1][0] + 0.7 * answers[1][1], 0.75, 1e-12);
}

TEST(DenseQr, RankAndToleranceOfTheWorkingSet) {
  ActiveSetFixture f;
  ActiveSetFixture::StateSetup s;
  s.linsolver = LINSOLVER_QR;
  f.setUp(s);
  f.ctx->progress.absFeasError = 1e-3;
  f.ctx->progress.absOptError = 1e-4;
  // Two equal rows: rank 1.
  f.setWorkingSet({1, 1}, {});
  activeSetAugAssemble(f.ctx, 0);  // nothing to assemble under qr
  activeSetAugFactor(f.ctx, 0);
  EXPECT_EQ(f.a.systems.qrFactor.rank, 1);
  EXPECT_DOUBLE_EQ(f.a.systems.qrRankTol, 1e-11);
  f.setWorkingSet({1, 2}, {});
  activeSetAugFactor(f.ctx, 0);
  EXPECT_EQ(f.a.systems.qrFactor.rank, 2);
}

}  // namespace
