// The two LP engines side by side: the same LPs through Clp and through the
// optimizer library libvltr (loaded at run time like any other file given
// by veltralibname) give the same solutions, statuses and bases, also when
// the LP is changed and re-solved warm; LP2 gives the same multipliers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "activeset/lp_subproblem/final_multipliers_lp.h"
#include "activeset/lp_subproblem/lp_engine_calls.h"
#include "lpengine/lp_engine.h"
#include "real_engines.h"

namespace {

constexpr double TOL = 1e-9;
// A bound at this magnitude stands for none; each engine gets its own
// infinity, as the LP builders give it.
constexpr double NONE = 1e300;

// A context with the engine objects of Clp or of the real libvltr.
struct EngineRun : CapturedContext {
  EngineRun(int engine, int numCols, int numRows) {
    ctx->internal.numVars = numCols;
    useRealEngine(ctx, engine, numCols, numRows);
  }
};

// Every column a variable; infinite bounds written as NONE.
LpArrays withInfinity(LpArrays a, int engine) {
  for (std::vector<double> *v : {&a.colLower, &a.colUpper, &a.rowUpper})
    for (double &x : *v) {
      if (x >= NONE) x = engineInfinity(engine);
      if (x <= -NONE) x = -engineInfinity(engine);
    }
  return a;
}

// Column-wise LP from dense rows.
LpArrays denseLp(const std::vector<std::vector<double>> &rows, int numEqRows, std::vector<double> objective,
                 std::vector<double> colLower, std::vector<double> colUpper, std::vector<double> rowLower) {
  LpArrays a;
  const int cols = (int)objective.size();
  a.colStart.push_back(0);
  for (int j = 0; j < cols; j++) {
    int count = 0;
    for (int i = 0; i < (int)rows.size(); i++) {
      if (rows[i][j] == 0) continue;
      a.entryRow.push_back(i);
      a.entryCol.push_back(j);
      a.values.push_back(rows[i][j]);
      count++;
    }
    a.colCount.push_back(count);
    a.colStart.push_back(a.colStart.back() + count);
  }
  a.objective = std::move(objective);
  a.colLower = std::move(colLower);
  a.colUpper = std::move(colUpper);
  a.rowLower = rowLower;
  a.rowUpper.assign(rowLower.size(), NONE);
  for (int i = 0; i < numEqRows; i++) a.rowUpper[i] = rowLower[i];
  a.numEqRows = numEqRows;
  return a;
}

// What one solve left, for comparing the engines.
struct Outcome {
  int status = -1, unbounded = -1;
  double objective = 0;
  std::vector<double> primal, rowDuals, reducedCosts;
  std::vector<int> basis;
};

Outcome outcome(const ODX_context *ctx, const LpData &lp, const LpResults &r) {
  Outcome o;
  o.status = r.sol.status;
  o.unbounded = ctx->activeSet.lpEngine.lpUnbounded;
  o.objective = r.sol.objective;
  o.primal.assign(r.primal.begin(), r.primal.begin() + lp.numCols);
  o.rowDuals.assign(r.rowDuals.begin(), r.rowDuals.begin() + lp.numRows);
  o.reducedCosts.assign(r.reducedCosts.begin(), r.reducedCosts.begin() + lp.numCols);
  o.basis = r.basis;
  return o;
}

void expectSameOutcome(const Outcome &clp, const Outcome &vltr, const std::string &what, bool optimal) {
  for (size_t j = 0; j < clp.primal.size(); j++) EXPECT_NEAR(clp.primal[j], vltr.primal[j], TOL) << what << " x" << j;
  if (!optimal) return;
  EXPECT_NEAR(clp.objective, vltr.objective, TOL) << what;
  for (size_t i = 0; i < clp.rowDuals.size(); i++)
    EXPECT_NEAR(clp.rowDuals[i], vltr.rowDuals[i], TOL) << what << " row dual " << i;
  for (size_t j = 0; j < clp.reducedCosts.size(); j++)
    EXPECT_NEAR(clp.reducedCosts[j], vltr.reducedCosts[j], TOL) << what << " reduced cost " << j;
  EXPECT_EQ(clp.basis, vltr.basis) << what;
}

struct OneLpCase {
  const char *name;
  LpArrays lp;
  int isLP;
  int clpStatus, vltrStatus;  // the unbounded LP keeps each engine's own code
  int unbounded;
  std::vector<double> x;  // the solution, when optimal
  double objective;
};

std::vector<OneLpCase> oneLpCases() {
  std::vector<OneLpCase> cases;
  // min -2 x0 - 3 x1 - x2: x0 + x1 + x2 = 4, x0 - x1 >= -1, 0 <= x <= 3.
  LpArrays three = threeVariableLp();
  three.rowUpper[1] = NONE;
  cases.push_back({"equality row", three, 0, LP_OPTIMAL, LP_OPTIMAL, 0, {1.5, 2.5, 0}, -10.5});
  // min -x0 - x1 with the range 1 <= x0 + 2 x1 <= 4 as its two rows (lower
  // side, upper side negated), x0 - x1 >= -2, 0 <= x0 <= 3, 0 <= x1 <= 5.
  cases.push_back({"range rows and boxes",
                   denseLp({{1, 2}, {-1, -2}, {1, -1}}, 0, {-1, -1}, {0, 0}, {3, 5}, {1, -4, -2}),
                   0,
                   LP_OPTIMAL,
                   LP_OPTIMAL,
                   0,
                   {3, 0.5},
                   -3.5});
  // x0 + x1 = 5 with 0 <= x <= 1.
  cases.push_back(
      {"infeasible", denseLp({{1, 1}}, 1, {1, 1}, {0, 0}, {1, 1}, {5}), 1, LP_INFEASIBLE, LP_INFEASIBLE, 0, {}, 0});
  // min -x0 with x0 - x1 >= 0 and x >= 0: no bound on x0.
  cases.push_back({"unbounded",
                   denseLp({{1, -1}}, 0, {-1, 0}, {0, 0}, {NONE, NONE}, {0}),
                   1,
                   LP_UNBOUNDED,
                   LP_UNBOUNDED_VLTR,
                   1,
                   {},
                   0});
  return cases;
}

const LpModeInputs FIRST_LP{0, 1, 1, 1};

TEST(LpEnginesAgree, SolutionsAndStatusesOfOneLp) {
  for (const OneLpCase &tc : oneLpCases()) {
    Outcome seen[2];
    for (int e = 0; e < 2; e++) {
      const int engine = REAL_ENGINES[e];
      LpArrays arrays = withInfinity(tc.lp, engine);
      LpData lp = arrays.data();
      EngineRun run(engine, lp.numCols, lp.numRows);
      run.ctx->internal.isLP = tc.isLP;
      LpResults r(lp.numCols, lp.numRows);
      ASSERT_EQ(runGuarded(run.ctx, [&] { solveLpOnEngine(run.ctx, lp, r.sol, FIRST_LP, lp.numCols, false); }), 0)
          << tc.name;
      seen[e] = outcome(run.ctx, lp, r);
      const std::string what = std::string(tc.name) + " on " + engineName(REAL_ENGINES[e]);
      EXPECT_EQ(seen[e].status, e == 0 ? tc.clpStatus : tc.vltrStatus) << what;
      EXPECT_EQ(seen[e].unbounded, tc.unbounded) << what;
      EXPECT_EQ(run.ctx->activeSet.lp.lpStatus, seen[e].status) << what;
      EXPECT_EQ(run.ctx->activeSet.lpEngine.lpReload, 0) << what;
      if (tc.x.empty()) continue;
      EXPECT_NEAR(seen[e].objective, tc.objective, TOL) << what;
      for (size_t j = 0; j < tc.x.size(); j++) EXPECT_NEAR(seen[e].primal[j], tc.x[j], TOL) << what << " x" << j;
    }
    expectSameOutcome(seen[0], seen[1], tc.name, !tc.x.empty());
  }
}

// One LP changed step by step and re-solved warm in each mode.
struct WarmStep {
  const char *name;
  LpModeInputs in;
  int mode;
  void (*change)(LpArrays &);
  std::vector<double> x;
  double objective;
  std::vector<int> columnBasis;
  std::vector<double> rowDuals;
};

TEST(LpEnginesAgree, WarmResolvesInEveryMode) {
  const WarmStep steps[] = {
      {"load",
       FIRST_LP,
       LP_LOAD,
       [](LpArrays &) {},
       {1.5, 2.5, 0},
       -10.5,
       {BASIS_BASIC, BASIS_BASIC, BASIS_AT_LOWER},
       {-2.5, 0.5}},
      // A raised penalty: the objective alone.
      {"objective",
       {0, 2, 1, 1},
       LP_CHANGE_OBJ,
       [](LpArrays &a) {
         a.objective = {-3, -2, -1};
       },
       {3, 1, 0},
       -11,
       {BASIS_AT_UPPER, BASIS_BASIC, BASIS_AT_LOWER},
       {-2, 0}},
      // A rejected step: the objective and the column bounds.
      {"objective and column bounds",
       {0, 1, 0, 1},
       LP_CHANGE_OBJ_COLBOUNDS,
       [](LpArrays &a) {
         a.colUpper = {2, 3, 3};
       },
       {2, 2, 0},
       -10,
       {BASIS_AT_UPPER, BASIS_BASIC, BASIS_AT_LOWER},
       {-2, 0}},
      // A new point: row bounds and matrix values too.
      {"everything",
       {0, 1, 1, 1},
       LP_CHANGE_ALL,
       [](LpArrays &a) {
         a.colUpper = {2, 2, 3};
         a.rowLower[0] = a.rowUpper[0] = 5;
         a.values[4] = 2;  // x2 in the equality row
       },
       {2, 2, 0.5},
       -10.5,
       {BASIS_AT_UPPER, BASIS_AT_UPPER, BASIS_BASIC},
       {-0.5, 0}},
  };
  LpArrays base = threeVariableLp();
  base.rowUpper[1] = NONE;
  EngineRun clp(LP_ENGINE_CLP, 3, 2), vltr(LP_ENGINE_VELTRA, 3, 2);
  EngineRun *runs[2] = {&clp, &vltr};
  LpArrays arrays[2] = {withInfinity(base, LP_ENGINE_CLP), withInfinity(base, LP_ENGINE_VELTRA)};
  for (const WarmStep &step : steps) {
    Outcome seen[2];
    for (int e = 0; e < 2; e++) {
      ODX_context *ctx = runs[e]->ctx;
      step.change(arrays[e]);
      EXPECT_EQ(lpWarmStartMode(ctx->activeSet.lpEngine.lpReload != 0, step.in), step.mode) << step.name;
      LpData lp = arrays[e].data();
      LpResults r(3, 2);
      ASSERT_EQ(runGuarded(ctx, [&] { solveLpOnEngine(ctx, lp, r.sol, step.in, 3, false); }), 0) << step.name;
      seen[e] = outcome(ctx, lp, r);
      const std::string what = std::string(step.name) + " on " + engineName(REAL_ENGINES[e]);
      EXPECT_EQ(seen[e].status, LP_OPTIMAL) << what;
      EXPECT_NEAR(seen[e].objective, step.objective, TOL) << what;
      for (int j = 0; j < 3; j++) EXPECT_NEAR(seen[e].primal[j], step.x[j], TOL) << what << " x" << j;
      for (int i = 0; i < 2; i++) EXPECT_NEAR(seen[e].rowDuals[i], step.rowDuals[i], TOL) << what << " y" << i;
      EXPECT_EQ(std::vector<int>(seen[e].basis.begin(), seen[e].basis.begin() + 3), step.columnBasis) << what;
    }
    expectSameOutcome(seen[0], seen[1], step.name, true);
  }
  EXPECT_EQ(clp.ctx->activeSet.stats.lpCount, 4);
  EXPECT_EQ(vltr.ctx->activeSet.stats.lpCount, 4);
}

// LP2 of a point: the multipliers agree between the engines and with the
// known ones.
TEST(LpEnginesAgree, FinalMultipliersLp) {
  // minimize x0 + 2 x1 + 3 x2 subject to x0 + x1 >= 1 and x >= 0 (x2 fixed
  // at 0), at x = (1, 0, 0): row 1, bounds 0, 1 and the fixed 3; then the
  // equality x0 + x1 = 1 instead, whose multiplier is free.
  struct Case {
    const char *name;
    int numEqRows;
    double g0;
    std::vector<double> lambda;
  };
  const Case cases[] = {{"inequality", 0, 1, {1, 0, 1, 3}}, {"equality", 1, -1, {-1, 0, 3, 3}}};
  for (const Case &tc : cases) {
    std::vector<double> seen[2];
    for (int e = 0; e < 2; e++) {
      const int engine = REAL_ENGINES[e];
      Lp2Case c;
      c.numEqRows = tc.numEqRows;
      c.rowResidual = {0};
      c.x = {1, 0, 0};
      c.xLo = {0, 0, 0};
      c.xUp = {1e30, 1e30, 0};
      c.xBndClass = {1, 1, 4};
      c.rowMatRow = {1, 1};
      c.rowMatCol = {1, 2};
      c.rowMatVal = {1, 1};
      c.objGrad = {tc.g0, 2, 3};
      const Lp2Inputs in = c.inputs();
      LpArrays room = lp2Room(3, 1, 2);
      LpData lp = room.data();
      EngineRun run(engine, 10, 3);
      ASSERT_EQ(runGuarded(run.ctx, [&] { solveLP2(run.ctx, in, lp); }), 0) << tc.name;
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(c.lambda[k], tc.lambda[k], TOL) << tc.name << " on " << engineName(REAL_ENGINES[e]) << " " << k;
      seen[e] = c.lambda;
    }
    for (int k = 0; k < 4; k++) EXPECT_NEAR(seen[0][k], seen[1][k], TOL) << tc.name << " " << k;
  }
}

}  // namespace
