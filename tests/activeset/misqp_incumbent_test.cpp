/*
 * Checks how mixed-integer SQP records its best feasible point and prints its progress line. The
 * fixture starts each test with no incumbent and an accepted step. One test feeds successive
 * objective values to updateMISQPIncumbent and compares the active-set copy, the driver results
 * and the general best point. The other sets the iteration state by hand and compares the text
 * printMISQPIterLine logs, character by character.
 */
#include <gtest/gtest.h>

#include "active_set_fixture.h"
#include "activeset/iteration/misqp_incumbent.h"
#include "core/memory.h"

namespace {

struct MisqpIncumbentTest : ::testing::Test, ActiveSetFixture {
  void SetUp() override {
    setUp({});
    resizeDoubles(ctx, &a.misqp.misqpBestX, 2);
    resizeDoubles(ctx, &a.misqp.misqpBestC, 4);
    resizeDoubles(ctx, &ctx->driverResults.mipIncumbentX, 2);
    a.misqp.misqpBestObj = NO_INCUMBENT_OBJ;
    ctx->options.mip_outlevel = 1;
    ctx->options.mip_outinterval = 10;
    a.step.stepAccepted = 1;
  }
};

TEST_F(MisqpIncumbentTest, FeasibleBetterPointBecomesTheIncumbent) {
  const double c[4] = {1.0, 0.6, 1.0, 0.5};
  struct Case {
    const char *name;
    int feasible;
    double f;
    double expectedBest;
  };
  // The rows share one context, so each expectation depends on the rows before: 2.5 is refused
  // only because 2.0 is already held, and 1.5 then replaces it. Reordering them changes the
  // expected values.
  const Case cases[] = {
      {"infeasible point ignored", 0, 2.0, NO_INCUMBENT_OBJ},
      {"first feasible point", 1, 2.0, 2.0},
      {"worse point ignored", 1, 2.5, 2.0},
      {"better point", 1, 1.5, 1.5},
  };
  for (const Case &tc : cases) {
    ctx->progress.currentPointFeasible = tc.feasible;
    updateMISQPIncumbent(ctx, tc.f, a.iterate.xCur, c);
    EXPECT_EQ(a.misqp.misqpBestObj, tc.expectedBest) << tc.name;
    EXPECT_EQ(ctx->driverResults.mipIncumbentFound, tc.expectedBest < NO_INCUMBENT_OBJ ? 1 : 0) << tc.name;
  }
  EXPECT_EQ(ctx->driverResults.mipIncumbentObj, 1.5);
  EXPECT_EQ(ctx->best.bestObj, 1.5);
  EXPECT_DOUBLE_EQ(a.misqp.misqpBestX[0], 0.7);
  EXPECT_DOUBLE_EQ(ctx->driverResults.mipIncumbentX[1], 1.3);
  EXPECT_DOUBLE_EQ(a.misqp.misqpBestC[1], 0.6);
}

TEST_F(MisqpIncumbentTest, IterationLine) {
  a.iterate.fCur = 4.5;
  a.step.stepNorm = 0.25;
  a.trust.normdI = 1.0;
  ctx->progress.absFeasError = 0.125;
  struct Case {
    const char *name;
    int iters;
    int feasible;
    int status;
    double best;
    int accepted;
    const char *expected;
  };
  // With an interval of 10, iteration 20 is due and iteration 3 is not; a feasible point or the
  // final status prints iteration 3 anyway. The incumbent column stays blank without an incumbent,
  // and the step columns are blank at iteration 0. A rejected step prints nothing, even when every
  // other condition holds.
  const Case cases[] = {
      {"start, no incumbent", 0, 0, SOLVE_STATUS_RUNNING, NO_INCUMBENT_OBJ, 1,
       "       0         7    4.50e+00   1.25e-01            \n"},
      {"interval, incumbent", 20, 0, SOLVE_STATUS_RUNNING, 3.0, 1,
       "      20         7    4.50e+00   1.25e-01    3.00e+00   2.5e-01   1.0e+00\n"},
      {"feasible point", 3, 1, SOLVE_STATUS_RUNNING, NO_INCUMBENT_OBJ, 1,
       "       3         7    4.50e+00   1.25e-01               2.5e-01   1.0e+00\n"},
      {"last line", 3, 0, SOLVE_STATUS_DONE, 3.0, 1,
       "       3         7    4.50e+00   1.25e-01    3.00e+00   2.5e-01   1.0e+00\n"},
      {"not due", 3, 0, SOLVE_STATUS_RUNNING, 3.0, 1, ""},
      {"rejected step", 20, 1, SOLVE_STATUS_DONE, 3.0, 0, ""},
  };
  for (const Case &tc : cases) {
    probe.log.lines.clear();
    ctx->stats.iters = tc.iters;
    ctx->stats.fcEvals = 7;
    ctx->progress.currentPointFeasible = tc.feasible;
    ctx->solveStatus = tc.status;
    a.misqp.misqpBestObj = tc.best;
    a.step.stepAccepted = tc.accepted;
    printMISQPIterLine(ctx);
    EXPECT_EQ(probe.log.all(), tc.expected) << tc.name;
  }
  // Iteration 20 with an accepted step would be due, so the empty log here comes from output level
  // 0.
  probe.log.lines.clear();
  ctx->options.mip_outlevel = 0;
  ctx->stats.iters = 20;
  a.step.stepAccepted = 1;
  printMISQPIterLine(ctx);
  EXPECT_EQ(probe.log.all(), "");
}

}  // namespace
