// The Cauchy step along dLP and the EQP step on the working set, against
// hand-computed solutions of small models.
#include <gtest/gtest.h>

#include <cmath>

#include "active_set_fixture.h"
#include "activeset/eqp_step/cauchy_step.h"
#include "activeset/eqp_step/eqp_step.h"
#include "activeset/linear_systems/active_set_systems.h"

namespace {

constexpr double TOL = 1e-10;

struct EqpCase;

struct Steps : ::testing::Test, ActiveSetFixture {
  void TestBody() override {}
  void runEqpCase(const EqpCase &tc);
  // The stored Hessian [[h00, h01], [h01, h11]].
  void setHessian(double h00, double h01, double h11) {
    ip.hess[0] = h00;
    ip.hess[1] = h01;
    ip.hess[2] = h11;
  }
};

// nu = 0, g = (1, 0), H = diag(2, 0), dLP = (-1, 0): q(alpha dLP) =
// -alpha + alpha^2 must reach -0.1 alpha, so alpha <= 0.9: 1 fails, 0.5
// passes with q = -0.25.
TEST_F(Steps, CauchyStepHalvesToSufficientDecrease) {
  setUp(StateSetup{});
  setHessian(2.0, 0.0, 0.0);
  ctx->activeSet.modes.nu = 0.0;
  a.iterate.objGradCur[0] = 1.0;
  a.iterate.objGradCur[1] = 0.0;
  a.lp.dLP[0] = -1.0;
  a.lp.dLP[1] = 0.0;
  a.lp.lpStepNormInf = 1.0;
  a.cauchy.cauchyStepCap = 1.0;
  ASSERT_EQ(computeCauchyStep(ctx), 0);
  EXPECT_DOUBLE_EQ(a.cauchy.alphaLP, 0.5);
  EXPECT_NEAR(a.cauchy.qCauchy, -0.25, TOL);
  EXPECT_EQ(a.cauchy.qZero, 0.0);
  EXPECT_DOUBLE_EQ(a.cauchy.cauchyStep[0], -0.5);
  EXPECT_DOUBLE_EQ(a.cauchy.cauchyStep[1], 0.0);
  EXPECT_DOUBLE_EQ(a.cauchy.cauchyStepNorm, 0.5);
  EXPECT_DOUBLE_EQ(a.cauchy.cauchySearchFactor, 0.1);
}

// With nu = 2 the model adds 2 h(r + alpha A dLP); the rows at
// (0.7, 1.3) are r = (1, 0.41, 3.51, -0.99, 2.99) with h(r) = 1.99.
TEST_F(Steps, CauchyStepWithPenaltyMatchesTheModel) {
  setUp(StateSetup{});
  setHessian(2.0, 0.0, 0.0);
  ctx->activeSet.modes.nu = 2.0;
  a.iterate.l1Infeas = 1.99;
  a.iterate.objGradCur[0] = 1.0;
  a.iterate.objGradCur[1] = 0.0;
  a.lp.dLP[0] = -1.0;
  a.lp.dLP[1] = 0.0;
  a.lp.lpStepNormInf = 1.0;
  a.cauchy.cauchyStepCap = 1.0;
  ASSERT_EQ(computeCauchyStep(ctx), 0);
  // Along (-alpha, 0) the rows are 1 - alpha, 0.41 - 1.3 alpha,
  // 3.51 + 1.4 alpha, -0.99 - alpha and 2.99 + alpha, and the target is
  // 3.98 - 0.1 alpha.  alpha = 1: q = 0 + 2 (0 + 0.89 + 1.99) = 5.76;
  // 0.5: q = -0.25 + 2 (0.5 + 0.24 + 1.49) = 4.21 > 3.93;
  // 0.25: q = -0.1875 + 2 (0.75 + 1.24) = 3.7925 <= 3.955.
  EXPECT_DOUBLE_EQ(a.cauchy.qZero, 3.98);
  EXPECT_DOUBLE_EQ(a.cauchy.alphaLP, 0.25);
  EXPECT_NEAR(a.cauchy.qCauchy, 3.7925, TOL);
}

TEST_F(Steps, SkippedLpStepGivesNoCauchyStep) {
  setUp(StateSetup{});
  ctx->activeSet.modes.nu = 3.0;
  a.iterate.l1Infeas = 0.5;
  a.workingSet.skipLpStep = 1;
  a.lp.dLP[0] = 1.0;
  ASSERT_EQ(computeCauchyStep(ctx), 0);
  EXPECT_EQ(a.cauchy.alphaLP, 0.0);
  EXPECT_EQ(a.cauchy.qZero, 1.5);
  EXPECT_EQ(a.cauchy.qCauchy, 1.5);
  EXPECT_EQ(a.cauchy.cauchyStep[0], 0.0);
}

// minimize g'd + 1/2 d'H d subject to d0 + d1 = 0 with g = (1, -1),
// H = [[2, 0.5], [0.5, 1]]: d = (-1, 1), and H d + g + A^T y = 0 gives
// y = 0.5, the row multiplier -0.5.  A radius below ||d|| stops the CG on
// the boundary along its first direction (-1, 1).
struct EqpCase {
  const char *name;
  int algorithm;
  int linsolver;
  int direct;
  double radiusSq;
  double d0;
  double d1;
  double multiplier;  // of row 1; 0 where the CG stopped on the boundary
  bool checkMultiplier;
  int cgTermination;  // how the CG ended (2 converged, 4 trust-region boundary); 0 without CG
};

const EqpCase EQPS[] = {
    {"cg_ma27", ALGORITHM_ACTIVE_SET, LINSOLVER_MA27, 0, 10.0, -1.0, 1.0, -0.5, true, 2},
    {"cg_ma57", ALGORITHM_ACTIVE_SET, LINSOLVER_MA57, 0, 10.0, -1.0, 1.0, -0.5, true, 2},
    {"cg_qr", ALGORITHM_ACTIVE_SET, LINSOLVER_QR, 0, 10.0, -1.0, 1.0, -0.5, true, 2},
    {"direct_ma27", ALGORITHM_SQP, LINSOLVER_MA27, 1, 10.0, -1.0, 1.0, -0.5, true, 0},
    {"cg_on_the_boundary", ALGORITHM_ACTIVE_SET, LINSOLVER_MA27, 0, 0.5, -0.5, 0.5, 0.0, false, 4},
};

TEST_F(Steps, EqpStepOfAnEqualityConstrainedQp) {
  for (const EqpCase &tc : EQPS) {
    SCOPED_TRACE(tc.name);
    Steps f;
    f.runEqpCase(tc);
  }
}

void Steps::runEqpCase(const EqpCase &tc) {
  {
    StateSetup s;
    s.algorithm = tc.algorithm;
    s.linsolver = tc.linsolver;
    setUp(s);
    setHessian(2.0, 0.5, 1.0);
    setWorkingSet({1}, {});
    activeSetAugAssemble(ctx, 0);
    activeSetAugFactor(ctx, 0);
    a.cauchy.modelGradient[0] = 1.0;
    a.cauchy.modelGradient[1] = -1.0;
    a.eqp.directEqp = tc.direct;
    const double rowScale[1] = {2.0};
    a.eqp.eqpCgTermination = -1;
    ASSERT_EQ(solveEqp(ctx, rowScale, tc.radiusSq), 0);
    EXPECT_EQ(a.eqp.eqpDirectFailed, 0);
    EXPECT_EQ(a.eqp.eqpCgTermination, tc.cgTermination);
    EXPECT_NEAR(a.eqp.eqpStep[0], tc.d0, 1e-8);
    EXPECT_NEAR(a.eqp.eqpStep[1], tc.d1, 1e-8);
    EXPECT_NEAR(a.eqp.eqpStepNorm, std::hypot(tc.d0, tc.d1), 1e-8);
    if (tc.checkMultiplier) EXPECT_NEAR(a.eqp.eqpMultipliers[0], tc.multiplier, 1e-8);
    // Rows outside the working set have no multiplier.
    for (int i = 1; i < a.dims.numRows; i++) EXPECT_EQ(a.eqp.eqpMultipliers[i], 0.0);
    EXPECT_EQ(ctx->stats.eqpSolves, 1);
  }
}

TEST_F(Steps, DirectEqpWithTheRightInertiaNeedsNoRegularization) {
  StateSetup s;
  s.algorithm = ALGORITHM_SQP;
  setUp(s);
  setHessian(2.0, 0.5, 1.0);
  setWorkingSet({1}, {});
  a.eqp.directEqp = 1;
  a.eqp.eqpRegPrev = 0.3;
  ASSERT_EQ(solveEqp(ctx, nullptr, 1.0), 0);
  EXPECT_EQ(a.eqp.eqpReg, 0.0);
  EXPECT_EQ(a.eqp.eqpRegPrev, 0.0);
  EXPECT_EQ(a.systems.kktNegEigen, 1);
}

// H = -1e6 I keeps two negative eigenvalues through every shift up to
// 1e4: five regularizations, then no step.
TEST_F(Steps, DirectEqpGivesUpAfterFiveRegularizations) {
  StateSetup s;
  s.algorithm = ALGORITHM_SQP;
  setUp(s);
  setHessian(-1e6, 0.0, -1e6);
  setWorkingSet({}, {});
  a.eqp.directEqp = 1;
  a.eqp.eqpStep[0] = 7.0;
  ASSERT_EQ(solveEqp(ctx, nullptr, 1.0), 0);
  EXPECT_EQ(a.eqp.eqpDirectFailed, 1);
  EXPECT_DOUBLE_EQ(a.eqp.eqpReg, 1e4);
  EXPECT_DOUBLE_EQ(a.eqp.eqpRegPrev, 1e4);
  EXPECT_EQ(a.eqp.eqpStep[0], 7.0);
  EXPECT_EQ(ctx->stats.eqpSolves, 0);
}

struct RegularizationCase {
  const char *name;
  double previous;
  double expected[5];
};

const RegularizationCase REGULARIZATIONS[] = {
    {"from_nothing", 0.0, {1e-4, 1e-2, 1.0, 100.0, 10000.0}},
    {"from_a_known_shift", 1e-3, {4e-4, 3.2e-3, 2.56e-2, 0.2048, 1.6384}},
    {"below_the_known_threshold", 1e-16, {1e-4, 1e-2, 1.0, 100.0, 10000.0}},
};

TEST(EqpRegularization, Sequences) {
  for (const RegularizationCase &tc : REGULARIZATIONS) {
    SCOPED_TRACE(tc.name);
    double delta = 0.0;
    for (int k = 1; k <= 5; k++) {
      delta = eqpRegularization(tc.previous, delta, k);
      EXPECT_NEAR(delta, tc.expected[k - 1], 1e-12 * tc.expected[k - 1]) << k;
    }
  }
}

// x = 0, dC = 0, bounds [-1, 1] on two variables; the segment direction
// decides.
struct TauCase {
  const char *name;
  double s0;
  double x0;
  double expectedTau;
  int expectedHit;
};

const TauCase TAUS[] = {
    {"inside", 0.5, 0.0, 1.0, 0},
    {"upper_bound_at_half", 2.0, 0.0, 0.5, 0},
    {"lower_bound_at_quarter", -4.0, 0.0, 0.25, 0},
    {"crossing_within_bound_hit_tolerance", 1.0 + 5e-9, 0.0, 1.0, 0},
    {"at_the_upper_bound", 1.0, 1.0, 0.0, 1},
    {"at_the_lower_bound", -1.0, -1.0, 0.0, -1},
};

TEST_F(Steps, TauEqp) {
  setUp(StateSetup{});
  a.eqp.boundHitTol = 1e-8;
  for (const TauCase &tc : TAUS) {
    SCOPED_TRACE(tc.name);
    const double x[2] = {tc.x0, 0.0}, dC[2] = {0.0, 0.0}, s[2] = {tc.s0, 0.0};
    const double lo[2] = {-1.0, -1.0}, up[2] = {1.0, 1.0};
    const int skip[2] = {0, 0};
    a.eqp.eqpBoundHit[0] = 5;
    double tau = -7.0;
    computeTauEqp(ctx->activeSet, 2, dC, s, x, lo, up, &tau, skip, 1);
    EXPECT_DOUBLE_EQ(tau, tc.expectedTau);
    EXPECT_EQ(a.eqp.eqpBoundHit[0], tc.expectedHit);
  }
}

// A variable whose bound is in the working set is skipped: it neither
// limits tauEQP nor has its mark cleared.
TEST_F(Steps, TauEqpSkipsWorkingSetBounds) {
  setUp(StateSetup{});
  a.eqp.boundHitTol = 1e-8;
  const double x[2] = {1.0, 0.0}, dC[2] = {0.0, 0.0}, s[2] = {1.0, 0.0};
  const double lo[2] = {-1.0, -1.0}, up[2] = {1.0, 1.0};
  const int skip[2] = {1, 0};
  a.eqp.eqpBoundHit[0] = 5;
  double tau = -7.0;
  computeTauEqp(ctx->activeSet, 2, dC, s, x, lo, up, &tau, skip, 1);
  EXPECT_EQ(tau, 1.0);
  EXPECT_EQ(a.eqp.eqpBoundHit[0], 5);
}

}  // namespace

namespace {

// H = I and g in the range of the one working-set row a: the step is 0 and
// the row's multiplier a'g / a'a.  One-signed members (inequality rows,
// bounds of state +-1) lose a multiplier below -opttol; equality rows and
// bounds of fixed variables (+-2) keep it.
struct SignCase {
  const char *name;
  int row;       // 1-based working-set row, or 0 for the bound of x0
  int boundState;
  double g0;
  double g1;
  double expected;
};

const SignCase SIGNS[] = {
    {"equality_row_keeps_its_sign", 1, 0, -1.0, -1.0, -1.0},
    {"inequality_row_loses_a_negative", 2, 0, -1.3, -0.7, 0.0},
    {"fixed_bound_keeps_its_sign", 0, 2, 1.0, 0.0, -1.0},
    {"upper_bound_loses_a_negative", 0, 1, 1.0, 0.0, 0.0},
};

TEST(EqpMultipliers, SignsByKindOfMember) {
  for (const SignCase &tc : SIGNS) {
    SCOPED_TRACE(tc.name);
    Steps f;
    f.setUp(ActiveSetFixture::StateSetup{});
    f.setHessian(1.0, 0.0, 1.0);
    if (tc.row != 0)
      f.setWorkingSet({tc.row}, {});
    else
      f.setWorkingSet({}, {{0, tc.boundState}});
    activeSetAugAssemble(f.ctx, 0);
    activeSetAugFactor(f.ctx, 0);
    f.a.cauchy.modelGradient[0] = tc.g0;
    f.a.cauchy.modelGradient[1] = tc.g1;
    f.a.eqp.directEqp = 0;
    double rowScale[1] = {0.0};
    for (int k = 0; k < f.a.workingSet.wsJacEntries; k++)
      rowScale[0] += f.a.workingSet.wsVals[k] * f.a.workingSet.wsVals[k];
    ASSERT_EQ(solveEqp(f.ctx, rowScale, 10.0), 0);
    EXPECT_NEAR(f.a.eqp.eqpStepNorm, 0.0, 1e-12);
    const int index = tc.row != 0 ? tc.row - 1 : f.a.dims.numRows;
    EXPECT_NEAR(f.a.eqp.eqpMultipliers[index], tc.expected, 1e-10);
  }
}

}  // namespace
