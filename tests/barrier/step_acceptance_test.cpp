// The pieces of the barrier step acceptance on small hand-built states: the
// trial point, the predicted reduction, the merit values and penalty
// rules, the ratio, backtracking, the correction decision and the bound
// test of trial points.
#include "barrier/acceptance/step_acceptance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "barrier/evaluation/trial_bounds.h"
#include "barrier_test_support.h"
#include "core/numeric_utils.h"

namespace {

// Hand-filled states go through one acceptance function at a time, and the fields it writes back
// are compared with numbers worked out in the test. The functions pass results to each other
// through the shared merit, step and trust fields, so a test of a later stage first stores there
// what an earlier stage would have left. MeritFixture supplies neutral penalties and a full step,
// and MeritValues adds a pair of points whose merit gets worse at penalty 1. Table tests on a
// fixture build a new one for each case, while the tests on counters and repeated backtracks keep
// one fixture across calls because the carried state is what they check.
constexpr double TOL = 1e-12;
// Spacing of doubles at 1, used as the exact floor value of a prediction. Some tests compare it
// with EXPECT_EQ, so it has to match bit for bit.
constexpr double EPS = 0x1p-52;

// Rows of residuals at the current and trial points, the barrier
// objectives there, and a step with its Hessian product, without slacks.
struct MeritFixture : BarrierFixture {
  // The row count comes from the current residuals alone, so both vectors must have the same
  // length.
  void setRows(const std::vector<double> &current, const std::vector<double> &trial) {
    b.layout.numRows = (int)current.size();
    setDoubles(&b.iterate.residual, current);
    setDoubles(&b.merit.residualTrial, trial);
  }
  // Primal and barrier variable counts are set equal, which leaves no slack entries in the
  // vectors. The gradient and the Hessian product must be as long as d. A test that later sets
  // numSlacks to 1 only selects the rules for problems with slacks; the vectors stay as they are.
  void setStep(const std::vector<double> &grad, const std::vector<double> &d, const std::vector<double> &hd) {
    b.layout.numPrimal = b.layout.numBarVars = (int)d.size();
    setDoubles(&b.iterate.barGrad, grad);
    setDoubles(&b.step.stepD, d);
    setDoubles(&b.step.hessVecD, hd);
  }
  // The working penalty, the context's penalty and the reference all start at 1, so a test that
  // changes just one of them shows which one the function takes.
  MeritFixture() {
    b.merit.meritPenalty = 1.0;
    ctx->barrier.modes.nu = 1.0;
    b.merit.meritReference = 1.0;
    b.step.stepLength = 1.0;
    b.step.maxStepLength = 1.0;
    b.step.directStepOk = 1;
    b.merit.flexPenaltyMin = 1.0;
  }
};

TEST(FormTrialPoint, MovesBarrierVariablesAndScalesSlacksWithAFloor) {
  CapturedContext cc;
  cc.ctx->lateOptions.debug = 1;
  double trial[4] = {1.0, 2.0, 0.5, 2.0};
  const double step[4] = {0.5, -1.0, -0.5, -1.5};
  // Two primal entries out of four: the first two add the step, the last two are multiplied by 1 +
  // step. For the last slack 2 (1 - 1.5) = -1, which is replaced by the floor.
  formTrialPoint(cc.ctx, 2, 4, step, trial);
  EXPECT_NEAR(trial[0], 1.5, TOL);
  EXPECT_NEAR(trial[1], 1.0, TOL);
  EXPECT_NEAR(trial[2], 0.25, TOL);  // relative: 0.5 (1 - 0.5)
  EXPECT_EQ(trial[3], MIN_TRIAL_SLACK);
  // The message gives the value before the floor was applied, and the index counts from the start
  // of the whole vector, not from the first slack.
  EXPECT_EQ(cc.log.all(), "ERROR: non-positive slack! xTrial[3]=-1\n");
}

// The slack becomes 1 (1 - 2) = -1, so the floor must hold here too; the debug option governs the
// message alone.
TEST(FormTrialPoint, SilentWithoutDebug) {
  CapturedContext cc;
  double trial[2] = {1.0, 1.0};
  const double step[2] = {0.0, -2.0};
  formTrialPoint(cc.ctx, 1, 2, step, trial);
  EXPECT_EQ(trial[1], MIN_TRIAL_SLACK);
  EXPECT_EQ(cc.log.all(), "");
}

TEST(PredictObjectiveDecrease, EachBranchOfTheModel) {
  // The model's values are, in order, slope g'd, curvature d'Hd, the Direct flag, the penalty nu
  // and the linear feasibility gain ps. The result is minus the slope minus a curvature term, and
  // the cases differ in how that term is limited. With slope 1e-3 and curvature 10, half the
  // curvature is 5 but the cap is 1000 * 1e-3 = 1, giving -1.001. With slope -2, nu 0.001 and ps
  // 0.003 the allowance is 0.002 + 2, so the huge curvature costs 2.002 and the prediction is
  // -0.002.
  struct Case {
    const char *name;
    ObjectiveModel m;
    double expected;
  } cases[] = {
      {"CG step: the quadratic model", {-2.0, 3.0, 0, 1.0, 0.0}, 2.0 - 1.5},
      {"Direct, negative curvature: the slope alone", {-2.0, -3.0, 1, 1.0, 0.0}, 2.0},
      {"Direct, ascent slope: curvature capped by 1000 gd", {1e-3, 10.0, 1, 1.0, 0.0}, -1e-3 - 1.0},
      {"Direct, ascent slope: half the curvature", {1.0, 10.0, 1, 1.0, 0.0}, -1.0 - 5.0},
      {"Direct, descent: curvature within the penalty's allowance", {-2.0, 4.0, 1, 1.0, 3.0}, 2.0 - 2.0},
      {"Direct, descent: allowance from nu ps", {-2.0, 1e6, 1, 0.001, 0.003}, 2.0 - (1000 * 0.001 * 0.003 / 1.5 + 2.0)},
      {"Direct, descent, no allowance left", {-0.0, 4.0, 1, 0.0, 0.0}, 0.0},
  };
  for (const Case &tc : cases) EXPECT_NEAR(predictObjectiveDecrease(tc.m), tc.expected, 1e-12) << tc.name;
}

// g = (1, 1), d = (0, -1), H d = 0, residual 3: ps = 3, predObj = 1.  With
// slacks the penalty falls only at the first step of a barrier subproblem.
TEST(PredictMeritDecrease, DirectStepPenaltyMayFallAtTheFirstStepOfASubproblem) {
  struct Case {
    const char *name;
    int subproblemSteps;
    double nuCtx, nuRef, expectedNu;
  } cases[] = {
      {"first step: the reference", 0, 10.0, 2.0, 2.0},
      {"later step: never below the context's", 3, 10.0, 2.0, 10.0},
  };
  for (const Case &tc : cases) {
    MeritFixture fx;
    fx.setRows({3.0}, {0.0});
    fx.setStep({1.0, 1.0}, {0.0, -1.0}, {0.0, 0.0});
    // Switches on the rule for problems with slacks, under which the number of steps taken in the
    // subproblem decides whether the penalty may fall.
    fx.b.layout.numSlacks = 1;
    fx.b.muRule.subproblemSteps = tc.subproblemSteps;
    fx.ctx->barrier.modes.nu = tc.nuCtx;
    fx.b.merit.meritReference = tc.nuRef;
    predictMeritDecrease(fx.ctx);
    EXPECT_NEAR(fx.b.merit.meritPenalty, tc.expectedNu, TOL) << tc.name;
    EXPECT_NEAR(fx.b.merit.predictedObjDecrease, 1.0, TOL) << tc.name;
    EXPECT_NEAR(fx.b.merit.linFeasReduction, 3.0, TOL) << tc.name;
    // With penalty 2 this is 2 * 3 + 1 = 7, with penalty 10 it is 31. Because H d = 0 the slope
    // checked next is exactly the negative of it.
    EXPECT_NEAR(fx.b.merit.predictedReduction, tc.expectedNu * 3.0 + 1.0, TOL) << tc.name;
    EXPECT_NEAR(fx.b.merit.meritSlope, -1.0 - tc.expectedNu * 3.0, TOL) << tc.name;
    EXPECT_EQ(fx.b.merit.predOk, 1) << tc.name;
  }
}

// An ascent step (g = (1, 1), d = (0, 1), H d = (0, 2)): predObj = -2,
// nuNeed = 1.5 * 2 / 0.5 = 6 with ps = 0.5 from the CG normal step.
TEST(PredictMeritDecrease, CgStepRaisesThePenaltyToWhatTheStepNeeds) {
  MeritFixture fx;
  fx.setRows({1.0}, {0.0});
  fx.setStep({1.0, 1.0}, {0.0, 1.0}, {0.0, 2.0});
  fx.b.step.directStepOk = 0;
  // A CG step takes its feasibility gain from here, not from the residual norm 1. With the norm,
  // the need would come out as 1.5 * 2 / 1 = 3 instead of 6.
  fx.b.step.normalLinDecrease = 0.5;
  fx.b.layout.numSlacks = 1;
  fx.b.muRule.subproblemSteps = 1;
  predictMeritDecrease(fx.ctx);
  EXPECT_NEAR(fx.b.merit.predictedObjDecrease, -2.0, TOL);
  EXPECT_NEAR(fx.b.merit.meritPenalty, 6.0, TOL);
  // The factor 1.5 in the need leaves a margin: 6 * 0.5 = 3 covers the predicted loss of 2 and
  // keeps a third of the feasibility term, so the prediction is 1.
  EXPECT_NEAR(fx.b.merit.predictedReduction, 6.0 * 0.5 - 2.0, TOL);
}

TEST(PredictMeritDecrease, FlexRuleSetsTheUpperPenaltyFromTheNeed) {
  MeritFixture fx;
  fx.ctx->resolved.bar_penaltyrule = 2;
  fx.setRows({1.0}, {0.0});
  fx.setStep({1.0, 1.0}, {0.0, 1.0}, {0.0, 2.0});
  fx.b.step.directStepOk = 0;
  fx.b.step.normalLinDecrease = 0.5;
  fx.b.layout.numSlacks = 1;
  fx.b.muRule.subproblemSteps = 1;
  fx.b.merit.flexPenaltyMin = 0.5;
  // Above the need of 6, so the working penalty stays at 10 while the upper flexible penalty is
  // sized separately. The prediction tells the two apart: 1 at penalty 6, but 3 at penalty 10.
  fx.ctx->barrier.modes.nu = 10.0;
  predictMeritDecrease(fx.ctx);
  EXPECT_NEAR(fx.b.merit.flexPenaltyUp, 6.0, TOL);
  EXPECT_NEAR(fx.b.merit.meritPenalty, 10.0, TOL);
  EXPECT_NEAR(fx.b.merit.predictedReduction, 6.0 * 0.5 - 2.0, TOL);  // at the upper penalty
}

// Without slacks there is one barrier subproblem for the whole solve: the
// penalty, 10 from earlier steps, falls at any step to twice the
// multipliers' weight on the residual, sum |lambda_i| |c_i| / ||c|| (for a
// Direct step with the trial multipliers lambda + dlambda), but not below
// what the step needs; the lower flexible penalty follows it down.
// Direct: g = (1, 1), d = (0, -1), nuNeed < 0.  CG: the ascent step of the
// test above, residual 1, nuNeed = 6.  On many rows the weight is that of
// the rows the residual lies in, not ||lambda|| (2 for four multipliers 1),
// which it reaches only when |c| lies along |lambda|.
TEST(PredictMeritDecrease, WithoutSlacksThePenaltyFallsToTwiceTheMultipliersOnTheResidual) {
  // In the two-row case the trial multipliers are (2, 2, 5), so the weight is (2 * 3 + 2 * 4) / 5
  // = 2.8 and the penalty 5.6; signed products would nearly cancel, and the 5 does not count
  // because its row has no residual. In the first case lambda + dlambda = 1 gives 2, where lambda
  // alone would give 4. For CG the larger of twice the weight and the need 6 wins: 10, 6 and 16.
  struct Case {
    const char *name;
    int direct;
    std::vector<double> residual, lambda, lambdaStep;
    double expectedNu;
  } cases[] = {
      {"Direct: trial multipliers", 1, {3.0}, {2.0}, {-1.0}, 2.0},
      {"Direct: residual in one row of four", 1, {2.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0, 1.0}, {0, 0, 0, 0}, 2.0},
      {"Direct: residual in two rows, no cancelling signs", 1, {3.0, -4.0, 0.0}, {1.0, 1.0, 5.0}, {1.0, 1.0, 0.0}, 5.6},
      {"Direct: residual along the multipliers", 1, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0}, {0, 0, 0, 0}, 4.0},
      {"CG: multipliers above the need", 0, {1.0}, {5.0}, {0.0}, 10.0},
      {"CG: the step's need above the multipliers", 0, {1.0}, {1.0}, {0.0}, 6.0},
      {"CG: larger multipliers raise it", 0, {1.0}, {8.0}, {0.0}, 16.0},
  };
  for (const Case &tc : cases) {
    MeritFixture fx;
    fx.ctx->resolved.bar_penaltyrule = 2;
    fx.setRows(tc.residual, std::vector<double>(tc.residual.size(), 0.0));
    if (tc.direct)
      fx.setStep({1.0, 1.0}, {0.0, -1.0}, {0.0, 0.0});
    else
      fx.setStep({1.0, 1.0}, {0.0, 1.0}, {0.0, 2.0});
    fx.b.step.directStepOk = tc.direct;
    fx.b.step.normalLinDecrease = 0.5;
    // A later step on purpose: with slacks the penalty 10 could not fall here, without them it
    // can.
    fx.b.muRule.subproblemSteps = 3;
    fx.ctx->barrier.modes.nu = 10.0;
    fx.b.merit.flexPenaltyMin = 9.0;
    fx.setDoubles(&fx.b.iterate.lambda, tc.lambda);
    fx.setDoubles(&fx.b.step.lambdaStep, tc.lambdaStep);
    predictMeritDecrease(fx.ctx);
    EXPECT_NEAR(fx.b.merit.meritPenalty, tc.expectedNu, TOL) << tc.name;
    // The lower penalty starts at 9 and is only pulled down. It drops to 2 with the penalty, but
    // stays at 9 when the penalty ends at 10 or 16.
    EXPECT_NEAR(fx.b.merit.flexPenaltyMin, std::min(9.0, tc.expectedNu), TOL) << tc.name;
  }
}

TEST(PredictMeritDecrease, FlexUpperPenaltyNeverBelowTheLowerOne) {
  MeritFixture fx;
  fx.ctx->resolved.bar_penaltyrule = 2;
  fx.setRows({0.0}, {0.0});  // no feasibility gain to size the upper penalty
  fx.setStep({1.0}, {-1.0}, {0.0});
  fx.b.merit.flexPenaltyMin = 0.5;
  // Starts below the lower penalty. With a zero residual the step's need has no feasibility gain
  // to divide by, so the upper penalty is simply lifted to the lower one, exactly 0.5.
  fx.b.merit.flexPenaltyUp = 0.0;
  predictMeritDecrease(fx.ctx);
  EXPECT_EQ(fx.b.merit.flexPenaltyUp, 0.5);
}

TEST(PredictMeritDecrease, NegativePredictionClearsPredOkAndIsFloored) {
  MeritFixture fx;
  fx.setRows({0.0}, {0.0});  // ps = 0: no penalty can help
  // Uphill, with g'd = 1 and no curvature, so the prediction is nu * 0 - 1 = -1 at any penalty.
  // The failure is recorded in predOk, and the stored prediction becomes a tiny positive number in
  // place of -1.
  fx.setStep({1.0}, {1.0}, {0.0});
  predictMeritDecrease(fx.ctx);
  EXPECT_EQ(fx.b.merit.predOk, 0);
  EXPECT_EQ(fx.b.merit.predictedReduction, EPS);
}

TEST(PredictMeritDecrease, WithoutRowsTheModelAloneWithATinyValueSigned) {
  // Without rows the sign of the tiny replacement carries the outcome: a decrease of 1e-17 is
  // raised to +EPS and counts as a valid prediction, while no change at all becomes -EPS and does
  // not. With rows, a failed prediction is stored as +EPS instead.
  struct Case {
    const char *name;
    double g, expectedPred;
    int predOk;
  } cases[] = {
      {"descent", -2.0, 2.0, 1},
      {"no change at all", 0.0, -EPS, 0},
      {"tiny decrease", -1e-17, EPS, 1},
  };
  for (const Case &tc : cases) {
    MeritFixture fx;
    fx.setStep({tc.g}, {1.0}, {0.0});
    fx.b.layout.numRows = 0;
    predictMeritDecrease(fx.ctx);
    EXPECT_EQ(fx.b.merit.meritPenalty, 0.0) << tc.name;
    // The tolerance has to be far below EPS, about 2.2e-16; with TOL the two signs could not be
    // told apart.
    EXPECT_NEAR(fx.b.merit.predictedReduction, tc.expectedPred, 1e-30) << tc.name;
    EXPECT_EQ(fx.b.merit.predOk, tc.predOk) << tc.name;
  }
}

TEST(PredictMeritDecrease, SkippedWhileTheWatchdogJudgesItsStep) {
  MeritFixture fx;
  fx.setRows({3.0}, {0.0});
  fx.setStep({1.0, 1.0}, {0.0, -1.0}, {0.0, 0.0});
  fx.b.merit.watchdogState = 2;
  // A marker value. It must survive the call, since the step under judgement keeps the prediction
  // it was given earlier.
  fx.b.merit.predictedReduction = 42.0;
  predictMeritDecrease(fx.ctx);
  EXPECT_EQ(fx.b.merit.predictedReduction, 42.0);
}

// ||c_cur|| = 1, ||c_trial|| = 0.5, f_cur = 2, f_trial = 3: feasRed 0.5,
// objRed -1.
struct MeritValues : MeritFixture {
  // The two points break even at penalty 2, where 2 * 0.5 - 1 = 0. The tests choose penalties on
  // either side of that: 1 and 1.5 fail, 3, 6 and 10 pass.
  MeritValues() {
    setRows({1.0}, {0.5});
    b.iterate.barrierObj = 2.0;
    b.merit.trialBarrierObj = 3.0;
    b.merit.predictedReduction = 1.0;
  }
};

TEST(ComputeMeritValues, SingleRuleFallsBackOnTheContextPenalty) {
  MeritValues fx;
  fx.ctx->barrier.modes.nu = 10.0;
  computeMeritValues(fx.ctx);
  // At the fixture's penalty 1 the reduction is -0.5, so the context's 10 is tried and gives 4.
  // The merit values below must use the same penalty: 12 - 8 is again 4.
  EXPECT_NEAR(fx.b.merit.actualReduction, 10 * 0.5 - 1.0, TOL);
  EXPECT_NEAR(fx.b.merit.meritPenalty, 10.0, TOL);
  EXPECT_NEAR(fx.b.merit.meritCurrent, 2.0 + 10.0, TOL);
  EXPECT_NEAR(fx.b.merit.meritTrial, 3.0 + 5.0, TOL);
  EXPECT_NEAR(fx.b.merit.objReduction, -1.0, TOL);
  EXPECT_NEAR(fx.b.merit.feasReduction, 0.5, TOL);
}

TEST(ComputeMeritValues, SingleRuleKeepsNuWhenTheContextPenaltyDoesNotHelp) {
  MeritValues fx;
  // Blocks the increase that would otherwise lift the penalty to about 2.2 and hide whether the
  // fallback was refused. At 1.5 the reduction is still -0.25, so both the penalty and its
  // reduction of -0.5 stay those of nu = 1.
  fx.b.layout.numRelaxVars = 1;    // no penalty increase either
  fx.ctx->barrier.modes.nu = 1.5;  // 1.5 * 0.5 - 1 < 0
  computeMeritValues(fx.ctx);
  EXPECT_NEAR(fx.b.merit.actualReduction, -0.5, TOL);
  EXPECT_NEAR(fx.b.merit.meritPenalty, 1.0, TOL);
}

TEST(ComputeMeritValues, FlexRuleMeasuresTheLowerAndUpperPenalties) {
  MeritValues fx;
  fx.ctx->resolved.bar_penaltyrule = 2;
  fx.b.merit.flexPenaltyMin = 3.0;
  fx.b.merit.flexPenaltyUp = 6.0;
  computeMeritValues(fx.ctx);
  // Three penalties are measured on the same pair of points: 1 gives -0.5, 3 gives 0.5 and 6 gives
  // 2. The upper result is stored but does not enter actualReduction, and the working penalty
  // stays at 1 although the reduction reported is that of penalty 3.
  EXPECT_NEAR(fx.b.merit.actualReductionPlain, -0.5, TOL);
  EXPECT_NEAR(fx.b.merit.actualReductionLow, 0.5, TOL);
  EXPECT_NEAR(fx.b.merit.actualReductionUp, 2.0, TOL);
  EXPECT_NEAR(fx.b.merit.actualReduction, 0.5, TOL);  // the better of nu and the lower penalty
  EXPECT_NEAR(fx.b.merit.meritPenalty, 1.0, TOL);
}

// ared = -0.5 < 1e-8 pred with feasRed 0.5 >= t (1 + 1): nuNew =
// 1.1 (1e-8 - (-1)) / 0.5.
TEST(ComputeMeritValues, PenaltyIncreaseWhenTheFeasibilityGainIsReal) {
  struct Case {
    const char *name;
    double nu;
    bool raised;
  } cases[] = {
      {"raised within 1e5 times the old value", 1.0, true},
      {"not raised beyond 1e5 times the old value", 1e-5, false},
  };
  for (const Case &tc : cases) {
    MeritValues fx;
    // Both penalties get the same value, so the fallback on the context's penalty changes nothing
    // and only the increase rule is tested.
    fx.b.merit.meritPenalty = tc.nu;
    fx.ctx->barrier.modes.nu = tc.nu;
    computeMeritValues(fx.ctx);
    // About 2.2. For an old value of 1 this is well within the limit of 1e5; for 1e-5 the limit is
    // 1, so the increase is refused. The factor 1.1 goes past the break-even point and leaves a
    // reduction of about 0.1.
    const double nuNew = 1.1 * (1e-8 + 1.0) / 0.5;
    if (tc.raised) {
      EXPECT_NEAR(fx.b.merit.meritPenalty, nuNew, TOL) << tc.name;
      EXPECT_NEAR(fx.b.merit.actualReduction, nuNew * 0.5 - 1.0, TOL) << tc.name;
    } else {
      EXPECT_EQ(fx.b.merit.meritPenalty, tc.nu) << tc.name;
    }
  }
}

TEST(ComputeMeritValues, NoPenaltyIncreaseWithRelaxationVariables) {
  MeritValues fx;
  // The same state as the raised case above; this one count is what stops the increase.
  fx.b.layout.numRelaxVars = 1;
  computeMeritValues(fx.ctx);
  EXPECT_EQ(fx.b.merit.meritPenalty, 1.0);
}

// The flexible pair grows when the trial's residual explodes although the
// merit test passes: ||c_trial|| = 2 >= max(1e5 R, 1) with R = 0.
TEST(ComputeMeritValues, FlexPairGrowsWhenTheTrialResidualExplodes) {
  MeritFixture fx;
  fx.ctx->resolved.bar_penaltyrule = 2;
  fx.setRows({1.0}, {2.0});
  fx.b.iterate.barrierObj = 10.0;
  fx.b.merit.trialBarrierObj = 0.0;  // objRed 10, feasRed -1
  fx.b.merit.predictedReduction = 1.0;
  fx.b.merit.flexPenaltyMin = 0.5;
  fx.b.merit.flexPenaltyUp = 1.0;
  computeMeritValues(fx.ctx);
  // About 11. The old penalty 1 accepts the trial with -1 + 10 = 9; the new one turns the
  // reduction into about -1, so the exploding residual is no longer hidden by the objective's
  // gain. Both flexible penalties, the working penalty and the context's all move to this one
  // value.
  const double nuNew = 1.1 * (1e-8 - 10.0) / -1.0;
  EXPECT_NEAR(fx.b.merit.flexPenaltyMin, nuNew, 1e-9);
  EXPECT_NEAR(fx.ctx->barrier.modes.nu, nuNew, 1e-9);
  EXPECT_NEAR(fx.b.merit.meritPenalty, nuNew, 1e-9);
  EXPECT_NEAR(fx.b.merit.flexPenaltyUp, nuNew, 1e-9);
  EXPECT_NEAR(fx.b.merit.actualReduction, -nuNew + 10.0, 1e-9);
}

TEST(ComputeMeritValues, WatchdogStateMeasuresFromTheSavedPoint) {
  MeritValues fx;
  fx.b.merit.watchdogState = 2;
  // The saved values 5 and 2 replace the current point's 2 and 1 in the reductions: 5 - 3 = 2 and
  // 2 - 0.5 = 1.5. The current merit is taken at the saved point as well, 5 + 1 * 2 = 7.
  fx.b.merit.watchdogBarrierObj = 5.0;
  fx.b.merit.watchdogResidualNorm = 2.0;
  computeMeritValues(fx.ctx);
  EXPECT_NEAR(fx.b.merit.objReduction, 2.0, TOL);
  EXPECT_NEAR(fx.b.merit.feasReduction, 1.5, TOL);
  EXPECT_NEAR(fx.b.merit.meritCurrent, 7.0, TOL);
}

// One row c >= 1 with slack s: current x = 0, s = 0.5 at c = 1.5 (residual
// 0); trial slack 2 at c = 1.6 (gap 0.6, residual -1.4), mu 0.1, nu 1.
// The plain reset leaves the slack above its gap and the merit worse; the
// retry with the merit test moves it onto the gap, except for an LP.
TEST(TrialMeritWithSlackReset, MeritTestedResetOnlyWhenThePlainOneFallsShort) {
  // The LP flag is the only difference between the two passes, so it alone decides whether the
  // retry may move the slack.
  for (int lp : {0, 1}) {
    MeritFixture fx;
    fx.oneInequality(1.0, INF);
    fx.ip.isLP = lp;
    fx.setPoint({0.0, 0.5}, {1.5}, 0.0, 0.1);
    BarrierState &b = fx.b;
    b.muRule.mu = 0.1;
    b.iterate.barrierObj = -0.1 * std::log(0.5);
    fx.setDoubles(&b.merit.primalTrial, {0.0, 2.0});
    // Gap minus slack, 0.6 - 2. The trial slack, residual, gap and barrier objective have to agree
    // at the start, because moving the slack changes the residual and the objective along with it.
    fx.setDoubles(&b.merit.residualTrial, {-1.4});
    fx.setDoubles(&b.merit.rowGapTrial, {0.6});
    for (double **work : {&b.work.kktSolution, &b.work.kktWork1, &b.work.kktWork2}) fx.setDoubles(work, {0.0, 0.0});
    b.merit.trialBarrierObj = -0.1 * std::log(2.0);
    b.merit.predictedReduction = 1.0;
    trialMeritWithSlackReset(fx.ctx);
    if (lp == 0) {
      EXPECT_NEAR(b.merit.primalTrial[1], 0.6, TOL);
      EXPECT_NEAR(b.merit.residualTrial[0], 0.0, TOL);
      EXPECT_NEAR(b.merit.trialBarrierObj, -0.1 * std::log(0.6), TOL);
      // With the slack on its gap the residual is zero at both points and only the log terms
      // remain, about 0.018. Keeping the slack at 2, as for an LP, gives about -1.26.
      EXPECT_NEAR(b.merit.actualReduction, -0.1 * std::log(0.5) + 0.1 * std::log(0.6), TOL);
    } else {
      EXPECT_EQ(b.merit.primalTrial[1], 2.0);
      EXPECT_NEAR(b.merit.actualReduction, -1.4 - 0.1 * std::log(0.5) + 0.1 * std::log(2.0), TOL);
    }
  }
}

TEST(ComputeMeritRatio, NegligibleReductionsAcceptedAtMostFiveTimesPerSolve) {
  MeritFixture fx;
  fx.b.merit.predictedReduction = 1e-16;
  fx.b.merit.actualReduction = -1e-16;
  // The same fixture serves all seven calls because the count of such acceptances carries over.
  // Once it is used up, the plain quotient -1e-16 / 1e-16 = -1 comes back and the count stops
  // growing.
  for (int k = 0; k < 7; k++) {
    computeMeritRatio(fx.ctx);
    EXPECT_EQ(fx.b.merit.meritRatio, k < MAX_TINY_REDUCTION_ACCEPTS ? 1.0 : -1.0) << "call " << k;
  }
  EXPECT_EQ(fx.ctx->progress.tinyReductionAccepts, MAX_TINY_REDUCTION_ACCEPTS);
}

TEST(ComputeMeritRatio, ProperAndNonPositivePredictions) {
  // A zero prediction yields ratio 0 without a division. In the last case the reduction is tiny
  // but the prediction is 1, so the quotient stands and none of the limited acceptances is spent.
  struct Case {
    const char *name;
    double ared, pred, ratio;
  } cases[] = {
      {"plain ratio", 0.5, 2.0, 0.25},
      {"no prediction", 0.5, 0.0, 0.0},
      {"reduction tiny but prediction not", 1e-16, 1.0, 1e-16},
  };
  for (const Case &tc : cases) {
    MeritFixture fx;
    fx.b.merit.actualReduction = tc.ared;
    fx.b.merit.predictedReduction = tc.pred;
    computeMeritRatio(fx.ctx);
    // Tighter than TOL, which could not tell a ratio of 1e-16 from zero.
    EXPECT_NEAR(fx.b.merit.meritRatio, tc.ratio, 1e-20) << tc.name;
    EXPECT_EQ(fx.ctx->progress.tinyReductionAccepts, 0) << tc.name;
  }
}

TEST(ComputeMeritRatio, RetriedWatchdogStepAtLengthZeroHasRatioOne) {
  MeritFixture fx;
  fx.b.merit.watchdogRetry = 1;
  // This mark together with length zero overrides the quotient, which would be -5.
  fx.b.step.stepLength = 0.0;
  fx.b.merit.actualReduction = -5.0;
  fx.b.merit.predictedReduction = 1.0;
  computeMeritRatio(fx.ctx);
  EXPECT_EQ(fx.b.merit.meritRatio, 1.0);
}

// Under the flexible rule three steps in a row that only the upper penalty
// accepts, with ||c|| growing by 2 each time (far above 1000 ||c|| for
// ||c|| = 1e-7), raise the lower penalty.
TEST(ComputeMeritRatio, FlexRuleRaisesTheLowerPenaltyAfterThreeUpperOnlySteps) {
  MeritFixture fx;
  fx.ctx->resolved.bar_penaltyrule = 2;
  fx.setRows({1e-7}, {0.0});
  fx.ctx->progress.absFeasError = 1.0;
  fx.b.merit.meritPenalty = 100.0;
  fx.b.merit.flexPenaltyMin = 1.0;
  // The reductions are written anew before each call, since the call can replace actualReduction,
  // as the last checks show. In each pass the lower penalty fails with -1e-3 and the upper one
  // passes with 0.5, which is what the streak counts.
  for (int k = 0; k < 3; k++) {
    fx.b.merit.predictedReduction = 1.0;
    fx.b.merit.feasReduction = -2.0;
    fx.b.merit.objReduction = 10.0;
    fx.b.merit.actualReduction = 0.5;
    fx.b.merit.actualReductionPlain = 0.5;
    fx.b.merit.actualReductionLow = -1e-3;
    fx.b.merit.actualReductionUp = 0.5;
    computeMeritRatio(fx.ctx);
  }
  // About 5, the penalty at which -2 nu + 10 equals 1e-8 times the prediction. The step is thus
  // just accepted at the raised lower penalty, which is why the ratio and the reduction both
  // become 1e-8, and the streak starts again from zero.
  EXPECT_NEAR(fx.b.merit.flexPenaltyMin, (1e-8 - 10.0) / -2.0, 1e-12);
  EXPECT_NEAR(fx.b.merit.meritRatio, 1e-8, 1e-20);
  EXPECT_NEAR(fx.b.merit.actualReduction, 1e-8, 1e-20);
  EXPECT_EQ(fx.b.merit.flexLossCount, 0);
}

TEST(UpdateFlexPenalty, LowerPenaltyMovesTowardTheStepsNeed) {
  MeritFixture fx;
  fx.b.merit.meritPenalty = 10.0;
  fx.b.merit.flexPenaltyMin = 1.0;
  fx.b.merit.predictedReduction = 1.0;
  fx.b.merit.objReduction = 4.0;
  fx.b.merit.feasReduction = -1.0;  // the step needs nu <= 4
  fx.b.merit.meritRatioLow = 0.5;
  fx.b.merit.meritRatioPlain = -1.0;
  fx.b.merit.meritRatioUp = 0.25;
  fx.b.merit.actualReductionUp = 0.25;
  updateFlexPenalty(fx.ctx->barrier.merit);
  // The penalty at which this step's reduction would be exactly 1e-8 of its prediction, about 4.
  const double q = (1e-8 - 4.0) / -1.0;
  // A geometric mean with weights 0.8 and 0.2: 1^0.8 * 4^0.2, about 1.32, so the lower penalty
  // moves only part of the way to 4. The base is a rounded e and must be kept: std::exp would
  // differ by about 8e-8, far more than the tolerance.
  const double mean = std::pow(2.7182812, 0.8 * std::log(1.0) + 0.2 * std::log(q));
  EXPECT_NEAR(fx.b.merit.flexPenaltyMin, mean, 1e-12);
  // The ratio and the reduction reported are those of the upper penalty, although the ratio at the
  // lower one is larger.
  EXPECT_NEAR(fx.b.merit.meritRatio, 0.25, TOL);
  EXPECT_NEAR(fx.b.merit.actualReduction, 0.25, TOL);
}

TEST(BarrierBacktrackStep, FirstBacktrackHalvesOrStaysInTheTrustRegion) {
  // In trust-region mode the fraction is the smaller of radius / ||d|| and one half: 1 / 4 = 0.25
  // lands on the radius and sets the mark, while 3 / 4 is limited to 0.5 and clears it. Direct
  // mode halves whatever the radius.
  struct Case {
    const char *name;
    int stepMode;
    double stepNorm, trustRadius, expected;
    int radiusCut;  // the search now runs at the trust radius
  } cases[] = {
      {"Direct mode: one half", 2, 4.0, 1.0, 0.5, 0},
      {"trust-region mode: back inside the radius", 1, 4.0, 1.0, 0.25, 1},
      {"trust-region mode: at most one half", 1, 4.0, 3.0, 0.5, 0},
  };
  for (const Case &tc : cases) {
    MeritFixture fx;
    fx.b.step.stepMode = tc.stepMode;
    fx.b.step.stepNorm = tc.stepNorm;
    fx.b.trust.trustRadius = tc.trustRadius;
    // Starts at the opposite of the expected value, so a trust-region backtrack has to write the
    // mark in both directions.
    fx.b.merit.radiusCutBacktrack = 1 - tc.radiusCut;
    barrierBacktrackStep(fx.ctx->barrier, fx.ctx->resolved);
    EXPECT_NEAR(fx.b.step.stepLength, tc.expected, TOL) << tc.name;
    EXPECT_EQ(fx.b.merit.backtrackCount, 1) << tc.name;
    if (tc.stepMode == 1) EXPECT_EQ(fx.b.merit.radiusCutBacktrack, tc.radiusCut) << tc.name;
    // A new search starts without the mark.
    resetAcceptanceSearch(fx.b);
    EXPECT_EQ(fx.b.merit.radiusCutBacktrack, 0) << tc.name;
  }
}

// The second backtrack after trials at 1 and 0.5 (maxStepLength 0.8):
// halving, or the cubic step through phi(0), its slope and both trials.
TEST(BarrierBacktrackStep, LaterBacktracksHalveOrInterpolate) {
  for (int linesearch : {1, 2}) {
    MeritFixture fx;
    fx.ctx->resolved.linesearch = linesearch;
    fx.b.step.maxStepLength = 0.8;
    fx.b.merit.meritCurrent = 1.0;
    fx.b.merit.meritSlope = -2.0;
    // Each backtrack needs the merit of the trial just refused. The first call must also remember
    // it with its length, because the cubic in the second call goes through both trials.
    fx.b.merit.meritTrial = 3.0;  // at stepLength 1
    barrierBacktrackStep(fx.ctx->barrier, fx.ctx->resolved);
    // Only one trial is known so far, so both line search settings halve.
    ASSERT_EQ(fx.b.step.stepLength, 0.5);
    fx.b.merit.meritTrial = 1.2;  // at stepLength 0.5
    barrierBacktrackStep(fx.ctx->barrier, fx.ctx->resolved);
    // Merit is interpolated over actual lengths, the fraction times maxStepLength: 0.4 for the
    // newer trial and 0.8 for the older. Dividing by 0.8 turns the result back into a fraction.
    const double expected =
        linesearch == 2 ? cubicInterpStep(-2.0, 1.0, 1.2, 0.5 * 0.8, 3.0, 1.0 * 0.8) / 0.8 : 0.25;
    EXPECT_NEAR(fx.b.step.stepLength, expected, TOL) << "linesearch " << linesearch;
    // Rules out a cubic that happens to land on the halved step, which would make the two settings
    // look alike.
    if (linesearch == 2) EXPECT_NE(fx.b.step.stepLength, 0.25);
    EXPECT_EQ(fx.b.merit.backtrackCount, 2);
  }
}

TEST(DecideSOC, OnlyForNonlinearRowsAndByTheRule) {
  // The current objective is 2, so a trial objective of 5 is worse and 1 is better. Under rule 1 a
  // first Direct trial needs a worse merit and either a worse objective or a larger residual;
  // after a backtrack it needs a lower objective together with a larger residual. A CG step
  // compares the tangential step with the normal one, and equal lengths are not enough.
  struct Case {
    const char *name;
    int soc, direct, allLinear, evalOk;
    double ared, trialObj, tNorm, vNormSq;
    double feasRed;  // ||c|| - ||c_trial||
    int backtracks;
    int expected;
  } cases[] = {
      {"soc 2: always", 2, 1, 0, 1, 1.0, 0.0, 0.0, 0.0, 0.0, 0, 1},
      {"soc 0: never", 0, 1, 0, 1, -1.0, 5.0, 0.0, 0.0, 0.0, 0, 0},
      {"linear rows: never", 2, 1, 1, 1, -1.0, 5.0, 0.0, 0.0, 0.0, 0, 0},
      {"evaluation failed: never", 2, 1, 0, 0, -1.0, 5.0, 0.0, 0.0, 0.0, 0, 0},
      {"Direct: merit and objective both worse", 1, 1, 0, 1, -1.0, 5.0, 0.0, 0.0, 0.0, 0, 1},
      {"Direct: objective improved, residual kept", 1, 1, 0, 1, -1.0, 1.0, 0.0, 0.0, 0.1, 0, 0},
      {"Direct: objective improved, residual rose", 1, 1, 0, 1, -1.0, 1.0, 0.0, 0.0, -0.1, 0, 1},
      {"Direct: merit not worse", 1, 1, 0, 1, 0.0, 5.0, 0.0, 0.0, -0.1, 0, 0},
      {"Direct backtracked: objective fell, residual rose", 1, 1, 0, 1, -1.0, 1.0, 0.0, 0.0, -0.1, 2, 1},
      {"Direct backtracked: objective rose", 1, 1, 0, 1, -1.0, 5.0, 0.0, 0.0, -0.1, 1, 0},
      {"Direct backtracked: residual kept", 1, 1, 0, 1, -1.0, 1.0, 0.0, 0.0, 0.1, 1, 0},
      {"CG: tangential step dominates", 1, 0, 0, 1, 0.0, 0.0, 10.0, 1.0, 0.0, 0, 1},
      {"CG: normal step dominates", 1, 0, 0, 1, 0.0, 0.0, 1.0, 1.0, 0.0, 0, 0},
  };
  for (const Case &tc : cases) {
    MeritFixture fx;
    fx.ctx->options.soc = tc.soc;
    fx.setRows({1.0}, {1.0});
    fx.setStep({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    // One nonzero entry, so the norm of the tangential step is tNorm itself. The normal step is
    // given by its square.
    fx.setDoubles(&fx.b.step.tangentialStep, {tc.tNorm, 0.0, 0.0});
    fx.ip.numCons = 1;
    fx.ip.allConsLinear = tc.allLinear;
    fx.b.step.directStepOk = tc.direct;
    fx.ctx->progress.evalSucceeded = tc.evalOk;
    fx.b.merit.evalAllowed = 1;
    fx.b.merit.actualReduction = tc.ared;
    fx.b.iterate.barrierObj = 2.0;
    fx.b.merit.trialBarrierObj = tc.trialObj;
    fx.b.step.normalStepNormSq = tc.vNormSq;
    // Set directly, as the merit computation would leave it. The rows above are equal in every
    // case, so this field alone says whether the residual rose.
    fx.b.merit.feasReduction = tc.feasRed;
    fx.b.merit.backtrackCount = tc.backtracks;
    fx.b.trust.trustRadius = 10.0;
    decideSOC(fx.ctx);
    EXPECT_EQ(fx.b.merit.socActive, tc.expected) << tc.name;
  }
}

// x0 in [0, 2], x1 in [1, 3] fixed-free mix, one relaxation variable.
TEST(CheckTrialBounds, ClearsTheFlagsByBoundAndHonour) {
  // The first two flags fall as soon as x0 touches a bound; evalAllowed falls only if that bound
  // is honoured or feasible mode is on. A relaxation variable at zero clears all three without
  // either setting.
  struct Case {
    const char *name;
    double x0, r;
    int honour, feasibleMode;
    TrialBoundFlags expected;
  } cases[] = {
      {"strictly inside", 1.0, 0.5, 0, 0, {1, 1, 1}},
      {"on a bound, not honoured", 0.0, 0.5, 0, 0, {0, 0, 1}},
      {"on a bound, honoured", 2.0, 0.5, 1, 0, {0, 0, 0}},
      {"on a bound in feasible mode", 2.0, 0.5, 0, 1, {0, 0, 0}},
      {"relaxation variable at zero", 1.0, 0.0, 0, 0, {0, 0, 0}},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.ip.numVars = 2;
    fx.setInts(&fx.ip.xHonorBnds, {tc.honour, 0});
    fx.setInts(&fx.ip.xBndClass, {3, 4});
    fx.b.feasibility.feasibleModeOn = tc.feasibleMode;
    const double lower[2] = {0.0, 1.0}, upper[2] = {2.0, 1.0};
    // x1 equals both of its bounds in every case, yet the first case keeps all flags: a fixed
    // variable on its value does not count as touching a bound.
    const double trial[3] = {tc.x0, 1.0, tc.r};  // x1 sits on its fixed value
    // All flags start set, because the check only clears them; a flag left at 1 means nothing
    // objected.
    TrialBoundFlags flags{1, 1, 1};
    // Three trial entries but two bounds: the entry past numVars is the relaxation variable, which
    // is tested against zero and has no place in the bound arrays.
    checkTrialBounds(fx.ctx->barrier, fx.ctx->internal, 3, trial, lower, upper, 0.0, &flags);
    EXPECT_EQ(flags.feasible, tc.expected.feasible) << tc.name;
    EXPECT_EQ(flags.second, tc.expected.second) << tc.name;
    EXPECT_EQ(flags.evalAllowed, tc.expected.evalAllowed) << tc.name;
  }
}

}  // namespace
