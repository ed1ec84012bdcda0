// The dense QR route of the barrier method against the sparse (AUG and KKT)
// route on the same state: the 4-variable problem at its start point, with
// the sparse systems factored and the dense QR factor of the same Jacobian,
// the route chosen by switching the resolved linear solver.  Both answer
// the same questions, in the natural row order, to rounding.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "barrier/basics/barrier_jacobian.h"
#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/iteration/barrier_init.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/steps/cg_step.h"
#include "barrier/steps/direct_step.h"
#include "barrier/steps/direct_step_qr.h"
#include "linalg/linear_systems/projected_cg.h"
#include "barrier_run_support.h"
#include "barrier_test_support.h"

namespace {

using Vec = std::vector<double>;

// Routes agree to this, relative to max(1, the size of the answer).
constexpr double ROUTE_TOL = 1e-10;

double maxAbs(const Vec &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

double relativeGap(const Vec &a, const Vec &b) {
  double gap = 0.0;
  for (size_t i = 0; i < a.size(); i++) gap = std::max(gap, std::fabs(a[i] - b[i]));
  return gap / std::max(1.0, maxAbs(b));
}

Vec wave(int n, double phase) {
  Vec v((size_t)n);
  for (int i = 0; i < n; i++) v[(size_t)i] = std::sin(phase + 1.3 * i);
  return v;
}

// Runs body once on the sparse route and once on the qr route.
void onBothRoutes(ODX_context *c, const std::function<void(bool qr)> &body) {
  const int sparse = c->resolved.linsolver;
  const int augKind = c->barrier.systems.augSystem.kind, kktKind = c->barrier.systems.kktSystem.kind;
  body(false);
  c->resolved.linsolver = LINSOLVER_QR;
  c->barrier.systems.augSystem.kind = c->barrier.systems.kktSystem.kind = LINSOLVER_QR;
  body(true);
  c->resolved.linsolver = sparse;
  c->barrier.systems.augSystem.kind = augKind;
  c->barrier.systems.kktSystem.kind = kktKind;
}

// A positive definite Lagrangian Hessian: diagonal 2..5 with two couplings
// on the variables, the slack diagonal 0.5 + 0.1 l.
ProblemDef withHessianPattern() {
  ProblemDef def = fourVariableProblem();
  def.hessRows = {0, 0, 0, 1, 2, 2, 3};
  def.hessCols = {0, 1, 3, 1, 2, 3, 3};
  return def;
}

void setHessian(ODX_context *c, double diagonal = 0.0) {
  InternalProblem &ip = c->internal;
  BarrierState &b = c->barrier;
  for (int k = 0; k < ip.nnzH; k++)
    ip.hess[k] = ip.hessIndexRows[k] == ip.hessIndexCols[k] ? (diagonal != 0.0 ? diagonal : 2.0 + ip.hessIndexRows[k])
                                                           : (diagonal != 0.0 ? 0.0 : 0.3);
  for (int l = 0; l < b.layout.numSlacks; l++) b.iterate.slackDiag[l] = diagonal != 0.0 ? diagonal : 0.5 + 0.1 * l;
}

// The state at the start point: both sparse systems and the QR factor.
void startState(ODX_context *c) {
  ASSERT_EQ(barrierInit(c), 0);
  factoraug(c);
  factorStateJacobianQr(c);
  ASSERT_GT(c->barrier.layout.numRows, 0);
  ASSERT_EQ(c->barrier.systems.qrFactor.rank, c->barrier.layout.numRows);
  // The agreements below are only worth something when the column
  // pivoting moved rows.
  int moved = 0;
  for (int j = 0; j < c->barrier.layout.numRows; j++) moved += c->barrier.systems.qrFactor.columnPivots[j] != j + 1;
  ASSERT_GT(moved, 0);
}

// Dense A (rows by rows) and H of the state, for residual checks.
struct DenseSystem {
  int n, m;
  Vec A, H;
  explicit DenseSystem(const ODX_context *c) : n(c->barrier.layout.numPrimal), m(c->barrier.layout.numRows) {
    const BarrierState &b = c->barrier;
    const InternalProblem &ip = c->internal;
    A.assign((size_t)n * m, 0.0);
    H.assign((size_t)n * n, 0.0);
    for (int k = 0; k < b.layout.numJacNz; k++)
      A[(size_t)(barrierJacRow(b.layout, k) - 1) * n + barrierJacCol(b.layout, k) - 1] += barrierJacValue(b, k);
    for (int k = 0; k < ip.nnzH; k++) {
      const int r = ip.hessIndexRows[k], col = ip.hessIndexCols[k];
      H[(size_t)r * n + col] += ip.hess[k];
      if (r != col) H[(size_t)col * n + r] += ip.hess[k];
    }
    for (int l = 0; l < b.layout.numSlacks; l++) {
      const int j = b.layout.numBarVars + l;
      H[(size_t)j * n + j] += b.iterate.slackDiag[l];
    }
  }
  // The largest residual of [H + shift, A^T; A, 0] [x; y] = [bx; by].
  double residual(const Vec &x, const Vec &y, const Vec &bx, const Vec &by, double shift) const {
    double worst = 0.0;
    for (int i = 0; i < n; i++) {
      double s = shift * x[(size_t)i] - bx[(size_t)i];
      for (int j = 0; j < n; j++) s += H[(size_t)i * n + j] * x[(size_t)j];
      for (int r = 0; r < m; r++) s += A[(size_t)r * n + i] * y[(size_t)r];
      worst = std::max(worst, std::fabs(s));
    }
    for (int r = 0; r < m; r++) {
      double s = -by[(size_t)r];
      for (int j = 0; j < n; j++) s += A[(size_t)r * n + j] * x[(size_t)j];
      worst = std::max(worst, std::fabs(s));
    }
    return worst;
  }
};

class DenseQrRoute : public BarrierRun {};

// ---- the projection of the CG step --------------------------------------------

TEST_F(DenseQrRoute, ProjectionAgreesWithTheAugRoute) {
  load(fourVariableProblem());
  Vec s[2], e[2];
  double ratio = 1.0;
  barrierBody = [&](ODX_context *c) {
    startState(c);
    BarrierState &b = c->barrier;
    int n = b.layout.numPrimal, m = b.layout.numRows, nnz = b.layout.numJacNz;
    const Vec r = wave(n, 0.4);
    onBothRoutes(c, [&](bool qr) {
      Vec out((size_t)n), mult((size_t)m), pb((size_t)n), pc((size_t)n), dmul((size_t)m), w((size_t)m);
      const size_t both = (size_t)(n + m);
      Vec a1(both), a2(both), a3(both), a4(both);
      int request = 0;
      Vec rowNormsSq((size_t)m);
      barrierRowNormsSq(c, rowNormsSq.data());
      const ContiguousBarrierJacobian jac(c);
      projectOntoNullSpace(c, &n, &m, r.data(), out.data(), &nnz, jac.values(), jac.rows(), jac.cols(),
                           rowNormsSq.data(), pb.data(), pc.data(), dmul.data(), w.data(), mult.data(), a1.data(),
                           a2.data(), a3.data(), a4.data(), &request, barrierCgMethod);
      s[qr] = out;
      e[qr] = mult;
      if (qr)
        ratio = projectionResidualRatio(c, &n, &m, &nnz, jac.values(), jac.rows(), 1.0, jac.cols(),
                                        rowNormsSq.data(), out.data(), w.data());
    });
  };
  solve();
  ASSERT_FALSE(s[0].empty());
  EXPECT_GT(maxAbs(s[1]), 0.1);
  EXPECT_LE(relativeGap(s[1], s[0]), ROUTE_TOL);
  EXPECT_LE(relativeGap(e[1], e[0]), ROUTE_TOL);
  EXPECT_LE(std::fabs(ratio), 1e-12);
}

// The AUG solve itself: under qr it is answered from the dense factor.
TEST_F(DenseQrRoute, AugSolveAgreesWithTheSparseFactors) {
  load(fourVariableProblem());
  Vec x[2], y[2];
  barrierBody = [&](ODX_context *c) {
    startState(c);
    BarrierState &b = c->barrier;
    const int n = b.layout.numPrimal, m = b.layout.numRows;
    const Vec bx = wave(n, 0.1), by = wave(m, 2.0);
    onBothRoutes(c, [&](bool qr) {
      const size_t both = (size_t)(n + m);
      Vec w(both), res(both), best(both), corr(both);
      x[qr].assign((size_t)n, 0.0);
      y[qr].assign((size_t)m, 0.0);
      solveaug(c, x[qr].data(), y[qr].data(), bx.data(), by.data(), w.data(), res.data(), best.data(), corr.data(),
               0);
    });
    EXPECT_EQ(c->returnCode, 0);
  };
  solve();
  ASSERT_FALSE(x[0].empty());
  EXPECT_LE(relativeGap(x[1], x[0]), ROUTE_TOL);
  EXPECT_LE(relativeGap(y[1], y[0]), ROUTE_TOL);
}

// ---- the normal step's mode 1 ---------------------------------------------------

struct ModeOneCase {
  const char *name;
  bool protect;
  double radius;
};

class ModeOneRoutes : public DenseQrRoute, public ::testing::WithParamInterface<ModeOneCase> {};

TEST_P(ModeOneRoutes, NormalStepAgreesWithTheAugRoute) {
  const ModeOneCase &tc = GetParam();
  load(fourVariableProblem());
  Vec v[2];
  int kind[2] = {-1, -1};
  double lin[2] = {0, 0};
  barrierBody = [&](ODX_context *c) {
    startState(c);
    BarrierState &b = c->barrier;
    const int n = b.layout.numPrimal;
    if (tc.protect) c->barrier.modes.honorBnds = 1;
    b.trust.trustRadius = tc.radius;
    b.merit.rejectFlag = 0;
    b.comp.compResidual = 0.05;
    Vec gc((size_t)n);
    for (int i = 0; i < n; i++) gc[(size_t)i] = std::cos(1.0 + i);
    const NormalStepWork work{{b.work.rowWork1, b.work.rowWork2},
                              {b.work.primalWork1, b.work.primalWork2, b.work.primalWork3, b.work.primalWork4,
                               b.work.primalWork5, b.work.primalWork6},
                              {b.work.kktRhs, b.work.kktSolution, b.work.kktWork1, b.work.kktWork2}};
    onBothRoutes(c, [&](bool qr) {
      normalStepSafeguarded(c, b.step.normalStep, &b.step.normalStepNormSq, nullptr, &b.step.normalLinDecrease, work,
                            &kind[qr], 1, gc.data());
      v[qr].assign(b.step.normalStep, b.step.normalStep + n);
      lin[qr] = b.step.compLinResidualNorm;
    });
  };
  solve();
  ASSERT_FALSE(v[0].empty());
  EXPECT_EQ(kind[1], kind[0]);
  EXPECT_GT(maxAbs(v[1]), 0.0);
  EXPECT_LE(relativeGap(v[1], v[0]), ROUTE_TOL);
  EXPECT_NEAR(lin[1], lin[0], ROUTE_TOL * std::max(1.0, lin[0]));
}

INSTANTIATE_TEST_SUITE_P(DenseQrRoute, ModeOneRoutes,
                         ::testing::Values(ModeOneCase{"NewtonStep", false, 1e6},
                                           ModeOneCase{"ProtectedNewtonStep", true, 1e6},
                                           ModeOneCase{"ProtectedDogleg", true, 1e-3}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the Direct step ---------------------------------------------------------------

// The KKT solve of the Direct step: the null-space route returns what the
// sparse factorization returns (dx, dy and the full solution), and it
// solves the system with all primal unknowns kept.
TEST_F(DenseQrRoute, KktSolveAgreesWithTheSparseFactorization) {
  load(withHessianPattern());
  Vec dx[2], dy[2], full[2];
  double residual = 1.0;
  barrierBody = [&](ODX_context *c) {
    startState(c);
    setHessian(c);
    BarrierState &b = c->barrier;
    const int n = b.layout.numPrimal, m = b.layout.numRows;
    const Vec rhs = wave(n + m, 0.7);
    c->progress.linsolverRetry.pertH = 0.0;
    onBothRoutes(c, [&](bool qr) {
      if (qr) {
        ASSERT_TRUE(factorReducedHessianWithShifts(c, 0));
      } else {
        barrierKKTassemble(c, 0);
        barrierKKTfactor(c, m);
      }
      ASSERT_EQ(c->returnCode, 0);
      ASSERT_EQ(c->progress.linsolverRetry.pertH, 0.0);
      std::copy(rhs.begin(), rhs.end(), b.work.kktRhs);
      dx[qr].assign((size_t)n, 0.0);
      dy[qr].assign((size_t)m, 0.0);
      barrierKKTsolve(c, b.work.primalWork2, dx[qr].data(), dy[qr].data(), b.work.kktRhs, b.work.kktSolution,
                      b.work.kktWork1, b.work.kktWork2, 0, 0);
      full[qr].assign(b.work.kktRhs, b.work.kktRhs + n + m);
    });
    const DenseSystem d(c);
    const Vec x(full[1].begin(), full[1].begin() + n), y(full[1].begin() + n, full[1].end());
    residual = d.residual(x, y, Vec(rhs.begin(), rhs.begin() + n), Vec(rhs.begin() + n, rhs.end()), 0.0);
  };
  solve();
  ASSERT_FALSE(dx[0].empty());
  EXPECT_GT(maxAbs(dx[1]), 0.01);
  EXPECT_LE(relativeGap(dx[1], dx[0]), ROUTE_TOL);
  EXPECT_LE(relativeGap(dy[1], dy[0]), ROUTE_TOL);
  EXPECT_LE(relativeGap(full[1], full[0]), ROUTE_TOL);
  EXPECT_LE(residual, 1e-10);
}

// The whole Direct step (monotone rule, no predictor-corrector) takes the
// same step on both routes.
TEST_F(DenseQrRoute, DirectStepAgreesWithTheSparseRoute) {
  load(withHessianPattern());
  Vec step[2], lambdaStep[2];
  int ok[2] = {-1, -1};
  barrierBody = [&](ODX_context *c) {
    startState(c);
    setHessian(c);
    BarrierState &b = c->barrier;
    c->barrier.modes.muRule = 1;
    b.feasibility.initShiftPending = 0;
    // Positive multipliers leave the dual step room to move.
    std::fill(b.iterate.lambda, b.iterate.lambda + b.layout.numRows, 1.0);
    onBothRoutes(c, [&](bool qr) {
      b.systems.lastPertH = 0.0;
      directStep(c);
      ASSERT_EQ(c->returnCode, 0);
      ok[qr] = b.step.directStepOk;
      step[qr].assign(b.step.stepD, b.step.stepD + b.layout.numPrimal);
      lambdaStep[qr].assign(b.step.lambdaStep, b.step.lambdaStep + b.layout.numRows);
    });
  };
  solve();
  EXPECT_EQ(ok[0], 1);
  EXPECT_EQ(ok[1], 1);
  ASSERT_FALSE(step[0].empty());
  EXPECT_LE(relativeGap(step[1], step[0]), ROUTE_TOL);
  EXPECT_LE(relativeGap(lambdaStep[1], lambdaStep[0]), ROUTE_TOL);
}

// An indefinite reduced Hessian (H = -0.5 I) needs a shift above 0.5: from
// lastPertH 0 the shifts are 1e-4, 1e-2, 1, so three shifted attempts find
// it and two do not.  The shifted solve answers the shifted system, its
// multipliers included.
TEST_F(DenseQrRoute, ReducedHessianIsShiftedUntilItsCholeskyFactorExists) {
  load(withHessianPattern());
  bool found[2] = {true, false};
  double pertH[2] = {-1, -1}, residual = 1.0;
  int inertia[2] = {-1, -1};
  barrierBody = [&](ODX_context *c) {
    startState(c);
    setHessian(c, -0.5);
    BarrierState &b = c->barrier;
    c->resolved.linsolver = LINSOLVER_QR;
    b.systems.kktSystem.kind = LINSOLVER_QR;
    for (int budget : {2, 3}) {
      b.systems.lastPertH = 0.0;
      const int i = budget - 2;
      found[i] = factorReducedHessianWithShifts(c, budget);
      pertH[i] = b.systems.lastPertH;
      inertia[i] = b.systems.inertiaOk;
    }
    const int n = b.layout.numPrimal, m = b.layout.numRows;
    const Vec rhs = wave(n + m, 1.9);
    std::copy(rhs.begin(), rhs.end(), b.work.kktRhs);
    Vec dx((size_t)n), dy((size_t)m);
    barrierKKTsolve(c, b.work.primalWork2, dx.data(), dy.data(), b.work.kktRhs, b.work.kktSolution, b.work.kktWork1,
                    b.work.kktWork2, 0, 0);
    const DenseSystem d(c);
    Vec y(dy);
    for (double &v : y) v = -v;
    residual = d.residual(dx, y, Vec(rhs.begin(), rhs.begin() + n), Vec(rhs.begin() + n, rhs.end()), 1.0);
  };
  solve();
  EXPECT_FALSE(found[0]);
  EXPECT_EQ(inertia[0], 0);
  EXPECT_DOUBLE_EQ(pertH[0], 1e-2);
  EXPECT_TRUE(found[1]);
  EXPECT_EQ(inertia[1], 1);
  EXPECT_DOUBLE_EQ(pertH[1], 1.0);
  EXPECT_LE(residual, 1e-10);
}

// Without rows Z is the identity: the step is H^-1 b_x from one Cholesky
// solve and the (empty) multipliers are left alone.
TEST_F(DenseQrRoute, WithoutRowsTheStepIsOneCholeskySolve) {
  ProblemDef def;
  def.n = 4;  // the 4-variable objective, no bounds and no rows
  def.x0 = {1, 2, 3, 4};
  def.hessRows = {0, 0, 1, 2, 3};
  def.hessCols = {0, 1, 1, 2, 3};
  load(def);
  Vec x, want;
  int rows = -1;
  barrierBody = [&](ODX_context *c) {
    ctx->resolved.linsolver = LINSOLVER_QR;
    ASSERT_EQ(barrierInit(c), 0);
    BarrierState &b = c->barrier;
    rows = b.layout.numRows;
    setHessian(c);
    b.systems.kktSystem.kind = LINSOLVER_QR;
    c->resolved.linsolver = LINSOLVER_QR;
    b.systems.lastPertH = 0.0;
    ASSERT_TRUE(factorReducedHessianWithShifts(c, 0));
    const int n = b.layout.numPrimal;
    const Vec rhs = wave(n, 0.2);
    std::copy(rhs.begin(), rhs.end(), b.work.kktRhs);
    x.assign((size_t)n, 0.0);
    double unusedRow = 0.0;
    barrierKKTsolve(c, b.work.primalWork2, x.data(), &unusedRow, b.work.kktRhs, b.work.kktSolution, b.work.kktWork1,
                    b.work.kktWork2, 0, 0);
    // H = [2 0.3; 0.3 3] (+) diag(4, 5) by the pattern above.
    const double det = 2.0 * 3.0 - 0.3 * 0.3;
    want = {(3.0 * rhs[0] - 0.3 * rhs[1]) / det, (2.0 * rhs[1] - 0.3 * rhs[0]) / det, rhs[2] / 4.0, rhs[3] / 5.0};
  };
  solve();
  EXPECT_EQ(rows, 0);
  ASSERT_EQ(x.size(), 4u);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(x[(size_t)i], want[(size_t)i], 1e-13) << i;
}

}  // namespace
