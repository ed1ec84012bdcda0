/*
 * Checks the barrier evaluation on states small enough to work out by hand. A fixture first fixes
 * the row and pair layout, and its finishDimensions then sizes the residual and gap arrays.
 * setPoint comes after that, because the point keeps pointers into those arrays. formfc fills the
 * point with residuals, gaps and objectives, and resetSlacks then moves slacks and must leave
 * these values in step. The last test needs neither call and passes plain arrays to
 * strictFeasibilityTest.
 */
#include <gtest/gtest.h>

#include "barrier/steps/direct_step.h"
#include "barrier_test_support.h"

namespace {

// An absolute tolerance. The expected values are mostly of order one, so it leaves room for a few
// rounding errors and nothing more.
constexpr double TOL = 1e-12;

// A lower row c - 1 - s = 0 or an upper row 2 - c - s = 0 with slack 0.3.
TEST(Formfc, RowOnItsBoundCountsAsViolationAndOneInsideDoesNot) {
  // The gap is the signed value minus bound on either side, while the residual is turned so that
  // inside is positive. The upper row at 1.5 has gap 1.5 - 2 = -0.5 but residual 2 - 1.5 - 0.3 =
  // 0.2. A gap of exactly 0 counts as a violation.
  struct Case {
    const char *name;
    double cLo, cUp, value;
    int violations;
    double gap, residual;
  } cases[] = {
      {"lower row on its bound", 1.0, INF, 1.0, 1, 0.0, -0.3},
      {"lower row above its bound", 1.0, INF, 1.5, 0, 0.5, 0.2},
      {"lower row below its bound", 1.0, INF, 0.5, 1, -0.5, -0.8},
      {"upper row on its bound", -INF, 2.0, 2.0, 1, 0.0, -0.3},
      {"upper row below its bound", -INF, 2.0, 1.5, 0, -0.5, 0.2},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.oneInequality(tc.cLo, tc.cUp);
    // The constraint value is handed in directly and not computed from x, so x = 0 has no
    // influence on the expected numbers.
    fx.setPoint({0.0, 0.3}, {tc.value}, 4.0, 0.1);
    formfc(fx.ctx, &fx.pt);
    EXPECT_EQ(fx.pt.violationCount, tc.violations) << tc.name;
    EXPECT_NEAR(fx.pt.rowGap[0], tc.gap, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residual[0], tc.residual, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residualSqSum, tc.residual * tc.residual, TOL) << tc.name;
    // Without relaxation variables or complementarity pairs this is f itself, also for the
    // violated rows: a violation shows in the residuals and the count, not here.
    EXPECT_NEAR(fx.pt.penaltyObj, 4.0, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.barrierObj, 4.0 - 0.1 * std::log(0.3), TOL) << tc.name;
  }
}

// f = 3, x = 2, r = 0.3, row slack 0.4, pair slack 0.25, c = 1.2 >= 1,
// relaxation penalty 10, objective weight 0.5, mu 0.1.
TEST(Formfc, BarrierObjectiveWithRelaxationPenaltyAndLogTerms) {
  // Already multiplied by mu, hence subtracted as it stands: 0.1 * ln(0.4 * 0.25) = -0.2303. The
  // optimality case thus expects 4.5 + 0.2303 = 4.7303.
  const double logs = 0.1 * (std::log(0.4) + std::log(0.25));
  struct Case {
    const char *name;
    int feasOnly;
    double penaltyObj;
  } cases[] = {
      {"optimality phase: weighted objective", 0, 0.5 * 3.0 + 10 * 0.3},
      {"feasibility phase: no objective", 1, 10 * 0.3},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.relaxedInequality();
    // Must follow relaxedInequality, whose finishDimensions puts the weight back to 1.
    fx.b.feasibility.objWeight = 0.5;
    fx.b.feasibility.relaxPenalty = 10.0;
    fx.b.feasibility.feasOnlyMode = tc.feasOnly;
    fx.setPoint({2.0, 0.3, 0.4, 0.25}, {1.2}, 3.0, 0.1);
    formfc(fx.ctx, &fx.pt);
    EXPECT_NEAR(fx.pt.penaltyObj, tc.penaltyObj, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.barrierObj, tc.penaltyObj - logs, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residual[0], 1.2 + 0.3 - 1.0 - 0.4, TOL) << tc.name;
    // The gap is taken after relaxation, c + r - 1 = 1.2 + 0.3 - 1 = 0.5, and the residual is this
    // gap less the row slack 0.4.
    EXPECT_NEAR(fx.pt.rowGap[0], 0.5, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residual[1], 0.3 - 0.25, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.rowGap[1], 0.3, TOL) << tc.name;
    EXPECT_EQ(fx.pt.violationCount, 0) << tc.name;
  }
}

// Two variables x0, x1 >= 0 in a complementarity pair; f = 1,
// x = (0.5, 0.2), pair slacks equal to x, mu 0.1, penalty 10.
TEST(Formfc, ComplementarityPenaltyJoinsTheObjective) {
  const double logs = 0.1 * (std::log(0.5) + std::log(0.2));
  struct Case {
    const char *name;
    int feasOnly;
    // The complementarity residual is the product 0.5 * 0.2 = 0.1. The feasibility phase drops the
    // penalty factor, yet f = 1 stays in penaltyObj here (1.1), unlike in the relaxation test
    // above, whose layout has a relaxation variable.
    double term;
  } cases[] = {
      {"penalized residual", 0, 10 * 0.1},
      {"residual alone in the feasibility phase", 1, 0.1},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.complementarityPair();
    fx.b.comp.compPenalty = 10.0;
    fx.b.feasibility.feasOnlyMode = tc.feasOnly;
    // This layout has no constraint rows, so the list of constraint values is empty. Slacks equal
    // to x make both pair residuals zero.
    fx.setPoint({0.5, 0.2, 0.5, 0.2}, {}, 1.0, 0.1);
    formfc(fx.ctx, &fx.pt);
    EXPECT_NEAR(fx.pt.compResidual, 0.1, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.compObjTerm, tc.term, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.penaltyObj, 1.0 + tc.term, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.barrierObj, 1.0 + tc.term - logs, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residualSqSum, 0.0, TOL) << tc.name;
  }
}

// Three variables: x0 fixed at 1 with its bound relaxed (r1, r2), x1 >= 0
// with its bound relaxed (r), x2 fixed at 4 (a fixed row); the equality
// c0 = 2 with its relaxation variable e in [-0.01, 0.01].
// Rows: c0, x0's row, x1's row, x2's fixed row, five pairs (r1, r2, r, e
// lower, e upper).  Primal: x0 x1 x2 r1 r2 r e | s | t0..t4.
TEST(Formfc, RelaxedBoundsEqualityRelaxationAndFixedRowsFormTheirResiduals) {
  BarrierFixture fx;
  BarrierState &b = fx.b;
  fx.ip.numVars = 3;
  fx.ip.numCons = 1;
  fx.setInts(&fx.ip.cBndClass, {4});
  b.layout.numRelaxedVarBounds = 2;
  b.layout.numRelaxedFixedVars = 1;
  b.layout.numRelaxedOneSided = 1;
  // The relaxed fixed variable takes two relaxation variables, one for each direction, and the
  // one-sided bound takes one: 2 + 1 = 3.
  b.layout.numRelaxVars = 3;
  b.layout.numEqRelaxVars = 1;
  b.layout.eqRelaxActive = 1;
  // The relaxed fixed variable's row is an equality like c0, so x1's row is the one general row
  // with a slack.
  b.layout.numEqRows = 2;
  b.layout.numIneqRows = 1;
  b.layout.numFixedRows = 1;
  b.layout.numPairs = 5;
  // The index bases differ between these arrays. conRowPos, fixedVarIndex and pairVar count from
  // 1, while relaxedVarList and varBoundRow count from 0, with -1 for a variable without a row. So
  // 1 means the first row here but the second row in varBoundRow.
  fx.setInts(&b.layout.conRowPos, {1});
  fx.setInts(&b.layout.relaxedVarList, {0, 1});
  fx.setInts(&b.layout.relaxedVarSide, {1, 1});
  fx.setInts(&b.layout.varBoundRow, {1, 2, -1});
  fx.setDoubles(&b.layout.rowLower, {2.0, 1.0, 0.0});
  fx.setDoubles(&b.layout.rowUpper, {2.0, 1.0, INF});
  fx.setInts(&b.layout.fixedVarIndex, {3});
  fx.setDoubles(&b.layout.fixedVarValue, {4.0});
  // Variable 7 is e, listed twice because its lower and upper bound each form a pair with its own
  // slack.
  fx.setInts(&b.layout.pairVar, {4, 5, 6, 7, 7});
  fx.setPairSides({1, 1, 1, 1, 0});
  fx.setDoubles(&b.layout.pairBound, {0.0, 0.0, 0.0, -0.01, 0.01});
  // Comes after setPairSides, since the sides reach rowUpperSign here.
  fx.finishDimensions();
  // 3 variables + 3 relaxation variables + e + 6 slacks = 13. The rows are 3 general + 1 fixed + 5
  // pairs = 9.
  ASSERT_EQ(b.layout.numPrimal, 13);
  ASSERT_EQ(b.layout.numRows, 9);
  b.feasibility.relaxPenalty = 10.0;
  // Each slack equals its pair's distance to the bound, so the pair residuals vanish. For e =
  // 0.005 these are 0.005 + 0.01 = 0.015 and 0.01 - 0.005 = 0.005.
  const std::vector<double> pairSlacks = {0.3, 0.1, 0.4, 0.015, 0.005};
  std::vector<double> primal = {1.5, -0.2, 4.5, 0.3, 0.1, 0.4, 0.005, 0.1};
  primal.insert(primal.end(), pairSlacks.begin(), pairSlacks.end());
  fx.setPoint(primal, {2.5}, 1.0, 0.1);
  formfc(fx.ctx, &fx.pt);

  // In x0's row r1 is subtracted and r2 added, giving 0.3. In x1's row r is added: -0.2 + 0.4 - 0
  // = 0.2, less the slack 0.1.
  const double residuals[] = {2.5 - 0.005 - 2.0, 1.5 - 0.3 + 0.1 - 1.0, 0.2 - 0.1, 0.5, 0, 0, 0, 0, 0};
  for (int row = 0; row < 9; row++) EXPECT_NEAR(fx.pt.residual[row], residuals[row], TOL) << "row " << row;
  const double gaps[] = {0.2, 0.3, 0.1, 0.4, 0.015, -0.005};
  EXPECT_NEAR(fx.pt.rowGap[2], gaps[0], TOL);
  for (int p = 0; p < 5; p++) EXPECT_NEAR(fx.pt.rowGap[4 + p], gaps[1 + p], TOL) << "pair " << p;
  // The equality and fixed rows have residuals of 0.495, 0.3 and 0.5 but do not enter the count.
  // x1 = -0.2 does not count either, because its relaxed gap is 0.2.
  EXPECT_EQ(fx.pt.violationCount, 0);
  // r1, r2 and r are penalized, e is not: 1 + 10 * 0.8 = 9.
  EXPECT_NEAR(fx.pt.penaltyObj, 1.0 + 10.0 * (0.3 + 0.1 + 0.4), TOL);
  double logs = std::log(0.1);
  for (double t : pairSlacks) logs += std::log(t);
  EXPECT_NEAR(fx.pt.barrierObj, fx.pt.penaltyObj - 0.1 * logs, TOL);
}

// formfc and updatefg share the log terms: each names itself.
TEST(SlackLogTerms, NonPositiveSlackIsReportedWithDebugOneAndGetsNoLogTerm) {
  struct Case {
    const char *name;
    bool updatefgCall;
    int debug;
    double slack;
    const char *log;
  } cases[] = {
      {"formfc: zero slack, debug 1", false, 1, 0.0, "ERROR: non-positive slack: 1, 0 <formfc>\n"},
      {"formfc: negative slack, debug 1", false, 1, -0.25, "ERROR: non-positive slack: 1, -0.25 <formfc>\n"},
      {"formfc: negative slack, debug 0", false, 0, -0.25, ""},
      {"updatefg: zero slack, debug 1", true, 1, 0.0, "ERROR: non-positive slack: 1, 0 <updatefg>\n"},
      {"updatefg: negative slack, debug 1", true, 1, -0.25, "ERROR: non-positive slack: 1, -0.25 <updatefg>\n"},
      {"updatefg: negative slack, debug 0", true, 0, -0.25, ""},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.ctx->lateOptions.debug = fx.ctx->blas.settings.debug = tc.debug;
    fx.oneInequality(1.0, INF);
    fx.setPoint({0.0, tc.slack}, {1.5}, 2.0, 0.1);
    if (tc.updatefgCall) {
      // updatefg takes the objective, its gradient and mu from the context and not from a
      // BarrierPoint, so they are set there as well.
      fx.ip.obj = 2.0;
      fx.setDoubles(&fx.ip.objGrad, {0.0});
      fx.setDoubles(&fx.b.iterate.barGrad, {0.0, 0.0});
      fx.b.muRule.mu = 0.1;
      updatefg(fx.ctx);
      EXPECT_NEAR(fx.b.iterate.barrierObj, 2.0, TOL) << tc.name;
      // The slack's gradient entry is -mu whatever the slack. A form -mu/s would give 0.4 at -0.25
      // and have no value at 0.
      EXPECT_NEAR(fx.b.iterate.barGrad[1], -0.1, TOL) << tc.name;
    } else {
      formfc(fx.ctx, &fx.pt);
      EXPECT_NEAR(fx.pt.barrierObj, 2.0, TOL) << tc.name;
      EXPECT_NEAR(fx.pt.residual[0], 0.5 - tc.slack, TOL) << tc.name;
    }
    // Compares the whole log, so a second message or one under debug 0 would fail too.
    EXPECT_EQ(fx.cc.log.all(), tc.log) << tc.name;
  }
}

// formfc at the point, then resetSlacks; returns the fixture's point.
void formAndReset(BarrierFixture &fx, int meritTest) {
  // The order matters: resetSlacks starts from the residuals, gaps and objective that formfc
  // leaves in the point.
  formfc(fx.ctx, &fx.pt);
  resetSlacks(fx.ctx, &fx.pt, meritTest);
}

// The sum of squared residuals stays in step with the residuals.
void expectSquaresConsistent(const BarrierFixture &fx, const char *name) {
  // A reset changes residuals, so a stale sum shows here. In the first range row case the
  // residuals go from 0.3 and 0.8 to zero, and the sum from 0.73 to 0.
  double sum = 0;
  for (int row = 0; row < fx.b.layout.numRows; row++) sum += fx.pt.residual[row] * fx.pt.residual[row];
  EXPECT_NEAR(fx.pt.residualSqSum, sum, TOL) << name;
}

TEST(ResetSlacks, WithoutSlacksReturnsAtOnce) {
  BarrierFixture fx;
  fx.ip.numVars = 1;
  // Set by hand, because finishDimensions would allocate the arrays. Equal counts leave no room
  // for slacks.
  fx.b.layout.numBarVars = 1;
  fx.b.layout.numPrimal = 1;
  // No arrays at all: any access would fault.
  BarrierPoint pt{};
  pt.barrierObj = 7.0;
  pt.mu = 0.1;
  resetSlacks(fx.ctx, &pt, 1);
  EXPECT_EQ(pt.barrierObj, 7.0);
}

// Range row 1 <= c <= 3 at c = 1.5: gap g = 0.5, width w = 2.
TEST(ResetSlacks, RangeRowSlacksMoveOntoTheirGaps) {
  // The row residual is g - s1 and the pair residual w - s1 - s2. With s2 = 1.6 the pair wants s1
  // = 0.4 and the row wants 0.5, so s1 goes to h = (0.5 + 0.4) / 2 = 0.45 and the residuals
  // balance at 0.05 and -0.05. With s2 = 1.9, h is 0.3, where s1 already stands.
  struct Case {
    const char *name;
    double s1, s2;                 // row slack, pair slack
    double newS1, newS2;           // after the reset
    double rowResidual, pairResidual;
  } cases[] = {
      {"both below their gaps: onto g and w - g", 0.2, 1.0, 0.5, 1.5, 0.0, 0.0},
      {"pair slack onto w - s1", 0.7, 1.0, 0.7, 1.3, -0.2, 0.0},
      {"row slack to the middle h", 0.2, 1.6, 0.45, 1.6, 0.05, -0.05},
      {"pair slack too large, row slack kept", 0.3, 1.9, 0.3, 1.9, 0.2, -0.2},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.oneRangeRow();
    fx.setPoint({0.0, tc.s1, tc.s2}, {1.5}, 0.0, 0.1);
    formfc(fx.ctx, &fx.pt);
    const double before = fx.pt.barrierObj;
    resetSlacks(fx.ctx, &fx.pt, 0);
    EXPECT_NEAR(fx.slack(0), tc.newS1, TOL) << tc.name;
    EXPECT_NEAR(fx.slack(1), tc.newS2, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residual[0], tc.rowResidual, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residual[1], tc.pairResidual, TOL) << tc.name;
    // The pair's variable is the row slack, so moving s1 must also refresh the pair's gap.
    EXPECT_NEAR(fx.pt.rowGap[1], tc.newS1 - 2.0, TOL) << tc.name;
    const double logChange = std::log(tc.s1) + std::log(tc.s2) - std::log(tc.newS1) - std::log(tc.newS2);
    EXPECT_NEAR(fx.pt.barrierObj, before + 0.1 * logChange, TOL) << tc.name;
    expectSquaresConsistent(fx, tc.name);
  }
}

// The pair slack starts below, above and at r = 0.3. It comes down from 0.5 even with the merit
// test off, unlike an ordinary row slack. The row slack 0.5 already equals its gap 1.2 + 0.3 - 1.
TEST(ResetSlacks, RelaxationPairSlackAlwaysTakesTheVariableValue) {
  for (double pairSlack : {0.25, 0.5, 0.3}) {
    for (int meritTest : {0, 1}) {
      BarrierFixture fx;
      fx.relaxedInequality();
      fx.b.feasibility.relaxPenalty = 10.0;
      fx.setPoint({2.0, 0.3, 0.5, pairSlack}, {1.2}, 3.0, 0.1);
      formAndReset(fx, meritTest);
      EXPECT_NEAR(fx.slack(1), 0.3, TOL) << pairSlack;
      EXPECT_NEAR(fx.pt.residual[1], 0.0, TOL) << pairSlack;
      expectSquaresConsistent(fx, "relaxation pair");
    }
  }
}

TEST(ResetSlacks, NonPositiveRelaxationSlackIsReportedWithDebugOne) {
  BarrierFixture fx;
  fx.ctx->lateOptions.debug = fx.ctx->blas.settings.debug = 1;
  fx.relaxedInequality();
  fx.setPoint({2.0, -0.1, 0.5, 0.2}, {1.2}, 3.0, 0.1);
  formAndReset(fx, 0);
  // formfc sees positive slacks and stays silent. The pair slack then takes r = -0.1 without
  // clamping, and the message names it by its zero-based place in primal.
  EXPECT_EQ(fx.cc.log.all(), "ERROR: non-positive slack! x[3]=-1.000000e-01 <resetSlacks>\n");
  EXPECT_NEAR(fx.slack(1), -0.1, TOL);
}

// Lower row c >= 1 with slack s.
TEST(ResetSlacks, StayFeasibleModeKeepsSatisfiedInequalitiesAtResidualZero) {
  BarrierFixture fx;
  fx.oneInequality(1.0, INF);
  fx.b.feasibility.stayFeasible = 1;
  fx.b.feasibility.feasibleModeOn = 1;
  double s = 0.2;
  // The last value leaves a gap of about 1e-9, which the slack must still match to within TOL.
  for (double value : {1.5, 2.0, 1.1, 1.0 + 1e-9}) {
    for (int meritTest : {0, 1}) {
      fx.setPoint({0.0, s}, {value}, 0.0, 0.1);
      formAndReset(fx, meritTest);
      EXPECT_NEAR(fx.pt.residual[0], 0.0, TOL) << value;
      EXPECT_NEAR(fx.slack(0), value - 1.0, TOL) << value;
      // Serves the next pass, even when that has another value: 1.1 is first reached from 0.05 and
      // then from 0.9, both ending at 0.1.
      s = value < 1.4 ? 0.9 : 0.05;  // next time from a slack on the other side
    }
  }
}

// Lower row c >= 1 at c = 1.5 (gap 0.5), slack 0.9 above the gap: only
// the merit test may bring it down.
TEST(ResetSlacks, SlackAboveItsGapComesDownOnlyWhenTheMeritAllows) {
  // Lowering the slack from 0.9 to 0.5 removes a residual of size 0.4 but raises the barrier term
  // by mu * ln(1.8). That is 0.059 against penalty 1 in the second case, and 0.588 against penalty
  // 0.1 in the third.
  struct Case {
    const char *name;
    int stay, meritTest;
    double penalty, mu;
    double newSlack;
  } cases[] = {
      {"merit test off", 0, 0, 1.0, 0.1, 0.9},
      {"merit improves", 0, 1, 1.0, 0.1, 0.5},
      {"merit would worsen", 0, 1, 0.1, 1.0, 0.9},
      {"stay-feasible mode resets regardless", 1, 0, 0.1, 1.0, 0.5},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.oneInequality(1.0, INF);
    fx.b.feasibility.stayFeasible = tc.stay;
    fx.b.feasibility.feasibleModeOn = tc.stay;
    fx.b.merit.meritPenalty = tc.penalty;
    fx.setPoint({0.0, 0.9}, {1.5}, 0.0, tc.mu);
    formAndReset(fx, tc.meritTest);
    EXPECT_NEAR(fx.slack(0), tc.newSlack, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residual[0], 0.5 - tc.newSlack, TOL) << tc.name;
    expectSquaresConsistent(fx, tc.name);
  }
}

// Lower row c >= 1 violated at c = 0.9 (gap -0.1) with slack 0.05 whose
// last step was cut to a ratio of 0.001: the slack grows by 1000 when the
// merit (penalty 0.01, mu 1) allows, not once the feasibility phase ran.
TEST(ResetSlacks, HardCutSlackGrowsWhenTheMeritAllows) {
  // Growing from 0.05 to 50 lowers the barrier term by ln(1000) = 6.9, while the residual's size
  // rises from 0.15 to 50.1, about 0.5 at penalty 0.01. The growth is expected although meritTest
  // is 0.
  struct Case {
    const char *name;
    double ratio;
    int feasPhases;
    double newSlack;
  } cases[] = {
      {"cut step: grows by 1000", 0.001, 0, 50.0},
      {"ordinary step ratio", 0.5, 0, 0.05},
      {"after a feasibility phase", 0.001, 1, 0.05},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.oneInequality(1.0, INF);
    fx.b.merit.meritPenalty = 0.01;
    // Written after oneInequality, whose finishDimensions fills the ratios with 1.
    fx.b.step.slackStepRatio[0] = tc.ratio;
    fx.ctx->barrierRestart.feasPhaseCount = tc.feasPhases;
    fx.setPoint({0.0, 0.05}, {0.9}, 0.0, 1.0);
    formAndReset(fx, 0);
    EXPECT_NEAR(fx.slack(0), tc.newSlack, TOL) << tc.name;
    EXPECT_NEAR(fx.pt.residual[0], -0.1 - tc.newSlack, TOL) << tc.name;
  }
}

// Variable 0 <= x <= 10, relaxation variable r, constraint c >= 1 (or
// c <= 3), tolerance 1e-4.
TEST(StrictFeasibilityTest, InsideBoundsAndConstraintsByMoreThanTheTolerance) {
  // The two results differ. Lying on an ordinary bound or within the tolerance of a constraint
  // costs strict feasibility alone, while an honoured or paired variable on its bound, or a
  // relaxation variable at zero, also forbids evaluation. cClass picks the side tested: 1 the
  // lower bound 1, 2 the upper bound 3.
  struct Case {
    const char *name;
    double x, r, c;
    int cClass;
    int honour, feasibleModeOn, paired, fixed;
    int strictlyFeasible, evalAllowed;
  } cases[] = {
    {"strictly inside", 5.0, 0.1, 2.0, 1, 0, 0, 0, 0, 1, 1},
    {"variable on its bound", 0.0, 0.1, 2.0, 1, 0, 0, 0, 0, 0, 1},
    {"honoured variable on its bound", 10.0, 0.1, 2.0, 1, 1, 0, 0, 0, 0, 0},
    {"bounds not tested in feasible mode", 0.0, 0.1, 2.0, 1, 0, 1, 0, 0, 1, 1},
    {"lower constraint within the tolerance", 5.0, 0.1, 1.0 + 5e-5, 1, 0, 0, 0, 0, 0, 1},
    {"upper constraint within the tolerance", 5.0, 0.1, 3.0 - 5e-5, 2, 0, 0, 0, 0, 0, 1},
    {"upper constraint inside", 5.0, 0.1, 2.0, 2, 0, 0, 0, 0, 1, 1},
    {"relaxation variable at zero", 5.0, 0.0, 2.0, 1, 0, 0, 0, 0, 0, 0},
    {"paired variable on its bound", 0.0, 0.1, 2.0, 1, 0, 0, 1, 0, 0, 0},
    {"fixed variable is not tested", 0.0, 0.1, 2.0, 1, 1, 0, 0, 1, 1, 1},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.ip.numVars = 1;
    fx.ip.numCons = 1;
    fx.setInts(&fx.ip.cBndClass, {tc.cClass});
    fx.setInts(&fx.ip.xBndClass, {tc.fixed ? 4 : 3});
    fx.setInts(&fx.ip.xHonorBnds, {tc.honour});
    fx.ip.isMPEC = tc.paired;
    // A partner index of 0 or above marks the variable as paired, -1 as unpaired. With a single
    // variable it has to name itself.
    fx.setInts(&fx.ip.compPartner, {tc.paired ? 0 : -1});
    fx.b.layout.numRelaxVars = 1;
    // finishDimensions is not called here, so the total of 1 variable + 1 relaxation variable is
    // set by hand. The bound arrays hold x alone.
    fx.b.layout.numVarsWithRelax = 2;
    fx.b.feasibility.feasibleModeOn = tc.feasibleModeOn;
    const double primal[] = {tc.x, tc.r}, lower[] = {0.0}, upper[] = {10.0};
    const double c[] = {tc.c}, cLo[] = {1.0}, cUp[] = {3.0};
    const StrictFeasibilityResult r =
        strictFeasibilityTest(fx.ctx->barrier, fx.ctx->internal, {primal, lower, upper, c, cLo, cUp, 1e-4});
    EXPECT_EQ(r.strictlyFeasible, tc.strictlyFeasible) << tc.name;
    EXPECT_EQ(r.evalAllowed, tc.evalAllowed) << tc.name;
  }
}

}  // namespace
