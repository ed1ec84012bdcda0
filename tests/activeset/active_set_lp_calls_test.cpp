// The LP calls on the arrays of ActiveSetState: the LP of the iteration as
// the builders leave it, with its objective by phase, the problem's status
// arrays and the QP mode that is not built yet; LP2 at a point of the
// four-row problem; the debug record's files.  Both real engines.
#include "activeset/lp_step/active_set_lp_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "active_set_fixture.h"
#include "activeset/basics/active_set_debug_files.h"
#include "output/debug_files.h"
#include "real_engines.h"

namespace {

constexpr double TOL = 1e-9;

template <class T>
void copyInto(ODX_context *ctx, T **slot, const std::vector<T> &v, size_t length) {
  resizeBlock(ctx, reinterpret_cast<void **>(slot), (length > 0 ? length : 1) * sizeof(T));
  for (size_t k = 0; k < v.size(); k++) (*slot)[k] = v[k];
}

// The state as the LP builders would leave it for this LP, whose first
// numVars columns are the variables (gradient objGrad) and the others
// elastic columns.
void installLp(ODX_context *ctx, LpArrays lp, int numVars, const std::vector<double> &objGrad) {
  ActiveSetState &a = ctx->activeSet;
  LpData d = lp.data();
  a.lp.elasticMode = d.numCols > numVars ? 1 : 0;
  a.dims.numLpCols = a.dims.numLpColsBuild = d.numCols;
  a.dims.numLpRows = a.dims.numRows = d.numRows;
  a.dims.numLpEntries = d.numEntries;
  a.dims.numEqRows = d.numEqRows;
  a.lp.lpPhase = LP_PHASE_PENALTY;
  a.lp.lpSolvesInLoop = 1;
  a.trust.lpTrialCount = 1;
  a.step.stepAccepted = 1;
  ctx->internal.numVars = numVars;
  copyInto(ctx, &ctx->internal.objGrad, objGrad, (size_t)numVars);
  const size_t cols = (size_t)d.numCols, rows = (size_t)d.numRows;
  copyInto(ctx, &a.lp.lpColStart, lp.colStart, cols + 1);
  copyInto(ctx, &a.lp.lpColCount, lp.colCount, cols);
  copyInto(ctx, &a.lp.lpEntryRow, lp.entryRow, (size_t)d.numEntries);
  copyInto(ctx, &a.lp.lpEntryCol, lp.entryCol, (size_t)d.numEntries);
  copyInto(ctx, &a.lp.lpEntryVal, lp.values, (size_t)d.numEntries);
  copyInto(ctx, &a.lp.lpCost, std::vector<double>(cols, -99.0), cols);
  copyInto(ctx, &a.lp.lpColLower, lp.colLower, cols);
  copyInto(ctx, &a.lp.lpColUpper, lp.colUpper, cols);
  copyInto(ctx, &a.lp.lpRowLower, lp.rowLower, rows);
  copyInto(ctx, &a.lp.lpRowUpper, lp.rowUpper, rows);
  copyInto(ctx, &a.lp.dLP, std::vector<double>(), cols + rows + 1);
  copyInto(ctx, &a.lp.lpRowDuals, std::vector<double>(), rows + 1);
  copyInto(ctx, &a.lp.lpReducedCosts, std::vector<double>(), rows + cols + 1);
  copyInto(ctx, &a.lp.lpBasisStatus, std::vector<int>(), cols + rows);
}

// The user's status arrays of an n-variable, m-constraint problem.
void installStatuses(ODX_context *ctx, int n, int m, int fill) {
  ProblemData &p = ctx->problem;
  p.n = n;
  p.m = m;
  copyInto(ctx, &p.xStatus, std::vector<int>((size_t)n, fill), (size_t)n);
  copyInto(ctx, &p.cStatus, std::vector<int>((size_t)m, fill), (size_t)m);
}

// threeVariableLp with each engine's infinity.
LpArrays threeVariableLpFor(int engine) {
  LpArrays lp = threeVariableLp();
  lp.rowUpper[1] = engineInfinity(engine);
  return lp;
}

// An LP problem: the solution in dLP, the gradient as the objective, and
// the basis in the problem's status arrays, which match the LP's columns
// and rows one for one.
TEST(SolveLP, LpProblemOnBothEngines) {
  for (int engine : REAL_ENGINES) {
    CapturedContext c;
    ODX_context *ctx = c.ctx;
    installLp(ctx, threeVariableLpFor(engine), 3, {-2, -3, -1});
    installStatuses(ctx, 3, 2, -5);
    useRealEngine(ctx, engine, 3, 2);
    int result = -1;
    ASSERT_EQ(runGuarded(ctx, [&] { result = solveLP(ctx); }), 0) << engineName(engine);
    EXPECT_EQ(result, 0);
    const ActiveSetState &a = ctx->activeSet;
    EXPECT_EQ(a.lp.lpStatus, LP_OPTIMAL) << engineName(engine);
    EXPECT_NEAR(a.lp.lpObjective, -10.5, TOL) << engineName(engine);
    const double x[3] = {1.5, 2.5, 0};
    for (int j = 0; j < 3; j++) EXPECT_NEAR(a.lp.dLP[j], x[j], TOL) << engineName(engine) << " " << j;
    EXPECT_EQ(asVector(a.lp.lpCost, 3), (std::vector<double>{-2, -3, -1}));
    const std::vector<int> columns = {BASIS_BASIC, BASIS_BASIC, BASIS_AT_LOWER},
                           rows = {BASIS_AT_LOWER, BASIS_AT_LOWER};
    EXPECT_EQ(asVector(a.lp.lpBasisStatus, 3), columns) << engineName(engine);
    EXPECT_EQ(asVector(ctx->problem.xStatus, 3), columns) << engineName(engine);
    EXPECT_EQ(asVector(ctx->problem.cStatus, 2), rows) << engineName(engine);
    EXPECT_EQ(a.stats.lpCount, 1);
    EXPECT_EQ(a.lp.lpSolved, 1);
    EXPECT_EQ(ctx->stats.lpSubproblems, 1);
  }
}

// One variable d and its elastic slack s: d + s >= 1, -0.5 <= d <= 0.5.
// The penalty LP minimizes g d + nu s, the feasibility LP s alone; both
// end at d = s = 0.5.
TEST(SolveLP, ObjectiveByPhase) {
  struct Case {
    int phase;
    std::vector<double> cost;
    double objective;
  };
  const Case cases[] = {{LP_PHASE_PENALTY, {1, 10}, 5.5}, {LP_PHASE_FEASIBILITY, {0, 1}, 0.5}};
  for (int engine : REAL_ENGINES) {
    for (const Case &tc : cases) {
      CapturedContext c;
      ODX_context *ctx = c.ctx;
      LpArrays lp;
      lp.colStart = {0, 1, 2};
      lp.colCount = {1, 1};
      lp.entryRow = {0, 0};
      lp.entryCol = {0, 1};
      lp.values = {1, 1};
      lp.objective = {0, 0};
      lp.colLower = {-0.5, 0};
      lp.colUpper = {0.5, engineInfinity(engine)};
      lp.rowLower = {1};
      lp.rowUpper = {engineInfinity(engine)};
      installLp(ctx, lp, 1, {1});
      installStatuses(ctx, 2, 1, -5);  // sized like the LP, but it has an elastic column
      ctx->activeSet.modes.nu = 10;
      ctx->activeSet.lp.lpPhase = tc.phase;
      useRealEngine(ctx, engine, 2, 1);
      ASSERT_EQ(runGuarded(ctx, [&] { solveLP(ctx); }), 0);
      const ActiveSetState &a = ctx->activeSet;
      const std::string what = std::string(engineName(engine)) + " phase " + std::to_string(tc.phase);
      EXPECT_EQ(asVector(a.lp.lpCost, 2), tc.cost) << what;
      EXPECT_NEAR(a.lp.lpObjective, tc.objective, TOL) << what;
      EXPECT_NEAR(a.lp.dLP[0], 0.5, TOL) << what;
      EXPECT_NEAR(a.lp.dLP[1], 0.5, TOL) << what;
      EXPECT_EQ(asVector(ctx->problem.xStatus, 2), (std::vector<int>{-5, -5})) << what;
    }
  }
}

// The status arrays are the user's: with a range constraint the LP has one
// row more than the problem has constraints, and the arrays are neither
// read nor written (they would be overrun).
TEST(SolveLP, StatusArraysOfAnotherShapeAreLeftAlone) {
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  installLp(ctx, threeVariableLpFor(LP_ENGINE_CLP), 3, {-2, -3, -1});
  installStatuses(ctx, 3, 1, -5);
  useRealEngine(ctx, LP_ENGINE_CLP, 3, 2);
  ASSERT_EQ(runGuarded(ctx, [&] { solveLP(ctx); }), 0);
  EXPECT_EQ(ctx->activeSet.lp.lpStatus, LP_OPTIMAL);
  EXPECT_EQ(asVector(ctx->problem.xStatus, 3), (std::vector<int>{-5, -5, -5}));
  EXPECT_EQ(asVector(ctx->problem.cStatus, 1), (std::vector<int>{-5}));
}

// LP2 at x = (0.7, 1.3) of the four-row problem (free variables): rows 1
// (equality, A = (1, 1)), 2 (1.3, 0.7) residual 0.41, 3 (-1.4, 0) residual
// 3.51, 4 (1, -2.6) residual -0.99, 5 (-1, 2.6) residual 2.99; gradient
// (1.82, 3.49).  The cheapest fit takes row 5 at 1.67 / 3.6 and the
// equality at 1.82 + that; the free variables' bound multipliers are 0.
TEST(SolveLP2, MultipliersFromTheStateOnBothEngines) {
  for (int engine : REAL_ENGINES) {
    ActiveSetFixture f;
    f.setUp(ActiveSetFixture::StateSetup{});
    ActiveSetState &a = f.a;
    useRealEngine(f.ctx, engine, a.dims.numLpCols, a.dims.numLpRows);
    for (int j = 0; j < 2; j++) a.workingSet.varBoundState[j] = 7;
    ASSERT_EQ(runGuarded(f.ctx, [&] { solveLP2(f.ctx); }), 0) << engineName(engine);
    const double row5 = 1.67 / 3.6;
    const double expected[7] = {1.82 + row5, 0, 0, 0, row5, 0, 0};
    for (int k = 0; k < 7; k++) EXPECT_NEAR(a.iterate.asLambda[k], expected[k], TOL) << engineName(engine) << " " << k;
    EXPECT_EQ(asVector(a.workingSet.varBoundState, 2), (std::vector<int>{0, 0})) << engineName(engine);
  }
}

// One accessor serves every writer of the debug record: each slot by its
// number, nothing while the record is not open.
TEST(ActiveSetDebugFiles, SlotsOfTheRecord) {
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  for (int slot = AS_DEBUG_SUMMARY; slot <= AS_DEBUG_PROFILE; slot++)
    EXPECT_EQ(activeSetDebugFile(ctx->activeSet.stats, slot), nullptr);
  FILE *streams[6];
  for (FILE *&s : streams) s = tmpfile();
  ASDebugFiles record{streams[0], streams[1], streams[2], streams[3], streams[4], streams[5]};
  ctx->activeSet.stats.fpdebug = &record;
  for (int slot = AS_DEBUG_SUMMARY; slot <= AS_DEBUG_PROFILE; slot++)
    EXPECT_EQ(activeSetDebugFile(ctx->activeSet.stats, slot), streams[slot]) << slot;
  EXPECT_EQ(lpDebugLog(ctx->activeSet.stats), record.lp);
  ctx->activeSet.stats.fpdebug = nullptr;
  for (FILE *s : streams) fclose(s);
}

std::string contents(FILE *file) {
  rewind(file);
  std::string text;
  for (int ch; (ch = fgetc(file)) != EOF;) text += (char)ch;
  return text;
}

// An infeasible LP on Clp with debug 1 writes its status line into the LP
// file of the record.
TEST(ActiveSetDebugFiles, LpLineGoesToTheLpFile) {
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  LpArrays lp = threeVariableLpFor(LP_ENGINE_CLP);
  lp.rowLower[0] = lp.rowUpper[0] = 20;  // beyond 3 + 3 + 3
  installLp(ctx, lp, 3, {-2, -3, -1});
  useRealEngine(ctx, LP_ENGINE_CLP, 3, 2);
  ctx->lateOptions.debug = ctx->blas.settings.debug = 1;
  ctx->options.outlev = 1;
  ASDebugFiles record{tmpfile(), nullptr, tmpfile(), nullptr, nullptr, nullptr};
  ctx->activeSet.stats.fpdebug = &record;
  ASSERT_EQ(runGuarded(ctx, [&] { solveLP(ctx); }), 0);
  ctx->activeSet.stats.fpdebug = nullptr;
  EXPECT_EQ(ctx->activeSet.lp.lpStatus, LP_INFEASIBLE);
  EXPECT_EQ(contents(record.lp), "Error in LP solve: status=4\n");
  EXPECT_EQ(contents(record.summary), "");
  fclose(record.summary);
  fclose(record.lp);
}

}  // namespace
