// The limited-memory correction of KKT solves on a small dense K0: factor
// and solve give the solution of K0 with the low-rank L-BFGS term added,
// and a singular correction is reported instead of being used.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "barrier/linear_systems/lbfgs_kkt.h"
#include "quasi_newton_support.h"
#include "test_support.h"

namespace {

constexpr int NV = 3;  // variables
constexpr int NK = 5;  // KKT order: 3 variables, 2 constraint rows

// K0 with theta on the variable diagonal, by rows.
std::vector<double> kktBase(double theta) {
  std::vector<double> K = {theta, 0.0, 0.0, 1.0, 0.5,  //
                           0.0, theta, 0.0, 2.0, 0.0,  //
                           0.0, 0.0, theta, -1.0, 1.0,  //
                           1.0, 2.0, -1.0, -0.1, 0.0,  //
                           0.5, 0.0, 1.0, 0.0, -0.2};
  return K;
}

struct DenseK0 {
  std::vector<double> K;
};

bool denseK0Solve(ODX_context *, void *data, double *rhsSol) {
  const DenseK0 &k0 = *static_cast<DenseK0 *>(data);
  const std::vector<double> x = denseSolve(k0.K, std::vector<double>(rhsSol, rhsSol + NK));
  std::copy(x.begin(), x.end(), rhsSol);
  return true;
}

struct KktFixture : ::testing::Test {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  static constexpr int LMSIZE = 3;
  QuasiNewtonArrays a;
  std::vector<double> &S = a.S, &R = a.R;
  std::vector<double> matrix, V, Z;

  void SetUp() override {
    a.attach(ctx, NV, LMSIZE);
    matrix.assign((size_t)4 * LMSIZE * LMSIZE, 0.0);
    V.assign((size_t)2 * LMSIZE * NK, 0.0);
    Z = V;
    const std::vector<double> none(NV, 0.0);
    restartQuasiNewton(ctx, ctx->quasiNewton, pair(none));
  }
  void TearDown() override { QuasiNewtonArrays::detach(ctx); }
  QuasiNewtonPair pair(const std::vector<double> &s) {
    return QuasiNewtonPair{NV, HESSOPT_LBFGS, LMSIZE, 2 * LMSIZE, 2, s.data(), nullptr};
  }
  void addPair(const std::vector<double> &s, const std::vector<double> &yIn) {
    a.y = yIn;
    applyQuasiNewtonPair(ctx, ctx->quasiNewton, pair(s), a.work());
  }
  LbfgsKktCorrection correction() {
    return LbfgsKktCorrection{NK, 2 * LMSIZE, matrix.data(), V.data(), Z.data(), ctx->quasiNewton.lbfgsKktPivots};
  }
  // The true KKT matrix: K0 with B - theta I added on the variable block.
  std::vector<double> trueKkt(const std::vector<double> &K0) {
    std::vector<double> K = K0;
    const double theta = ctx->quasiNewton.lbfgsTheta;
    for (int j = 0; j < NV; j++) {
      std::vector<double> e(NV, 0.0), be(NV);
      e[j] = 1.0;
      lbfgsHessVec(ctx, NV, e.data(), be.data());
      for (int i = 0; i < NV; i++) K[(size_t)i * NK + j] += be[i] - (i == j ? theta : 0.0);
    }
    return K;
  }
};

const std::vector<double> RHS = {1.0, -0.5, 2.0, 0.25, -1.0};

TEST_F(KktFixture, FactorAndSolveEqualADirectSolveWithTheLowRankTermFormed) {
  const std::vector<double> A = {3.0, 0.5, 0.2, 0.5, 2.0, 0.1, 0.2, 0.1, 1.5};
  for (int t = 0; t < 4; t++) {  // the fourth pair turns the ring
    std::vector<double> s = {sin(1.0 + t), cos(2.0 * t), 0.5 + 0.3 * t}, yq(NV, 0.0);
    for (int i = 0; i < NV; i++)
      for (int j = 0; j < NV; j++) yq[i] += A[(size_t)i * NV + j] * s[j];
    addPair(s, yq);
    const LbfgsForm f = lbfgsForm(ctx);
    DenseK0 k0{kktBase(f.theta)};
    ASSERT_EQ(lbfgsFactorKKT(ctx, f, correction(), denseK0Solve, &k0), LBFGS_KKT_READY);
    std::vector<double> x = denseSolve(k0.K, RHS);
    lbfgsSolveKKT(ctx, correction(), NV, f.pairs, x.data());
    const std::vector<double> want = denseSolve(trueKkt(k0.K), RHS);
    for (int i = 0; i < NK; i++) EXPECT_NEAR(x[i], want[i], 1e-10 * std::max(1.0, fabs(want[i]))) << t << ":" << i;
  }
}

TEST_F(KktFixture, WithoutPairsTheCorrectionDoesNothing) {
  const LbfgsForm f = lbfgsForm(ctx);
  DenseK0 k0{kktBase(1.0)};
  EXPECT_EQ(lbfgsFactorKKT(ctx, f, correction(), denseK0Solve, &k0), LBFGS_KKT_READY);
  std::vector<double> x = RHS;
  lbfgsSolveKKT(ctx, correction(), NV, f.pairs, x.data());
  EXPECT_EQ(x, RHS);
}

// Regression: a pair whose B is singular on a K0 that cannot make up for
// it leaves I + Z^T V singular; the factorization reports the zero pivot
// rather than hand back factors to divide by.
TEST_F(KktFixture, SingularCorrectionIsReportedAsFailed) {
  // One stored pair s = e1, y = 0 with theta 1 and M = diag(-1, 1): B = I - e1 e1^T.
  QuasiNewtonState &q = ctx->quasiNewton;
  q.lbfgsPairCount = 1;
  q.lbfgsOldest = q.lbfgsNewest = 1;
  q.lbfgsTheta = 1.0;
  S[0] = 1.0;
  const int ld = 2 * LMSIZE;
  R[0] = 1.0;
  R[1 + (size_t)ld] = 1.0;
  // K0 = I: the true matrix has a zero row.
  std::vector<double> I((size_t)NK * NK, 0.0);
  for (int i = 0; i < NK; i++) I[(size_t)i * NK + i] = 1.0;
  DenseK0 k0{I};
  EXPECT_GT(lbfgsFactorKKT(ctx, lbfgsForm(ctx), correction(), denseK0Solve, &k0), 0);
}

// A K0 solve that ends the run stops the factorization.
TEST_F(KktFixture, FailedPlainSolveStopsTheFactorization) {
  addPair({1.0, 0.0, 0.0}, {2.0, 0.0, 0.0});
  auto failing = [](ODX_context *, void *, double *) { return false; };
  EXPECT_EQ(lbfgsFactorKKT(ctx, lbfgsForm(ctx), correction(), failing, nullptr), LBFGS_KKT_SOLVE_FAILED);
}

}  // namespace
