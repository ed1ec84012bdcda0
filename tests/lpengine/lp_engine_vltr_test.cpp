/*
 * Checks the Veltra engine against a fake library that records calls as text and returns preset
 * results. solveOn sends an LP through solveLPveltra, and the tests then compare the recorded
 * calls, the translated results or the messages. Values set on the fake before the solve, such as
 * lpStatus or loadResult, decide which path the engine takes. lpReload carries over to the next
 * LP: a normal load clears it, while a failed load or the SQP mode leaves it at 1.
 */
#include <gtest/gtest.h>

#include "lpengine/lp_engine_vltr.h"
#include "activeset/vltr_test_support.h"
#include "lpengine/vltr_library.h"

namespace {

// The guard must give 0 here even when the fake reports a failed load or a failed optimisation:
// neither unwinds.
LpResults solveOn(VeltraContext &v, LpArrays &a, int mode, bool sqpMode = false) {
  LpData lp = a.data();
  LpResults r(lp.numCols, lp.numRows);
  EXPECT_EQ(runGuarded(v.ctx, [&] { solveLPveltra(v.ctx, v.ctx->activeSet.lpEngine, lp, mode, r.sol, 3, sqpMode); }),
            0);
  return r;
}

// These calls belong to a load; the modes that only change data make none of them. EG holds one
// letter per row, an equality and a greater-or-equal row.
const std::string LOAD_CALLS =
    "checked(0);int(8035=0);int(8011=0);int(8023=2);int(8007=1000);dbl(7003=1e-08);dbl(7006=1e-08);"
    "loadlp(lp,3,2,EG,4,norange);";
// Follows the data calls in all four modes: optimise first, then read status, objective, solution,
// iterations and basis.
const std::string SOLVE_CALLS =
    "int(8020=-100);lpoptimize();getintattrib(1010);getdblattrib(2001);getlpsol;getintattrib(1009);getbasis;";

}  // namespace

TEST(VeltraEngine, CallsOfEachMode) {
  struct Case {
    const char *name;
    int mode;
    std::string calls;
  };
  // All lower bounds go in one call and all upper bounds in a second, three columns each.
  const std::string bounds = "chgbounds(3,LLL);chgbounds(3,UUU);";
  const Case cases[] = {
      {"load", LP_LOAD, LOAD_CALLS},
      {"objective and column bounds", LP_CHANGE_OBJ_COLBOUNDS, "chgobj(3,last 2);" + bounds},
      {"objective", LP_CHANGE_OBJ, "chgobj(3,last 2);"},
      {"everything", LP_CHANGE_ALL, "chgobj(3,last 2);chgmcoef(5);chgrhs(2);" + bounds},
  };
  for (const Case &tc : cases) {
    VeltraContext v;
    LpArrays a = threeVariableLp();
    solveOn(v, a, tc.mode);
    // The whole log is compared, so an extra call or a changed order fails the test too. The
    // counts come from the LP: 3 columns, 5 matrix entries and 2 rows.
    EXPECT_EQ(std::string(v.fake->calls), tc.calls + SOLVE_CALLS) << tc.name;
  }
}

TEST(VeltraEngine, ResultsInTheSystemsCodes) {
  VeltraContext v;
  v.fake->objective = -10.5;
  v.fake->iterations = 4;
  LpArrays a = threeVariableLp();
  LpResults r = solveOn(v, a, LP_LOAD);
  EXPECT_EQ(r.sol.status, LP_OPTIMAL);
  EXPECT_EQ(r.sol.objective, -10.5);
  EXPECT_EQ(r.sol.iterations, 4);
  // All eight values differ, so arrays that were swapped or shifted would be noticed.
  const double primal[3] = {1, 2, 3}, reducedCosts[3] = {-1, -2, -3}, duals[2] = {10, 20};
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(r.primal[j], primal[j]);
    EXPECT_EQ(r.reducedCosts[j], reducedCosts[j]);
  }
  for (int i = 0; i < 2; i++) EXPECT_EQ(r.rowDuals[i], duals[i]);
  // The stand-in's column statuses 0, 1, 2 and row statuses 0, 1.
  const int basis[5] = {BASIS_AT_LOWER, BASIS_BASIC, BASIS_AT_UPPER, BASIS_AT_LOWER, BASIS_BASIC};
  for (int k = 0; k < 5; k++) EXPECT_EQ(r.basis[k], basis[k]) << k;
  EXPECT_EQ(v.ctx->activeSet.lpEngine.lpReload, 0);
}

// An unbounded LP has one status whether or not the problem is linear, but it sets lpUnbounded
// only for a linear one. A cutoff and the unlisted status 0 both end as LP_ERROR.
TEST(VeltraEngine, StatusMap) {
  struct Case {
    int vltrStatus, isLP;
    int status, unbounded;
  };
  const Case cases[] = {
      {VELTRA_LP_OPTIMAL, 1, LP_OPTIMAL, 0},       {VELTRA_LP_INFEASIBLE, 1, LP_INFEASIBLE, 0},
      {VELTRA_LP_UNFINISHED, 1, LP_LIMIT_REACHED, 0}, {VELTRA_LP_UNBOUNDED, 1, LP_UNBOUNDED_VLTR, 1},
      {VELTRA_LP_UNBOUNDED, 0, LP_UNBOUNDED_VLTR, 0}, {VELTRA_LP_CUTOFF, 1, LP_ERROR, 0},
      {0, 1, LP_ERROR, 0},
  };
  for (const Case &tc : cases) {
    VeltraContext v;
    v.fake->lpStatus = tc.vltrStatus;
    v.ctx->internal.isLP = tc.isLP;
    LpArrays a = threeVariableLp();
    EXPECT_EQ(solveOn(v, a, LP_LOAD).sol.status, tc.status) << tc.vltrStatus;
    EXPECT_EQ(v.ctx->activeSet.lpEngine.lpUnbounded, tc.unbounded) << tc.vltrStatus;
  }
}

TEST(VeltraEngine, FailedLoadKeepsTheReloadFlagWhateverDebugSays) {
  // A problem that was never loaded must not be warm-started by the next LP.
  struct Case {
    int debug, outlev;
    const char *stderrText;
  };
  // The message needs both debug and a nonzero outlev: debug 0 with outlev 2 is silent, and so is
  // debug 1 with outlev 0. The reload flag stays 1 in all three rows.
  const Case cases[] = {{0, 2, ""}, {1, 0, ""}, {1, 1, "Failed to copy problem. 7\n"}};
  for (const Case &tc : cases) {
    VeltraContext v;
    v.ctx->lateOptions.debug = tc.debug;
    v.ctx->options.outlev = tc.outlev;
    // A nonzero result makes the load fail, and the number comes back in the message.
    v.fake->loadResult = 7;
    LpArrays a = threeVariableLp();
    testing::internal::CaptureStderr();
    solveOn(v, a, LP_LOAD);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.stderrText) << tc.debug << tc.outlev;
    EXPECT_EQ(v.ctx->activeSet.lpEngine.lpReload, 1) << tc.debug << tc.outlev;
  }
}

TEST(VeltraEngine, SqpModeLoadsEveryLpAfresh) {
  VeltraContext v;
  LpArrays a = threeVariableLp();
  v.log.lines.clear();
  solveOn(v, a, LP_LOAD, true);
  EXPECT_EQ(v.log.all(), "Loading LP...\n");
  // The load succeeded, yet the flag is still 1, so the next LP is loaded whole. The same load
  // outside the SQP mode leaves 0.
  EXPECT_EQ(v.ctx->activeSet.lpEngine.lpReload, 1);
}

TEST(VeltraEngine, DeveloperReportsGoToStandardError) {
  VeltraContext v;
  v.ctx->lateOptions.debug = 1;
  v.ctx->options.outlev = 1;
  // Only the optimisation fails here; LP_CHANGE_OBJ makes no load call that could add a message of
  // its own.
  v.fake->optimizeResult = 3;
  LpArrays a = threeVariableLp();
  testing::internal::CaptureStderr();
  solveOn(v, a, LP_CHANGE_OBJ);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to optimize LP (status = 3).\n");
}

TEST(VeltraEngine, SecondLpIsLoadedWithEqualityRows) {
  VeltraContext v;
  LpArrays a = threeVariableLp();
  LpData lp = a.data();
  std::vector<double> solution(3, 0);
  EXPECT_EQ(runGuarded(v.ctx,
                       [&] {
                         solveLP2veltra(v.ctx, v.ctx->activeSet.lpEngine, lp, 3, solution.data(),
                                        lpDebugLog(v.ctx->activeSet.stats));
                       }),
            0);
  // Both rows are passed as equalities, EE, although the main LP loads the same data as EG. Only
  // the solution is fetched afterwards, with no basis and no objective.
  EXPECT_STREQ(v.fake->calls,
               "checked(0);int(8035=0);int(8023=2);int(8007=100);dbl(7003=1e-08);dbl(7006=1e-08);"
               "loadlp(lp2,3,2,EE,4,norange);lpoptimize();getlpsol;");
  // The fake gives 1, 2, 3 as the solution, so the last entry replaces the initial 0.
  EXPECT_EQ(solution[2], 3);
}
