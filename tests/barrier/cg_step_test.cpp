// The normal step of the CG step on the 4-variable problem at its start
// point (barrierInit and factoraug inside a solve), checked against dense
// computations of the Cauchy and minimum-norm steps, plus the slack rule.
#include "barrier/steps/cg_step.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "barrier/iteration/barrier_init.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier_run_support.h"

namespace {

using Vec = std::vector<double>;

// The length is taken from a, so b must have at least as many entries; empty vectors give 0. Norms
// below are sqrt(dotv(x, x)).
double dotv(const Vec &a, const Vec &b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
  return s;
}

// The dense quantities of the state: A (m x n by rows), c.
struct Dense {
  // The sizes must stay declared before A and c: members are initialised in declaration order, and
  // the constructor sizes both vectors from n and m.
  int n = 0, m = 0;
  Vec A, c;
  explicit Dense(const BarrierState &b)
      : n(b.layout.numPrimal),
        m(b.layout.numRows),
        A((size_t)(n * m), 0.0),
        c(b.iterate.residual, b.iterate.residual + m) {
    // Jacobian rows and columns are 1-based here, so with n = 6 the entry at row 2, column 3 lands
    // in A[(2 - 1) * 6 + 3 - 1] = A[8]. Adding instead of assigning sums repeated positions.
    for (int k = 0; k < b.layout.numJacNz; k++)
      A[(size_t)((b.layout.jacRow[k] - 1) * n + b.layout.jacCol[k] - 1)] += b.iterate.jacVal[k];
  }
  Vec mul(const Vec &x) const {
    Vec y((size_t)m, 0.0);
    for (int r = 0; r < m; r++)
      for (int j = 0; j < n; j++) y[(size_t)r] += A[(size_t)(r * n + j)] * x[(size_t)j];
    return y;
  }
  Vec tmul(const Vec &y) const {
    Vec x((size_t)n, 0.0);
    for (int r = 0; r < m; r++)
      for (int j = 0; j < n; j++) x[(size_t)j] += A[(size_t)(r * n + j)] * y[(size_t)r];
    return x;
  }
  // Returns ||A v + c||, the length of the linearized residual after the step v. For v = 0 this is
  // ||c||, which is why a decrease is measured as denseC - denseLin.
  double linResidual(const Vec &v) const {
    Vec w = mul(v);
    for (int r = 0; r < m; r++) w[(size_t)r] += c[(size_t)r];
    return std::sqrt(dotv(w, w));
  }
  // -A^T (A A^T)^{-1} c by Gaussian elimination with partial pivoting.
  Vec minNormNewton() const {
    // M becomes A A^T. It is invertible only when the rows of A are linearly independent; with
    // dependent rows a pivot below would be zero or mere rounding noise. The elimination works on
    // a copy of c, so the member stays usable afterwards.
    Vec M((size_t)(m * m), 0.0), rhs = c;
    for (int i = 0; i < m; i++)
      for (int k = 0; k < m; k++)
        for (int j = 0; j < n; j++) M[(size_t)(i * m + k)] += A[(size_t)(i * n + j)] * A[(size_t)(k * n + j)];
    for (int col = 0; col < m; col++) {
      int piv = col;
      for (int r = col + 1; r < m; r++)
        if (std::fabs(M[(size_t)(r * m + col)]) > std::fabs(M[(size_t)(piv * m + col)])) piv = r;
      // Row swaps reorder equations, not unknowns, so swapping rhs along with M is enough and y
      // needs no permutation at the end.
      for (int k = 0; k < m; k++) std::swap(M[(size_t)(col * m + k)], M[(size_t)(piv * m + k)]);
      std::swap(rhs[(size_t)col], rhs[(size_t)piv]);
      for (int r = col + 1; r < m; r++) {
        // The pivot search bounds |f| by 1, which limits rounding growth. Columns left of col are
        // already eliminated, so the update can start at k = col.
        const double f = M[(size_t)(r * m + col)] / M[(size_t)(col * m + col)];
        for (int k = col; k < m; k++) M[(size_t)(r * m + k)] -= f * M[(size_t)(col * m + k)];
        rhs[(size_t)r] -= f * rhs[(size_t)col];
      }
    }
    Vec y((size_t)m, 0.0);
    // Back substitution runs from the last row upwards, because row r needs the y[k] with k > r.
    for (int r = m - 1; r >= 0; r--) {
      double s = rhs[(size_t)r];
      for (int k = r + 1; k < m; k++) s -= M[(size_t)(r * m + k)] * y[(size_t)k];
      y[(size_t)r] = s / M[(size_t)(r * m + r)];
    }
    // Since A A^T y = c, the vector v = -A^T y satisfies A v = -c. It lies in the row space of A,
    // which makes it the shortest vector that does.
    Vec v = tmul(y);
    for (double &x : v) x = -x;
    return v;
  }
};

// Holds copies of the solver's numbers together with their dense counterparts, so the tests can
// compare them after solve() has returned. An empty v means the step was never reached.
struct NormalResult {
  Vec v, newton, dense, cauchyDir;  // cauchyDir = -A^T c from the dense matrix
  double normSq = 0, decrease = 0, linNorm = 0, radius = 0, denseLin = 0, denseC = 0, h = 0;
  int kind = -1, numSlacks = 0;
  Vec denseNewton;
};

// barrierInit and factoraug at the start point, the trust radius set, then
// one normal step of the given variant.
void normalAtStart(ODX_context *c, double radius, bool safeguarded, NormalResult *out) {
  // A failed ASSERT returns from this function alone, not from the test. The result then keeps its
  // starting values, and callers notice through the empty v or the kind of -1.
  ASSERT_EQ(barrierInit(c), 0);
  factoraug(c);
  BarrierState &b = c->barrier;
  // Set after barrierInit so that the step sees the radius of the test case, whatever the
  // initialisation stored.
  b.trust.trustRadius = radius;
  // Marks the previous step as not rejected. With the flag at 1 the safeguarded variant would take
  // the stored Newton step instead of computing one.
  b.merit.rejectFlag = 0;
  const int n = b.layout.numPrimal;
  // The work vectors are borrowed from the state and passed by position: two of row length, six of
  // primal length, then four for the KKT solves. A later test reads results back from rows[0] and
  // prims[1], so the order matters.
  NormalStepWork work{{b.work.rowWork1, b.work.rowWork2},
                      {b.work.primalWork1, b.work.primalWork2, b.work.primalWork3, b.work.primalWork4,
                       b.work.primalWork5, b.work.primalWork6},
                      {b.work.kktRhs, b.work.kktSolution, b.work.kktWork1, b.work.kktWork2}};
  int kind = -1;
  if (safeguarded)
    normalStepSafeguarded(c, b.step.normalStep, &b.step.normalStepNormSq, b.step.newtonStep, &b.step.normalLinDecrease,
                          work, &kind, 0, nullptr);
  else
    normalStepDogleg(c, b.step.normalStep, &b.step.normalStepNormSq, b.step.newtonStep, &b.step.normalLinDecrease, work,
                     &kind);
  // Built after the step, from the residual and Jacobian as they then stand in the state.
  const Dense d(b);
  out->v.assign(b.step.normalStep, b.step.normalStep + n);
  out->newton.assign(b.step.newtonStep, b.step.newtonStep + n);
  out->normSq = b.step.normalStepNormSq;
  out->decrease = b.step.normalLinDecrease;
  // The linearized residual norm is not among the arguments; the step leaves it in the state.
  out->linNorm = b.step.linResidualNorm;
  out->kind = kind;
  out->radius = radius;
  out->denseLin = d.linResidual(out->v);
  out->denseC = std::sqrt(dotv(d.c, d.c));
  out->denseNewton = d.minNormNewton();
  out->cauchyDir = d.tmul(d.c);
  for (double &x : out->cauchyDir) x = -x;
  out->numSlacks = b.layout.numSlacks;
  // Half the fraction to the boundary is the furthest a slack component may go down: a fraction of
  // 0.9 would allow -0.45.
  out->h = 0.5 * b.step.fracToBoundary;
}

struct RadiusCase {
  const char *name;
  double radius;
  bool safeguarded;
  // The dogleg cases name one exact kind. The safeguarded cases accept several, because the slack
  // limit can change which candidate step wins or shorten it.
  std::vector<int> kinds;  // acceptable kinds
};

class NormalStep : public BarrierRun, public ::testing::WithParamInterface<RadiusCase> {
  void settings() override {
    BarrierRun::settings();
    // Set after the base settings so that this choice of algorithm prevails.
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 2);
  }
};

TEST_P(NormalStep, StaysInsideTheRadiusAndReducesTheLinearizedResidual) {
  const RadiusCase &tc = GetParam();
  load(fourVariableProblem());
  NormalResult r;
  // The hook captures locals by reference and runs inside solve(), so r and tc must live until
  // solve() returns.
  barrierBody = [&](ODX_context *c) { normalAtStart(c, tc.radius, tc.safeguarded, &r); };
  solve();
  // Stops here if the hook did not run to its end, since the checks below would otherwise compare
  // default zeros.
  ASSERT_FALSE(r.v.empty());
  EXPECT_NE(std::find(tc.kinds.begin(), tc.kinds.end(), r.kind), tc.kinds.end()) << r.kind;
  // The reported quantities match dense recomputations.
  EXPECT_NEAR(r.normSq, dotv(r.v, r.v), 1e-12 * std::max(1.0, r.normSq));
  EXPECT_NEAR(r.linNorm, r.denseLin, 1e-9 * std::max(1.0, r.denseC));
  EXPECT_NEAR(r.decrease, r.denseC - r.denseLin, 1e-9 * std::max(1.0, r.denseC));
  // The start point is infeasible, so even the tiny radius must yield a strict decrease.
  EXPECT_GT(r.decrease, 0.0);
  // Inside 0.8 of the radius.
  EXPECT_LE(std::sqrt(r.normSq), 0.8 * r.radius * (1 + 1e-12));
  // Slacks are the last numSlacks entries of v: with 6 entries and 2 slacks, indices 4 and 5. The
  // dogleg variant is not held to this bound here.
  if (tc.safeguarded)
    for (int i = (int)r.v.size() - r.numSlacks; i < (int)r.v.size(); i++) EXPECT_GE(r.v[(size_t)i], -r.h - 1e-14) << i;
}

// The radii span the regimes of the step: 1e-8 allows a length of 0.8e-8, far short of the Cauchy
// point, 1e-3 cuts the path between Cauchy and Newton point, and 1e6 leaves room for the full
// Newton step.
INSTANTIATE_TEST_SUITE_P(
    CgStep, NormalStep,
    ::testing::Values(RadiusCase{"doglegTiny", 1e-8, false, {3}}, RadiusCase{"doglegMedium", 1e-3, false, {6}},
                      RadiusCase{"doglegHuge", 1e6, false, {8}}, RadiusCase{"safeTiny", 1e-8, true, {3, 4, 10}},
                      RadiusCase{"safeMedium", 1e-3, true, {3, 4, 6, 7, 10}},
                      RadiusCase{"safeHuge", 1e6, true, {3, 4, 6, 7, 8, 10}}),
    [](const auto &info) { return std::string(info.param.name); });

struct CgStepRun : BarrierRun {
  void settings() override {
    BarrierRun::settings();
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 2);
  }
};

// At ||c|| = 0.08 a radius of 1e-8 puts the Cauchy point beyond 0.8 of it: v = -radN g/||g||.
TEST_F(CgStepRun, CauchyStepOnTheRadiusFollowsTheResidualGradient) {
  load(fourVariableProblem());
  NormalResult r;
  barrierBody = [&](ODX_context *c) { normalAtStart(c, 1e-8, false, &r); };
  solve();
  ASSERT_EQ(r.kind, NORMAL_CAUCHY);
  // The expected length is 0.8 * 1e-8 = 0.8e-8, so dividing by the gradient's norm scales the
  // direction to exactly that. Entries are at most 8e-9, which makes the tolerance of 1e-20 about
  // 1e-12 relative.
  const double scale = 0.8e-8 / std::sqrt(dotv(r.cauchyDir, r.cauchyDir));
  for (size_t i = 0; i < r.v.size(); i++) EXPECT_NEAR(r.v[i], scale * r.cauchyDir[i], 1e-20) << i;
}

// A huge radius takes the full minimum-norm step: A v = -c.
TEST_F(CgStepRun, NewtonStepIsTheMinimumNormSolution) {
  load(fourVariableProblem());
  NormalResult r;
  barrierBody = [&](ODX_context *c) { normalAtStart(c, 1e6, false, &r); };
  solve();
  ASSERT_EQ(r.kind, NORMAL_NEWTON);
  // The largest entry of the dense step turns the tolerance below into a relative one.
  double size = 0.0;
  for (double x : r.denseNewton) size = std::max(size, std::fabs(x));
  for (size_t i = 0; i < r.v.size(); i++) {
    EXPECT_NEAR(r.v[i], r.denseNewton[i], 1e-6 * size) << i;
    // Compared exactly: when the full Newton step is taken, v must equal the stored step bit for
    // bit, with no rescaling.
    EXPECT_EQ(r.newton[i], r.v[i]) << i;
  }
  EXPECT_NEAR(r.decrease, r.denseC, 1e-6 * r.denseC);
}

// A feasible point (c = 0): both variants give v = 0 with kind 1 and a
// linearized residual of 0, so the tangential step gets the whole radius.
TEST_F(CgStepRun, FeasiblePointGivesTheZeroNormalStep) {
  load(fourVariableProblem());
  // The starting values of -1 differ from the expected results, so an outcome that was never
  // filled in fails the checks.
  struct Outcome {
    int kind = -1;
    double normSq = -1.0, decrease = -1.0, lin = -1.0, vMax = -1.0;
  } out[2];
  barrierBody = [&](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    factoraug(c);
    BarrierState &b = c->barrier;
    b.trust.trustRadius = 1.0;
    b.merit.rejectFlag = 0;
    // Overwriting the residual after the factorization makes the point count as feasible while the
    // Jacobian and its factors stay those of the start point.
    for (int r = 0; r < b.layout.numRows; r++) b.iterate.residual[r] = 0.0;
    NormalStepWork work{{b.work.rowWork1, b.work.rowWork2},
                        {b.work.primalWork1, b.work.primalWork2, b.work.primalWork3, b.work.primalWork4,
                         b.work.primalWork5, b.work.primalWork6},
                        {b.work.kktRhs, b.work.kktSolution, b.work.kktWork1, b.work.kktWork2}};
    for (int variant = 0; variant < 2; variant++) {
      Outcome &o = out[variant];
      // Nonzero values are planted in the step and in the residual norm, so a variant that returns
      // early without writing its outputs is caught.
      for (int j = 0; j < b.layout.numPrimal; j++) b.step.normalStep[j] = 1.0;
      b.step.linResidualNorm = -1.0;
      if (variant == 1)
        normalStepSafeguarded(c, b.step.normalStep, &b.step.normalStepNormSq, b.step.newtonStep,
                              &b.step.normalLinDecrease, work, &o.kind, 0, nullptr);
      else
        normalStepDogleg(c, b.step.normalStep, &b.step.normalStepNormSq, b.step.newtonStep, &b.step.normalLinDecrease,
                         work, &o.kind);
      o.normSq = b.step.normalStepNormSq;
      o.decrease = b.step.normalLinDecrease;
      o.lin = b.step.linResidualNorm;
      o.vMax = 0.0;
      for (int j = 0; j < b.layout.numPrimal; j++) o.vMax = std::max(o.vMax, std::fabs(b.step.normalStep[j]));
    }
  };
  solve();
  for (int variant = 0; variant < 2; variant++) {
    SCOPED_TRACE(variant == 1 ? "safeguarded" : "dogleg");
    EXPECT_EQ(out[variant].kind, NORMAL_ZERO_GRADIENT);
    EXPECT_EQ(out[variant].normSq, 0.0);
    EXPECT_EQ(out[variant].decrease, 0.0);
    EXPECT_EQ(out[variant].lin, 0.0);
    EXPECT_EQ(out[variant].vMax, 0.0);
  }
}

// ---- Safeguarded variant: Newton reuse, mode 1, protected rows ----------------

struct StartState {
  ODX_context *c = nullptr;
  NormalStepWork work{};
};

// barrierInit and factoraug; the body then runs with the work vectors.
void atStart(ODX_context *c, double radius, const std::function<void(StartState &)> &body) {
  // If this fails, body is not called and the variables captured by the test keep their initial
  // values.
  ASSERT_EQ(barrierInit(c), 0);
  factoraug(c);
  BarrierState &b = c->barrier;
  b.trust.trustRadius = radius;
  b.merit.rejectFlag = 0;
  StartState s;
  s.c = c;
  s.work = NormalStepWork{{b.work.rowWork1, b.work.rowWork2},
                          {b.work.primalWork1, b.work.primalWork2, b.work.primalWork3, b.work.primalWork4,
                           b.work.primalWork5, b.work.primalWork6},
                          {b.work.kktRhs, b.work.kktSolution, b.work.kktWork1, b.work.kktWork2}};
  body(s);
}

// Mode 0 hands over the stored Newton step, which may be reused, and needs no gc. Mode 1 passes
// null for that storage and needs gc with numPrimal entries.
int safeguarded(StartState &s, int mode = 0, const double *gc = nullptr) {
  BarrierState &b = s.c->barrier;
  int kind = -1;
  normalStepSafeguarded(s.c, b.step.normalStep, &b.step.normalStepNormSq, mode == 0 ? b.step.newtonStep : nullptr,
                        &b.step.normalLinDecrease, s.work, &kind, mode, gc);
  return kind;
}

// After a rejected step of algorithm 2 the stored Newton step is used as it
// is: a zeroed one leaves only the Cauchy step, and is not recomputed.
TEST_F(CgStepRun, RejectedStepReusesTheStoredNewtonStep) {
  load(fourVariableProblem());
  int freshKind = -1, reusedKind = -1;
  double freshNewton = 0, storedAfter = -1;
  barrierBody = [&](ODX_context *c) {
    atStart(c, 1e6, [&](StartState &s) {
      BarrierState &b = c->barrier;
      freshKind = safeguarded(s);
      freshNewton =
          Vec(b.step.newtonStep, b.step.newtonStep + b.layout.numPrimal) == Vec((size_t)b.layout.numPrimal, 0.0) ? 0.0
                                                                                                                 : 1.0;
      // Must follow the first call, which fills the stored step. Zeroing it makes reuse visible: a
      // recomputed step would be nonzero again.
      std::fill(b.step.newtonStep, b.step.newtonStep + b.layout.numPrimal, 0.0);
      b.merit.rejectFlag = 1;
      reusedKind = safeguarded(s);
      // A sum of squares, so 0 means that every stored entry is still zero after the second call.
      storedAfter = dotv(Vec(b.step.newtonStep, b.step.newtonStep + b.layout.numPrimal),
                         Vec(b.step.newtonStep, b.step.newtonStep + b.layout.numPrimal));
    });
  };
  solve();
  EXPECT_EQ(freshNewton, 1.0);
  EXPECT_NE(freshKind, NORMAL_CAUCHY);
  // Both Cauchy kinds are accepted, since the slack limit may have shortened the step.
  EXPECT_TRUE(reusedKind == NORMAL_CAUCHY || reusedKind == NORMAL_CAUCHY_SHORTENED) << reusedKind;
  EXPECT_EQ(storedAfter, 0.0);
}

// Mode 1 adds the row gc^T v = -X: its norms include that row, and the
// full Newton step solves it together with A v = -c.
TEST_F(CgStepRun, ComplementarityModeMeasuresTheExtraRow) {
  load(fourVariableProblem());
  double base = 0, lin = 0, denseBase = 0, denseLin = 0, extraRow = 0, decrease = 0;
  int kind = -1;
  Vec av;
  barrierBody = [&](ODX_context *c) {
    atStart(c, 1e6, [&](StartState &s) {
      BarrierState &b = c->barrier;
      const int n = b.layout.numPrimal;
      Vec gc((size_t)n, 0.0);
      // The cosine of a nonzero integer is never 0, so gc involves every primal unknown, slacks
      // included.
      for (int i = 0; i < n; i++) gc[(size_t)i] = std::cos(1.0 + i);
      b.comp.compResidual = 0.05;
      kind = safeguarded(s, 1, gc.data());
      const Dense d(b);
      const Vec v(b.step.normalStep, b.step.normalStep + n);
      extraRow = b.comp.compResidual + dotv(gc, v);
      const double l = d.linResidual(v);
      denseLin = std::sqrt(l * l + extraRow * extraRow);
      // The extra row enters like one more residual component: with ||c|| near 0.08 and X = 0.05
      // the base is sqrt(0.0064 + 0.0025), about 0.094.
      denseBase = std::sqrt(dotv(d.c, d.c) + 0.05 * 0.05);
      base = b.step.compResidualBase;
      lin = b.step.compLinResidualNorm;
      decrease = b.step.normalLinDecrease;
      av = d.mul(v);
      for (int r = 0; r < d.m; r++) av[(size_t)r] += d.c[(size_t)r];
    });
  };
  solve();
  EXPECT_NEAR(base, denseBase, 1e-14);
  EXPECT_NEAR(lin, denseLin, 1e-9);
  EXPECT_NEAR(decrease, denseBase - denseLin, 1e-9);
  EXPECT_GT(decrease, 0.0);
  // The radius leaves room for the whole Newton step.
  ASSERT_EQ(kind, NORMAL_NEWTON);
  // Together these two checks show that a single v solves both the extra row and A v = -c.
  EXPECT_NEAR(extraRow, 0.0, 1e-8);
  EXPECT_LT(std::sqrt(dotv(av, av)), 1e-8);
}

// With protected rows, mode 1's residual gradient gt holds the protected
// rows and matches g0 = A^T c + X gc on the extra row: A gt = -y and
// gc^T gt = gc^T g0.
TEST_F(CgStepRun, ComplementarityModeDirectionKeepsTheExtraRow) {
  load(fourVariableProblem());
  // Starting rowError at 1 makes the test fail if the hook never fills it; the two products alone
  // would agree at 0.
  double gcGt = 0, gcG0 = 0, rowError = 1;
  barrierBody = [&](ODX_context *c) {
    atStart(c, 1e-3, [&](StartState &s) {
      BarrierState &b = c->barrier;
      c->barrier.modes.honorBnds = 1;  // protection on
      const int n = b.layout.numPrimal;
      Vec gc((size_t)n, 0.0);
      for (int i = 0; i < n; i++) gc[(size_t)i] = std::cos(1.0 + i);
      b.comp.compResidual = 0.05;
      safeguarded(s, 1, gc.data());
      const Dense d(b);
      Vec g0 = d.tmul(d.c);
      for (int i = 0; i < n; i++) g0[(size_t)i] += 0.05 * gc[(size_t)i];
      // Both vectors are read from the work storage where the step leaves them, so this must come
      // before anything else uses that storage.
      const Vec gt(s.work.prims[1], s.work.prims[1] + n), y(s.work.rows[0], s.work.rows[0] + d.m);
      gcGt = dotv(gc, gt);
      gcG0 = dotv(gc, g0);
      Vec agt = d.mul(gt);
      rowError = 0.0;
      for (int r = 0; r < d.m; r++) rowError = std::max(rowError, std::fabs(agt[(size_t)r] + y[(size_t)r]));
    });
  };
  solve();
  EXPECT_NEAR(gcGt, gcG0, 1e-8 * std::max(1.0, std::fabs(gcG0)));
  EXPECT_LT(rowError, 1e-8);
}

// protectedRowRhs against the dense -(A A^T c) with the bound rows of
// honoured variables held at 0.
TEST_F(CgStepRun, ProtectedRowsOfHonouredBoundsAreZero) {
  load(fourVariableProblem());
  Vec y, expected;
  int firstPair = 0, endPairs = 0;
  barrierBody = [&](ODX_context *c) {
    atStart(c, 1.0, [&](StartState &) {
      BarrierState &b = c->barrier;
      InternalProblem &ip = c->internal;
      ASSERT_NE(ip.xHonorBnds, nullptr);
      // Honours the bounds of variable 0 alone. This index is 0-based while pairVar is 1-based,
      // hence the comparison with 1 below.
      for (int j = 0; j < ip.numVars; j++) ip.xHonorBnds[j] = j == 0 ? 1 : 0;
      const Dense d(b);
      expected = d.mul(d.tmul(d.c));
      for (double &x : expected) x = -x;
      // Rows are ordered general, fixed, bound pairs, range. With 2 general and 1 fixed row the
      // pairs would start at row 3; they end where the range rows begin.
      firstPair = b.layout.numGenRows + b.layout.numFixedRows;
      endPairs = b.layout.numRows - b.layout.numRangeRows;
      for (int r = firstPair; r < endPairs; r++)
        if (b.layout.pairVar[r - firstPair] == 1) expected[(size_t)r] = 0.0;
      // The filler 7 exposes rows that protectedRowRhs does not write.
      y.assign((size_t)b.layout.numRows, 7.0);
      protectedRowRhs(c, b.layout.numGenRows, b.layout.numPrimal, b.layout.numRows, b.iterate.residual, y.data(),
                      b.work.primalWork1, b.layout.numEqRows, b.layout.numFixedRows, b.layout.numRangeRows, 0, 0);
    });
  };
  solve();
  ASSERT_EQ(y.size(), expected.size());
  // Also fails when the hook stopped early, as both values are then still 0 and the size check
  // passes on two empty vectors.
  EXPECT_GT(endPairs, firstPair);
  int zeroed = 0;
  for (size_t r = 0; r < y.size(); r++) {
    EXPECT_NEAR(y[r], expected[r], 1e-12 * std::max(1.0, std::fabs(expected[r]))) << r;
    // The exact comparison works because the honoured rows were assigned 0.0 rather than computed.
    if (expected[r] == 0.0 && (int)r >= firstPair) zeroed++;
  }
  EXPECT_EQ(zeroed, 2);  // x0's lower and upper bound rows
}

// ---- slackStepFraction -------------------------------------------------------

struct FractionCase {
  const char *name;
  std::vector<double> s;
  double h, expected;
};

// Needs no solver run: the function under test works on plain arrays.
class SlackFraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(SlackFraction, LargestAdmissibleShare) {
  const FractionCase &tc = GetParam();
  // Two barrier variables (ignored however negative), then the slacks.
  EXPECT_DOUBLE_EQ(slackStepFraction((int)tc.s.size(), (int)tc.s.size() - 2, tc.s.data(), tc.h), tc.expected);
}

// The share is the smallest h / -s over the negative slacks, capped at 1. For oneCut, 0.25 / 1.0 =
// 0.25 beats 0.25 / 0.5 = 0.5; for inside, 0.25 / 0.1 = 2.5 is capped to 1 and the positive slack
// sets no limit. With h = 0 a negative slack allows no step.
INSTANTIATE_TEST_SUITE_P(CgStep, SlackFraction,
                         ::testing::Values(FractionCase{"inside", {-9, -9, -0.1, 0.5}, 0.25, 1.0},
                                           FractionCase{"onTheLimit", {0, 0, -0.25, 1.0}, 0.25, 1.0},
                                           FractionCase{"oneCut", {0, 0, -1.0, -0.5}, 0.25, 0.25},
                                           FractionCase{"zeroDistance", {0, 0, -1.0}, 0.0, 0.0}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
