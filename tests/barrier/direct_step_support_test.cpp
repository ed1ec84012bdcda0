#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/steps/direct_step.h"
#include "barrier_test_support.h"

namespace {

constexpr double TOL = 1e-12;

// One free variable x, an equality row (row 0) and two inequality rows
// (rows 1, 2; slacks s0, s1).  Primal: x s0 s1.
struct RowsFixture : BarrierFixture {
  RowsFixture() {
    ip.numVars = 1;
    b.layout.numEqRows = 1;
    b.layout.numIneqRows = 2;
    finishDimensions();
    setPoint({0.5, 1.0, 2.0}, {}, 0.0, 0.1);
    setDoubles(&b.iterate.lambda, {-3.0, 1.0, 0.5});
  }
};

TEST(StepToBoundary, SlackAndMultiplierLimits) {
  struct Case {
    const char *name;
    std::vector<double> dz, dlambda;
    double tau, alphaP, alphaD;
  } cases[] = {
      {"full steps", {5.0, -0.5, 0.5}, {-100.0, -0.1, 0.2}, 0.995, 1.0, 1.0},
      // Relative slack steps: -tau / ds whatever the slack.
      {"slack cut", {5.0, -0.5, -2.0}, {0.0, 0.0, 0.0}, 0.995, 0.4975, 1.0},
      // -tau lambda / dlambda: 0.995 * 1 / 4.
      {"multiplier cut", {0.0, 0.0, 0.0}, {0.0, -4.0, 1.0}, 0.995, 1.0, 0.24875},
      // The equality row's multiplier is free: its step does not count.
      {"equality multiplier free", {0.0, 0.0, 0.0}, {-100.0, 0.0, -1.0}, 0.995, 1.0, 0.4975},
      {"tau 1", {0.0, -4.0, 0.0}, {0.0, 0.0, -1.0}, 1.0, 0.25, 0.5},
  };
  for (const Case &tc : cases) {
    RowsFixture fx;
    const BoundaryStep st = stepToBoundary(fx.ctx->barrier, fx.ctx->internal, fx.b.iterate.primal, tc.dz.data(),
                                           fx.b.iterate.lambda, tc.dlambda.data(), tc.tau);
    EXPECT_NEAR(st.alphaPrimal, tc.alphaP, TOL) << tc.name;
    EXPECT_NEAR(st.alphaDual, tc.alphaD, TOL) << tc.name;
    EXPECT_NEAR(st.maxStepLength, std::min(tc.alphaP, tc.alphaD), TOL) << tc.name;
  }
}

// The range row 1 <= c <= 3 (row 0, slack s1) and its pair (row 1, slack
// s2): the pair's multiplier and the sum of both are tested, the row's
// own multiplier (which may be negative: the upper side is active) is not.
TEST(StepToBoundary, RangeRowTestsThePairAndTheSumNotTheRowAlone) {
  struct Case {
    const char *name;
    std::vector<double> lambda, dlambda;
    double alphaD;
  } cases[] = {
      // Pair: 0.995 * 0.2 / 0.4; sum 0.7 - 0.1 alpha stays far away.
      {"pair limits", {0.5, 0.2}, {0.3, -0.4}, 0.4975},
      // Pair grows; sum 0.4 with step -0.5: 0.995 * 0.8.  The row's own
      // entry -0.1 with step -0.6 would give a negative length.
      {"sum limits", {-0.1, 0.5}, {-0.6, 0.1}, 0.796},
      // The row alone would stop at 0.995 * 0.5 / 1; the sum does not.
      {"row alone does not limit", {0.5, 1.0}, {-1.0, 1.5}, 1.0},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.oneRangeRow();
    fx.setPoint({0.0, 0.5, 1.5}, {1.5}, 0.0, 0.1);
    fx.setDoubles(&fx.b.iterate.lambda, tc.lambda);
    const std::vector<double> dz(3, 0.0);
    const BoundaryStep st = stepToBoundary(fx.ctx->barrier, fx.ctx->internal, fx.b.iterate.primal, dz.data(),
                                           fx.b.iterate.lambda, tc.dlambda.data(), 0.995);
    EXPECT_NEAR(st.alphaDual, tc.alphaD, TOL) << tc.name;
    EXPECT_NEAR(st.alphaPrimal, 1.0, TOL) << tc.name;
  }
}

// x in [0, 10] (with a lower pair) and a free second variable; primal:
// x, the free variable, the pair's slack.
TEST(StepToBoundary, HonouredVariableBoundsLowerThePrimalLength) {
  struct Case {
    const char *name;
    int honour, feasibleMode, paired;
    double x, dx;
    double alphaP;
  } cases[] = {
      {"bounds not honoured", 0, 0, 0, 1.0, -2.0, 1.0},
      {"honour flag, lower bound", 1, 0, 0, 1.0, -2.0, 0.995 * 1.0 / 2.0},
      {"honour flag, upper bound", 1, 0, 0, 9.0, 4.0, 0.995 * 1.0 / 4.0},
      {"honour flag, far from the bound", 1, 0, 0, 5.0, 1.0, 1.0},
      {"stay-feasible mode", 0, 1, 0, 1.0, -2.0, 0.4975},
      {"complementarity pair", 0, 0, 1, 1.0, -2.0, 0.4975},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.ip.numVars = 2;
    fx.b.layout.numPairs = 1;
    fx.setInts(&fx.b.layout.pairVar, {1});
    fx.setPairSides({1});
    fx.setDoubles(&fx.b.layout.pairBound, {0.0});
    fx.finishDimensions();
    // The internal variables' bounds are the internal problem's.
    fx.setDoubles(&fx.ip.xLo, {0.0, -INF});
    fx.setDoubles(&fx.ip.xUp, {10.0, INF});
    fx.setInts(&fx.ip.xHonorBnds, {tc.honour, 0});
    fx.b.feasibility.feasibleModeOn = tc.feasibleMode;
    fx.ip.isMPEC = tc.paired;
    fx.setInts(&fx.ip.compPartner, {tc.paired ? 1 : -1, tc.paired ? 0 : -1});
    fx.setPoint({tc.x, 3.0, tc.x}, {}, 0.0, 0.1);
    fx.setDoubles(&fx.b.iterate.lambda, {1.0});
    // The free second variable takes a long step in every case.
    const std::vector<double> dz = {tc.dx, -100.0, 0.0}, dl = {0.5};
    const BoundaryStep st = stepToBoundary(fx.ctx->barrier, fx.ctx->internal, fx.b.iterate.primal, dz.data(),
                                           fx.b.iterate.lambda, dl.data(), 0.995);
    EXPECT_NEAR(st.alphaPrimal, tc.alphaP, TOL) << tc.name;
    EXPECT_NEAR(st.maxStepLength, tc.alphaP, TOL) << tc.name;
    EXPECT_NEAR(st.alphaDual, 1.0, TOL) << tc.name;
  }
}

TEST(StepToBoundary, RelaxationVariablesStayPositiveWhileRelaxationIsActive) {
  BarrierFixture fx;
  fx.relaxedInequality();
  // The relaxation variable's bound is the layout's, x's the internal problem's.
  fx.setDoubles(&fx.ip.xLo, {-INF});
  fx.setDoubles(&fx.ip.xUp, {INF});
  fx.setDoubles(&fx.b.layout.varLower, {NAN, 0.0});
  fx.setDoubles(&fx.b.layout.varUpper, {NAN, INF});
  fx.setPoint({2.0, 0.2, 0.4, 0.2}, {1.2}, 0.0, 0.1);
  fx.setDoubles(&fx.b.iterate.lambda, {1.0, 1.0});
  const std::vector<double> dz = {-50.0, -1.0, 0.0, 0.0}, dl = {0.0, 0.0};
  const BoundaryStep st = stepToBoundary(fx.ctx->barrier, fx.ctx->internal, fx.b.iterate.primal, dz.data(),
                                         fx.b.iterate.lambda, dl.data(), 0.995);
  EXPECT_NEAR(st.alphaPrimal, 0.995 * 0.2, TOL);
  EXPECT_NEAR(st.maxStepLength, 0.995 * 0.2, TOL);
  EXPECT_NEAR(st.alphaDual, 1.0, TOL);
}

// x, relaxation variable r, row slack s, pair slack t (relaxedInequality):
// f = 3, grad f = 2, objective weight 0.5, relaxation penalty 10.  updatefg
// repeats formfc's objective at the same point and mu.
TEST(Updatefg, BarrierObjectiveAndGradientWithRelaxationTermsAsFormfcHasThem) {
  struct Case {
    const char *name;
    int feasOnly;
    double mu, penaltyObj, gradX;
  } cases[] = {
      {"weighted objective", 0, 0.2, 0.5 * 3.0 + 10 * 0.3, 0.5 * 2.0},
      {"small mu", 0, 1e-3, 0.5 * 3.0 + 10 * 0.3, 0.5 * 2.0},
      {"mu 0: no log terms", 0, 0.0, 0.5 * 3.0 + 10 * 0.3, 0.5 * 2.0},
      {"feasibility phase drops the objective", 1, 0.2, 10 * 0.3, 0.0},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.relaxedInequality();
    fx.b.feasibility.objWeight = 0.5;
    fx.b.feasibility.relaxPenalty = 10.0;
    fx.b.feasibility.feasOnlyMode = tc.feasOnly;
    fx.setPoint({2.0, 0.3, 0.4, 0.25}, {1.2}, 3.0, tc.mu);
    formfc(fx.ctx, &fx.pt);
    fx.ip.obj = 3.0;
    fx.setDoubles(&fx.ip.objGrad, {2.0});
    fx.setDoubles(&fx.b.iterate.barGrad, std::vector<double>(4, 99.0));
    fx.b.muRule.mu = tc.mu;
    updatefg(fx.ctx);
    EXPECT_NEAR(fx.b.iterate.penaltyObj, tc.penaltyObj, TOL) << tc.name;
    EXPECT_NEAR(fx.b.iterate.barrierObj, tc.penaltyObj - tc.mu * (std::log(0.4) + std::log(0.25)), TOL) << tc.name;
    EXPECT_NEAR(fx.b.iterate.barrierObj, fx.pt.barrierObj, TOL) << tc.name;
    EXPECT_NEAR(fx.b.iterate.penaltyObj, fx.pt.penaltyObj, TOL) << tc.name;
    const double grad[] = {tc.gradX, 10.0, -tc.mu, -tc.mu};
    for (int j = 0; j < 4; j++) EXPECT_NEAR(fx.b.iterate.barGrad[j], grad[j], TOL) << tc.name << " entry " << j;
  }
}

// Equality-relaxation variable e (after x) gets gradient 0; the slacks -mu.
TEST(Updatefg, EqualityRelaxationVariablesHaveNoGradient) {
  BarrierFixture fx;
  fx.ip.numVars = 1;
  fx.b.layout.numEqRelaxVars = 1;
  fx.b.layout.eqRelaxActive = 1;
  fx.b.layout.numPairs = 2;
  fx.setInts(&fx.b.layout.pairVar, {2, 2});
  fx.setPairSides({1, 0});
  fx.setDoubles(&fx.b.layout.pairBound, {-0.01, 0.01});
  fx.finishDimensions();
  fx.setPoint({1.0, 0.002, 0.012, 0.008}, {}, 5.0, 0.1);
  fx.ip.obj = 5.0;
  fx.setDoubles(&fx.ip.objGrad, {-4.0});
  fx.setDoubles(&fx.b.iterate.barGrad, std::vector<double>(4, 99.0));
  fx.b.muRule.mu = 0.05;
  updatefg(fx.ctx);
  const double grad[] = {-4.0, 0.0, -0.05, -0.05};
  for (int j = 0; j < 4; j++) EXPECT_NEAR(fx.b.iterate.barGrad[j], grad[j], TOL) << j;
  EXPECT_NEAR(fx.b.iterate.barrierObj, 5.0 - 0.05 * (std::log(0.012) + std::log(0.008)), TOL);
}

// x0, x1 >= 0 in a complementarity pair, pair slacks equal to x.  (A
// non-positive slack's report is tested with formfc's.)
TEST(Updatefg, ComplementarityTermsJoinObjectiveAndGradient) {
  struct Case {
    const char *name;
    int hessopt, feasSwitching;
    bool copied;
  } cases[] = {
      {"exact Hessian", 1, 0, false},
      {"BFGS keeps a copy for its update", 2, 0, true},
      {"L-BFGS keeps a copy", 6, 1, true},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.complementarityPair();
    fx.ctx->options.hessopt = tc.hessopt;
    fx.b.feasibility.feasSwitching = tc.feasSwitching;
    fx.b.comp.compPenalty = 10.0;
    fx.setPoint({0.5, 0.2, 0.5, 0.2}, {}, 1.0, 0.1);
    fx.ip.obj = 1.0;
    fx.setDoubles(&fx.ip.objGrad, {1.0, -1.0});
    fx.setDoubles(&fx.b.iterate.barGrad, std::vector<double>(4, 0.0));
    fx.setDoubles(&fx.b.comp.barrierCompPenaltyGrad, {0.0, 0.0});
    fx.setDoubles(&fx.b.comp.barrierCompPenaltyGradOld, {-1.0, -1.0});
    fx.setDoubles(&fx.b.comp.compPartnerValues, {0.0, 0.0});
    fx.b.muRule.mu = 0.1;
    updatefg(fx.ctx);
    EXPECT_NEAR(fx.b.comp.compResidual, 0.1, TOL) << tc.name;
    EXPECT_NEAR(fx.b.comp.compObjTerm, 1.0, TOL) << tc.name;
    EXPECT_NEAR(fx.b.iterate.penaltyObj, 2.0, TOL) << tc.name;
    EXPECT_NEAR(fx.b.iterate.barrierObj, 2.0 - 0.1 * (std::log(0.5) + std::log(0.2)), TOL) << tc.name;
    EXPECT_NEAR(fx.b.iterate.barGrad[0], 1.0 + 10 * 0.2, TOL) << tc.name;
    EXPECT_NEAR(fx.b.iterate.barGrad[1], -1.0 + 10 * 0.5, TOL) << tc.name;
    EXPECT_NEAR(fx.b.comp.barrierCompPenaltyGrad[0], 2.0, TOL) << tc.name;
    EXPECT_NEAR(fx.b.comp.barrierCompPenaltyGradOld[0], tc.copied ? 2.0 : -1.0, TOL) << tc.name;
    EXPECT_NEAR(fx.b.comp.compPartnerValues[0], tc.feasSwitching ? 0.2 : 0.0, TOL) << tc.name;
  }
}

}  // namespace
