// Mixed-integer SQP's answers to a stop of the termination test, on the
// problem of termination_fixture.h stopped by a radius below machine
// precision: a restart from a better incumbent, a relaxation restart, or
// the incumbent as the result.
#include "activeset/misqp_restarts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/numeric_utils.h"
#include "termination_fixture.h"

namespace {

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
    Termination f;
    f.prepare(c.x);
    f.a.misqpMode = 1;
    f.ctx->options.mip_relaxable = 0;
    f.a.trustRadius = 1e-20;
    f.a.lpRadiusRatio = 0.5;
    f.ctx->options.delta = 10.0;
    resizeDoubles(f.ctx, &f.a.misqpBestX, 2);
    resizeDoubles(f.ctx, &f.a.misqpBestC, 1);
    f.a.misqpBestObj = c.incumbentObj;
    const double bestC[1] = {2.0};
    saveBestPoint(f.ctx, INCUMBENT.data(), nullptr, bestC, nullptr, nullptr, 0.0, 0.0, 2.125);
    f.a.betterXRestartCount = c.betterXRestarts;
    f.a.relaxRestartCount = c.relaxRestarts;
    f.ctx->solveStatus = ODX_EVALGA;
    EXPECT_EQ(activeSetTermination(f.ctx, 1), c.code);
    EXPECT_EQ(f.ctx->progress.converged, 0);
    EXPECT_EQ(f.a.misqpBetterXRestart, c.betterXRestart);
    EXPECT_EQ(f.a.misqpRelaxRestart, c.relaxRestart);
    EXPECT_EQ(f.a.betterXRestartCount, c.betterXRestarts + c.betterXRestart);
    EXPECT_EQ(f.a.relaxRestartCount, c.relaxRestarts + c.relaxRestart);
    EXPECT_EQ(f.ctx->solveStatus, c.betterXRestart == 1 ? ODX_EVALFC : ODX_EVALGA);
    EXPECT_EQ(asVector(f.a.xCur, 2), c.xAfter);
    const bool restored = c.xAfter != c.x;
    const std::vector<std::string> said = restored ? std::vector<std::string>{"MISQP restoring best incumbent point.\n"}
                                                   : std::vector<std::string>{};
    EXPECT_EQ(f.probe.log.lines, said);
    if (restored) {
      EXPECT_EQ(f.ctx->progress.currentPointFeasible, 1);
      EXPECT_DOUBLE_EQ(f.a.fCur, 2.125);
    }
    if (c.relaxRestart == 1) {
      EXPECT_DOUBLE_EQ(f.a.trustRadius, std::sqrt(2.0) * 10.0);
      EXPECT_EQ(f.a.DeltaI, 14.0);
      EXPECT_EQ(f.a.DeltaIPrev, 14.0);
      EXPECT_DOUBLE_EQ(f.a.lpTrustRadius, 5.0);
    }
  }
}
