/*
 * Checks the decisions that follow a trial step: the ratio of actual to predicted merit reduction,
 * whether the trial point is accepted on it, and what to do after a refusal. The ratio test
 * returns rho and a small-step flag, and counts its exceptional acceptances in a SolveProgress.
 * The counters persist between calls, so a test shares one SolveProgress only where the count
 * itself is checked or must stay 0. Acceptance takes rho as one input among several exceptions,
 * and the choice of remedy is tested on hand-made inputs of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "activeset/merit/l1_merit.h"
#include "activeset/merit/trial_acceptance.h"
#include "core/resolved_options.h"
#include "test_support.h"

namespace {

// A trial point near a solution that passes every part of the small-step
// rule: errors 1e-5, a step of 1e-5 at ||x|| = 1, a merit 1e-9 higher.
RatioTestInput nearSolution(double pred, double ared) {
  return {pred, ared, 1e-5, 1e-5, 0.0, 1e-5, 1.0, 1.0, 1.0 + 1e-9};
}

// A trial point far from a solution (large errors): no small-step rule.
RatioTestInput farFromSolution(double pred, double ared) {
  return {pred, ared, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 2.0};
}

// A usable point with no exception set and a step length of 1, far above 2^-51, so that rho alone
// decides.
AcceptanceInput plainAcceptance(double rho) { return {1, rho, 0, 0, 1.0, 0, 0}; }

TEST(MeritRatioTest, RatioAtTheThresholdIsAccepted) {
  SolveProgress p{};
  // 1e-8 / 1 gives rho = 1e-8, which passes, while 0.99e-8 fails: the threshold itself belongs to
  // the accepted side.
  const RatioTestResult atThreshold = meritRatioTest(farFromSolution(1.0, 1e-8), p);
  EXPECT_EQ(atThreshold.rho, 1e-8);
  EXPECT_EQ(atThreshold.smallStep, 0);
  EXPECT_TRUE(trialAcceptable(plainAcceptance(atThreshold.rho)));
  const RatioTestResult below = meritRatioTest(farFromSolution(1.0, 0.99e-8), p);
  EXPECT_FALSE(trialAcceptable(plainAcceptance(below.rho)));
  // A non-positive pred gives rho = -1 whatever ared is.
  EXPECT_EQ(meritRatioTest(farFromSolution(0.0, 5.0), p).rho, -1.0);
  // The plain quotient would be (-5) / (-2) = 2.5 and would accept a step that raised the merit;
  // the fixed -1 prevents that.
  EXPECT_EQ(meritRatioTest(farFromSolution(-2.0, -5.0), p).rho, -1.0);
  EXPECT_EQ(p.tinyReductionAccepts, 0);
  EXPECT_EQ(p.smallStepAccepts, 0);
}

TEST(MeritRatioTest, FlooredPredKeepsTheSignOfAred) {
  SolveProgress p{};
  // This is the double epsilon, 2^-52. An ared of 1e-10 is too large for the tiny-model exception,
  // so rho is the plain quotient, about -4.5e5 or 4.5e5 depending on the sign of ared.
  const double floorPred = 2.220446049250313e-16;
  EXPECT_EQ(meritRatioTest(farFromSolution(floorPred, -1e-10), p).rho, -1e-10 / floorPred);
  EXPECT_GT(meritRatioTest(farFromSolution(floorPred, 1e-10), p).rho, 1e5);
}

TEST(MeritRatioTest, TinyModelCountsFiveTimes) {
  SolveProgress p{};
  for (int k = 1; k <= 5; k++) {
    // Both reductions are of rounding size, so their quotient of -2 means nothing; rho is set to 1
    // and the acceptance is counted.
    const RatioTestResult r = meritRatioTest(farFromSolution(1e-16, -2e-16), p);
    EXPECT_EQ(r.rho, 1.0) << "tiny point " << k;
    EXPECT_EQ(p.tinyReductionAccepts, k);
  }
  // With the five exceptions spent, the same input yields its quotient, -2e-16 / 1e-16 = -2, and
  // the counter stays at 5.
  const RatioTestResult sixth = meritRatioTest(farFromSolution(1e-16, -2e-16), p);
  EXPECT_DOUBLE_EQ(sixth.rho, -2.0);
  EXPECT_EQ(p.tinyReductionAccepts, 5);
  // Either reduction at 2.22e-15 is not tiny.
  SolveProgress q{};
  EXPECT_EQ(meritRatioTest(farFromSolution(2.220446049250313e-15, 0.0), q).rho, 0.0);
  EXPECT_EQ(meritRatioTest(farFromSolution(1e-16, 2.220446049250313e-15), q).rho,
            2.220446049250313e-15 / 1e-16);
  EXPECT_EQ(q.tinyReductionAccepts, 0);
}

TEST(MeritRatioTest, SmallStepRule) {
  struct Case {
    const char *name;
    RatioTestInput in;
    int smallStep;
  };
  // pred 1 and ared -1 give rho = -1, which would be refused without the rule. The variants below
  // start from this passing point, so a changed result comes from the fields they alter.
  RatioTestInput scaledError = nearSolution(1.0, -1.0);
  scaledError.feasError = 5e-4;  // above 1e-4 but below (1 + 999) * 1e-6
  scaledError.optScale = 999.0;
  RatioTestInput largeError = scaledError;
  // The limit drops to (1 + 100) * 1e-6 = 1.01e-4, and the error of 5e-4 is now above it.
  largeError.optScale = 100.0;
  RatioTestInput longStep = nearSolution(1.0, -1.0);
  // The step lies exactly on its limit and is refused, so the comparison is strict.
  longStep.stepNorm = 2e-4;  // (1 + ||x||) 1e-4 = 2e-4
  RatioTestInput worseMerit = nearSolution(1.0, -1.0);
  worseMerit.meritTrial = 1.0 + 1e-8;
  RatioTestInput goodRatio = nearSolution(1.0, 1.0);
  const Case cases[] = {
      {"near a solution", nearSolution(1.0, -1.0), 1},
      {"scaled error small enough", scaledError, 1},
      {"error too large", largeError, 0},
      {"step too long", longStep, 0},
      {"merit increase too large", worseMerit, 0},
      {"ratio already good", goodRatio, 0},
  };
  for (const Case &tc : cases) {
    // A new counter for each case, since acceptances left over from earlier cases would change the
    // count expected below.
    SolveProgress p{};
    const RatioTestResult r = meritRatioTest(tc.in, p);
    EXPECT_EQ(r.smallStep, tc.smallStep) << tc.name;
    EXPECT_EQ(p.smallStepAccepts, tc.smallStep) << tc.name;
  }
  // At most five small-step acceptances per solve.
  SolveProgress p{};
  for (int k = 0; k < 5; k++) EXPECT_EQ(meritRatioTest(nearSolution(1.0, -1.0), p).smallStep, 1);
  EXPECT_EQ(meritRatioTest(nearSolution(1.0, -1.0), p).smallStep, 0);
  EXPECT_EQ(p.smallStepAccepts, 5);
}

// From a feasible point (HS36's start: f = -1000, its one row 72 - x1 -
// 2 x2 - 2 x3 >= 0 satisfied with r = 12) a trial that raises the merit
// function is refused, however much the model promised: to the corner
// with f = 0 on the row, and to the box corner f = -9240 with the row
// violated by 54 once nu is 1000.  At nu = 100 the latter lowers the merit
// and is taken.
TEST(TrialAcceptable, MeritIncreaseFromAFeasiblePointIsRefused) {
  struct Case {
    const char *name;
    double fTrial, rTrial, nu;
    bool accepted;
  };
  const Case cases[] = {
      {"feasible trial, higher objective", 0.0, 68.5, 10.0, false},
      {"infeasible trial, nu 1000", -9240.0, -54.0, 1000.0, false},
      {"infeasible trial, nu 100", -9240.0, -54.0, 100.0, true},
  };
  const double r[1] = {12.0};
  for (const Case &tc : cases) {
    SolveProgress p{};
    const double rTrial[1] = {tc.rTrial};
    // With r = 12 satisfied, the current merit is just f = -1000. The trial merits are 0, then
    // -9240 + 1000 * 54 = 44760, then -9240 + 100 * 54 = -3840, so ared is -1000, -45760 and 2840.
    // Only the last is positive, with rho = 2840 / 7920, about 0.36.
    const double ared = meritActualReduction(0, 1, r, rTrial, tc.nu, -1000.0, tc.fTrial);
    RatioTestInput in = farFromSolution(7920.0, ared);
    in.meritCur = -1000.0;
    // A row adds nu times its violation only when its residual is negative, so the residual of
    // 68.5 adds nothing.
    in.meritTrial = tc.fTrial + tc.nu * std::max(0.0, -tc.rTrial);
    EXPECT_EQ(ared > 0.0, tc.accepted) << tc.name;
    const RatioTestResult ratio = meritRatioTest(in, p);
    EXPECT_EQ(trialAcceptable(plainAcceptance(ratio.rho)), tc.accepted) << tc.name;
  }
}

TEST(TrialAcceptable, EachExceptionAloneAccepts) {
  struct Case {
    const char *name;
    AcceptanceInput in;
    bool accepted;
  };
  // Below the 1e-8 threshold, so an acceptance in the table must come from the one exception that
  // is set. The last two rows show the reverse: an unusable point is refused even with rho = 1.
  const double bad = -0.5;
  const Case cases[] = {
      {"poor ratio", {1, bad, 0, 0, 1.0, 0, 0}, false},
      {"small step rule", {1, bad, 1, 0, 1.0, 0, 0}, true},
      {"MISQP restart", {1, bad, 0, 1, 1.0, 0, 0}, true},
      {"step below 2^-51", {1, bad, 0, 0, 4.4e-16, 0, 0}, true},
      {"step at 2^-51", {1, bad, 0, 0, 4.440892098500626e-16, 0, 0}, false},
      {"LP step of an LP", {1, bad, 0, 0, 1.0, 1, 0}, true},
      {"crossover without ratio test", {1, bad, 0, 0, 1.0, 0, 1}, true},
      {"unusable point, good ratio", {0, 1.0, 0, 0, 1.0, 0, 0}, false},
      {"unusable point, every exception", {0, 1.0, 1, 1, 0.0, 1, 1}, false},
  };
  for (const Case &tc : cases) EXPECT_EQ(trialAcceptable(tc.in), tc.accepted) << tc.name;
}

// The evaluation limit, the QP fallback and the second-order correction each take precedence over
// the backtrack that base would get. Rejection is what remains when backtracking is not possible
// either.
TEST(ChooseRejectionRemedy, FirstApplicableRemedy) {
  // A rejected SLQP trial of an SQP run that may still backtrack.
  const RejectionInput base{0, 10, 0, 1, 1.0, 1, -1.0, 1.0, 2.0, 0, 3, ALGORITHM_SQP, 0, 1};
  struct Case {
    const char *name;
    RejectionInput in;
    int socAllowed;
    RejectionRemedy remedy;
    int socAfter;
  };
  RejectionInput limit = base;
  limit.maxfevals = 10;
  RejectionInput qp = base;
  qp.qpMode = 1;
  RejectionInput qpShort = qp;
  // With an LP step this short the fallback is passed over, and the choice goes on to the later
  // remedies.
  qpShort.dLPNorm = 1e-16;
  RejectionInput objectiveDown = base;
  objectiveDown.fTrial = 0.5;
  RejectionInput unusable = objectiveDown;
  // Built from objectiveDown, so that only the unusable point stands in the way of the correction.
  unusable.usable = 0;
  RejectionInput tried = base;
  // Reaches the 3 backtracks that base allows.
  tried.backtrackCount = 3;
  RejectionInput slqp = base;
  slqp.algorithm = ALGORITHM_ACTIVE_SET;
  RejectionInput misqp = base;
  misqp.misqpMode = 1;
  RejectionInput fellBack = base;
  fellBack.directEqp = 0;
  const Case cases[] = {
      {"evaluation limit first", limit, 1, RejectionRemedy::EvaluationLimit, 1},
      {"QP step without its EQP part", qp, 1, RejectionRemedy::QpFallback, 1},
      {"QP step too short to fall back", qpShort, 1, RejectionRemedy::Backtrack, 0},
      {"correction when the objective went down", objectiveDown, 1, RejectionRemedy::SecondOrderCorrection, 1},
      {"correction already spent", objectiveDown, 0, RejectionRemedy::Backtrack, 0},
      {"no correction of an unusable point", unusable, 1, RejectionRemedy::Backtrack, 1},
      {"no correction when the objective went up", base, 1, RejectionRemedy::Backtrack, 0},
      {"backtracks used up", tried, 1, RejectionRemedy::Reject, 0},
      {"SLQP does not backtrack", slqp, 1, RejectionRemedy::Reject, 0},
      {"MISQP does not backtrack", misqp, 1, RejectionRemedy::Reject, 0},
      {"fallen back to SLQP", fellBack, 1, RejectionRemedy::Reject, 0},
  };
  for (const Case &tc : cases) {
    // The flag is passed by pointer and may be cleared, so each case works on its own copy. It
    // stays 1 when an earlier remedy is chosen, when the correction itself is chosen or when the
    // point is unusable; it drops to 0 when a usable point is passed over for correction.
    int soc = tc.socAllowed;
    EXPECT_EQ(chooseRejectionRemedy(tc.in, &soc), tc.remedy) << tc.name;
    EXPECT_EQ(soc, tc.socAfter) << tc.name;
  }
}

}  // namespace
