// Projected conjugate gradients against dense computations: the step lies
// in the null space of the Jacobian, minimizes the quadratic model there
// inside the trust region, stops at the boundary on negative curvature,
// and reports trouble through cgTrouble and augRegularizeRequest.
#include "linalg/linear_systems/projected_cg.h"

#include "barrier/steps/cg_step.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/iteration/barrier_init.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier_run_support.h"
#include "barrier_test_support.h"
#include "linalg/dense/dense_qr.h"
#include "linalg/blas/blas_threads.h"

namespace {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

double dot(const Vec &a, const Vec &b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
  return s;
}

// x := M^-1 rhs by Gaussian elimination with partial pivoting.
Vec denseSolve(Mat M, Vec rhs) {
  const size_t n = rhs.size();
  for (size_t k = 0; k < n; k++) {
    size_t piv = k;
    for (size_t i = k + 1; i < n; i++)
      if (std::fabs(M[i][k]) > std::fabs(M[piv][k])) piv = i;
    std::swap(M[k], M[piv]);
    std::swap(rhs[k], rhs[piv]);
    for (size_t i = k + 1; i < n; i++) {
      const double f = M[i][k] / M[k][k];
      for (size_t j = k; j < n; j++) M[i][j] -= f * M[k][j];
      rhs[i] -= f * rhs[k];
    }
  }
  Vec x(n);
  for (size_t k = n; k-- > 0;) {
    double s = rhs[k];
    for (size_t j = k + 1; j < n; j++) s -= M[k][j] * x[j];
    x[k] = s / M[k][k];
  }
  return x;
}

// The minimizer of g^T p + 1/2 p^T H p on A p = 0 from [H A^T; A 0].
Vec reducedMinimizer(const Mat &H, const Mat &A, const Vec &g) {
  const size_t n = g.size(), m = A.size();
  Mat K(n + m, Vec(n + m, 0.0));
  Vec rhs(n + m, 0.0);
  for (size_t i = 0; i < n; i++) {
    for (size_t j = 0; j < n; j++) K[i][j] = H[i][j];
    rhs[i] = -g[i];
  }
  for (size_t r = 0; r < m; r++)
    for (size_t j = 0; j < n; j++) K[n + r][j] = K[j][n + r] = A[r][j];
  Vec x = denseSolve(K, rhs);
  x.resize(n);
  return x;
}

// Every vector projectedCG takes, sized for one barrier state.
struct CgRun {
  int n = 0, m = 0, nnz = 0;
  Vec p, hd, first, pTrial, c, r, z, d, dmul, w, e, aug1, aug2, aug3, aug4, rowScale, lambda;
  int phase = -1, iterations = -1, result = 99;
  double tolerance = 0.0;

  explicit CgRun(const BarrierState &b) : n(b.layout.numPrimal), m(b.layout.numRows), nnz(b.layout.numJacNz) {
    for (Vec *v : {&p, &hd, &first, &pTrial, &c, &r, &z, &d}) v->assign((size_t)n, 0.0);
    for (Vec *v : {&dmul, &w, &e, &lambda}) v->assign((size_t)m + 1, 0.0);
    for (Vec *v : {&aug1, &aug2, &aug3, &aug4}) v->assign((size_t)(n + m) + 1, 0.0);
    rowScale.assign((size_t)m + 1, 0.0);
    for (int k = 0; k < nnz; k++) rowScale[(size_t)b.layout.jacRow[k] - 1] += b.iterate.jacVal[k] * b.iterate.jacVal[k];
  }
  void run(ODX_context *ctx, const Vec &g, double radiusSq, const HessianTriplets &h) {
    const BarrierState &b = ctx->barrier;
    result = projectedCG(ctx, &n, &m, &nnz, b.iterate.jacVal, radiusSq, b.layout.jacRow, b.layout.jacCol,
                         rowScale.data(), hd.data(), p.data(), g.data(), &phase, lambda.data(), h.nnz, h.values, h.rows,
                         h.cols, &tolerance, first.data(), pTrial.data(), c.data(), r.data(), z.data(), d.data(),
                         dmul.data(), w.data(), e.data(), aug1.data(), aug2.data(), aug3.data(), aug4.data(),
                         &ctx->progress.augRegularizeRequest, &iterations, barrierCgMethod);
  }
};

Mat denseJacobian(const BarrierState &b) {
  Mat A((size_t)b.layout.numRows, Vec((size_t)b.layout.numPrimal, 0.0));
  for (int k = 0; k < b.layout.numJacNz; k++)
    A[(size_t)b.layout.jacRow[k] - 1][(size_t)b.layout.jacCol[k] - 1] += b.iterate.jacVal[k];
  return A;
}

// max |A p| relative to the size of A and p.
double nullSpaceError(const Mat &A, const Vec &p) {
  double worst = 0.0;
  for (const Vec &row : A) worst = std::max(worst, std::fabs(dot(row, p)));
  return worst / std::max(1.0, std::sqrt(dot(p, p)));
}

// H column by column from the barrier's own product.
Mat denseHessian(ODX_context *ctx, const HessianTriplets &h, const double *lambda) {
  const BarrierState &b = ctx->barrier;
  const size_t n = (size_t)b.layout.numPrimal;
  Mat H(n, Vec(n, 0.0));
  Vec e(n), col(n);
  for (size_t j = 0; j < n; j++) {
    std::fill(e.begin(), e.end(), 0.0);
    e[j] = 1.0;
    EXPECT_EQ(barrierHessVec(ctx, ctx->internal.numVars, b.layout.numSlacks, h, b.iterate.slackDiag, b.iterate.primal,
                             lambda, e.data(), col.data()),
              0);
    for (size_t i = 0; i < n; i++) H[i][j] = col[i];
  }
  return H;
}

double model(const Mat &H, const Vec &g, const Vec &p) {
  double q = dot(g, p);
  for (size_t i = 0; i < p.size(); i++) q += 0.5 * p[i] * dot(H[i], p);
  return q;
}

// Four variables, two equality rows A = [1 1 1 1; 1 -1 2 0] under the
// dense QR route; H is given by its upper triangle (0-based).
struct QrState : BarrierFixture {
  std::vector<double> hv;
  std::vector<int> hr, hc;
  explicit QrState(int rows = 2) {
    ctx->resolved.algorithm = 2;
    ctx->options.hessopt = 1;
    // No solve started the timers here: only the time-limit test sets limits.
    ctx->options.maxtime_cpu = ctx->options.maxtime_real = 1e300;
    ip.numVars = 4;
    b.layout.numEqRows = rows;
    finishDimensions();
    if (rows == 2) {
      setInts(&b.layout.jacRow, {1, 1, 1, 1, 2, 2, 2});
      setInts(&b.layout.jacCol, {1, 2, 3, 4, 1, 2, 3});
      setDoubles(&b.iterate.jacVal, {1, 1, 1, 1, 1, -1, 2});
      b.layout.numJacNz = 7;
    } else {
      setInts(&b.layout.jacRow, {1});
      setInts(&b.layout.jacCol, {1});
      setDoubles(&b.iterate.jacVal, {0.0});
      b.layout.numJacNz = 0;
    }
    setDoubles(&b.iterate.primal, {1, 1, 1, 1});
    setDiagonalHessian({2, 3, 4, 5});
    ctx->resolved.linsolver = LINSOLVER_QR;
    if (rows == 0) return;
    DenseQRFactor &qr = b.systems.qrFactor;
    const int nP = b.layout.numPrimal, nR = b.layout.numRows;
    sizeDenseQRFactor(ctx, &qr, nP, nR);
    for (int k = 0; k < nP * nR; k++) qr.factor[k] = 0.0;
    for (int k = 0; k < b.layout.numJacNz; k++)
      qr.factor[(b.layout.jacCol[k] - 1) + (b.layout.jacRow[k] - 1) * nP] = b.iterate.jacVal[k];
    qrFactorJacobian(ctx, nP, nR, qr.factor, qr.orthogonal, nP, 1e-14, qr.columnPivots, qr.inversePivots, qr.tau,
                     &qr.rank, qr.work, qr.workLength);
  }
  void setDiagonalHessian(const std::vector<double> &diag) {
    hv = diag;
    hr = hc = {0, 1, 2, 3};
  }
  HessianTriplets hess() const { return HessianTriplets{(int)hv.size(), hv.data(), hr.data(), hc.data()}; }
  void startShift() {
    b.feasibility.initShiftPending = 1;
    ctx->barrier.modes.initPt = 1;
  }
};

const Vec G{1.0, -2.0, 0.5, 3.0};
constexpr double BIG_RADIUS_SQ = 1e6;

// ---- minimization on the null space -----------------------------------------

struct MinimizeCase {
  const char *name;
  bool shift;   // start-point shift: tight tolerance, residual not reset
  double lam;   // multipliers (used for the first residual when not shifting)
  double tol;   // on |p - p*|
};

class NullSpaceMinimum : public ::testing::TestWithParam<MinimizeCase> {};

TEST_P(NullSpaceMinimum, MatchesTheDenseReducedSolve) {
  const MinimizeCase &tc = GetParam();
  QrState s;
  if (tc.shift) s.startShift();
  CgRun cg(s.b);
  std::fill(cg.lambda.begin(), cg.lambda.end(), tc.lam);
  cg.run(s.ctx, G, BIG_RADIUS_SQ, s.hess());
  ASSERT_EQ(cg.result, 0);
  EXPECT_EQ(cg.phase, PCG_CONVERGED);
  const Mat A = denseJacobian(s.b);
  const Mat H = denseHessian(s.ctx, s.hess(), cg.lambda.data());
  const Vec pStar = reducedMinimizer(H, A, G);
  EXPECT_LE(nullSpaceError(A, cg.p), 1e-10);
  for (size_t i = 0; i < 4; i++) EXPECT_NEAR(cg.p[i], pStar[i], tc.tol) << i;
  EXPECT_LE(model(H, G, cg.p), model(H, G, pStar) + 1e-9);
  EXPECT_LE(cg.iterations, 2);  // a 2-dimensional null space
  EXPECT_EQ(s.b.step.cgTrouble, 0);
  EXPECT_EQ(s.ctx->progress.augRegularizeRequest, 0);
  EXPECT_EQ(s.ctx->progress.cgResetResidual, tc.shift ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(ProjectedCg, NullSpaceMinimum,
                         ::testing::Values(MinimizeCase{"ordinary", false, 0.0, 1e-9},
                                           MinimizeCase{"ordinaryWithMultipliers", false, 0.7, 1e-9},
                                           MinimizeCase{"startShift", true, 0.7, 1e-9}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the trust-region boundary --------------------------------------------------

struct BoundaryCase {
  const char *name;
  std::vector<double> hessDiag;
  double radiusSq;
  bool shift;
  int phase;
  bool onBoundary;  // else p = 0
};

class TrustBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(TrustBoundary, StopsWhereThePartSays) {
  const BoundaryCase &tc = GetParam();
  QrState s;
  s.setDiagonalHessian(tc.hessDiag);
  if (tc.shift) s.startShift();
  CgRun cg(s.b);
  cg.run(s.ctx, G, tc.radiusSq, s.hess());
  ASSERT_EQ(cg.result, 0);
  EXPECT_EQ(cg.phase, tc.phase);
  EXPECT_EQ(cg.iterations, 1);
  const double pp = dot(cg.p, cg.p);
  if (tc.onBoundary) {
    EXPECT_NEAR(pp, tc.radiusSq, 1e-12 * std::max(1.0, tc.radiusSq));
  } else {
    EXPECT_EQ(pp, 0.0);
  }
  EXPECT_LE(nullSpaceError(denseJacobian(s.b), cg.p), 1e-10);
  // One iteration: the first iterate is the result.
  EXPECT_EQ(cg.first, cg.p);
}

// A diagonal H = -1 is negative on every direction.
INSTANTIATE_TEST_SUITE_P(
    ProjectedCg, TrustBoundary,
    ::testing::Values(BoundaryCase{"negativeCurvature", {-1, -1, -1, -1}, 0.25, false, PCG_NEGATIVE_CURVATURE, true},
                      BoundaryCase{"negativeCurvatureInShift", {-1, -1, -1, -1}, 0.25, true, PCG_NEGATIVE_CURVATURE,
                                   false},
                      BoundaryCase{"smallRadius", {2, 3, 4, 5}, 0.01, false, PCG_TRUST_BOUNDARY, true},
                      BoundaryCase{"zeroRadius", {2, 3, 4, 5}, 0.0, false, PCG_TRUST_BOUNDARY, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- early exits and trouble ------------------------------------------------------

TEST(ProjectedCg, GradientInTheRangeOfTheJacobianIsNothingToDo) {
  QrState s;
  CgRun cg(s.b);
  // g = A^T (2, -1).
  cg.run(s.ctx, {1.0, 3.0, 0.0, 2.0}, BIG_RADIUS_SQ, s.hess());
  EXPECT_EQ(cg.result, 0);
  EXPECT_EQ(cg.phase, PCG_NOTHING_TO_DO);
  EXPECT_EQ(cg.iterations, 0);
  EXPECT_EQ(cg.p, Vec(4, 0.0));
  EXPECT_EQ(s.b.step.cgTrouble, 0);
}

TEST(ProjectedCg, OneAllowedIterationEndsAtTheLimitWithTrouble) {
  QrState s;
  s.ctx->options.maxcgit = 1;
  CgRun cg(s.b);
  cg.run(s.ctx, G, BIG_RADIUS_SQ, s.hess());
  EXPECT_EQ(cg.result, 0);
  EXPECT_EQ(cg.phase, PCG_ITERATION_LIMIT);
  EXPECT_EQ(cg.iterations, 1);
  EXPECT_EQ(s.b.step.cgTrouble, 1);
  EXPECT_LE(nullSpaceError(denseJacobian(s.b), cg.p), 1e-10);
}

TEST(ProjectedCg, WithoutRowsItIsPlainCg) {
  QrState s(0);
  s.ctx->resolved.linsolver = LINSOLVER_MA27;  // never reached without rows
  s.startShift();                               // the tight tolerance, 1e-6 relative
  CgRun cg(s.b);
  cg.run(s.ctx, G, BIG_RADIUS_SQ, s.hess());
  EXPECT_EQ(cg.result, 0);
  EXPECT_EQ(cg.phase, PCG_CONVERGED);
  EXPECT_LE(cg.iterations, 4);
  const double diag[4] = {2, 3, 4, 5};
  for (size_t i = 0; i < 4; i++) EXPECT_NEAR(cg.p[i], -G[i] / diag[i], 1e-9) << i;
}

TEST(ProjectedCg, TimeLimitEndsTheIterationWithMinusOne) {
  QrState s;
  s.ctx->options.maxtime_cpu = 0.0;
  s.ctx->options.maxtime_real = 0.0;
  CgRun cg(s.b);
  cg.run(s.ctx, G, BIG_RADIUS_SQ, s.hess());
  EXPECT_EQ(cg.result, -1);
  EXPECT_EQ(cg.phase, PCG_TIME_LIMIT);
  EXPECT_EQ(cg.iterations, 1);
}

// An undefined gradient must not walk NaN into the step.
TEST(ProjectedCg, UndefinedGradientIsTroubleWithZeroStep) {
  QrState s;
  CgRun cg(s.b);
  Vec g = G;
  g[1] = std::numeric_limits<double>::quiet_NaN();
  cg.run(s.ctx, g, BIG_RADIUS_SQ, s.hess());
  EXPECT_EQ(cg.result, 0);
  EXPECT_EQ(cg.phase, PCG_NOTHING_TO_DO);
  EXPECT_EQ(cg.p, Vec(4, 0.0));
  EXPECT_EQ(s.b.step.cgTrouble, 1);
}

// ---- the projection -------------------------------------------------------------

struct TinyRowCase {
  const char *name;
  double pivotThreshold;
  int request;
};

class TinyRowScale : public ::testing::TestWithParam<TinyRowCase> {};

// A row scale of at most 1e-15 fails every accuracy test: all refinement
// passes run and the trouble flags are raised; the projection itself
// stays exact.
TEST_P(TinyRowScale, RaisesTheTroubleFlags) {
  const TinyRowCase &tc = GetParam();
  QrState s;
  s.b.systems.augSystem.cntl[0] = tc.pivotThreshold;
  CgRun cg(s.b);
  cg.rowScale[1] = 1e-16;
  int n = cg.n, m = cg.m, nnz = cg.nnz;
  Vec out(4);
  int request = 0;
  projectOntoNullSpace(s.ctx, &n, &m, G.data(), out.data(), &nnz, s.b.iterate.jacVal, s.b.layout.jacRow,
                       s.b.layout.jacCol, cg.rowScale.data(), cg.pTrial.data(), cg.c.data(), cg.dmul.data(),
                       cg.w.data(), cg.e.data(), cg.aug1.data(), cg.aug2.data(), cg.aug3.data(), cg.aug4.data(),
                       &request, barrierCgMethod);
  EXPECT_EQ(s.b.step.cgTrouble, 1);
  EXPECT_EQ(request, tc.request);
  // The orthogonal projection P G minimizes -G^T p + 1/2 p^T p on A p = 0.
  Mat identity(4, Vec(4, 0.0));
  for (size_t i = 0; i < 4; i++) identity[i][i] = 1.0;
  const Vec projected = reducedMinimizer(identity, denseJacobian(s.b), Vec{-G[0], -G[1], -G[2], -G[3]});
  for (size_t i = 0; i < 4; i++) EXPECT_NEAR(out[i], projected[i], 1e-12) << i;
}

INSTANTIATE_TEST_SUITE_P(ProjectedCg, TinyRowScale,
                         ::testing::Values(TinyRowCase{"lowPivotThreshold", 0.01, 1},
                                           TinyRowCase{"highPivotThreshold", 0.9, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A row far off on the negative side counts as far off.
TEST(ProjectedCg, ResidualRatioMeasuresMagnitudes) {
  QrState s;
  CgRun cg(s.b);
  int n = 4, m = 2, nnz = 7;
  // A s = (0, -4) and (0, 4): the same distance from the null space.
  const Vec minus{1.0, 1.0, -2.0, 0.0}, plus{-1.0, -1.0, 2.0, 0.0};
  const Vec scale{4.0, 6.0};
  Vec w(2);
  const double a = projectionResidualRatio(s.ctx, &n, &m, &nnz, s.b.iterate.jacVal, s.b.layout.jacRow, 2.0,
                                           s.b.layout.jacCol, scale.data(), minus.data(), w.data());
  EXPECT_DOUBLE_EQ(w[1], -4.0);
  const double b = projectionResidualRatio(s.ctx, &n, &m, &nnz, s.b.iterate.jacVal, s.b.layout.jacRow, 2.0,
                                           s.b.layout.jacCol, scale.data(), plus.data(), w.data());
  EXPECT_DOUBLE_EQ(a, 4.0 / 6.0 / 2.0);
  EXPECT_DOUBLE_EQ(b, a);
  // norm 0: w cleared, ratio 0.
  EXPECT_EQ(projectionResidualRatio(s.ctx, &n, &m, &nnz, s.b.iterate.jacVal, s.b.layout.jacRow, 0.0, s.b.layout.jacCol,
                                    scale.data(), plus.data(), w.data()),
            0.0);
  EXPECT_EQ(w, Vec(2, 0.0));
}

// ---- the AUG route on the 4-variable problem --------------------------------------

struct AugResult {
  double nullErr = 1.0, stepErr = 1.0, modelGap = 1.0;
  int phase = -1, result = 99, rows = 0;
  long threadSwitches = -1;  // BLAS thread-count changes during the CG
  int threadsBefore = 0, threadsAfter = 0;
  int iterations = 0, factorizations = -1, analyses = -1, solves = -1;  // during the CG (counted under debug)
};

void augRouteAtStart(ODX_context *c, AugResult *out) {
  ASSERT_EQ(barrierInit(c), 0);
  factoraug(c);
  BarrierState &b = c->barrier;
  const int nv = c->internal.numVars;
  // A positive diagonal Hessian over the variables; the slack diagonal
  // keeps the reduced Hessian positive definite.
  std::vector<double> hv((size_t)nv, 0.0);
  std::vector<int> idx((size_t)nv);
  for (int i = 0; i < nv; i++) {
    hv[(size_t)i] = 1.0 + i;
    idx[(size_t)i] = i;
  }
  for (int k = 0; k < b.layout.numSlacks; k++) b.iterate.slackDiag[k] = 0.5 + 0.1 * k;
  HessianTriplets h{nv, hv.data(), idx.data(), idx.data()};
  b.feasibility.initShiftPending = 1;
  c->barrier.modes.initPt = 1;
  CgRun cg(b);
  Vec g((size_t)b.layout.numPrimal);
  for (int i = 0; i < b.layout.numPrimal; i++) g[(size_t)i] = std::sin(1.0 + i);
  // Threaded BLAS around the CG: the whole iteration runs single-threaded
  // under one switch and gives the count back.
  const int saved = blasGetNumThreads();
  blasSetNumThreads(2);
  out->threadsBefore = blasGetNumThreads();
  const long switches = blasThreadSwitches();
  // The linear-algebra counters run under debug only.
  c->lateOptions.debug = c->blas.settings.debug = 1;
  const SolveStatistics before = c->stats;
  cg.run(c, g, BIG_RADIUS_SQ, h);
  out->factorizations = c->stats.augFactors - before.augFactors;
  out->analyses = c->stats.augAnalyses - before.augAnalyses;
  out->solves = c->stats.augSolves - before.augSolves;
  out->iterations = cg.iterations;
  c->lateOptions.debug = c->blas.settings.debug = 0;
  out->threadSwitches = blasThreadSwitches() - switches;
  out->threadsAfter = blasGetNumThreads();
  blasSetNumThreads(saved);
  out->result = cg.result;
  out->phase = cg.phase;
  out->rows = b.layout.numRows;
  const Mat A = denseJacobian(b);
  const Mat H = denseHessian(c, h, cg.lambda.data());
  const Vec pStar = reducedMinimizer(H, A, g);
  out->nullErr = nullSpaceError(A, cg.p);
  double err = 0.0;
  for (size_t i = 0; i < pStar.size(); i++) err = std::max(err, std::fabs(cg.p[i] - pStar[i]));
  out->stepErr = err / std::max(1.0, std::sqrt(dot(pStar, pStar)));
  out->modelGap = model(H, g, cg.p) - model(H, g, pStar);
}

class FourVariableCg : public BarrierRun {
  void settings() override {
    BarrierRun::settings();
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 2);
  }
};

TEST_F(FourVariableCg, AugProjectionKeepsTheStepInTheNullSpace) {
  load(fourVariableProblem());
  AugResult res;
  barrierBody = [&](ODX_context *c) { augRouteAtStart(c, &res); };
  solve();
  ASSERT_GT(res.rows, 0);
  EXPECT_EQ(res.result, 0);
  EXPECT_EQ(res.phase, PCG_CONVERGED);
  EXPECT_LE(res.nullErr, 1e-10);
  EXPECT_LE(res.stepErr, 1e-5);
  EXPECT_LE(res.modelGap, 1e-8);
  // Each iteration costs a Hessian-vector product and a projection, a
  // back-solve with the factors of the start: no matrix is analysed or
  // factored inside the CG.
  EXPECT_GE(res.iterations, 2);
  EXPECT_EQ(res.factorizations, 0);
  EXPECT_EQ(res.analyses, 0);
  EXPECT_GE(res.solves, res.iterations + 1);
  EXPECT_LE(res.solves, 8 * (res.iterations + 1));
  // Several projections (back-solves), one switch to 1 thread and one back.
  ASSERT_EQ(res.threadsBefore, 2);
  EXPECT_EQ(res.threadSwitches, 2);
  EXPECT_EQ(res.threadsAfter, 2);
}

}  // namespace
