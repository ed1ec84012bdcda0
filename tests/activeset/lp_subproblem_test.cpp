#include <gtest/gtest.h>

#include <float.h>

#include <map>
#include <utility>

#include "active_set_fixture.h"
#include "activeset/iteration/active_set_init.h"
#include "activeset/lp_step/active_set_lp_calls.h"
#include "activeset/lp_subproblem/lp_subproblem.h"
#include "lp_step_fixture.h"
#include "lpengine/lp_engine.h"

namespace {

struct TableCase {
  const char *name;
  int engine;
  double inf;         // the LP's infinity
  double varBound;    // the box of a free variable at radius 1e16
  double eqRowBound;  // both bounds of the equality row at residual 1e16
};

}  // namespace

// The four-row problem at (0.7, 1.3): rows 0 (equality), 1 (lower), 2
// (upper), 3 and 4 (the two sides of the range); eight LP columns.
TEST(LpSubproblem, ColumnsRowsObjectiveAndBoxFollowTheTables) {
  const TableCase cases[] = {
      {"Clp", LP_ENGINE_CLP, DBL_MAX, 9.99e14, -9.99e14},
      {"optimizer library", LP_ENGINE_VELTRA, 1e20, 1e16, -1e16},
  };
  for (const TableCase &tc : cases) {
    ActiveSetFixture f;
    f.setUp(StateSetup{});
    ODX_context *ctx = f.ctx;
    ActiveSetState &a = f.a;
    ctx->options.act_lpsolver = tc.engine;
    resetLPState(ctx->activeSet.lp, ctx->activeSet.dims);
    buildLPPatternOfState(ctx->activeSet, ctx->internal.numVars);
    a.trust.lpTrustRadius = 1e16;
    ctx->activeSet.modes.nu = 7;
    a.iterate.l1Infeas = 2.5;
    a.rows.rowResidual[0] = 1e16;
    setupLPSubproblem(ctx);

    ASSERT_EQ(a.dims.numLpCols, 8) << tc.name;
    ASSERT_EQ(a.dims.numLpRows, 5) << tc.name;
    // Dense image of the column-wise matrix: A, then the slacks.
    const double A[5][2] = {{1, 1}, {1.3, 0.7}, {-1.4, 0}, {1, -2.6}, {-1, 2.6}};
    std::map<std::pair<int, int>, double> expected;
    for (int i = 0; i < 5; i++)
      for (int j = 0; j < 2; j++)
        if (A[i][j] != 0) expected[{i, j}] = A[i][j];
    expected[{0, 2}] = -1;
    expected[{0, 3}] = 1;
    for (int i = 1; i < 5; i++) expected[{i, 3 + i}] = 1;
    std::map<std::pair<int, int>, double> seen;
    ASSERT_EQ(a.dims.numLpEntries, (int)expected.size()) << tc.name;
    EXPECT_EQ(a.lp.lpColStart[0], 0) << tc.name;
    for (int j = 0; j < 8; j++) {
      EXPECT_EQ(a.lp.lpColCount[j], j < 2 ? a.rows.varEntryCount[j] : 1) << tc.name << " column " << j;
      EXPECT_EQ(a.lp.lpColStart[j + 1], a.lp.lpColStart[j] + a.lp.lpColCount[j]) << tc.name;
      for (int p = a.lp.lpColStart[j]; p < a.lp.lpColStart[j + 1]; p++) {
        EXPECT_EQ(a.lp.lpEntryCol[p], j) << tc.name;
        seen[{a.lp.lpEntryRow[p], j}] += a.lp.lpEntryVal[p];
      }
    }
    ASSERT_EQ(seen.size(), expected.size()) << tc.name;
    for (const auto &[at, value] : expected) EXPECT_NEAR(seen[at], value, 1e-15) << tc.name << " " << at.first;
    // A variable's column keeps the order of the row matrix.
    for (int j = 0; j < 2; j++) {
      int p = a.lp.lpColStart[j];
      for (int k = 0; k < a.dims.numRowEntries; k++)
        if (a.rows.rowMatCol[k] == j + 1) EXPECT_EQ(a.lp.lpEntryRow[p++], a.rows.rowMatRow[k] - 1) << tc.name;
    }

    const double objective[8] = {2 * 0.7 * 1.3, 0.7 * 0.7 + 3, 7, 7, 7, 7, 7, 7};
    for (int j = 0; j < 8; j++) EXPECT_NEAR(a.lp.lpCost[j], objective[j], 1e-15) << tc.name << " column " << j;
    for (int j = 0; j < 2; j++) {
      EXPECT_EQ(a.lp.lpColLower[j], -tc.varBound) << tc.name;
      EXPECT_EQ(a.lp.lpColUpper[j], tc.varBound) << tc.name;
    }
    for (int j = 2; j < 8; j++) {
      EXPECT_EQ(a.lp.lpColLower[j], 0) << tc.name;
      EXPECT_EQ(a.lp.lpColUpper[j], tc.inf) << tc.name;
    }
    EXPECT_EQ(a.lp.lpRowLower[0], tc.eqRowBound) << tc.name;
    EXPECT_EQ(a.lp.lpRowUpper[0], tc.eqRowBound) << tc.name;
    const double residual[5] = {0, 0.7 * 1.3 - 0.5, 4 - 0.49, 0.7 - 1.69, 2 - 0.7 + 1.69};
    for (int i = 1; i < 5; i++) {
      EXPECT_NEAR(a.lp.lpRowLower[i], -residual[i], 1e-14) << tc.name << " row " << i;
      EXPECT_EQ(a.lp.lpRowUpper[i], tc.inf) << tc.name << " row " << i;
    }

    EXPECT_EQ(a.trust.lpTrialCount, 1) << tc.name;
    EXPECT_EQ(a.lp.lpPhase, LP_PHASE_PENALTY) << tc.name;
    EXPECT_EQ(a.lp.lpSolvesInLoop, 0) << tc.name;
    EXPECT_EQ(a.merit.steerOutcome, 0) << tc.name;
    EXPECT_EQ(a.lp.achievableReduction, 1e20) << tc.name;
    EXPECT_EQ(a.lp.infeasAtLpStart, 2.5) << tc.name;
    EXPECT_EQ(a.trust.lpRadiusChange, 1) << tc.name;
  }
}

TEST(LpSubproblem, AnLpHasNoSlackColumns) {
  // Rows 1 and 2 over two variables; entries grouped by variable.
  const int rows[3] = {1, 2, 2}, cols[3] = {1, 1, 2}, perVar[2] = {2, 1};
  const double vals[3] = {3, 4, 5};
  const LpRowMatrix A{2, 2, 1, 3, rows, cols, vals, perVar};
  int count[3] = {}, start[4] = {}, fill[3] = {}, entryRow[3] = {}, entryCol[3] = {};
  double values[3] = {};
  LpColumns lp{count, start, fill, entryRow, entryCol, values};
  buildLPPattern(A, false, lp);
  fillLPMatrix(A, false, lp);
  const int expStart[3] = {0, 2, 3}, expRow[3] = {0, 1, 1}, expCol[3] = {0, 0, 1};
  for (int j = 0; j < 3; j++) EXPECT_EQ(start[j], expStart[j]);
  for (int p = 0; p < 3; p++) {
    EXPECT_EQ(entryRow[p], expRow[p]);
    EXPECT_EQ(entryCol[p], expCol[p]);
    EXPECT_EQ(values[p], vals[p]);
  }
}

TEST(LpSubproblem, BoxOfTheVariables) {
  struct Case {
    const char *name;
    int bndClass;
    double lo, hi, x;
    bool boundsOnly, integerQp;
    int xType;
    double radius, intRadius;
    int engine;
    double lower, upper;
  };
  const double B = 1e20;  // ODX_INFBOUND: an absent bound
  const Case cases[] = {
      {"bounds alone: both", 3, -1, 2, 0.5, true, false, 0, 0.1, 0, LP_ENGINE_CLP, -1.5, 1.5},
      {"bounds alone: fixed", 4, 2, 2, 1, true, false, 0, 0.1, 0, LP_ENGINE_CLP, 1, 1},
      {"bounds alone: lower", 1, -1, B, 0.5, true, false, 0, 0.1, 0, LP_ENGINE_CLP, -1.5, DBL_MAX},
      {"bounds alone: upper", 2, -B, 2, 0.5, true, false, 0, 0.1, 0, LP_ENGINE_VELTRA, -1e20, 1.5},
      {"bounds alone: free", 0, -B, B, 0.5, true, false, 0, 0.1, 0, LP_ENGINE_CLP, -DBL_MAX, DBL_MAX},
      {"radius inside the bounds", 3, -1, 2, 0.5, false, false, 0, 0.1, 0, LP_ENGINE_CLP, -0.1, 0.1},
      {"bounds inside the radius", 3, -1, 2, 0.5, false, false, 0, 10, 0, LP_ENGINE_CLP, -1.5, 1.5},
      {"huge radius, Clp", 0, -B, B, 0.5, false, false, 0, 1e16, 0, LP_ENGINE_CLP, -9.99e14, 9.99e14},
      {"huge radius, optimizer library", 0, -B, B, 0.5, false, false, 0, 1e16, 0, LP_ENGINE_VELTRA, -1e16, 1e16},
      {"outside the bounds: upper raised", 3, 0, 1, 2, false, false, 0, 0.5, 0, LP_ENGINE_CLP, -0.5, -0.5},
      {"integer variable of a mixed-integer QP", 0, -B, B, 0, false, true, 1, 0.25, 3, LP_ENGINE_CLP, -3, 3},
      {"continuous variable of a mixed-integer QP", 0, -B, B, 0, false, true, 0, 0.25, 3, LP_ENGINE_CLP, -0.25,
       0.25},
  };
  for (const Case &tc : cases) {
    double lower[2] = {}, upper[2] = {};
    LpBoxInputs in{1, 2, &tc.x, &tc.lo, &tc.hi, &tc.bndClass, &tc.xType, tc.boundsOnly, tc.integerQp,
                   tc.radius, tc.intRadius, tc.engine};
    setLPBox(in, lower, upper);
    EXPECT_EQ(lower[0], tc.lower) << tc.name;
    EXPECT_EQ(upper[0], tc.upper) << tc.name;
    EXPECT_EQ(lower[1], 0) << tc.name << ": slack";
    EXPECT_EQ(upper[1], lpInfiniteBound(tc.engine)) << tc.name << ": slack";
  }
}

// The crossover's first LP starts from the working set's statuses; every
// other LP from the statuses the last LP (here: the reset) left.  The
// four-row problem at (0.7, 1.3) with no working set: the elastic columns
// and the equality row are nonbasic, and x1 fills the missing status at
// its lower box end: its ratio 0.5 / 3.49 to the Lagrangian gradient
// (1.82, 3.49) is the smaller.
TEST(LpSubproblem, BasisHintsOnlyBeforeTheFirstLpOfACrossover) {
  struct Case {
    const char *name;
    int crossover, lpsSolved, skipLpStep;
    bool hinted;
  };
  const Case cases[] = {
      {"crossover, first LP", 1, 0, 0, true},
      {"not a crossover", 0, 0, 0, false},
      {"crossover after its first LP", 1, 1, 0, false},
      {"crossover iteration without an LP step", 1, 0, 1, false},
  };
  const int B = BASIS_BASIC, L = BASIS_AT_LOWER;
  const std::vector<int> hints = {B, L, L, L, L, L, L, L, /* rows */ L, B, B, B, B};
  const std::vector<int> reset(13, L);
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    ActiveSetFixture f;
    f.setUp(StateSetup{});
    ODX_context *ctx = f.ctx;
    ActiveSetState &a = f.a;
    ctx->options.act_lpsolver = LP_ENGINE_CLP;
    resetLPState(a.lp, a.dims);
    buildLPPatternOfState(a, f.ip.numVars);
    for (int k = 0; k < f.ip.numCons + f.ip.numVars; k++) f.ip.lambda[k] = 0.0;
    for (int r = 0; r < a.dims.numRows; r++) a.workingSet.rowWorkingPos[r] = 0;
    a.workingSet.varBoundState[0] = a.workingSet.varBoundState[1] = 0;
    a.trust.lpTrustRadius = 0.5;
    ctx->progress.crossoverActive = tc.crossover;
    ctx->stats.lpSubproblems = tc.lpsSolved;
    a.workingSet.skipLpStep = tc.skipLpStep;
    setupLPSubproblem(ctx);
    EXPECT_EQ(asVector(a.lp.lpBasisStatus, 13), tc.hinted ? hints : reset);
  }
}

// A crossover's first LP on Clp, from a barrier point near the optimum
// (1, 1) of
//   min x0^2 + x1^2 - 6 x0 - 2 x1
//   s.t. x0 + x1 <= 2, x0 - x1 <= 0, x0 + 2 x1 >= -5, x0 >= -10, x1 <= 10
// where the first two rows are active with multipliers 2 and 2.  The
// guessed working set holds those two rows, so the first LP is handed x0,
// x1 and the third row basic, the two rows and the three elastic columns
// at their lower bounds: the LP's optimal basis (d = (2e-7, 1e-7) closes
// both rows, nu 10 outweighs their multipliers), which Clp keeps without a
// pivot.  From the statuses the reset leaves (every column and row at its
// lower bound), or from Clp's own start outside a crossover, it pivots.
TEST(LpSubproblem, CrossoverFirstLpStartsFromTheBarriersActiveSet) {
  struct Case {
    const char *name;
    int crossover, lpsSolved;
  };
  const Case cases[] = {
      {"crossover, first LP", 1, 0},
      {"crossover after an LP: the reset's statuses", 1, 1},
      {"not a crossover: Clp's own start", 0, 0},
  };
  const int B = BASIS_BASIC, L = BASIS_AT_LOWER;
  LinearRowsDef d;
  d.g = {-6, -2};
  d.q = 2;
  d.C = {{1, 1}, {1, -1}, {1, 2}};
  d.cLo = {-INF, -INF, -5};
  d.cUp = {2, 0, INF};
  d.xLo = {-10, -INF};
  d.xUp = {INF, 10};
  d.x0 = {1 - 2e-7, 1 - 1e-7};
  int iterations[3] = {-1, -1, -1};
  for (int k = 0; k < 3; k++) {
    const Case &tc = cases[k];
    SCOPED_TRACE(tc.name);
    LpStepFixture f;
    f.setUp(d, 10, 1, 10);
    ODX_context *ctx = f.ctx;
    ActiveSetState &a = f.a;
    InternalProblem &ip = ctx->internal;
    const double lambda[5] = {2, 2, 0, 0, 0};
    for (int i = 0; i < 5; i++) ip.lambda[i] = lambda[i];
    initialWorkingSet(kernelRoute(ctx), a, ip);
    ASSERT_EQ(asVector(a.workingSet.rowWorkingPos, 3), (std::vector<int>{1, 2, 0}));
    ASSERT_EQ(a.workingSet.workingSetSize, 2);
    ctx->progress.crossoverActive = tc.crossover;
    ctx->stats.lpSubproblems = tc.lpsSolved;
    setupLPSubproblem(ctx);
    if (k == 0) EXPECT_EQ(asVector(a.lp.lpBasisStatus, 8), (std::vector<int>{B, B, L, L, L, /* rows */ L, L, B}));
    a.lp.lpSolvesInLoop = 1;
    ASSERT_EQ(runGuarded(ctx, [&] { solveLP(ctx); }), 0);
    EXPECT_EQ(a.lp.lpStatus, LP_OPTIMAL);
    EXPECT_NEAR(a.lp.dLP[0], 2e-7, 1e-12);
    EXPECT_NEAR(a.lp.dLP[1], 1e-7, 1e-12);
    iterations[k] = a.lp.lpIterations;
  }
  EXPECT_EQ(iterations[0], 0);
  EXPECT_LT(iterations[0], iterations[1]);
  EXPECT_LT(iterations[0], iterations[2]);
}
