/*
 * Covers the steps around one LP solve: choosing how much of the previous LP to change, writing
 * the objective, packing statuses into a basis, and counting the work done. Only the last test
 * solves an LP, comparing the counters with the iterations the solve reports.
 */
#include <gtest/gtest.h>

#include "activeset/lp_subproblem/lp_engine_calls.h"
#include "lp_test_support.h"
#include "lpengine/lp_engine.h"

TEST(LpEngine, WarmStartMode) {
  struct Case {
    const char *name;
    bool reload;
    LpModeInputs in;
    int mode;
  };
  // A pending reload wins over the inputs, although its first value is 1 as in the fallback row.
  // Otherwise a raised penalty changes the objective alone, a new radius the column bounds too,
  // and a new point everything.
  const Case cases[] = {
      {"reload pending", true, {1, 2, 0, 3}, LP_LOAD},
      {"after an SQP fallback", false, {1, 1, 0, 1}, LP_CHANGE_ALL},
      {"rejected step, first LP", false, {0, 1, 0, 1}, LP_CHANGE_OBJ_COLBOUNDS},
      {"new radius", false, {0, 3, 1, 2}, LP_CHANGE_OBJ_COLBOUNDS},
      {"raised penalty", false, {0, 2, 1, 1}, LP_CHANGE_OBJ},
      {"new point", false, {0, 1, 1, 1}, LP_CHANGE_ALL},
  };
  for (const Case &tc : cases) EXPECT_EQ(lpWarmStartMode(tc.reload, tc.in), tc.mode) << tc.name;
}

TEST(LpEngine, ObjectiveOfTheStepAndOfTheFeasibilityLp) {
  LpArrays a = threeVariableLp();
  // Assigned before data(), since growing the vector may move the storage that lp points into.
  a.objective = {9, 9, 9, 9, 9};
  LpData lp = a.data();
  const double grad[2] = {0.5, -1.5};
  // Columns 0 and 1 take the gradient, columns 2 to 4 the penalty 7; the feasibility LP below uses
  // 0 and 1 instead.
  setLpObjective(lp, 2, false, grad, 7);
  const double step[5] = {0.5, -1.5, 7, 7, 7};
  for (int j = 0; j < 5; j++) EXPECT_EQ(a.objective[j], step[j]) << j;
  setLpObjective(lp, 2, true, grad, 7);
  const double feasibility[5] = {0, 0, 1, 1, 1};
  for (int j = 0; j < 5; j++) EXPECT_EQ(a.objective[j], feasibility[j]) << j;
}

TEST(LpEngine, StatusesRoundTrip) {
  const int x[3] = {0, 3, 1}, c[2] = {3, 0};
  int basis[5] = {};
  // Columns come first, then rows: c[0] = 3 lands in basis[3].
  statusesToLpBasis(3, 2, x, c, basis);
  const int expected[5] = {0, 3, 1, 3, 0};
  for (int k = 0; k < 5; k++) EXPECT_EQ(basis[k], expected[k]);
  int xOut[3] = {}, cOut[2] = {};
  lpBasisToStatuses(3, 2, basis, xOut, cOut);
  for (int j = 0; j < 3; j++) EXPECT_EQ(xOut[j], x[j]);
  for (int i = 0; i < 2; i++) EXPECT_EQ(cOut[i], c[i]);
}

TEST(LpEngine, SolveIsKeptAndCounted) {
  struct Case {
    const char *name;
    LpModeInputs in;
    int penaltySolves, radiusSolves;
  };
  const Case cases[] = {
      {"first LP", {0, 1, 1, 1}, 0, 0},
      {"raised penalty", {0, 2, 1, 1}, 1, 0},
      {"new radius", {0, 1, 1, 2}, 0, 1},
  };
  for (const Case &tc : cases) {
    EngineContext e;
    LpArrays a = threeVariableLp();
    LpData lp = a.data();
    LpResults r(3, 2);
    // Starting at 5 tells the running sum from lpIterations, which is overwritten.
    e.ctx->activeSet.lp.lpIterationsInIter = 5;
    ASSERT_EQ(runGuarded(e.ctx, [&] { solveLpOnEngine(e.ctx, lp, r.sol, tc.in, 3, false); }), 0);
    const ActiveSetState &s = e.ctx->activeSet;
    EXPECT_EQ(s.lp.lpStatus, LP_OPTIMAL) << tc.name;
    EXPECT_NEAR(s.lp.lpObjective, -10.5, 1e-9) << tc.name;
    const int it = r.sol.iterations;
    // With zero iterations the checks below could pass without anything being added.
    EXPECT_GT(it, 0) << tc.name;
    EXPECT_EQ(s.lp.lpIterations, it) << tc.name;
    EXPECT_EQ(s.lp.lpIterationsInIter, 5 + it) << tc.name;
    EXPECT_EQ(s.lp.lpSolved, 1) << tc.name;
    EXPECT_EQ(s.stats.lpCount, 1) << tc.name;
    EXPECT_EQ(s.lpEngine.lpReload, 0) << tc.name;
    const SolveStatistics &st = e.ctx->stats;
    EXPECT_EQ(st.lpSubproblems, 1) << tc.name;
    EXPECT_EQ(st.lpIters, it) << tc.name;
    EXPECT_EQ(st.penaltyLpSolves, tc.penaltySolves) << tc.name;
    EXPECT_EQ(st.penaltyLpIters, tc.penaltySolves * it) << tc.name;
    EXPECT_EQ(st.cauchyLpSolves, tc.radiusSolves) << tc.name;
    EXPECT_EQ(st.cauchyLpIters, tc.radiusSolves * it) << tc.name;
  }
}
