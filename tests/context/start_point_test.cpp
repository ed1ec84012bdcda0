/*
 * Checks the choice of a default start point and the stop test at a point directly, on contexts
 * filled by hand and without running a solve. Expected start values are written in terms of draws
 * from the same generator and the same initial state as the code under test, so the formulas are
 * compared rather than fixed numbers. The stop test is judged by its return value, the code it
 * stores and the text it logs.
 */
#include <gtest/gtest.h>

#include "context/numeric_utils.h"
#include "context/start_point.h"
#include "test_support.h"

namespace {
// The draws computeDefaultStartPoint makes from state 0.
std::vector<double> drawsFromZero(int count) {
  int state = 0;
  std::vector<double> draws;
  for (int i = 0; i < count; i++) draws.push_back(nextRandom(&state));
  return draws;
}
}  // namespace

TEST(DefaultStartPoint, FormulasByBoundsAndMode) {
  // One variable per case, so each case uses the first draw a.
  const double a = drawsFromZero(1)[0];
  const double mid4 = 2.0;
  struct Case {
    double lo, hi;
    int mode, algorithm;
    double expected;
  };
  // Bounds of 1e20 in size count as absent. With both bounds present, the spread around the middle
  // is the smaller of 2 and 0.75 times the width: width 4 gives 2, width 2 gives 1.5. With only a
  // lower bound of 50, max(55, 52 - a) is 55, while a bound of 5 gives max(5.5, 7 - a), which is 7
  // - a.
  const Case cases[] = {
      {0, 4, START_MODE_PLAIN, 1, mid4 + 2 * (a - 0.5)},
      {0, 4, START_MODE_NEAR_ZERO, 1, mid4 + 2 * (a - 0.5)},
      {0, 2, START_MODE_PLAIN, 1, 1.0 + 1.5 * (a - 0.5)},  // 0.75 w < 2
      {0, 100, START_MODE_PLAIN, 1, 2 - a},
      {0, 100, START_MODE_PLAIN_WIDE, 1, 50 + a},
      {-1e20, 1e20, START_MODE_PLAIN, 1, a},
      {-1e20, 1e20, START_MODE_NEAR_ZERO, 1, (a - 0.5) * 2e-6},
      {5, 1e20, START_MODE_PLAIN, 1, 7 - a},
      {5, 1e20, START_MODE_NEAR_ZERO, 1, 7 - a},
      {50, 1e20, START_MODE_NEAR_ZERO, 1, 55.0},  // max(1.1 lo, lo + 2 - a)
      {-1e20, 5, START_MODE_NEAR_ZERO, 1, 3 + a},  // min(0.9 hi, hi - 2 + a)
      {-1e20, 50, START_MODE_NEAR_ZERO, 1, 45.0},  // min(0.9 hi, hi - 2 + a)
      {3, 3, START_MODE_PLAIN, 1, 3},
      {5, 1e20, START_MODE_PLAIN, 3, 5},          // active set: max(a, lo)
      {5, 1e20, START_MODE_NEAR_ZERO, 3, 5},
      {0, 100, START_MODE_PLAIN, 4, a},           // active set: clamp into the box
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    c.ctx->problem.n = 1;
    c.ctx->resolved.algorithm = tc.algorithm;
    // Reset for each case; a state carried over would give the second case the second draw instead
    // of a.
    int state = 0;
    double x = -99;
    computeDefaultStartPoint(c.ctx, &state, tc.mode, &tc.lo, &tc.hi, &x);
    EXPECT_NEAR(x, tc.expected, 1e-12) << tc.lo << " " << tc.hi << " mode " << tc.mode;
  }
}

TEST(DefaultStartPoint, OneDrawPerVariableInOrder) {
  const std::vector<double> draws = drawsFromZero(3);
  CapturedContext c;
  c.ctx->problem.n = 3;
  c.ctx->resolved.algorithm = 1;
  const double lo[3] = {-1e20, -1e20, -1e20}, hi[3] = {1e20, 1e20, 1e20};
  double x[3];
  int state = 0;
  computeDefaultStartPoint(c.ctx, &state, START_MODE_PLAIN, lo, hi, x);
  // Free variables in plain mode take their draw unchanged, so exact equality holds and a skipped,
  // extra or reordered draw shows up.
  for (int i = 0; i < 3; i++) EXPECT_EQ(x[i], draws[i]);
}

TEST(EarlyTermination, FstopvalAndEvaluationLimit) {
  struct Case {
    int goal, feasible, fcEvals, maxfevals;
    double obj, fstopval;
    int stops, code;
    std::string message;
  };
  // Goal 0 stops at or below fstopval, goal 1 at or above it, and both need a feasible point. An
  // fstopval of 1e20 causes no stop even though 3 lies below it. The evaluation limit acts on
  // reaching it: 4 of 4 stops, 3 of 4 does not.
  const Case cases[] = {
      {0, 1, 1, -1, 3.0, 5.0, 1, 0,
       "EXIT: Satisfactory solution found.\n      The solution estimate is feasible with objective <= 5.000000e+00\n"},
      {1, 1, 1, -1, 7.0, 5.0, 1, 0,
       "EXIT: Satisfactory solution found.\n      The solution estimate is feasible with objective >= 5.000000e+00\n"},
      {0, 0, 1, -1, 3.0, 5.0, 0, -7, ""},  // not feasible: no fstopval stop
      {0, 1, 1, -1, 6.0, 5.0, 0, -7, ""},
      {0, 1, 1, -1, 3.0, 1e20, 0, -7, ""},
      {0, 1, 4, 4, 6.0, 5.0, 1, -402, "EXIT: Function evaluation limit reached. Current point is feasible.\n"},
      {0, 0, 4, 4, 6.0, 5.0, 1, -412, "EXIT: Function evaluation limit reached. Current point is infeasible.\n"},
      {0, 0, 3, 4, 6.0, 5.0, 0, -7, ""},
  };
  for (const Case &tc : cases) {
    for (int print : {0, 1}) {
      CapturedContext c;
      ODX_context *ctx = c.ctx;
      ctx->problem.objGoal = tc.goal;
      ctx->problem.obj = tc.obj;
      ctx->progress.currentPointFeasible = tc.feasible;
      ctx->stats.fcEvals = tc.fcEvals;
      ctx->options.maxfevals = tc.maxfevals;
      ctx->options.fstopval = tc.fstopval;
      // A marker that must survive when nothing stops, since the stored code may change only
      // together with a stop.
      ctx->returnCode = -7;
      EXPECT_EQ(checkEarlyTermination(ctx, print), tc.stops) << tc.obj << " " << tc.fstopval;
      EXPECT_EQ(ctx->returnCode, tc.code);
      EXPECT_EQ(c.log.all(), print ? tc.message : "");
      if (tc.stops) EXPECT_EQ(ctx->solveStatus, 5);
    }
  }
}
