// The quasi-Newton updates on small pairs with known answers: dense BFGS
// (secant equation, damping, initial scaling, overflow), SR1 (skip rule),
// the limited-memory ring and its compact product against the BFGS
// recursion, and the undo of a failed middle factorization.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "barrier/basics/barrier_state.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "quasi_newton_support.h"
#include "test_support.h"

namespace {

using Matrix = std::vector<double>;  // n x n by rows

Matrix identity(int n, double scale = 1.0) {
  Matrix m((size_t)n * n, 0.0);
  for (int i = 0; i < n; i++) m[(size_t)i * n + i] = scale;
  return m;
}

std::vector<double> times(const Matrix &m, const std::vector<double> &v) {
  const int n = (int)v.size();
  std::vector<double> out(n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) out[i] += m[(size_t)i * n + j] * v[j];
  return out;
}

double dot(const std::vector<double> &a, const std::vector<double> &b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
  return s;
}

// The textbook BFGS update of B by (s, y).
Matrix bfgs(const Matrix &B, const std::vector<double> &s, const std::vector<double> &y) {
  const int n = (int)s.size();
  const std::vector<double> bs = times(B, s);
  const double sBs = dot(s, bs), sy = dot(s, y);
  Matrix out = B;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) out[(size_t)i * n + j] += y[i] * y[j] / sy - bs[i] * bs[j] / sBs;
  return out;
}

// An SPD quadratic: the gradient difference of a step s is A s.
const Matrix SPD4 = {4.0, 1.0, 0.5, 0.0, 1.0, 3.0, 0.2, 0.1, 0.5, 0.2, 2.0, 0.3, 0.0, 0.1, 0.3, 1.5};

std::vector<double> stepNumber(int t, int n) {
  std::vector<double> s(n);
  for (int i = 0; i < n; i++) s[i] = sin(1.0 + 1.7 * t + 0.9 * i) + (i == t % n ? 1.0 : 0.0);
  return s;
}

// A context with the quasi-Newton arrays of an n-variable problem, owned by
// the fixture and detached before the context is freed.
struct QnFixture : ::testing::Test {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  QuasiNewtonArrays a;
  int n = 4, lmsize = 3;
  std::vector<double> &dense = a.dense, &S = a.S, &Y = a.Y, &R = a.R, &y = a.y;
  std::vector<double> hessValues;

  void prepare(int vars, int pairs) {
    n = vars;
    lmsize = pairs;
    a.attach(ctx, n, lmsize);
    hessValues.assign((size_t)n * (n + 1) / 2, -7.0);
  }
  void SetUp() override { prepare(4, 3); }
  void TearDown() override { QuasiNewtonArrays::detach(ctx); }
  QuasiNewtonPair pair(int hessopt, const std::vector<double> &s, int iteration = 2) {
    return QuasiNewtonPair{n, hessopt, lmsize, 2 * lmsize, iteration, s.data(), hessValues.data()};
  }
  void restart(int hessopt) {
    const std::vector<double> none(n, 0.0);
    restartQuasiNewton(ctx, ctx->quasiNewton, pair(hessopt, none));
  }
  // One update with the pair (s, yIn).
  void update(int hessopt, const std::vector<double> &s, const std::vector<double> &yIn, int iteration = 2) {
    y = yIn;
    applyQuasiNewtonPair(ctx, ctx->quasiNewton, pair(hessopt, s, iteration), a.work());
  }
  std::vector<double> lbfgsTimes(const std::vector<double> &v) {
    std::vector<double> out(n);
    lbfgsHessVec(ctx, n, v.data(), out.data());
    return out;
  }
  void expectTriangleOfDense() {
    size_t next = 0;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) EXPECT_EQ(hessValues[next++], dense[(size_t)i * n + j]) << i << "," << j;
  }
};

void expectNear(const std::vector<double> &got, const std::vector<double> &want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, fabs(want[i]))) << i;
}

TEST_F(QnFixture, BfgsOnAQuadraticSatisfiesTheSecantEquation) {
  restart(HESSOPT_BFGS);
  EXPECT_EQ(dense, identity(n));
  expectTriangleOfDense();
  for (int t = 0; t < 3; t++) {
    const std::vector<double> s = stepNumber(t, n), yq = times(SPD4, s);
    update(HESSOPT_BFGS, s, yq);
    expectNear(times(dense, s), yq, 1e-12);
    expectTriangleOfDense();
  }
}

TEST_F(QnFixture, PairBelowTheDampingThresholdIsDampedToExactlyOneFifthOfSBs) {
  restart(HESSOPT_BFGS);
  const std::vector<double> s = {1.0, 0.5, -0.25, 2.0};
  const std::vector<double> yIn = {0.01, 0.0, 0.0, 0.01};  // s^T y = 0.03 < 0.2 s^T s
  const double sBs = dot(s, s);
  // dampBfgsPair alone.
  std::vector<double> yd = yIn;
  double sy = dot(s, yIn), yy = dot(yIn, yIn);
  dampBfgsPair(ctx, n, s.data(), yd.data(), &sy, &yy, sBs);
  EXPECT_NEAR(sy, 0.2 * sBs, 1e-15 * sBs);
  EXPECT_NEAR(dot(s, yd), 0.2 * sBs, 1e-14 * sBs);
  EXPECT_NEAR(yy, dot(yd, yd), 1e-15 * yy);
  // The update then proceeds with the damped pair: H+ s = y damped.
  update(HESSOPT_BFGS, s, yIn);
  EXPECT_NEAR(dot(s, times(dense, s)), 0.2 * sBs, 1e-12 * sBs);
  expectNear(times(dense, s), yd, 1e-12);
}

TEST_F(QnFixture, FirstUpdateScalesOnlyWithEnoughCurvature) {
  // s^T y = 0 <= 1e-8 ||s|| ||y||: no scaling, so iteration 1 gives what a
  // later iteration gives.
  const std::vector<double> s = {1.0, 0.0, 0.0, 0.0}, yFlat = {0.0, 1.0, 0.0, 0.0};
  restart(HESSOPT_BFGS);
  update(HESSOPT_BFGS, s, yFlat, 1);
  const Matrix first = dense;
  restart(HESSOPT_BFGS);
  update(HESSOPT_BFGS, s, yFlat, 2);
  EXPECT_EQ(first, dense);
  // With curvature: H0 = min(1, y^T y / s^T y) I before the update.
  const std::vector<double> yq = times(SPD4, stepNumber(0, n)), sq = stepNumber(0, n);
  const double gamma = std::min(1.0, dot(yq, yq) / dot(sq, yq));
  restart(HESSOPT_BFGS);
  update(HESSOPT_BFGS, sq, yq, 1);
  const Matrix want = bfgs(identity(n, gamma), sq, yq);
  expectNear(dense, want, 1e-12);
  // An SPD quadratic has y^T y / s^T y >= its smallest eigenvalue > 1: no
  // effect here, so check a flat pair too: y = 0.5 s gives gamma 0.5.
  std::vector<double> yHalf = sq;
  for (double &v : yHalf) v *= 0.5;
  restart(HESSOPT_BFGS);
  update(HESSOPT_BFGS, sq, yHalf, 1);
  expectNear(dense, bfgs(identity(n, 0.5), sq, yHalf), 1e-12);
}

TEST_F(QnFixture, OverflowingBfgsEntryKeepsItsOldValue) {
  prepare(2, 1);
  restart(HESSOPT_BFGS);
  const std::vector<double> s = {1.0, 1.0}, yBig = {1e160, 1.0};
  update(HESSOPT_BFGS, s, yBig);
  EXPECT_EQ(dense[0], 1.0);  // y0 y0 overflows
  const double sy = dot(s, yBig);
  EXPECT_NEAR(dense[1], 1e160 / sy - 0.5, 1e-12);
  EXPECT_TRUE(isfinite(dense[3]));
  expectTriangleOfDense();
}

TEST_F(QnFixture, Sr1SkipsNearlyOrthogonalResidualButRewritesTheHessianValues) {
  restart(HESSOPT_SR1);
  std::fill(hessValues.begin(), hessValues.end(), -7.0);
  // r = y - s = (0, 1, 0, 0) is orthogonal to s.
  update(HESSOPT_SR1, {1.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 0.0, 0.0});
  EXPECT_EQ(dense, identity(n));
  expectTriangleOfDense();
  // |r^T s| = 1e-5 ||r|| ||s|| < 1e-4 ||r|| ||s||: still skipped.
  update(HESSOPT_SR1, {1.0, 0.0, 0.0, 0.0}, {1.0 + 1e-5, 1.0, 0.0, 0.0});
  EXPECT_EQ(dense, identity(n));
  // y = 0 with s != 0 updates: r = -s, H+ = I - s s^T / s^T s.
  const std::vector<double> s = {1.0, 2.0, 0.0, 0.0};
  update(HESSOPT_SR1, s, {0.0, 0.0, 0.0, 0.0});
  expectNear(times(dense, s), std::vector<double>(n, 0.0), 1e-15);
  EXPECT_NEAR(dense[(size_t)2 * n + 2], 1.0, 1e-15);
}

TEST_F(QnFixture, ZeroStepOrZeroDifferenceSkipsBfgsAndLbfgs) {
  const std::vector<double> zero(n, 0.0), some = stepNumber(1, n);
  for (const auto &pr : {std::make_pair(zero, some), std::make_pair(some, zero)}) {
    restart(HESSOPT_BFGS);
    update(HESSOPT_BFGS, pr.first, pr.second);
    EXPECT_EQ(dense, identity(n));
    restart(HESSOPT_LBFGS);
    update(HESSOPT_LBFGS, pr.first, pr.second);
    EXPECT_EQ(ctx->quasiNewton.lbfgsPairCount, 0);
    EXPECT_EQ(ctx->quasiNewton.lbfgsUpdateCount, 0);
  }
}

TEST_F(QnFixture, LbfgsWithoutPairsIsTheIdentityAndWithOnePairTheBfgsUpdateOfThetaI) {
  restart(HESSOPT_LBFGS);
  const std::vector<double> v = {0.3, -1.0, 2.0, 0.7};
  EXPECT_EQ(lbfgsTimes(v), v);
  const std::vector<double> s = stepNumber(0, n), yq = times(SPD4, s);
  update(HESSOPT_LBFGS, s, yq);
  const QuasiNewtonState &q = ctx->quasiNewton;
  ASSERT_EQ(q.lbfgsPairCount, 1);
  const double theta = dot(yq, yq) / dot(s, yq);
  EXPECT_NEAR(q.lbfgsTheta, theta, 1e-14 * theta);
  const Matrix want = bfgs(identity(n, theta), s, yq);
  for (int t = 0; t < 3; t++) {
    const std::vector<double> u = stepNumber(7 + t, n);
    expectNear(lbfgsTimes(u), times(want, u), 1e-12);
  }
}

// The compact form of k pairs equals the BFGS recursion from theta I over
// the same pairs, oldest first; the ring keeps the last lmsize pairs.
TEST_F(QnFixture, LbfgsRingDropsTheOldestPairAfterLmsizeUpdates) {
  restart(HESSOPT_LBFGS);
  const QuasiNewtonState &q = ctx->quasiNewton;
  std::vector<std::vector<double>> ss, ys;
  struct Ring {
    int pairs, oldest, newest;
  };
  const Ring expected[] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {3, 2, 1}, {3, 3, 2}, {3, 1, 3}};
  for (int t = 0; t < 6; t++) {
    const std::vector<double> s = stepNumber(t, n), yq = times(SPD4, s);
    update(HESSOPT_LBFGS, s, yq);
    ss.push_back(s);
    ys.push_back(yq);
    EXPECT_EQ(q.lbfgsUpdateCount, t + 1);
    EXPECT_EQ(q.lbfgsPairCount, expected[t].pairs) << t;
    EXPECT_EQ(q.lbfgsOldest, expected[t].oldest) << t;
    EXPECT_EQ(q.lbfgsNewest, expected[t].newest) << t;
    Matrix want = identity(n, q.lbfgsTheta);
    for (size_t j = ss.size() - q.lbfgsPairCount; j < ss.size(); j++) want = bfgs(want, ss[j], ys[j]);
    for (int k = 0; k < 2; k++) {
      const std::vector<double> u = stepNumber(11 + k, n);
      expectNear(lbfgsTimes(u), times(want, u), 1e-10);
    }
  }
}

TEST_F(QnFixture, LbfgsWithOnePairColumnReplacesItAtEveryUpdate) {
  prepare(4, 1);
  restart(HESSOPT_LBFGS);
  for (int t = 0; t < 3; t++) {
    const std::vector<double> s = stepNumber(t, n), yq = times(SPD4, s);
    update(HESSOPT_LBFGS, s, yq);
    EXPECT_EQ(ctx->quasiNewton.lbfgsPairCount, 1);
    EXPECT_EQ(S, s);
    const std::vector<double> u = stepNumber(9, n);
    expectNear(lbfgsTimes(u), times(bfgs(identity(n, ctx->quasiNewton.lbfgsTheta), s, yq), u), 1e-12);
  }
}

TEST_F(QnFixture, FailedMiddleFactorizationLeavesEveryFieldAsItWas) {
  restart(HESSOPT_LBFGS);
  for (int t = 0; t < 2; t++) update(HESSOPT_LBFGS, stepNumber(t, n), times(SPD4, stepNumber(t, n)));
  // A corrupt table entry makes theta S^T S + L D^-1 L^T indefinite.
  ctx->quasiNewton.lbfgsSS[0][0] = -1.0;
  ctx->lateOptions.debug = ctx->blas.settings.debug = 1;
  std::vector<unsigned char> before(sizeof(QuasiNewtonState));
  memcpy(before.data(), &ctx->quasiNewton, sizeof(QuasiNewtonState));
  const std::vector<double> S0 = S, Y0 = Y, R0 = R;
  update(HESSOPT_LBFGS, stepNumber(2, n), times(SPD4, stepNumber(2, n)));
  // The product's work vector is scratch, not state.
  QuasiNewtonState kept;
  memcpy(&kept, before.data(), sizeof kept);
  memcpy(kept.lbfgsWork, ctx->quasiNewton.lbfgsWork, sizeof kept.lbfgsWork);
  EXPECT_EQ(memcmp(&kept, &ctx->quasiNewton, sizeof(QuasiNewtonState)), 0);
  EXPECT_EQ(S, S0);
  EXPECT_EQ(Y, Y0);
  EXPECT_EQ(R, R0);
  EXPECT_EQ(cc.log.all(), "Cholesky info = 1\nSkipping L-BFGS update: Cholesky=1\n");
}

TEST_F(QnFixture, TriangularSolveAppliesTheMiddleInverseAndLeavesRUnchanged) {
  restart(HESSOPT_LBFGS);
  for (int t = 0; t < 3; t++) update(HESSOPT_LBFGS, stepNumber(t, n), times(SPD4, stepNumber(t, n)));
  const int k = 3, ld = 2 * lmsize;
  const std::vector<double> R0 = R;
  std::vector<double> v = {1.0, -2.0, 0.5, 3.0, 0.25, -1.5}, x = v;
  lbfgsTriSolve(ctx, R.data(), ld, x.data(), k);
  EXPECT_EQ(memcmp(R.data(), R0.data(), R.size() * sizeof(double)), 0);
  // M x = R^T E R x must give v back.
  std::vector<double> rx(2 * k, 0.0), back(2 * k, 0.0);
  for (int i = 0; i < 2 * k; i++)
    for (int j = i; j < 2 * k; j++) rx[i] += R[i + (size_t)j * ld] * x[j];
  for (int i = 0; i < k; i++) rx[i] = -rx[i];
  for (int j = 0; j < 2 * k; j++)
    for (int i = 0; i <= j; i++) back[j] += R[i + (size_t)j * ld] * rx[i];
  expectNear(back, v, 1e-12);
}

// ---------------------------------------------------------------------------
// updateQuasiNewton on the context: the Lagrangian gradients of the internal
// problem (no constraints; bound multipliers 0.5) at the new point and at
// the saved one, as the barrier weights its objective, and the restart
// rule of the barrier's phases.

// The old gradient g0 and the new one g0 + A s for the quadratic SPD4.
const std::vector<double> G0 = {1.0, -2.0, 0.5, 3.0};
const std::vector<double> STEP = {0.5, -0.25, 1.0, 0.75};
constexpr double BOUND_MULTIPLIER = 0.5;

struct QnUpdate : QnFixture {
  std::vector<double> objGrad, saved = G0, lambda, lagNew, lagOld;
  void SetUp() override {
    QnFixture::SetUp();
    objGrad = G0;
    const std::vector<double> as = times(SPD4, STEP);
    for (int i = 0; i < n; i++) objGrad[i] += as[i];
    lambda.assign(n, BOUND_MULTIPLIER);
    lagNew.assign(n, 0.0);
    lagOld = lagNew;
    InternalProblem &ip = ctx->internal;
    ip.numCons = ip.nnzJ = ip.numCompPairs = 0;
    ip.objGrad = objGrad.data();
    ip.lambda = lambda.data();
    ip.hess = hessValues.data();
    QuasiNewtonState &q = ctx->quasiNewton;
    q.qnSavedObjGrad = saved.data();
    q.qnLagGradNew = lagNew.data();
    q.qnLagGradOld = lagOld.data();
    ctx->options.hessopt = HESSOPT_BFGS;
    ctx->resolved.algorithm = ALGORITHM_BAR_DIRECT;
    ctx->stats.iters = 5;
    ctx->barrierRestart.restartMode = RESTART_ORDINARY;
    ctx->stats.barPhase2Iters = 4;
    // A matrix that neither a restart nor an update leaves as it is (in
    // the storage lent to the context).
    const Matrix start = identity(n, 2.0);
    dense.assign(start.begin(), start.end());
  }
  void TearDown() override {
    InternalProblem &ip = ctx->internal;
    ip.objGrad = ip.lambda = ip.hess = nullptr;
    QuasiNewtonState &q = ctx->quasiNewton;
    q.qnSavedObjGrad = q.qnLagGradNew = q.qnLagGradOld = nullptr;
    QnFixture::TearDown();
  }
  // The terms as the barrier passes them; they count only while it runs.
  void run() {
    const BarrierState &b = ctx->barrier;
    updateQuasiNewton(ctx, STEP.data(), a.work(),
                      QuasiNewtonObjective{barrierObjectiveFactor(b), b.comp.barrierCompPenaltyGrad,
                                           b.comp.barrierCompPenaltyGradOld});
  }
};

struct WeightCase {
  const char *name;
  int algorithm, relaxActive, feasOnlyMode;
  double factor;  // on the objective gradient
};

class QnObjectiveWeight : public QnUpdate, public ::testing::WithParamInterface<WeightCase> {};

// Both gradients carry the factor; the pair is then y = factor A s, which
// the BFGS update meets (H s = y), or y = 0, which it skips.
TEST_P(QnObjectiveWeight, GradientsCarryTheBarriersObjectiveFactor) {
  const WeightCase &c = GetParam();
  BarrierState &b = ctx->barrier;
  ctx->resolved.algorithm = c.algorithm;
  b.layout.relaxActive = c.relaxActive;
  b.feasibility.objWeight = 0.25;
  b.feasibility.feasOnlyMode = c.feasOnlyMode;
  run();
  std::vector<double> wantNew(n), wantOld(n), y(n);
  for (int i = 0; i < n; i++) {
    wantNew[i] = c.factor * objGrad[i] + BOUND_MULTIPLIER;
    wantOld[i] = c.factor * saved[i] + BOUND_MULTIPLIER;
    y[i] = c.factor * (objGrad[i] - saved[i]);
  }
  expectNear(lagNew, wantNew, 1e-15);
  expectNear(lagOld, wantOld, 1e-15);
  if (c.factor == 0.0)
    EXPECT_EQ(dense, identity(n, 2.0));
  else
    expectNear(times(dense, STEP), y, 1e-12);
  expectTriangleOfDense();
}

INSTANTIATE_TEST_SUITE_P(
    Barrier, QnObjectiveWeight,
    ::testing::Values(WeightCase{"Unweighted", ALGORITHM_BAR_DIRECT, 0, 0, 1.0},
                      WeightCase{"WeightedByObjWeight", ALGORITHM_BAR_CG, 1, 0, 0.25},
                      WeightCase{"ZeroInTheFeasibilityPhase", ALGORITHM_BAR_DIRECT, 1, 1, 0.0},
                      WeightCase{"NotUnderTheCrossoversActiveSet", ALGORITHM_ACTIVE_SET, 1, 1, 1.0}),
    [](const auto &info) { return std::string(info.param.name); });

struct RestartCase {
  const char *name;
  int algorithm, iters, phase, phase2Iters, phase3Iters;
  bool restarts;
};

class QnPhaseRestart : public QnUpdate, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(QnPhaseRestart, RestartsAtTheFirstIterationOfEachPhase) {
  const RestartCase &c = GetParam();
  ctx->resolved.algorithm = c.algorithm;
  ctx->stats.iters = c.iters;
  ctx->barrierRestart.restartMode = c.phase;
  ctx->stats.barPhase2Iters = c.phase2Iters;
  ctx->stats.barPhase3Iters = c.phase3Iters;
  run();
  if (c.restarts) {
    EXPECT_EQ(dense, identity(n));
  } else {
    EXPECT_NE(dense, identity(n));
    expectNear(times(dense, STEP), times(SPD4, STEP), 1e-12);
  }
  expectTriangleOfDense();
}

INSTANTIATE_TEST_SUITE_P(
    Phases, QnPhaseRestart,
    ::testing::Values(RestartCase{"FirstIterationOfTheSolve", ALGORITHM_BAR_DIRECT, 0, 2, 0, 0, true},
                      RestartCase{"BackInTheOptimalityPhase", ALGORITHM_BAR_DIRECT, 7, 2, 0, 3, true},
                      RestartCase{"LaterInTheOptimalityPhase", ALGORITHM_BAR_DIRECT, 7, 2, 1, 0, false},
                      RestartCase{"EnteringTheFeasibilityPhase", ALGORITHM_BAR_CG, 7, 3, 5, 0, true},
                      RestartCase{"LaterInTheFeasibilityPhase", ALGORITHM_BAR_DIRECT, 7, 3, 0, 2, false},
                      RestartCase{"PhaseOneNeverRestarts", ALGORITHM_BAR_DIRECT, 7, 1, 0, 0, false},
                      RestartCase{"CrossoverAfterAStepFreePhase", ALGORITHM_ACTIVE_SET, 7, 2, 0, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
