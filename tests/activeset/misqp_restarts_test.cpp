// Mixed-integer SQP's answers to a stop of the termination test, on the
// problem of termination_fixture.h stopped by a radius below machine
// precision: a restart from a better incumbent, a relaxation restart, or
// the incumbent as the result.
#include "activeset/iteration/misqp_restarts.h"

#include "activeset/iteration/active_set_exit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/numeric_utils.h"
#include "termination_fixture.h"

namespace {

// The fields up to relaxRestarts set up the stop; those from code onward are expected afterwards.
// The two restart counts are starting values, and the matching flags say which restart is taken.
struct MisqpCase {
  const char *name;
  std::vector<double> x;
  double incumbentObj;
  int betterXRestarts, relaxRestarts;
  int code;
  int betterXRestart, relaxRestart;
  std::vector<double> xAfter;
};

const std::vector<double> INCUMBENT = {1.25, 0.75};  // objective 2.125

// The rows step through the order of the answers. With both counts at 0 the better incumbent wins;
// a count of 5 rules that restart out and leaves the relaxation restart; with both at 5 the stop
// is final and returns a code. Neither restart moves the iterate here, so xAfter equals the
// starting point.
const MisqpCase CASES[] = {
    {"better_incumbent_restart", FEASIBLE, 2.125, 0, 0, 0, 1, 0, FEASIBLE},
    {"relaxation_restart", FEASIBLE, 2.125, 5, 0, 0, 0, 1, FEASIBLE},
    {"incumbent_as_result", INFEASIBLE, 2.125, 5, 5, ODX_RC_FEAS_NO_IMPROVE, 0, 0, INCUMBENT},
    {"current_point_stands", FEASIBLE, 10.0, 5, 5, ODX_RC_FEAS_NO_IMPROVE, 0, 0, FEASIBLE},
};

}  // namespace

TEST(MisqpRestarts, AnswersToAStop) {
  for (const MisqpCase &c : CASES) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps restart flags, counts and log lines from carrying over.
    Termination f;
    f.prepare(c.x);
    f.a.misqp.misqpMode = 1;
    f.ctx->options.mip_relaxable = 0;
    f.a.trust.trustRadius = 1e-20;
    f.a.trust.lpRadiusRatio = 0.5;
    f.ctx->options.delta = 10.0;
    resizeDoubles(f.ctx, &f.a.misqp.misqpBestX, 2);
    resizeDoubles(f.ctx, &f.a.misqp.misqpBestC, 1);
    f.a.misqp.misqpBestObj = c.incumbentObj;
    const double bestC[1] = {2.0};
    // The saved point is the same in each case, while misqpBestObj varies. In the last row the
    // saved objective is still 2.125 although misqpBestObj is 10.0.
    saveBestPoint(f.ctx, INCUMBENT.data(), nullptr, bestC, nullptr, nullptr, 0.0, 0.0, 2.125);
    f.a.misqp.betterXRestartCount = c.betterXRestarts;
    f.a.misqp.relaxRestartCount = c.relaxRestarts;
    f.ctx->solveStatus = ODX_EVALGA;
    // Both restarts return 0, as the solve goes on; only a final stop gives a nonzero code.
    EXPECT_EQ(activeSetTermination(f.ctx, 1), c.code);
    EXPECT_EQ(f.ctx->progress.converged, 0);
    EXPECT_EQ(f.a.misqp.misqpBetterXRestart, c.betterXRestart);
    EXPECT_EQ(f.a.misqp.misqpRelaxRestart, c.relaxRestart);
    // A count rises by one exactly when its own restart is taken, so a relaxation restart leaves
    // the other count at 5.
    EXPECT_EQ(f.a.misqp.betterXRestartCount, c.betterXRestarts + c.betterXRestart);
    EXPECT_EQ(f.a.misqp.relaxRestartCount, c.relaxRestarts + c.relaxRestart);
    // A restart from the better incumbent changes the requested evaluation from ODX_EVALGA to
    // ODX_EVALFC; the other outcomes leave the status as it was.
    EXPECT_EQ(f.ctx->solveStatus, c.betterXRestart == 1 ? ODX_EVALFC : ODX_EVALGA);
    EXPECT_EQ(asVector(f.a.iterate.xCur, 2), c.xAfter);
    const bool restored = c.xAfter != c.x;
    const std::vector<std::string> said = restored ? std::vector<std::string>{"MISQP restoring best incumbent point.\n"}
                                                   : std::vector<std::string>{};
    EXPECT_EQ(f.probe.log.lines, said);
    // Restoring must bring the objective and the feasibility flag along with x, or they would
    // still describe the point left behind.
    if (restored) {
      EXPECT_EQ(f.ctx->progress.currentPointFeasible, 1);
      EXPECT_DOUBLE_EQ(f.a.iterate.fCur, 2.125);
    }
    if (c.relaxRestart == 1) {
      // With delta 10 the trust radius becomes about 14.14, while DeltaI and DeltaIPrev hold the
      // whole number 14. The LP radius is lpRadiusRatio times delta, 0.5 * 10 = 5, and not half of
      // 14.14.
      EXPECT_DOUBLE_EQ(f.a.trust.trustRadius, std::sqrt(2.0) * 10.0);
      EXPECT_EQ(f.a.trust.DeltaI, 14.0);
      EXPECT_EQ(f.a.misqp.DeltaIPrev, 14.0);
      EXPECT_DOUBLE_EQ(f.a.trust.lpTrustRadius, 5.0);
    }
  }
}

// The common exit of mixed-integer SQP: a stop (or a convergence) at a
// point that does not hold against the incumbent ends at the incumbent, the
// limits and small-step stops in their feasible variants, any other code as
// an exhausted search.
TEST(MisqpExit, FallsBackToABetterIncumbent) {
  struct Case {
    const char *name;
    std::vector<double> x;
    int code;
    int converged;
    int expectedCode;
    bool restored;
  };
  // The third row converges with code 0 and still falls back, since its point is infeasible. The
  // last row keeps both its point and its code, because a feasible point better than the incumbent
  // needs no replacement.
  const Case cases[] = {
      {"time_limit_infeasible", INFEASIBLE, ODX_RC_TIME_LIMIT_INFEAS, 0, ODX_RC_TIME_LIMIT_FEAS, true},
      {"small_step_infeasible", INFEASIBLE, ODX_RC_INFEAS_NO_IMPROVE, 0, ODX_RC_FEAS_NO_IMPROVE, true},
      {"converged_but_worse", INFEASIBLE, 0, 1, ODX_RC_MIP_EXH_FEAS, true},
      {"infeasible_problem", INFEASIBLE, ODX_RC_INFEASIBLE, 0, ODX_RC_MIP_EXH_FEAS, true},
      {"feasible_current_stands", FEASIBLE, ODX_RC_FEAS_NO_IMPROVE, 0, ODX_RC_FEAS_NO_IMPROVE, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Termination f;
    f.prepare(c.x);
    f.a.misqp.misqpMode = 1;
    f.a.misqp.misqpBestObj = 10.0;  // the feasible current point is better
    const double bestC[1] = {2.0};
    // INCUMBENT enters the state only through this call, so a restored iterate must come from the
    // point saved here.
    saveBestPoint(f.ctx, INCUMBENT.data(), nullptr, bestC, nullptr, nullptr, 0.0, 0.0, 2.125);
    f.ctx->driverResults.mipIncumbentFound = 1;
    // No termination test runs before the exit in this test, so the feasibility flag, the
    // convergence flag and the return code are set by hand.
    f.ctx->progress.currentPointFeasible = c.x == FEASIBLE ? 1 : 0;
    f.ctx->progress.converged = c.converged;
    f.ctx->returnCode = c.code;
    activeSetExit(f.ctx);
    EXPECT_EQ(f.ctx->returnCode, c.expectedCode);
    EXPECT_EQ(f.ctx->solveStatus, SOLVE_STATUS_DONE);
    EXPECT_EQ(asVector(f.a.iterate.xCur, 2), c.restored ? INCUMBENT : c.x);
    const std::vector<std::string> said = c.restored
                                              ? std::vector<std::string>{"MISQP restoring best incumbent point.\n"}
                                              : std::vector<std::string>{};
    // Comparing the whole log also shows that the message appears once on a restore and that
    // nothing is printed when the current point stands.
    EXPECT_EQ(f.probe.log.lines, said);
  }
}
