/*
 * Pins the text that printIterHeader and printIterLine send to the output callback, comparing
 * whole strings so that column widths and number formats count too. The tests put statistics,
 * options and scale factors straight into the context of a CapturedContext, then clear the
 * captured lines before a call so that only its own text is compared. They cover the
 * function-count column, the step kinds that print nothing, and the conversion of the internal
 * objective to the user's scale and sign.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "output/iteration_log.h"
#include "test_support.h"

namespace {
const std::string RULE3 = "--------  --------------  ----------  ----------  ----------  -------\n";
const std::string RULE4 = "--------  --------  --------------  ----------  ----------  ----------  -------\n";

// Gives the internal problem one constraint factor and the objective factor.
void setScaleFactors(ODX_context *ctx, double rowFactor, double objFactor) {
  guardedCall(ctx, [&] {
    resizeDoubles(ctx, &ctx->internal.scaleFactors, 2);
    return 0;
  });
  // The objective factor follows the constraint factors, so with numCons = 1 it sits in slot 1.
  ctx->internal.numCons = 1;
  ctx->internal.scaleFactors[0] = rowFactor;
  ctx->internal.scaleFactors[1] = objFactor;
}

std::string line(CapturedContext &c, int outlev, int stepKind, double obj) {
  c.log.lines.clear();
  // The -99.0 appears in no expected line, so a printout that picked up this argument would fail
  // the comparison.
  printIterLine(c.ctx, outlev, &c.ctx->stats, stepKind, obj, -99.0, 1e-3, 2e-4, 0.5);
  return c.log.all();
}
}  // namespace

TEST(IterationLog, HeaderWithoutAndWithFunctionCountColumn) {
  CapturedContext c;
  c.ctx->stats.fcEvals = 17;
  for (int outlev : {2, 3}) {
    c.log.lines.clear();
    printIterHeader(c.ctx, outlev, 0, 2.0, 1e-3);
    EXPECT_EQ(c.log.all(),
              "\n"
              "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n" +
                  RULE3 + "       0    2.000000e+00   1.000e-03\n");
  }
  for (int outlev : {4, 6}) {
    c.log.lines.clear();
    printIterHeader(c.ctx, outlev, 0, 2.0, 1e-3);
    EXPECT_EQ(c.log.all(),
              "\n"
              "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n" +
                  RULE4 + "       0        17    2.000000e+00   1.000e-03\n");
  }
}

TEST(IterationLog, LineLayoutAndStepKinds) {
  CapturedContext c;
  SolveStatistics &s = c.ctx->stats;
  s.iters = 12, s.cgIters = 40, s.cgItersThisIter = 3, s.fcEvals = 25;
  struct Case {
    int outlev, stepKind;
    std::string expected;
  };
  // Kinds 1 and 4 print a line, while 0, 2, 3 and 5 leave the capture empty. The last column is
  // the 3 of cgItersThisIter, not the running total of 40, and fcEvals = 25 shows up only from
  // outlev 4.
  const std::vector<Case> cases = {
      {3, 1, "      12   -4.250000e+00   1.000e-03   2.000e-04   5.000e-01        3\n"},
      {2, 4, "      12   -4.250000e+00   1.000e-03   2.000e-04   5.000e-01        3\n"},
      {4, 1, "      12        25   -4.250000e+00   1.000e-03   2.000e-04   5.000e-01        3\n"},
      {5, 4, "      12        25   -4.250000e+00   1.000e-03   2.000e-04   5.000e-01        3\n"},
      {3, 0, ""},
      {3, 2, ""},
      {3, 3, ""},
      {4, 5, ""},
  };
  for (const Case &k : cases)
    EXPECT_EQ(line(c, k.outlev, k.stepKind, -4.25), k.expected) << "outlev " << k.outlev << " kind " << k.stepKind;
}

TEST(IterationLog, ObjectiveShownInTheUsersScaleAndSign) {
  struct Case {
    int scale, objGoal;
    bool factors;
    std::string objText;  // the 14-character objective column
  };
  // Internal objective -3 with objective factor 0.5.
  const std::vector<Case> cases = {
      {0, 0, true, " -3.000000e+00"},   // no scaling: the factor is ignored
      {1, 0, true, " -6.000000e+00"},   // unscaled
      {1, 1, true, "  6.000000e+00"},   // unscaled and negated back
      {0, 1, false, "  3.000000e+00"},  // negated back only
      {1, 0, false, " -3.000000e+00"},  // no factors yet
  };
  for (const Case &k : cases) {
    CapturedContext c;
    c.ctx->options.scale = k.scale;
    c.ctx->problem.objGoal = k.objGoal;
    // The internal value is divided by the objective factor: -3 / 0.5 = -6. Taking the row factor
    // 4.0 by mistake would give -0.75 and fail.
    if (k.factors) setScaleFactors(c.ctx, 4.0, 0.5);
    c.ctx->stats.iters = 1;
    EXPECT_EQ(line(c, 3, 1, -3.0), "       1  " + k.objText + "   1.000e-03   2.000e-04   5.000e-01        0\n");
    c.log.lines.clear();
    printIterHeader(c.ctx, 3, 0, -3.0, 0.0);
    // The header arrives as four entries: blank line, titles, rule and the row for iteration 0.
    // The assertion ends the test before index 3 could be read out of range.
    ASSERT_EQ(c.log.lines.size(), 4u);
    EXPECT_EQ(c.log.lines[3], "       0  " + k.objText + "   0.000e+00\n");
  }
}
