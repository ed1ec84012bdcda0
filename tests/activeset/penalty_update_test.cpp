/*
 * Runs the penalty parameter nu through simulated iterations and checks when it is cut, raised or
 * left alone. Each simulated iteration records the accepted nu first and updates it second, and
 * the run of high steps, the number of cuts and the raise request carry over between calls in the
 * merit state. Five high steps in a row cut nu, at most three times, while a request multiplies it
 * by ten up to the cap. The last test goes through the wrapper that also restarts the trust radii
 * when nu changed.
 */
#include <gtest/gtest.h>

#include "activeset/merit/penalty_update.h"
#include "test_support.h"

namespace {

struct PenaltyRun {
  // Must stay the first member: a and nu bind to its context, and members are initialized in
  // declaration order.
  CapturedContext c;
  ActiveSetState &a = c.ctx->activeSet;
  double &nu = c.ctx->activeSet.modes.nu;

  PenaltyRun(double nu0, double multEstimate) {
    nu = nu0;
    a.merit.penaltyCap = 1e20;
    a.iterate.multEstimate = multEstimate;
    c.ctx->progress.currentPointFeasible = 1;
  }

  // One iteration whose step is accepted with the penalty nuInIteration
  // (above the start value when the steering raised it); then the update
  // between iterations.  Its result.
  int acceptedIteration(double nuInIteration) {
    // Saved before nu is overwritten, because the record step recognizes a raise by comparing the
    // accepted nu with nuStart.
    a.merit.nuStart = nu;
    nu = nuInIteration;
    a.step.stepAccepted = 1;
    recordPenaltyAfterAccept(a, nu);
    return updatePenaltyParameter(c.ctx->activeSet, c.ctx->progress.currentPointFeasible);
  }
};

TEST(PenaltyUpdate, FiveHighStepsCutNu) {
  PenaltyRun run(10.0, 0.01);  // 10 > 100 (1e-8 + 0.01)
  for (int k = 1; k <= 4; k++) {
    EXPECT_EQ(run.acceptedIteration(10.0), 0) << "step " << k;
    EXPECT_EQ(run.a.merit.penaltyHighCount, k);
    EXPECT_EQ(run.nu, 10.0);
  }
  EXPECT_EQ(run.acceptedIteration(10.0), 1);
  // The cut gives 0.012000012, far below the limit of 100 (1e-8 + 0.01) = 1.000001, so the next
  // step starts no new run.
  EXPECT_DOUBLE_EQ(run.nu, 1.2 * (1e-8 + 0.01));
  EXPECT_EQ(run.a.merit.penaltyCutCount, 1);
  EXPECT_EQ(run.a.merit.penaltyHighCount, 0);
  // The cut nu is no longer too large.
  EXPECT_EQ(run.acceptedIteration(run.nu), 0);
  EXPECT_EQ(run.a.merit.penaltyHighCount, 0);
}

TEST(PenaltyUpdate, AtMostThreeCuts) {
  PenaltyRun run(10.0, 0.01);
  for (int round = 1; round <= 4; round++) {
    int changes = 0;
    // Sums the results, so a round with one cut gives 1. In round 4 the five high steps change
    // nothing, and the count ends at 0.
    for (int k = 0; k < 5; k++) changes += run.acceptedIteration(10.0);
    EXPECT_EQ(changes, round <= 3 ? 1 : 0) << "round " << round;
    EXPECT_EQ(run.nu, round <= 3 ? 1.2 * (1e-8 + 0.01) : 10.0) << "round " << round;
    run.nu = 10.0;  // as a later steering raise would
  }
  EXPECT_EQ(run.a.merit.penaltyCutCount, 3);
  EXPECT_EQ(run.a.merit.penaltyHighCount, 0);
}

TEST(PenaltyUpdate, CountRestarts) {
  struct Case {
    const char *name;
    double nuInFifth;        // nu of the fifth accepted step (the start is 10)
    int feasible;            // the fifth point is feasible
    int expectedHighCount;   // after the fifth step's update
    int expectedChange;
  };
  // Four steps at 10 precede each case. Raising to 100 restarts the count at 1 instead of reaching
  // 5; 1.0 lies just below the limit 1.000001, so the count drops to 0.
  const Case cases[] = {
      {"fifth high step cuts", 10.0, 1, 0, 1},
      {"raised nu starts a new run", 100.0, 1, 1, 0},
      {"nu no longer too large", 1.0, 1, 0, 0},
      {"infeasible point restarts the run", 10.0, 0, 0, 0},
  };
  for (const Case &tc : cases) {
    PenaltyRun run(10.0, 0.01);
    for (int k = 0; k < 4; k++) ASSERT_EQ(run.acceptedIteration(10.0), 0);
    run.c.ctx->progress.currentPointFeasible = tc.feasible;
    EXPECT_EQ(run.acceptedIteration(tc.nuInFifth), tc.expectedChange) << tc.name;
    EXPECT_EQ(run.a.merit.penaltyHighCount, tc.expectedHighCount) << tc.name;
  }
}

TEST(PenaltyUpdate, RaiseOnRequestCappedAtPenaltyCap) {
  struct Case {
    const char *name;
    double nu0, expected;
  };
  const Case cases[] = {
      {"ten times", 3.0, 30.0},
      {"capped", 5e19, 1e20},
      {"at the cap", 1e20, 1e20},
  };
  for (const Case &tc : cases) {
    // The huge multiplier estimate puts the limit for a cut near 1e32, so only the request can
    // change nu.
    PenaltyRun run(tc.nu0, 1e30);
    run.a.merit.penaltyRaiseFlag = 1;
    run.a.merit.penaltyHighCount = 2;
    // The result is 1 even at the cap, where nu keeps its value of 1e20.
    EXPECT_EQ(updatePenaltyParameter(run.c.ctx->activeSet, run.c.ctx->progress.currentPointFeasible), 1) << tc.name;
    EXPECT_EQ(run.nu, tc.expected) << tc.name;
    EXPECT_EQ(run.a.merit.penaltyHighCount, 0) << tc.name;
    EXPECT_EQ(run.a.merit.penaltyCutCount, 0) << tc.name;
  }
  // A raise made in the iteration clears the request at the next accepted point.
  PenaltyRun run(10.0, 1e30);
  run.a.merit.penaltyRaiseFlag = 1;
  run.a.merit.nuStart = 10.0;
  recordPenaltyAfterAccept(run.a, 100.0);
  EXPECT_EQ(run.a.merit.penaltyRaiseFlag, 0);
  run.a.merit.penaltyRaiseFlag = 1;
  recordPenaltyAfterAccept(run.a, 10.0);
  EXPECT_EQ(run.a.merit.penaltyRaiseFlag, 1);
}

TEST(PenaltyUpdate, ChangedNuRestartsTheRadii) {
  PenaltyRun run(3.0, 0.0);
  run.c.ctx->internal.numVars = 4;
  run.a.trust.lpRadiusRatio = 0.8;
  run.a.trust.trustRadius = 50.0;
  run.a.trust.lpTrustRadius = 20.0;
  EXPECT_EQ(updatePenaltyAndRestartRadii(run.c.ctx->activeSet, run.c.ctx->internal.numVars,
                                         run.c.ctx->progress.currentPointFeasible),
            0);
  EXPECT_EQ(run.a.trust.trustRadius, 50.0);
  EXPECT_EQ(run.a.trust.lpTrustRadius, 20.0);
  run.a.merit.penaltyRaiseFlag = 1;
  EXPECT_EQ(updatePenaltyAndRestartRadii(run.c.ctx->activeSet, run.c.ctx->internal.numVars,
                                         run.c.ctx->progress.currentPointFeasible),
            1);
  EXPECT_EQ(run.nu, 30.0);
  EXPECT_EQ(run.a.trust.trustRadius, 1.0);
  // 0.4 equals 0.8 * 1.0 / sqrt(4), from the ratio, the restarted radius and the four variables.
  EXPECT_DOUBLE_EQ(run.a.trust.lpTrustRadius, 0.4);
  EXPECT_EQ(run.a.merit.penaltyRaiseFlag, 0);
}

}  // namespace
