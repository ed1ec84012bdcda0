/*
 * Checks how a start point is computed and moved off its bounds, and when a solve stops early, by
 * calling the routines directly on a captured context whose fields are set by hand. The default
 * start point depends on random draws, so the expected values replay the same generator from state
 * 0 instead of storing numbers. The other tests are tables of literal inputs and results. A fresh
 * context per case keeps one case's settings and log out of the next.
 */
#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/numeric_utils.h"
#include "problem/mapping/start_point.h"
#include "test_support.h"

namespace {
// The draws computeDefaultStartPoint makes from state 0.
std::vector<double> drawsFromZero(int count) {
  // Must match the state the tests pass in. nextRandom advances it, so draws[i] is the value of
  // call i + 1.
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
  // In a two-sided box of moderate width w the point is the midpoint plus min(2, 0.75 w) (a -
  // 0.5): [0, 4] gives 0.75 * 4 = 3, cut to 2, while [0, 2] gives 1.5. With lo = 50 and no upper
  // bound, 1.1 * 50 = 55 beats 52 - a, so the draw drops out; with lo = 5, 5.5 loses to 7 - a.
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
    int state = 0;
    // A value no case expects, so a variable left unwritten fails the check.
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
  // For a free variable in plain mode the start value is the draw itself, which allows the exact
  // comparison below and shows any skipped, extra or reordered draw.
  const double lo[3] = {-1e20, -1e20, -1e20}, hi[3] = {1e20, 1e20, 1e20};
  double x[3];
  int state = 0;
  computeDefaultStartPoint(c.ctx, &state, START_MODE_PLAIN, lo, hi, x);
  for (int i = 0; i < 3; i++) EXPECT_EQ(x[i], draws[i]);
}

TEST(EarlyTermination, FstopvalAndEvaluationLimit) {
  struct Case {
    int goal, feasible, fcEvals, maxfevals;
    double obj, fstopval;
    int stops, code;
    std::string message;
  };
  // Goal 0 stops at obj <= fstopval, goal 1 at obj >= fstopval, and both need a feasible point. An
  // fstopval of 1e20 does not stop the solve although 3 <= 1e20. The evaluation limit stops at 4
  // of 4 but not at 3 of 4, feasible or not; only the code and message differ. A maxfevals of -1
  // sets no limit.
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
    // Printing may change the log alone: the decision and the return code must agree for both
    // values.
    for (int print : {0, 1}) {
      CapturedContext c;
      ODX_context *ctx = c.ctx;
      ctx->problem.objGoal = tc.goal;
      ctx->problem.obj = tc.obj;
      ctx->progress.currentPointFeasible = tc.feasible;
      ctx->stats.fcEvals = tc.fcEvals;
      ctx->options.maxfevals = tc.maxfevals;
      ctx->options.fstopval = tc.fstopval;
      // Preset to a code no stop sets, so the rows that expect -7 prove that returnCode is left
      // untouched when the solve goes on.
      ctx->returnCode = -7;
      EXPECT_EQ(checkEarlyTermination(ctx, print), tc.stops) << tc.obj << " " << tc.fstopval;
      EXPECT_EQ(ctx->returnCode, tc.code);
      EXPECT_EQ(c.log.all(), print ? tc.message : "");
      if (tc.stops) EXPECT_EQ(ctx->solveStatus, 5);
    }
  }
}

TEST(ShiftStartPoint, MovesComponentsOffTheirBounds) {
  // One variable per case; kind is its honour-bounds value.
  struct Case {
    const char *name;
    double lo, hi, x;
    int kind;
    double expected;
    int moves;
  };
  const double inf = 1e20;
  // The wide box moves a point to 0.99 inside the bound it touches, the narrow one close to its
  // middle: for [0, 1] the midpoint 0.5 less 0.1 * 0.5 gives 0.45. The default margin lies between
  // 5e-5 and 2e-4, as the two margin rows show. Equal bounds set x even where kind is 0.
  const Case cases[] = {
      {"wide box at lower", 0, 10, 0, 2, 0.99, 1},
      {"wide box at upper", 0, 10, 10, 1, 9.01, 1},
      {"wide box inside", 0, 10, 5, 2, 5, 0},
      {"within the margin", 0, 10, 5e-5, 2, 0.99, 1},
      {"beyond the margin", 0, 10, 2e-4, 2, 2e-4, 0},
      {"narrow box at lower", 0, 1, 0, 2, 0.45, 1},  // mid - 0.1 (hi - mid)
      {"narrow box at upper", 0, 1, 1, 2, 0.55, 1},
      {"narrow box below it", 0, 2, -3, 2, 0.9, 1},
      {"bounds not honoured", 0, 10, 0, 0, 0, 0},
      {"equal bounds always", 3, 3, 1, 0, 3, 1},
      {"equal bounds already", 3, 3, 3, 0, 3, 0},
      {"lower only", 2, inf, 2.00001, 2, 2.99, 1},
      {"upper only", -inf, 5, 5, 2, 4.01, 1},
      {"upper only far", -inf, 5, -7, 2, -7, 0},
      {"free", -inf, inf, 0, 2, 0, 0},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    c.ctx->problem.n = 1;
    double x = tc.x;
    EXPECT_EQ(shiftStartPoint(c.ctx, 1, &x, &tc.lo, &tc.hi, &tc.kind), tc.moves) << tc.name;
    EXPECT_NEAR(x, tc.expected, 1e-12) << tc.name;
  }
}

TEST(ShiftStartPoint, MarginScalingFixedTypeAndComplementarity) {
  struct Case {
    const char *name;
    int barFeasible;
    double scale;      // user variable scale factor, 0 for none
    int fixedType;     // bound type 4 on a box of different bounds
    int compPartner;   // partner variable, -1 for none
    double lo, hi, x;
    int kind;
    double expected;
  };
  // With bar_feasmodetol 0.5, x = 0.3 counts as too close for bar_feasible 1 and 3 but not for 2.
  // Distances are measured in scaled units: [0, 20] with factor 10 is the narrow box [0, 2], so x
  // at its upper end goes to 1 + 0.1 = 1.1, which is 11 in the user's units. The last two rows
  // move although kind is 0.
  const Case cases[] = {
      {"stay-feasible margin", 1, 0, 0, -1, 0, 10, 0.3, 2, 0.99},
      {"get-stay margin", 3, 0, 0, -1, 0, 10, 0.3, 2, 0.99},
      {"get margin is the default", 2, 0, 0, -1, 0, 10, 0.3, 2, 0.3},
      {"scaled units", 0, 10, 0, -1, 0, 100, 0, 2, 9.9},
      {"scaled narrow box", 0, 10, 0, -1, 0, 20, 20, 2, 11.0},
      {"fixed bound type", 0, 0, 1, -1, 1, 2, 1.5, 0, 1},
      {"complementarity variable", 0, 0, 0, 1, 0, 10, 0, 0, 0.99},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    ProblemData &p = c.ctx->problem;
    // Two variables, so that partner index 1 exists; x, the bounds and kind are still single
    // values, for variable 0.
    p.n = 2;
    c.ctx->options.bar_feasible = tc.barFeasible;
    c.ctx->options.bar_feasmodetol = 0.5;
    if (tc.scale != 0) {
      resizeDoubles(c.ctx, &p.varScaleFactors, 2);
      p.varScaleFactors[0] = p.varScaleFactors[1] = tc.scale;
    }
    resizeInts(c.ctx, &p.xBndType, 2);
    p.xBndType[0] = tc.fixedType ? 4 : 3;
    if (tc.compPartner >= 0) {
      resizeInts(c.ctx, &p.compPartner, 2);
      p.compPartner[0] = tc.compPartner;
      p.compPartner[1] = 0;
      p.numCompCons = 1;
    }
    double x = tc.x;
    // A move is expected exactly when the table's result differs from its start, so a row that
    // stays put must repeat the same literal in both columns.
    EXPECT_EQ(shiftStartPoint(c.ctx, 1, &x, &tc.lo, &tc.hi, &tc.kind), tc.expected != tc.x ? 1 : 0) << tc.name;
    EXPECT_NEAR(x, tc.expected, 1e-12) << tc.name;
    freeInts(&p.xBndType);  // the test's own arrays: no problem was loaded
  }
}
