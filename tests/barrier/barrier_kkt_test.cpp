// The KKT system of the Direct step on states that barrierInit builds
// inside a solve: a stand-in for barrierSolve runs barrierInit and then the
// test's body on the live barrier state, before the per-solve release.
#include <math.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "barrier/basics/barrier_jacobian.h"
#include "barrier/iteration/barrier_init.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/steps/direct_step_qr.h"
#include "barrier/linear_systems/system_pattern.h"
#include "core/fields/linsolver_workspace.h"
#include "barrier/evaluation/barrier_complementarity.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "barrier_run_support.h"
#include "barrier_test_support.h"

namespace {

// The Hessian pattern: no diagonal for x2 and x3 (0-based 1, 2), and the
// first bucket's entries listed backwards, so that PARDISO must sort it.
const std::vector<int> HESS_ROWS = {0, 0, 0, 0, 1, 2, 3};
const std::vector<int> HESS_COLS = {3, 2, 1, 0, 3, 3, 3};
const std::vector<double> HESS_VALUES = {2.5, 1.0, 1.0, 2.0, 1.0, 1.0, 0.5};

// The 4-variable problem, or (boundOnly) its objective under the bounds
// alone, with the Hessian pattern above.
ProblemDef kktProblem(bool boundOnly) {
  ProblemDef s = fourVariableProblem(!boundOnly);
  s.hessRows = HESS_ROWS;
  s.hessCols = HESS_COLS;
  return s;
}

// A solve whose barrier run is barrierInit and the test's body.
struct KktRun : BarrierRun {
  int initCode = 99;
  // Complementarity pairs declared after the load; their variables' lower
  // bounds become 0.
  std::vector<int> pairFirst, pairSecond;

  void settings() override {
    BarrierRun::settings();
    ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, 0);
  }
  void run(bool boundOnly, int linsolver, std::function<void(ODX_context *)> f, int hessopt = 1) {
    ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, linsolver);
    ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, hessopt);
    ProblemDef def = kktProblem(boundOnly);
    if (!pairFirst.empty()) def.xLo.assign(def.n, 0.0);
    load(def);
    if (!pairFirst.empty())
      ASSERT_EQ(ODX_addcompcons(ctx, (int)pairFirst.size(), pairFirst.data(), pairSecond.data()), 0);
    initCode = 99;
    barrierBody = [this, f](ODX_context *c) {
      initCode = barrierInit(c);
      if (initCode == 0 && f) f(c);
    };
    solve();
    ASSERT_EQ(initCode, 0);
  }
};

// Values of a state as a Direct step would leave them: the Hessian values
// above, slack diagonal s * 1.5 (multipliers 1.5).
void setHessianAndSigma(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  BarrierState &b = ctx->barrier;
  for (int k = 0; k < ip.nnzH; k++) ip.hess[k] = HESS_VALUES[k];
  for (int l = 0; l < b.layout.numSlacks; l++) b.iterate.slackDiag[l] = 1.5 * b.iterate.primal[b.layout.numBarVars + l];
}

// The full Newton system of the barrier problem in its P + R unknowns:
// [H + pertH I (variables), Sigma (slacks), J^T; J, -Delta], Delta the
// regularization of each row.
std::vector<double> fullSystem(ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const RetryState &retry = ctx->progress.linsolverRetry;
  const int nP = b.layout.numPrimal, N = nP + b.layout.numRows;
  std::vector<double> K((size_t)N * N, 0.0);
  auto at = [&](int i, int j) -> double & { return K[(size_t)i * N + j]; };
  for (int k = 0; k < ip.nnzH; k++) {
    const int r = ip.hessIndexRows[k], c = ip.hessIndexCols[k];
    at(r, c) += ip.hess[k];
    if (r != c) at(c, r) += ip.hess[k];
  }
  for (int j = 0; j < b.layout.numBarVars; j++) at(j, j) += retry.pertH;
  // The complementarity penalty's second derivatives.
  if (compKktTerms(ctx))
    for (int k = 0; k < ip.numCompPairs; k++) {
      const int p = ip.compList1[k], q = ip.compList2[k];
      at(p, q) += compPenaltyWeight(b);
      at(q, p) += compPenaltyWeight(b);
    }
  for (int l = 0; l < b.layout.numSlacks; l++)
    at(b.layout.numBarVars + l, b.layout.numBarVars + l) = b.iterate.slackDiag[l];
  for (int k = 0; k < b.layout.numJacNz; k++) {
    const int r = nP + barrierJacRow(b.layout, k) - 1, c = barrierJacCol(b.layout, k) - 1;
    at(r, c) += barrierJacValue(b, k);
    at(c, r) += barrierJacValue(b, k);
  }
  const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
  for (int r = 0; r < b.layout.numRows; r++) {
    double d = retry.workingDelta;
    if (r < b.layout.numEqRows) d = b.systems.kktSystem.regValue;
    if (r >= firstPairRow) {
      const int a = r - firstPairRow;
      const bool range = a >= b.layout.numPairs - b.layout.numRangeRows;
      if (b.systems.kktPatternMode == 2 || (!range && !boundRowRegularized(b, ip, a))) d = 0.0;
    }
    at(nP + r, nP + r) = -d;
  }
  return K;
}

double relativeError(const std::vector<double> &got, const std::vector<double> &want) {
  double d = 0.0, w = 0.0;
  for (size_t i = 0; i < want.size(); i++) {
    d = std::max(d, fabs(got[i] - want[i]));
    w = std::max(w, fabs(want[i]));
  }
  return d / std::max(1.0, w);
}

// A right-hand side with every entry in use.
std::vector<double> someRhs(int n) {
  std::vector<double> v(n);
  for (int i = 0; i < n; i++) v[i] = 0.3 + 0.7 * sin(1.0 + 2.3 * i);
  return v;
}

// What one solve returned: the full solution, dx, dy and the dense answer.
struct SolveResult {
  std::vector<double> full, dx, dy, dense;
  int retriesBefore = 0, retriesAfter = 0;
};

// Assembles and factors with the given shift (and regularization when
// asked), optionally spoils the values after the factorization, and solves.
SolveResult assembleFactorSolve(ODX_context *ctx, double pertH, bool regularize, int refineCount,
                                bool spoilAfterFactor = false) {
  BarrierState &b = ctx->barrier;
  RetryState &retry = ctx->progress.linsolverRetry;
  setHessianAndSigma(ctx);
  retry.pertH = pertH;
  if (regularize) retry.kktRetries = 3;  // counters spent: every assembly is regularized
  barrierKKTassemble(ctx, 1);
  barrierKKTfactor(ctx, b.layout.numRows - (b.systems.kktPatternMode == 2 ? b.layout.numPairs : 0));
  const int nP = b.layout.numPrimal, N = nP + b.layout.numRows;
  SolveResult res;
  const std::vector<double> rhs = someRhs(N);
  res.dense = denseSolve(fullSystem(ctx), rhs);
  if (spoilAfterFactor)
    for (int k = 0; k < b.systems.kktSystem.entryCount; k++) b.systems.kktSystem.values[k] *= -3.0;
  std::vector<double> rhsSol = rhs, saved(N), reduced(N), best(N), work(N);
  res.dx.assign(nP, 0.0);
  res.dy.assign(b.layout.numRows, 0.0);
  res.retriesBefore = retry.kktRetries;
  barrierKKTsolve(ctx, saved.data(), res.dx.data(), res.dy.data(), rhsSol.data(), reduced.data(), best.data(),
                  work.data(), refineCount, 0);
  res.retriesAfter = retry.kktRetries;
  res.full = rhsSol;
  return res;
}

TEST_F(KktRun, FourVariablePatternOrderShiftedDiagonalsAndInequalityRow) {
  run(false, LINSOLVER_MA27, [](ODX_context *ctx) {
    BarrierState &b = ctx->barrier;
    LinsolverWorkspace &ws = b.systems.kktSystem;
    EXPECT_EQ(ws.order, 14);
    // 7 Hessian entries, 2 added diagonals, 16 Jacobian entries on the
    // variables, 10 constraint-row diagonals.
    EXPECT_EQ(ws.entryCount, 35);
    ASSERT_EQ(b.systems.kktNz, 35);
    // Bucket 1: the Hessian entries in the Hessian's order, then its
    // Jacobian entries (equality row 5, inequality row 6, pairs 7 and 8).
    std::vector<int> bucket1(ws.rows + ws.bucketStarts[0] - 1, ws.rows + ws.bucketStarts[1] - 1);
    EXPECT_EQ(bucket1, (std::vector<int>{4, 3, 2, 1, 5, 6, 7, 8}));
    // Bucket 2: its Hessian entry (4, 2), the added diagonal, then the Jacobian.
    std::vector<int> bucket2(ws.rows + ws.bucketStarts[1] - 1, ws.rows + ws.bucketStarts[2] - 1);
    EXPECT_EQ(bucket2, (std::vector<int>{4, 2, 5, 6, 9, 10}));
    for (int i = 0; i < ws.order; i++)
      for (int p = ws.bucketStarts[i] - 1; p < ws.bucketStarts[i + 1] - 1; p++) {
        EXPECT_EQ(ws.cols[p], i + 1);
        EXPECT_GE(ws.rows[p], ws.cols[p]);
      }

    const double pertH = 0.25;
    assembleFactorSolve(ctx, pertH, true, 0);
    const RetryState &retry = ctx->progress.linsolverRetry;
    const double delta = retry.workingDelta;
    EXPECT_GT(delta, 0.0);
    // Every variable diagonal carries pertH: x1 and x4 on their Hessian
    // value, x2 and x3 on an explicit diagonal of their own.
    const double hessDiag[4] = {2.0, 0.0, 0.0, 0.5};
    for (int j = 0; j < 4; j++) {
      const int pos = ws.diagPositions[j];
      ASSERT_GE(pos, 0);
      EXPECT_EQ(ws.rows[pos], j + 1);
      EXPECT_EQ(ws.cols[pos], j + 1);
      EXPECT_NEAR(ws.values[pos], hessDiag[j] + pertH, 1e-15) << "variable " << j;
    }
    // The inequality row (barrier row 2, matrix row 6): -(w^2 / Sigma) - delta.
    const int ineqDiag = ws.bucketStarts[5] - 1;
    EXPECT_EQ(ws.rows[ineqDiag], 6);
    const double w = barrierJacValue(b, inequalitySlackEntry(b, 0));
    const double sigma = b.iterate.slackDiag[0];
    EXPECT_NEAR(ws.values[ineqDiag], -(w * w / sigma) - delta, 1e-14);
    // The equality row carries -regKKT.
    EXPECT_EQ(ws.values[ws.bucketStarts[4] - 1], -ws.regValue);
  });
}

TEST_F(KktRun, ExpectedNegativeEigenvaluesWithALargeShift) {
  run(false, LINSOLVER_MA57, [](ODX_context *ctx) {
    BarrierState &b = ctx->barrier;
    assembleFactorSolve(ctx, 100.0, false, 0);
    EXPECT_EQ(b.layout.numRows, 10);
    EXPECT_EQ(b.systems.kktSystem.inertia.negative, 10);
    EXPECT_EQ(b.systems.kktSystem.inertia.zero, 0);
    EXPECT_EQ(b.systems.kktSystem.inertia.positive, 4);
    EXPECT_EQ(kktInertiaVerdict(b.systems.kktSystem.inertia, b.layout.numRows), INERTIA_RIGHT);
  });
}

// The entries of a system as a map (row, col) -> value.
std::map<std::pair<int, int>, double> entriesOf(const LinsolverWorkspace &ws) {
  std::map<std::pair<int, int>, double> m;
  for (int k = 0; k < ws.entryCount; k++) m[{ws.rows[k], ws.cols[k]}] += ws.values[k];
  return m;
}

TEST_F(KktRun, PardisoGetsIncreasingColumnsWithMatchingValues) {
  std::map<std::pair<int, int>, double> coordinate, compressed;
  run(false, LINSOLVER_MA57, [&](ODX_context *ctx) {
    assembleFactorSolve(ctx, 0.5, false, 0);
    coordinate = entriesOf(ctx->barrier.systems.kktSystem);
  });
  renew();
  run(false, LINSOLVER_MKLPARDISO, [&](ODX_context *ctx) {
    assembleFactorSolve(ctx, 0.5, false, 0);
    const LinsolverWorkspace &ws = ctx->barrier.systems.kktSystem;
    EXPECT_EQ(ws.bucketStarts[0], 1);
    EXPECT_EQ(ws.bucketStarts[ws.order], ws.entryCount + 1);
    for (int i = 0; i < ws.order; i++)
      for (int p = ws.bucketStarts[i]; p < ws.bucketStarts[i + 1] - 1; p++)
        EXPECT_LT(ws.rows[p - 1], ws.rows[p]) << "bucket " << i + 1;
    // The first bucket arrived backwards: 4, 3, 2, 1 before its Jacobian rows.
    EXPECT_EQ(std::vector<int>(ws.sortedPositions, ws.sortedPositions + 4), (std::vector<int>{3, 2, 1, 0}));
    compressed = entriesOf(ws);
  });
  ASSERT_EQ(coordinate.size(), 35u);
  EXPECT_EQ(coordinate, compressed);
}

struct SolveCase {
  const char *name;
  bool boundOnly;
  int linsolver;
  bool regularize;
  int refineCount;
  bool large = false;  // the large systems' layout: bound rows folded beside the general rows
};

struct KktSolve : KktRun, ::testing::WithParamInterface<SolveCase> {};

TEST_P(KktSolve, MatchesTheDenseFullNewtonSystem) {
  const SolveCase &c = GetParam();
  setLargeSystemOrder(c.large ? 1 : 0);
  run(c.boundOnly, c.linsolver, [&](ODX_context *ctx) {
    const BarrierState &b = ctx->barrier;
    EXPECT_EQ(b.systems.kktPatternMode, c.boundOnly || c.large ? 2 : 1);
    if (c.large)
      EXPECT_EQ(b.systems.kktSystem.order, b.layout.numBarVars + b.layout.numGenRows + b.layout.numFixedRows);
    const SolveResult r = assembleFactorSolve(ctx, 0.75, c.regularize, c.refineCount);
    if (c.regularize) EXPECT_GT(ctx->progress.linsolverRetry.workingDelta, 0.0);
    // [x; y] solves the full system, slack unknowns included.
    EXPECT_LT(relativeError(r.full, r.dense), 1e-9);
    const int nP = b.layout.numPrimal;
    for (int i = 0; i < nP; i++) EXPECT_EQ(r.dx[i], r.full[i]);
    for (int i = 0; i < b.layout.numRows; i++) EXPECT_EQ(r.dy[i], -r.full[nP + i]);
    // A well-conditioned system meets the refinement tolerance at once.
    EXPECT_EQ(r.retriesAfter, r.retriesBefore);
  });
  setLargeSystemOrder(0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KktSolve,
    ::testing::Values(SolveCase{"ma27", false, LINSOLVER_MA27, false, 0},
                      SolveCase{"ma57", false, LINSOLVER_MA57, false, 0},
                      SolveCase{"pardiso", false, LINSOLVER_MKLPARDISO, false, 0},
                      SolveCase{"ma27_regularized_refined", false, LINSOLVER_MA27, true, 3},
                      SolveCase{"ma57_regularized", false, LINSOLVER_MA57, true, 0},
                      SolveCase{"pardiso_regularized", false, LINSOLVER_MKLPARDISO, true, 1},
                      SolveCase{"ma27_bounds_folded", true, LINSOLVER_MA27, false, 0},
                      SolveCase{"ma57_bounds_folded", true, LINSOLVER_MA57, false, 0},
                      SolveCase{"pardiso_bounds_folded", true, LINSOLVER_MKLPARDISO, false, 0},
                      SolveCase{"ma27_large_layout", false, LINSOLVER_MA27, false, 0, true},
                      SolveCase{"ma57_large_layout_regularized", false, LINSOLVER_MA57, true, 0, true},
                      SolveCase{"pardiso_large_layout", false, LINSOLVER_MKLPARDISO, false, 0, true}),
    [](const ::testing::TestParamInfo<SolveCase> &i) { return std::string(i.param.name); });

// Pair (x1, x4) shares the Hessian entry (0, 3); pair (x2, x3) has none and
// gets an entry of its own in bucket 2, after the added diagonal.
struct KktComplementarity : KktRun, ::testing::WithParamInterface<int> {};

TEST_P(KktComplementarity, PenaltyOnTheSharedEntryAndOnAnEntryOfItsOwn) {
  pairFirst = {0, 1};
  pairSecond = {3, 2};
  const int linsolver = GetParam();
  run(false, linsolver, [&](ODX_context *ctx) {
    BarrierState &b = ctx->barrier;
    const LinsolverWorkspace &ws = b.systems.kktSystem;
    ASSERT_EQ(ctx->internal.isMPEC, 1);
    EXPECT_EQ(b.systems.numCompExtraEntries, 1);
    // After the 7 Hessian entries and the 2 added diagonals.
    EXPECT_EQ(std::vector<int>(b.systems.compHessPos, b.systems.compHessPos + 2), (std::vector<int>{0, 9}));
    EXPECT_EQ(b.systems.kktNz, 36);
    EXPECT_EQ(ws.entryCount, 36);
    if (linsolver != LINSOLVER_MKLPARDISO) {
      std::vector<int> bucket2(ws.rows + ws.bucketStarts[1] - 1, ws.rows + ws.bucketStarts[2] - 1);
      EXPECT_EQ(bucket2, (std::vector<int>{4, 2, 3, 5, 6, 9, 10}));
    }
    for (int feasOnly = 0; feasOnly <= 1; feasOnly++) {
      b.comp.compPenalty = 7.0;
      b.feasibility.feasOnlyMode = feasOnly;
      const double w = feasOnly != 0 ? 1.0 : 7.0;
      const SolveResult r = assembleFactorSolve(ctx, 0.75, false, 0);
      std::map<std::pair<int, int>, double> e = entriesOf(ws);
      const double shared = e[std::make_pair(4, 1)], own = e[std::make_pair(3, 2)];
      EXPECT_DOUBLE_EQ(shared, 2.5 + w);
      EXPECT_DOUBLE_EQ(own, w);
      EXPECT_LT(relativeError(r.full, r.dense), 1e-9);
    }
    b.feasibility.feasOnlyMode = 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, KktComplementarity,
                         ::testing::Values(LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO));

struct MissCase {
  const char *name;
  int linsolver;
  int refineCount;
  int missedChecks;
  bool firstSolutionKept;  // PARDISO's own refinement already reads the changed values
};

struct KktRefinementMiss : KktRun, ::testing::WithParamInterface<MissCase> {};

// The values change after the factorization, so that refinement makes the
// residual of the changed matrix grow: every check misses, and the best
// iterate (the first solution, of the factored matrix) comes back.
TEST_P(KktRefinementMiss, KeepsTheBestIterateAndCountsEveryMissedCheck) {
  const MissCase &c = GetParam();
  run(false, c.linsolver, [&](ODX_context *ctx) {
    const SolveResult r = assembleFactorSolve(ctx, 0.75, false, c.refineCount, true);
    EXPECT_EQ(r.retriesAfter - r.retriesBefore, c.missedChecks);
    if (c.firstSolutionKept) EXPECT_LT(relativeError(r.full, r.dense), 1e-9);
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, KktRefinementMiss,
                         ::testing::Values(MissCase{"ma27_no_refinement", LINSOLVER_MA27, 0, 0, true},
                                           MissCase{"ma27_two_passes", LINSOLVER_MA27, 2, 3, true},
                                           MissCase{"ma57_refines_twice_unasked", LINSOLVER_MA57, 0, 3, true},
                                           MissCase{"pardiso_one_pass", LINSOLVER_MKLPARDISO, 1, 2, false}),
                         [](const ::testing::TestParamInfo<MissCase> &i) { return std::string(i.param.name); });

// hessopt 6: K0 carries theta on the internal variables (plus the shift on
// every barrier variable), and the corrected solve answers the system with
// the L-BFGS Hessian in place of theta I; the plain solve stays K0's.
// The correction's arrays (2 lmsize columns of the system's size for each
// of W and Z) exist only under hessopt 6: at n = 1e5 they would reserve
// some 130 MB for nothing.
TEST_F(KktRun, LimitedMemoryCorrectionArraysOnlyUnderLbfgs) {
  for (const int hessopt : {HESSOPT_EXACT, HESSOPT_LBFGS}) {
    SCOPED_TRACE(hessopt);
    renew();
    std::vector<bool> held;
    int64_t columns = 0;
    run(false, LINSOLVER_MA57, [&](ODX_context *ctx) {
      const BarrierState &b = ctx->barrier;
      held = {b.systems.lbfgsKktMatrix != nullptr, b.systems.lbfgsKktW != nullptr, b.systems.lbfgsKktZ != nullptr,
              b.systems.lbfgsKktWork != nullptr};
      columns = b.systems.lbfgsRank;
    }, hessopt);
    EXPECT_EQ(held, std::vector<bool>(4, hessopt == HESSOPT_LBFGS));
    EXPECT_EQ(columns, 2 * ctx->options.lmsize);
  }
}

TEST_F(KktRun, LbfgsCorrectedSolveUsesTheLimitedMemoryHessian) {
  run(false, LINSOLVER_MA27, [](ODX_context *ctx) {
    QuasiNewtonState &q = ctx->quasiNewton;
    ASSERT_NE(q.lbfgsS, nullptr);
    const int n = ctx->internal.numVars;
    std::vector<double> none(n, 0.0), y(n), bs(n), r(n);
    const QuasiNewtonWork work{y.data(), bs.data(), r.data()};
    QuasiNewtonPair pair{n, HESSOPT_LBFGS, ctx->options.lmsize, ctx->progress.lbfgsMiddleLd, 2, none.data(), nullptr};
    restartQuasiNewton(ctx, q, pair);
    for (int t = 0; t < 2; t++) {
      std::vector<double> s(n);
      for (int i = 0; i < n; i++) {
        s[i] = sin(1.0 + t + 0.7 * i);
        y[i] = (2.0 + i) * s[i];  // a diagonal SPD curvature
      }
      pair.s = s.data();
      applyQuasiNewtonPair(ctx, q, pair, work);
    }
    ASSERT_EQ(q.lbfgsPairCount, 2);
    const double pertH = 0.25;
    const SolveResult res = assembleFactorSolve(ctx, pertH, false, 0);
    const BarrierState &b = ctx->barrier;
    ASSERT_EQ(b.systems.lbfgsKktPairs, 2);
    const int nP = b.layout.numPrimal, N = nP + b.layout.numRows;
    std::vector<double> K = fullSystem(ctx);
    for (int j = 0; j < n; j++) {
      std::vector<double> e(n, 0.0), be(n);
      e[j] = 1.0;
      lbfgsHessVec(ctx, n, e.data(), be.data());
      for (int i = 0; i < n; i++) K[(size_t)i * N + j] += be[i];
    }
    const std::vector<double> rhs = someRhs(N);
    EXPECT_LT(relativeError(res.full, denseSolve(K, rhs)), 1e-8);
    for (int j = 0; j < nP; j++) EXPECT_EQ(res.dx[j], res.full[j]);
    for (int i = 0; i < b.layout.numRows; i++) EXPECT_EQ(res.dy[i], -res.full[nP + i]);
    // The plain solve asked for by the correction itself: theta I.
    std::vector<double> K0 = fullSystem(ctx);
    for (int j = 0; j < n; j++) K0[(size_t)j * N + j] += q.lbfgsTheta;
    std::vector<double> plain = rhs, saved(N), reduced(N), best(N), w(N), dx(nP), dy(b.layout.numRows);
    barrierKKTsolve(ctx, saved.data(), dx.data(), dy.data(), plain.data(), reduced.data(), best.data(), w.data(), 0,
                    1);
    EXPECT_LT(relativeError(plain, denseSolve(K0, rhs)), 1e-8);
    // Without factored correction (a failed one) the solve keeps K0's answer.
    ctx->barrier.systems.lbfgsKktPairs = -1;
    std::vector<double> kept = rhs;
    barrierKKTsolve(ctx, saved.data(), dx.data(), dy.data(), kept.data(), reduced.data(), best.data(), w.data(), 0,
                    0);
    EXPECT_EQ(kept, plain);
  }, 6);
}

// The compact-form L-BFGS Hessian B = theta I - W M^-1 W^T of the stored
// pairs, formed densely (n x n, by rows) from its definition: W = [Y,
// theta S] and M = [[-D, L^T], [L, theta S^T S]] with D_i = s_i^T y_i and
// L_ij = s_i^T y_j (i > j), pairs oldest first; M^-1 by dense solves.
std::vector<double> explicitLbfgsHessian(const ODX_context *ctx) {
  const QuasiNewtonState &q = ctx->quasiNewton;
  const int n = ctx->internal.numVars, lm = ctx->options.lmsize, k = q.lbfgsPairCount, r = 2 * k;
  const double theta = q.lbfgsTheta;
  auto s = [&](int t, int i) { return q.lbfgsS[(size_t)i * lm + (q.lbfgsOldest - 1 + t) % lm]; };
  auto y = [&](int t, int i) { return q.lbfgsY[(size_t)i * lm + (q.lbfgsOldest - 1 + t) % lm]; };
  auto dot = [&](auto a, int ta, auto b, int tb) {
    double v = 0.0;
    for (int i = 0; i < n; i++) v += a(ta, i) * b(tb, i);
    return v;
  };
  std::vector<double> M((size_t)r * r, 0.0), W((size_t)n * r);
  for (int i = 0; i < k; i++)
    for (int j = 0; j < k; j++) {
      if (i == j) M[(size_t)i * r + j] = -dot(s, i, y, i);
      if (i > j) M[(size_t)(k + i) * r + j] = M[(size_t)j * r + k + i] = dot(s, i, y, j);
      M[(size_t)(k + i) * r + k + j] = theta * dot(s, i, s, j);
    }
  for (int i = 0; i < n; i++)
    for (int t = 0; t < k; t++) {
      W[(size_t)i * r + t] = y(t, i);
      W[(size_t)i * r + k + t] = theta * s(t, i);
    }
  // X = M^-1 W^T, column by column of W^T.
  std::vector<double> X((size_t)r * n);
  for (int i = 0; i < n; i++) {
    const std::vector<double> col = denseSolve(M, std::vector<double>(W.begin() + (size_t)i * r, W.begin() + (size_t)(i + 1) * r));
    for (int t = 0; t < r; t++) X[(size_t)t * n + i] = col[t];
  }
  std::vector<double> B((size_t)n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double v = i == j ? theta : 0.0;
      for (int t = 0; t < r; t++) v -= W[(size_t)i * r + t] * X[(size_t)t * n + j];
      B[(size_t)i * n + j] = v;
    }
  return B;
}

// The system the dense null-space route solves, in all P + R unknowns:
// [Hv + pertH I, J^T; J, 0], Hv = hv (n x n) on the internal variables, 0
// on the added ones and the slack diagonal on the slacks.
std::vector<double> nullSpaceSystem(const ODX_context *ctx, const std::vector<double> &hv) {
  const BarrierState &b = ctx->barrier;
  const int n = ctx->internal.numVars, nP = b.layout.numPrimal, N = nP + b.layout.numRows;
  std::vector<double> K((size_t)N * N, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) K[(size_t)i * N + j] = hv[(size_t)i * n + j];
  for (int l = 0; l < b.layout.numSlacks; l++) K[(size_t)(b.layout.numBarVars + l) * (N + 1)] = b.iterate.slackDiag[l];
  for (int j = 0; j < nP; j++) K[(size_t)j * (N + 1)] += ctx->progress.linsolverRetry.pertH;
  for (int k = 0; k < b.layout.numJacNz; k++) {
    const int r = nP + barrierJacRow(b.layout, k) - 1, c = barrierJacCol(b.layout, k) - 1;
    K[(size_t)r * N + c] += barrierJacValue(b, k);
    K[(size_t)c * N + r] += barrierJacValue(b, k);
  }
  return K;
}

// Pairs of a diagonal SPD curvature, the third one damped by the update.
void storeLbfgsPairs(ODX_context *ctx, int count) {
  QuasiNewtonState &q = ctx->quasiNewton;
  const int n = ctx->internal.numVars;
  std::vector<double> none(n, 0.0), y(n), bs(n), r(n);
  const QuasiNewtonWork work{y.data(), bs.data(), r.data()};
  QuasiNewtonPair pair{n, HESSOPT_LBFGS, ctx->options.lmsize, ctx->progress.lbfgsMiddleLd, 2, none.data(), nullptr};
  restartQuasiNewton(ctx, q, pair);
  for (int t = 0; t < count; t++) {
    std::vector<double> s(n);
    for (int i = 0; i < n; i++) {
      s[i] = sin(1.0 + t + 0.7 * i);
      y[i] = (t == 2 ? -0.5 : 2.0 + i) * s[i];
    }
    pair.s = s.data();
    applyQuasiNewtonPair(ctx, q, pair, work);
  }
}

// hessopt 6 on the dense null-space route: the reduced Hessian is K0's
// (theta I on the variables), its factorization builds the L-BFGS
// correction, and the corrected solve answers the system with the
// compact-form Hessian formed explicitly; the plain solve (skip flag 1)
// stays K0's.  With no pair the correction does nothing.
TEST_F(KktRun, DenseNullSpaceRouteSolvesWithTheLimitedMemoryHessian) {
  for (int pairs : {0, 1, 3}) {
    SCOPED_TRACE(pairs);
    if (pairs > 0) renew();
    run(false, LINSOLVER_QR, [&](ODX_context *ctx) {
      BarrierState &b = ctx->barrier;
      const QuasiNewtonState &q = ctx->quasiNewton;
      ASSERT_NE(q.lbfgsS, nullptr);
      factorStateJacobianQr(ctx);
      for (int l = 0; l < b.layout.numSlacks; l++)
        b.iterate.slackDiag[l] = 1.5 * b.iterate.primal[b.layout.numBarVars + l];
      storeLbfgsPairs(ctx, pairs);
      ASSERT_EQ(q.lbfgsPairCount, pairs);
      b.systems.lastPertH = 0.0;
      ASSERT_TRUE(factorReducedHessianWithShifts(ctx, 0));
      ASSERT_EQ(ctx->returnCode, 0);
      ASSERT_EQ(b.systems.lbfgsKktPairs, pairs);
      const int n = ctx->internal.numVars, nP = b.layout.numPrimal, nR = b.layout.numRows, N = nP + nR;
      const std::vector<double> rhs = someRhs(N);
      std::vector<double> full = rhs, saved(N), reduced(N), best(N), w(N), dx(nP), dy(nR);
      barrierKKTsolve(ctx, saved.data(), dx.data(), dy.data(), full.data(), reduced.data(), best.data(), w.data(), 0,
                      0);
      const std::vector<double> want = denseSolve(nullSpaceSystem(ctx, explicitLbfgsHessian(ctx)), rhs);
      EXPECT_LT(relativeError(full, want), 1e-10);
      for (int j = 0; j < nP; j++) EXPECT_EQ(dx[j], full[j]);
      for (int i = 0; i < nR; i++) EXPECT_EQ(dy[i], -full[nP + i]);
      std::vector<double> thetaI((size_t)n * n, 0.0);
      for (int j = 0; j < n; j++) thetaI[(size_t)j * (n + 1)] = q.lbfgsTheta;
      const std::vector<double> plainWant = denseSolve(nullSpaceSystem(ctx, thetaI), rhs);
      std::vector<double> plain = rhs;
      barrierKKTsolve(ctx, saved.data(), dx.data(), dy.data(), plain.data(), reduced.data(), best.data(), w.data(), 0,
                      1);
      EXPECT_LT(relativeError(plain, plainWant), 1e-10);
      if (pairs > 0) EXPECT_GT(relativeError(plain, want), 1e-3);  // the correction matters
    }, 6);
  }
}

// The quasi-Newton pattern covers the internal variables only: the
// relaxation variables get diagonals of their own, so that the Hessian
// shift reaches every barrier variable.
TEST_F(KktRun, QuasiNewtonHessianGivesRelaxationVariablesADiagonal) {
  ODX_set_int_param(ctx, ODX_PARAM_BAR_PENCONS, 2);  // relax every constraint
  run(false, LINSOLVER_MA27, [](ODX_context *ctx) {
    BarrierState &b = ctx->barrier;
    const LinsolverWorkspace &ws = b.systems.kktSystem;
    ASSERT_EQ(b.layout.numRelaxVars, 3);  // two for the equality, one for the inequality
    EXPECT_EQ(b.systems.numMissingHessDiag, 3);
    EXPECT_EQ(ws.entryCount, b.systems.kktNz);
    ctx->progress.linsolverRetry.pertH = 0.5;
    barrierKKTassemble(ctx, 0);
    for (int j = 0; j < b.layout.numBarVars; j++) {
      const int pos = ws.diagPositions[j];
      ASSERT_GE(pos, 0) << "variable " << j;
      EXPECT_EQ(ws.rows[pos], j + 1);
      if (j >= 4) EXPECT_EQ(ws.values[pos], 0.5) << "variable " << j;
    }
  }, 2);
}

// Both systems hold the same constraint-row entries in the same buckets
// and order, in both pattern modes.
TEST_F(KktRun, ConstraintRowsMatchTheAugPattern) {
  for (bool boundOnly : {false, true}) {
    if (boundOnly) renew();
    run(boundOnly, LINSOLVER_MA27, [&](ODX_context *ctx) {
      const BarrierState &b = ctx->barrier;
      const LinsolverWorkspace &aug = b.systems.augSystem, &kkt = b.systems.kktSystem;
      ASSERT_EQ(b.systems.augPatternMode, b.systems.kktPatternMode);
      ASSERT_EQ(aug.order, kkt.order);
      for (int col = b.layout.numBarVars; col < kkt.order; col++) {
        const int a0 = aug.bucketStarts[col] - 1, a1 = aug.bucketStarts[col + 1] - 1;
        const int k0 = kkt.bucketStarts[col] - 1, k1 = kkt.bucketStarts[col + 1] - 1;
        ASSERT_EQ(a1 - a0, k1 - k0) << "bucket " << col + 1;
        for (int j = 0; j < a1 - a0; j++) {
          EXPECT_EQ(aug.rows[a0 + j], kkt.rows[k0 + j]) << "bucket " << col + 1;
          EXPECT_EQ(aug.cols[a0 + j], col + 1);
        }
      }
    });
  }
}

}  // namespace

// Variable-column Jacobian entries that open with long row runs (three
// dense rows over 500,000 columns, one with every other column) are
// visited by tiles of columns; a row whose columns go back ends the runs
// found, and it and the entries after it (the pair rows' one entry each)
// follow in order.  Every column's entries come in the Jacobian's order,
// which is what a placement by columns relies on, and mode 2 leaves the
// pair rows out in both parts.
TEST(JacobianVisits, LongRowRunsAreVisitedByTilesInEachColumnsOrder) {
  CapturedContext cc;
  BarrierState &b = cc.ctx->barrier;
  BarrierLayout &l = b.layout;
  const int columns = 500000;
  std::vector<int> rows, cols;
  auto add = [&](int row, int col) {
    rows.push_back(row);
    cols.push_back(col);
  };
  for (int c = 1; c <= columns; c++) add(1, c);
  for (int c = 2; c <= columns; c += 2) add(2, c);
  for (int c = 1; c <= columns; c++) add(3, c);
  for (int c = 300; c >= 1; c--) add(4, c);  // columns going back
  for (int a = 0; a < 50; a++) add(5 + a, 1 + 7919 * a % columns);
  l.numBarVars = columns;
  l.numGenRows = 4;
  l.numFixedRows = 0;
  l.numRows = 54;
  l.numJacNz = (int)rows.size();
  l.numSlackJacNz = 0;
  l.jacRow = rows.data();
  l.jacCol = cols.data();
  ASSERT_EQ(guardedCall(cc.ctx, [&] {
              findJacobianRowRuns(cc.ctx);
              return 0;
            }),
            0);
  ASSERT_EQ(l.numJacRowRuns, 3);
  EXPECT_EQ(l.jacRowRunStart[3], 2 * columns + columns / 2);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const int lastRow = rowsInSystem(b, mode);
    std::vector<std::vector<int>> expected(columns + 1), visited(columns + 1);
    for (int k = 0; k < l.numJacNz; k++)
      if (rows[k] <= lastRow) expected[cols[k]].push_back(k);
    bool rowsRight = true;
    forEachVariableJacobianEntry(b, mode, [&](int row, int col, int k) {
      rowsRight = rowsRight && row == matrixRow(b, rows[k] - 1) && col == cols[k];
      visited[col].push_back(k);
    });
    EXPECT_TRUE(rowsRight);
    EXPECT_TRUE(visited == expected);
  }
  l.jacRow = l.jacCol = nullptr;  // the test's own arrays
  freeInts(&l.jacRowRunStart);
  freeInts(&l.jacRowRunCursor);
}
