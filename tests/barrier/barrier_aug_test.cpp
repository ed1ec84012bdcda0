// The barrier AUG system: its pattern (placement order, PARDISO's sorted
// buckets), its values, the factorization with its singular retry and the
// solve with refinement, against dense solves of the system before the
// slack columns are eliminated.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "aug_test_support.h"
#include "barrier/iteration/barrier_init.h"
#include "barrier_run_support.h"
#include "linalg/solver_kits/mumps_kit.h"
#include "linalg/solver_kits/solver_kits.h"

namespace {

std::vector<int> ints(const int *v, int count) { return std::vector<int>(v, v + count); }

// A right-hand side with no special structure.
std::vector<double> someVector(int n, double seed) {
  std::vector<double> v((size_t)n);
  for (int k = 0; k < n; k++) v[(size_t)k] = std::sin(seed + 1.7 * k) + 0.3 * k;
  return v;
}

// solveaug against the dense solve of the full AUG of the same state.
void expectSolveMatchesDense(MixedAug &m, int refine) {
  const BarrierState &b = m.b;
  const std::vector<double> bx = someVector(b.layout.numPrimal, 0.3), by = someVector(b.layout.numRows, 2.1);
  std::vector<double> x, y;
  m.solve(bx, by, &x, &y, refine);
  std::vector<double> rhs = bx;
  rhs.insert(rhs.end(), by.begin(), by.end());
  const std::vector<double> z = denseSolve(fullAugMatrix(m.ctx), rhs);
  const std::vector<double> xd(z.begin(), z.begin() + b.layout.numPrimal), yd(z.begin() + b.layout.numPrimal, z.end());
  EXPECT_LT(relativeError(x, xd), 1e-10);
  EXPECT_LT(relativeError(y, yd), 1e-10);
}

// ---- Pattern --------------------------------------------------------------

// The 4-variable problem: variables 1-4, the equality row (AUG index 5),
// the inequality row (6) and eight bound rows (7-14), x1's two bounds first.
TEST_F(BarrierRun, FourVariableAugPatternInPlacementOrder) {
  load(fourVariableProblem());
  std::vector<int> rows, cols, starts;
  int order = 0, entries = 0;
  barrierBody = [&](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    const LinsolverWorkspace &ws = c->barrier.systems.augSystem;
    order = ws.order;
    entries = ws.entryCount;
    rows = ints(ws.rows, entries);
    cols = ints(ws.cols, entries);
    starts = ints(ws.bucketStarts, order + 1);
  };
  solve();
  EXPECT_EQ(order, 14);
  EXPECT_EQ(entries, 30);
  // Each variable: its diagonal, then the equality row, the inequality row
  // and its two bound rows, in the Jacobian's order.
  EXPECT_EQ(rows, (std::vector<int>{1, 5, 6, 7,  8,  2, 5, 6, 9,  10, 3, 5, 6, 11, 12, 4, 5, 6, 13, 14,
                                    5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(cols, (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4,
                                    5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(starts, (std::vector<int>{1, 6, 11, 16, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
}

// Mode 2: x0 >= 0, x1 <= 3 and x2 in [-1, 1], no constraints.  The bound
// rows leave the AUG: only the variable diagonals remain.
TEST_F(BarrierRun, BoundConstrainedAugKeepsOnlyVariableDiagonals) {
  model.linear = true;
  load(linearProblem(3, {0, -INF, -1}, {INF, 3, 1}, {1, 1, 0}, false));
  std::vector<int> rows, cols;
  int mode = 0, order = 0;
  barrierBody = [&](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    const LinsolverWorkspace &ws = c->barrier.systems.augSystem;
    mode = c->barrier.systems.augPatternMode;
    order = ws.order;
    rows = ints(ws.rows, ws.entryCount);
    cols = ints(ws.cols, ws.entryCount);
  };
  solve();
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(order, 3);
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cols, (std::vector<int>{1, 2, 3}));
}

// x0's Jacobian rows arrive as 1, 3, 2, 4: AUG indices 3, 5, 4, 6 after the
// diagonal.  MA27 keeps the placement order; PARDISO gets them increasing,
// with the values moved along.
TEST(AugPattern, PardisoBucketsAreSortedWithTheirValues) {
  MixedAug ma27, pardiso;
  ma27.build(LINSOLVER_MA27);
  pardiso.build(LINSOLVER_MKLPARDISO);
  assembleaug(ma27.ctx, 0);
  assembleaug(pardiso.ctx, 0);
  const LinsolverWorkspace &a = ma27.b.systems.augSystem, &p = pardiso.b.systems.augSystem;
  EXPECT_EQ(ints(a.rows, 5), (std::vector<int>{1, 3, 5, 4, 6}));
  EXPECT_EQ(ints(p.rows, 5), (std::vector<int>{1, 3, 4, 5, 6}));
  EXPECT_EQ(ints(p.sortedPositions, 5), (std::vector<int>{0, 1, 3, 2, 4}));
  const std::vector<double> x0Values{1.0, 2.0, 1.5, 0.5, 1.0};  // diagonal, rows 1, 2, 3, bound
  EXPECT_EQ(std::vector<double>(p.values, p.values + 5), x0Values);
  // Buckets already in order, and one-entry buckets, keep their positions.
  EXPECT_EQ(ints(p.rows + 5, 5), (std::vector<int>{2, 3, 4, 5, 7}));
  EXPECT_EQ(ints(p.sortedPositions + 5, 5), (std::vector<int>{0, 1, 3, 2, 4}));
  EXPECT_EQ(ints(p.bucketStarts, 9), ints(a.bucketStarts, 9));
  // The same matrix either way: every (row, column) pair carries the same value.
  for (int e = 0; e < a.entryCount; e++) {
    bool found = false;
    for (int f = 0; f < p.entryCount; f++)
      if (p.rows[f] == a.rows[e] && p.cols[f] == a.cols[e]) {
        EXPECT_EQ(p.values[f], a.values[e]) << e;
        found = true;
      }
    EXPECT_TRUE(found) << e;
  }
}

// ---- Values ---------------------------------------------------------------

// The mixed problem assembled with a delta: every row kind by its rule.
TEST(AugValues, EveryRowKindByItsRule) {
  MixedAug m;
  m.build(LINSOLVER_MA27);
  m.ctx->progress.linsolverRetry.augRegularize = 1;  // as in a retry: delta from the formula
  assembleaug(m.ctx, 1);
  m.ctx->progress.linsolverRetry.augRegularize = 0;
  const LinsolverWorkspace &ws = m.b.systems.augSystem;
  const double d = ws.regValue;
  EXPECT_EQ(d, 1e-8);  // no mu, no error, first iteration
  const std::vector<double> &w = m.jac;
  const std::vector<double> expected{
      1.0, w[0], w[2], w[4], w[6],         // x0: diagonal, rows 1, 3, 2, bound (the Jacobian's order)
      1.0, w[1], w[3], w[5], w[7],         // x1
      -d,                                  // equality row: -regAUG
      -w[9] * w[9] - d,                    // upper-only row
      -w[10] * w[10] - d, -(w[8] * w[10]),  // range row and its coupling to the pair row
      -w[11] * w[11] - d,                   // bound rows
      -w[12] * w[12] - d,
      -(w[8] * w[8] + w[13] * w[13]) - d};  // range pair: both slack entries
  EXPECT_EQ(std::vector<double>(ws.values, ws.values + ws.entryCount), expected);
  EXPECT_EQ(ints(ws.rows + 10, 7), (std::vector<int>{3, 4, 5, 8, 6, 7, 8}));
}

// 4-variable problem: x1's bounds are honoured, so its two bound rows get
// no delta while the others do.
TEST_F(BarrierRun, HonouredBoundRowsTakeNoDelta) {
  load(fourVariableProblem());
  std::vector<double> values, jacVal;
  double delta = 0.0;
  barrierBody = [&](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    ASSERT_NE(c->internal.xHonorBnds, nullptr);
    for (int j = 0; j < 4; j++) c->internal.xHonorBnds[j] = j == 0 ? 1 : 0;
    c->progress.linsolverRetry.augRetries = 3;  // every assembly regularized
    assembleaug(c, 1);
    const LinsolverWorkspace &ws = c->barrier.systems.augSystem;
    delta = ws.regValue;
    values = std::vector<double>(ws.values, ws.values + ws.entryCount);
    jacVal = std::vector<double>(c->barrier.iterate.jacVal, c->barrier.iterate.jacVal + c->barrier.layout.numJacNz);
  };
  solve();
  ASSERT_GT(delta, 0.0);
  // Jacobian: 16 variable-column entries, then the inequality slack (16)
  // and the eight bound slacks (17-24).
  EXPECT_EQ(values[1], jacVal[0]);
  EXPECT_EQ(values[2], jacVal[4]);
  EXPECT_EQ(values[3], jacVal[8]);
  EXPECT_EQ(values[20], -delta);
  EXPECT_EQ(values[21], -jacVal[16] * jacVal[16] - delta);
  for (int a = 0; a < 8; a++) {
    const double own = -jacVal[17 + a] * jacVal[17 + a];
    EXPECT_EQ(values[22 + a], a < 2 ? own : own - delta) << a;
  }
}

struct BoundTermCase {
  const char *name;
  double slack;    // x0's lower-bound slack entry is -slack
  double term;     // added to x0's diagonal
};

class AugBoundTerms : public ::testing::TestWithParam<BoundTermCase> {};

// Mode 2 on two variables with the bounds x0 >= 0 and x1 <= 4.
TEST_P(AugBoundTerms, FoldIntoTheVariableDiagonal) {
  const BoundTermCase &tc = GetParam();
  MixedAug m;
  BarrierState &b = m.b;
  m.ip.numVars = 2;
  b.layout.numPairs = 2;
  m.setInts(&b.layout.pairVar, {1, 2});
  m.setPairSides({1, 0});
  m.finishDimensions();
  m.setInts(&b.layout.jacRow, {1, 2, 1, 2});
  m.setInts(&b.layout.jacCol, {1, 2, 3, 4});
  m.setDoubles(&b.iterate.jacVal, {1.0, -1.0, -tc.slack, -0.5});
  m.installAug(LINSOLVER_MA27, 2, 4, 2);
  assembleaug(m.ctx, 0);
  const LinsolverWorkspace &ws = b.systems.augSystem;
  ASSERT_EQ(ws.order, 2);
  EXPECT_EQ(ws.values[0], 1.0 + tc.term);
  EXPECT_EQ(ws.values[1], 1.0 + 4.0);
  EXPECT_EQ(b.systems.augBoundDiag[0], tc.term);
}

INSTANTIATE_TEST_SUITE_P(AugValues, AugBoundTerms,
                         ::testing::Values(BoundTermCase{"inverseSquare", 0.25, 16.0},
                                           BoundTermCase{"zeroSlackEntry", 0.0, 1e20}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Factorization and solve ----------------------------------------------

class AugSolveKinds : public ::testing::TestWithParam<int> {};

TEST_P(AugSolveKinds, MixedRowsMatchTheDenseSolve) {
  MixedAug m;
  m.build(GetParam());
  factoraug(m.ctx);
  ASSERT_EQ(
      m.b.systems.augSystem.kind == LINSOLVER_MKLPARDISO ? m.b.systems.augSystem.error : m.b.systems.augSystem.info[0],
      0);
  expectSolveMatchesDense(m, 5);
  expectSolveMatchesDense(m, 0);
}

std::string kindName(int kind) {
  return kind == LINSOLVER_MA27 ? "ma27" : kind == LINSOLVER_MA57 ? "ma57" : "pardiso";
}

// The large systems' layout for the test's lifetime: every system counts
// as large.
struct LargeLayout {
  LargeLayout() { setLargeSystemOrder(1); }
  ~LargeLayout() { setLargeSystemOrder(0); }
};

// The 4-variable problem with a Hessian pattern of off-diagonal entries
// and a diagonal missing for x2 (0-based 1).
ProblemDef fourVariableWithHessianPattern() {
  ProblemDef def = fourVariableProblem();
  def.hessRows = {0, 0, 0, 2, 3};
  def.hessCols = {0, 1, 3, 2, 3};
  return def;
}

struct AugSolveCase {
  const char *name;
  int kind;
  bool large;  // the large systems' layout: bound rows folded, the AUG in the KKT's pattern
};

class FourVariableAugSolve : public BarrierRun, public ::testing::WithParamInterface<AugSolveCase> {};

TEST_P(FourVariableAugSolve, MatchesTheDenseSolve) {
  const AugSolveCase &c = GetParam();
  std::unique_ptr<LargeLayout> layout(c.large ? new LargeLayout : nullptr);
  load(fourVariableWithHessianPattern());
  ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, c.kind);
  double xError = 1.0, yError = 1.0;
  int kind = -1, mode = 0, onKktPattern = -1;
  barrierBody = [&](ODX_context *ctx) {
    ASSERT_EQ(barrierInit(ctx), 0);
    factoraug(ctx);
    const BarrierState &b = ctx->barrier;
    kind = b.systems.augSystem.kind;
    mode = b.systems.augPatternMode;
    onKktPattern = b.systems.augOnKktPattern;
    if (b.systems.augOnKktPattern != 0) {
      // The KKT's pattern, with zeros at the Hessian's off-diagonal places.
      EXPECT_EQ(b.systems.augSystem.rows, b.systems.kktSystem.rows);
      EXPECT_EQ(b.systems.augSystem.entryCount, b.systems.kktSystem.entryCount);
      EXPECT_GT(b.systems.kktSystem.entryCount, b.systems.augNz);
    }
    const std::vector<double> bx = someVector(b.layout.numPrimal, 0.7), by = someVector(b.layout.numRows, 1.1);
    const size_t n = (size_t)(b.layout.numPrimal + b.layout.numRows);
    std::vector<double> x((size_t)b.layout.numPrimal), y((size_t)b.layout.numRows), w(n), r(n), best(n), corr(n);
    solveaug(ctx, x.data(), y.data(), bx.data(), by.data(), w.data(), r.data(), best.data(), corr.data(), 5);
    std::vector<double> rhs = bx;
    rhs.insert(rhs.end(), by.begin(), by.end());
    const std::vector<double> z = denseSolve(fullAugMatrix(ctx), rhs);
    xError = relativeError(x, std::vector<double>(z.begin(), z.begin() + b.layout.numPrimal));
    yError = relativeError(y, std::vector<double>(z.begin() + b.layout.numPrimal, z.end()));
  };
  solve();
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(mode, c.large ? 2 : 1);
  EXPECT_EQ(onKktPattern, c.large && c.kind != LINSOLVER_MKLPARDISO ? 1 : 0);
  EXPECT_LT(xError, 1e-10);
  EXPECT_LT(yError, 1e-10);
}

// In the large layout the engine instance passes between the two systems:
// one analysis serves both, and the factors of only one are held.
TEST_F(BarrierRun, LargeLayoutHandsOneEngineBetweenAugAndKkt) {
  LargeLayout layout;
  load(fourVariableWithHessianPattern());
  ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, LINSOLVER_MA57);
  bool ran = false;
  barrierBody = [&](ODX_context *ctx) {
    ASSERT_EQ(barrierInit(ctx), 0);
    BarrierState &b = ctx->barrier;
    ASSERT_EQ(b.systems.augOnKktPattern, 1);
    factoraug(ctx);
    MumpsEngine *engine = b.systems.augSystem.engine;
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(b.systems.kktSystem.engine, nullptr);
    b.systems.augFactored = 1;
    const long live = engineLiveInstances();
    for (int l = 0; l < b.layout.numSlacks; l++) b.iterate.slackDiag[l] = 1.0;
    barrierKKTassemble(ctx, 1);
    barrierKKTfactor(ctx, b.layout.numRows - b.layout.numPairs);
    ASSERT_GE(ctx->returnCode, 0);
    EXPECT_EQ(b.systems.kktSystem.engine, engine);
    EXPECT_EQ(b.systems.augSystem.engine, nullptr);
    EXPECT_EQ(b.systems.augFactored, 0);  // the CG step that may follow factors the AUG again
    EXPECT_EQ(b.systems.kktSystem.inertia.negative, b.layout.numRows - b.layout.numPairs);
    factoraug(ctx);
    EXPECT_EQ(b.systems.augSystem.engine, engine);
    EXPECT_EQ(b.systems.kktSystem.engine, nullptr);
    EXPECT_EQ(engineLiveInstances(), live);
    ran = true;
  };
  solve();
  EXPECT_TRUE(ran) << model.log.all();
}

INSTANTIATE_TEST_SUITE_P(AugSolve, FourVariableAugSolve,
                         ::testing::Values(AugSolveCase{"ma27", LINSOLVER_MA27, false},
                                           AugSolveCase{"ma57", LINSOLVER_MA57, false},
                                           AugSolveCase{"pardiso", LINSOLVER_MKLPARDISO, false},
                                           AugSolveCase{"ma27_large_layout", LINSOLVER_MA27, true},
                                           AugSolveCase{"ma57_large_layout", LINSOLVER_MA57, true},
                                           AugSolveCase{"pardiso_large_layout", LINSOLVER_MKLPARDISO, true}),
                         [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(AugSolve, AugSolveKinds,
                         ::testing::Values(LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO),
                         [](const auto &info) { return kindName(info.param); });

// Mode 2 with a fixed-variable row kept: the bound rows come back from
// their folded terms.
TEST(AugSolve, BoundConstrainedModeMatchesTheDenseSolve) {
  MixedAug m;
  BarrierState &b = m.b;
  m.ip.numVars = 3;
  b.layout.numFixedRows = 1;
  b.layout.numPairs = 3;
  m.setInts(&b.layout.fixedVarIndex, {3});
  m.setInts(&b.layout.pairVar, {1, 2, 2});
  m.setPairSides({1, 1, 0});
  m.finishDimensions();
  m.setDoubles(&b.iterate.primal, {0.5, 1.0, 2.0, 0.5, 1.5, 0.25});
  // Fixed row 1 on x2, bound rows 2-4, then their slacks.
  m.setInts(&b.layout.jacRow, {1, 2, 3, 4, 2, 3, 4});
  m.setInts(&b.layout.jacCol, {3, 1, 2, 2, 4, 5, 6});
  m.setDoubles(&b.iterate.jacVal, {1.0, 1.0, 1.0, -1.0, -0.5, -1.5, -0.25});
  m.installAug(LINSOLVER_MA57, 2, 7, 3);
  ASSERT_EQ(b.systems.augSystem.order, 4);
  factoraug(m.ctx);
  expectSolveMatchesDense(m, 5);
  expectSolveMatchesDense(m, 0);
}

// A well-conditioned system is solved once: the first residual check
// already meets the tolerance.
TEST(AugSolve, RefinementStopsAtTheFirstCheckOfAWellConditionedSystem) {
  MixedAug m;
  m.build(LINSOLVER_MA27);
  factoraug(m.ctx);
  m.ctx->lateOptions.debug = m.ctx->blas.settings.debug = 1;  // counts the solves
  const int before = m.ctx->stats.augSolves;
  std::vector<double> x, y;
  m.solve(someVector(m.b.layout.numPrimal, 0.1), someVector(m.b.layout.numRows, 0.2), &x, &y, 5);
  m.ctx->lateOptions.debug = m.ctx->blas.settings.debug = 0;
  EXPECT_EQ(m.ctx->stats.augSolves - before, 1);
}

TEST(AugSolve, UndefinedSolutionEntriesComeBackZero) {
  MixedAug m;
  m.build(LINSOLVER_MA27);
  factoraug(m.ctx);
  std::vector<double> bx = someVector(m.b.layout.numPrimal, 0.1), x, y;
  bx[0] = NAN;
  for (int refine : {0, 5}) {
    m.solve(bx, someVector(m.b.layout.numRows, 0.2), &x, &y, refine);
    EXPECT_EQ(x[0], 0.0) << refine;
    for (double v : x) EXPECT_TRUE(std::isfinite(v)) << refine;
    for (double v : y) EXPECT_TRUE(std::isfinite(v)) << refine;
  }
}

// Under linsolver qr there are no sparse factors: a solve that reaches
// solveaug is answered from the dense QR factor of the same Jacobian, and
// agrees with the sparse factors on rows of every kind (range rows, pairs).
TEST(AugSolve, QrAnswersFromTheDenseFactor) {
  MixedAug m;
  m.build(LINSOLVER_MA27);
  factoraug(m.ctx);
  ASSERT_EQ(m.b.systems.augSystem.regValue, 0.0);
  const std::vector<double> bx = someVector(m.b.layout.numPrimal, 0.1), by = someVector(m.b.layout.numRows, 0.2);
  std::vector<double> xs, ys, xq, yq;
  m.solve(bx, by, &xs, &ys, 5);

  factorStateJacobianQr(m.ctx);
  const DenseQRFactor &qr = m.b.systems.qrFactor;
  const int nP = m.b.layout.numPrimal, nR = m.b.layout.numRows;
  ASSERT_EQ(qr.rank, nR);
  m.b.systems.augSystem.kind = LINSOLVER_QR;
  m.solve(bx, by, &xq, &yq, 5);
  EXPECT_EQ(m.ctx->returnCode, 0);
  for (int j = 0; j < nP; j++) EXPECT_NEAR(xq[(size_t)j], xs[(size_t)j], 1e-10) << j;
  for (int r = 0; r < nR; r++) EXPECT_NEAR(yq[(size_t)r], ys[(size_t)r], 1e-10) << r;
  EXPECT_EQ(m.cc.log.all(), "");
}

TEST_F(BarrierRun, FactorWithoutConstraintRowsDoesNothing) {
  model.linear = true;
  load(linearProblem(2, {-INF, -INF}, {INF, INF}, {1, 1}, false));
  int rows = -1, pending = -1;
  bool engine = true;
  barrierBody = [&](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    factoraug(c);
    rows = c->barrier.layout.numRows;
    pending = c->barrier.systems.augSystem.analysisPending;
    engine = c->barrier.systems.augSystem.engine != nullptr;
  };
  solve();
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(pending, 1);
  EXPECT_FALSE(engine);
}

// Two copies of the equality x0 = 1: singular without regularization.  One
// regularized refactorization succeeds.
TEST(AugFactor, SingularAugIsRegularizedOnce) {
  MixedAug m;
  BarrierState &b = m.b;
  m.ip.numVars = 1;
  b.layout.numEqRows = 2;
  m.finishDimensions();
  m.setDoubles(&b.iterate.primal, {0.0});
  m.setInts(&b.layout.jacRow, {1, 2});
  m.setInts(&b.layout.jacCol, {1, 1});
  m.setDoubles(&b.iterate.jacVal, {1.0, 1.0});
  m.installAug(LINSOLVER_MA27, 1, 2, 0);
  factoraug(m.ctx);
  const LinsolverWorkspace &ws = b.systems.augSystem;
  EXPECT_EQ(m.ctx->progress.linsolverRetry.augRetries, 1);
  EXPECT_EQ(m.ctx->progress.linsolverRetry.augRegularize, 0);
  EXPECT_EQ(ws.regValue, 1e-8);
  EXPECT_EQ(ws.info[0], 0);
  EXPECT_EQ(ws.values[3], -1e-8);
  EXPECT_EQ(ws.values[4], -1e-8);
  // The regularized system (condition 1e8) is solved to the refinement's
  // tolerance: residual <= 1e-6 max(1, ||rhs||).
  const std::vector<double> bx{1.0}, by{2.0, 2.0};
  std::vector<double> x, y;
  m.solve(bx, by, &x, &y, 5);
  const std::vector<double> K = fullAugMatrix(m.ctx);
  const std::vector<double> z{x[0], y[0], y[1]}, rhs{1.0, 2.0, 2.0};
  for (size_t r = 0; r < 3; r++) {
    double Kz = 0.0;
    for (size_t c = 0; c < 3; c++) Kz += K[r * 3 + c] * z[c];
    EXPECT_NEAR(Kz, rhs[r], 1e-6 * 3.0) << r;
  }
}

// After three singular events every AUG factorization is regularized from
// the start, and no retry is counted any more.
TEST(AugFactor, SpentCounterRegularizesFromTheStart) {
  MixedAug m;
  m.build(LINSOLVER_MA27);
  m.ctx->progress.linsolverRetry.augRetries = 3;
  factoraug(m.ctx);
  const LinsolverWorkspace &ws = m.b.systems.augSystem;
  EXPECT_EQ(m.ctx->progress.linsolverRetry.augRetries, 3);
  EXPECT_EQ(ws.regValue, 1e-8);
  EXPECT_EQ(ws.info[0], 0);
  EXPECT_EQ(ws.values[10], -1e-8);  // the equality row
  expectSolveMatchesDense(m, 5);
}

// A projection that asked for regularization gets it at the next AUG
// factorization, from the start (no retry counted), and the request is
// answered; the factorization after that is plain again.
TEST(AugFactor, RegularizationRequestedByTheProjectionIsHonouredOnce) {
  MixedAug m;
  m.build(LINSOLVER_MA27);
  m.ctx->progress.augRegularizeRequest = 1;
  factoraug(m.ctx);
  const LinsolverWorkspace &ws = m.b.systems.augSystem;
  EXPECT_EQ(m.ctx->progress.augRegularizeRequest, 0);
  EXPECT_EQ(m.ctx->progress.linsolverRetry.augRegularize, 0);
  EXPECT_EQ(m.ctx->progress.linsolverRetry.augRetries, 0);
  EXPECT_EQ(ws.regValue, 1e-8);
  EXPECT_EQ(ws.info[0], 0);
  EXPECT_EQ(ws.values[10], -1e-8);  // the equality row
  expectSolveMatchesDense(m, 5);
  factoraug(m.ctx);
  EXPECT_EQ(ws.regValue, 0.0);
  EXPECT_EQ(ws.values[10], 0.0);
}

}  // namespace
