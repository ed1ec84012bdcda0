/*
 * Checks the cleaning of LP data and the iteration and time limits given to the LP engines. The
 * cleaning test edits the shared three-variable LP, cleans it through its LpData and reads the
 * same arrays again, because the LpData refers to them. The limit tests are tables of inputs and
 * expected limits.
 */
#include <gtest/gtest.h>

#include "activeset/lp_test_support.h"
#include "lpengine/lp_data_cleaning.h"
#include "lpengine/lp_engine_limits.h"

// The tolerance lies above 4e-16 and not above 5e-16: -4e-16 becomes 0 while 5e-16 stays. Crossed
// bounds meet at the lower one, so column bounds of 1 and 0.5 both end as 1.
TEST(LpDataCleaning, TinyValuesBecomeZeroAndCrossedBoundsMeet) {
  LpArrays a = threeVariableLp();
  a.objective = {1e-16, 5e-16, -1e-16};
  a.values[1] = -4e-16;
  a.values[2] = 6e-16;
  a.colLower[0] = 1.0;
  a.colUpper[0] = 0.5;
  a.colLower[1] = -1e-17;
  a.rowLower[1] = 2;
  a.rowUpper[1] = 1;
  LpData lp = a.data();
  cleanLPData(lp, LP_CLEAN_TOL);
  EXPECT_EQ(a.objective[0], 0.0);
  EXPECT_EQ(a.objective[1], 5e-16);
  EXPECT_EQ(a.objective[2], 0.0);
  EXPECT_EQ(a.values[1], 0.0);
  EXPECT_EQ(a.values[2], 6e-16);
  EXPECT_EQ(a.colUpper[0], 1.0);
  EXPECT_EQ(a.colLower[1], 0.0);
  EXPECT_EQ(a.rowUpper[1], 2.0);
  EXPECT_EQ(a.colUpper[2], 3.0);
}

// The main LP gets ten iterations per column but at least 1000, so 150 columns give 1500. LP2 gets
// twice the larger of columns and variables but at least 100, so 35 columns and 80 variables give
// 160. A nonzero simplex_maxit replaces both.
TEST(LpLimits, IterationLimits) {
  struct Case {
    const char *name;
    int simplexMaxit, numCols, numVars;
    int lp, lp2;
  };
  const Case cases[] = {
      {"50 columns", 0, 50, 10, 1000, 100},
      {"150 columns", 0, 150, 10, 1500, 300},
      {"LP2 of 10 variables and 5 rows", 0, 35, 10, 1000, 100},
      {"LP2 of many variables", 0, 35, 80, 1000, 160},
      {"simplex_maxit", 42, 150, 10, 42, 42},
  };
  for (const Case &tc : cases) {
    EXPECT_EQ(lpIterationLimit(tc.simplexMaxit, tc.numCols), tc.lp) << tc.name;
    EXPECT_EQ(lp2IterationLimit(tc.simplexMaxit, tc.numCols, tc.numVars), tc.lp2) << tc.name;
  }
}

TEST(LpLimits, TimeLimits) {
  // The solve started now: both clocks read nearly 0.
  struct Case {
    const char *name;
    double maxtimeCpu, maxtimeReal;
    // A range is needed because some time passes between starting the clocks and asking for the
    // limit.
    double clpAtLeast, clpAtMost;
    // This limit is a negative whole number that follows the real time alone: with the CPU time
    // used up it is still -100000000. It is at least 1 in size and is held within an int.
    int veltra;
  };
  const Case cases[] = {
      {"no time left", 1e-4, 1e8, 0.01, 0.01, -100000000},
      {"real time the smaller", 1e8, 20, 19, 20, -20},
      {"less than half a second of real time", 1e8, 0.4, 0.01, 0.4, -1},
      {"beyond an int", 1e8, 1e20, 1e7, 1e8, -2147483647},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    startCpuTimer(c.ctx->timers, CPU_TIMER_TOTAL);
    startWallTimer(c.ctx->timers, TIMER_TOTAL);
    c.ctx->options.maxtime_cpu = tc.maxtimeCpu;
    c.ctx->options.maxtime_real = tc.maxtimeReal;
    const double clp = lpTimeLimit(c.ctx);
    EXPECT_GE(clp, tc.clpAtLeast) << tc.name;
    EXPECT_LE(clp, tc.clpAtMost) << tc.name;
    EXPECT_EQ(veltraTimeLimit(c.ctx), tc.veltra) << tc.name;
  }
}
