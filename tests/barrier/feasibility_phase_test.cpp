// Switching into and out of the feasibility phase on the 4-variable
// problem at its start (1, 5, 5, 1): c0 = x1 x2 x3 x4 = 25 sits on its
// bound, c1 = sum x^2 = 52 is 12 above its value 40.  The optimality
// phase has 13 primal entries (4 variables, 1 inequality slack, 8 pair
// slacks), the feasibility phase 19 (3 relaxation variables, 1 inequality
// slack, 8 variable pairs, 3 relaxation pairs).
#include "barrier/termination/feasibility_phase.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "barrier/termination/barrier_termination.h"
#include "barrier/steps/mu_rules.h"
#include "core/solve_progress.h"
#include "barrier_init_run.h"

namespace {

constexpr double TOL = 1e-12;
constexpr double EPS = 0x1p-52;

std::vector<double> primalOf(const ODX_context *c) {
  return asVector(c->barrier.iterate.primal, c->barrier.layout.numPrimal);
}

// The mu a run entering the feasibility phase takes from a saved one.
double enteringMu(const ODX_context *c, double saved) {
  const double mu = muFloor(c->barrier, muFloorTerms(c), saved);
  return mu > MU_LOWEST ? std::min(mu, 1e16) : MU_LOWEST;
}

struct FeasibilitySwitch : InitializedRun {
  void SetUp() override {
    InitializedRun::SetUp();
    ODX_set_int_param(ctx, ODX_PARAM_BAR_SWITCHRULE, 2);
  }
};

TEST_F(FeasibilitySwitch, RoundTripRestoresEverySlackByPosition) {
  run(fourVariableProblem(), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    BarrierRestart &r = c->barrierRestart;
    ASSERT_EQ(b.feasibility.feasSwitching, 1);
    ASSERT_EQ(b.layout.numPrimal, 13);
    const std::vector<double> x = asVector(b.iterate.primal, 4);
    // Distinct optimality-phase slacks: the inequality's 0.3, pair a's 0.31 + 0.01 a.
    for (int k = 0; k < b.layout.numSlacks; k++) b.iterate.primal[b.layout.numBarVars + k] = 0.3 + 0.01 * k;
    const std::vector<double> optimality = primalOf(c);
    b.muRule.mu = 0.05;
    c->progress.absFeasError = 7.0;
    const BarrierModes modes = b.modes;
    const OptionFields options = c->options;
    const ResolvedOptions resolved = c->resolved;

    enterFeasibilityPhase(c);
    EXPECT_EQ(r.restartFlag, 1);
    EXPECT_EQ(r.restartMode, 4);
    EXPECT_EQ(c->solveStatus, SOLVE_STATUS_DONE);
    EXPECT_EQ(b.loop.stepOutcome, 2);
    EXPECT_EQ(b.termination.feasRef, 7.0);
    EXPECT_EQ(b.modes.feasible, 2);
    EXPECT_EQ(b.modes.relaxCons, 0);
    EXPECT_EQ(b.modes.penaltyCons, 2);
    // The phase switches the barrier's modes, never the options.
    EXPECT_EQ(memcmp(&options, &c->options, sizeof options), 0);
    EXPECT_EQ(memcmp(&resolved, &c->resolved, sizeof resolved), 0);
    EXPECT_EQ(asVector(r.primalAtEnter, 13), optimality);

    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(r.restartMode, 3);
    EXPECT_EQ(r.restartFlag, 0);
    EXPECT_EQ(r.feasPhaseCount, 1);
    EXPECT_EQ(b.feasibility.feasOnlyMode, 1);
    ASSERT_EQ(b.layout.numRelaxVars, 3);
    ASSERT_EQ(b.layout.numPrimal, 19);
    EXPECT_EQ(b.feasibility.objWeight, EPS);
    EXPECT_EQ(b.feasibility.relaxPenalty, 1.0);
    EXPECT_DOUBLE_EQ(b.muRule.mu, enteringMu(c, 0.05));

    // The restore itself (barrierInit's slack reset may move slacks after it).
    ASSERT_EQ(feasibilityPhaseStartValues(c->barrier, c->barrierRestart, c->internal), 1);
    const std::vector<double> feas = primalOf(c);
    for (int j = 0; j < 4; j++) EXPECT_EQ(feas[j], x[j]) << j;
    // c0 - 25 = 0 below the saved slack 0.3: r = 0.3, the slack stays.
    EXPECT_NEAR(feas[4], 0.3, TOL);
    EXPECT_EQ(feas[7], 0.3);
    // c1 - 40 = 12 split by the saved mu 0.05.
    const double root = sqrt(144.0 + 0.05 * 0.05) / 2;
    EXPECT_NEAR(feas[5], (0.05 + 12) / 2 + root, TOL);
    EXPECT_NEAR(feas[6], (0.05 - 12) / 2 + root, TOL);
    for (int a = 0; a < 8; a++) EXPECT_EQ(feas[8 + a], optimality[5 + a]) << "variable pair " << a;
    for (int q = 0; q < 3; q++) EXPECT_EQ(feas[16 + q], feas[4 + q]) << "relaxation pair " << q;

    // Leave with distinct feasibility-phase slacks 0.5 + 0.01 k.
    for (int k = 0; k < b.layout.numSlacks; k++) b.iterate.primal[b.layout.numBarVars + k] = 0.5 + 0.01 * k;
    const std::vector<double> atLeave = primalOf(c);
    b.muRule.mu = 0.02;
    leaveFeasibilityPhase(c);
    EXPECT_EQ(r.restartFlag, 1);
    EXPECT_EQ(r.restartMode, 5);
    EXPECT_EQ(r.muAtLeave, 0.02);
    EXPECT_EQ(b.feasibility.feasOnlyMode, 0);
    EXPECT_EQ(b.modes.feasible, modes.feasible);
    EXPECT_EQ(b.modes.relaxCons, modes.relaxCons);
    EXPECT_EQ(b.modes.penaltyCons, modes.penaltyCons);
    EXPECT_EQ(b.modes.muRule, modes.muRule);
    EXPECT_EQ(b.modes.honorBnds, modes.honorBnds);
    EXPECT_EQ(memcmp(&options, &c->options, sizeof options), 0);
    EXPECT_EQ(memcmp(&resolved, &c->resolved, sizeof resolved), 0);

    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(r.restartMode, 2);
    ASSERT_EQ(b.layout.numPrimal, 13);
    EXPECT_EQ(b.muRule.mu, 0.05);  // the mu of the optimality phase
    EXPECT_EQ(b.feasibility.objWeight, 1.0);
    ASSERT_EQ(optimalityPhaseStartValues(c->barrier, c->barrierRestart, c->internal), 1);
    const std::vector<double> back = primalOf(c);
    EXPECT_EQ(back[4], atLeave[7]);  // the inequality slack
    for (int a = 0; a < 8; a++) EXPECT_EQ(back[5 + a], atLeave[8 + a]) << "variable pair " << a;

    // Entering again resumes the phase where it ended, whole.
    enterFeasibilityPhase(c);
    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(r.feasPhaseCount, 2);
    EXPECT_DOUBLE_EQ(b.muRule.mu, enteringMu(c, 0.02));
    ASSERT_EQ(feasibilityPhaseStartValues(c->barrier, c->barrierRestart, c->internal), 1);
    EXPECT_EQ(primalOf(c), atLeave);
  });
}

TEST_F(FeasibilitySwitch, InequalitySlackBelowTheGapIsLifted) {
  run(fourVariableProblem(), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    BarrierRestart &r = c->barrierRestart;
    enterFeasibilityPhase(c);
    ASSERT_EQ(barrierInit(c), 0);
    // Saved inequality slacks around the gap 0 of c0 >= 25.
    struct Case {
      double saved, relax, slack;
    };
    for (const Case &k : {Case{0.3, 0.3, 0.3}, Case{5e-9, 1.5e-8, 1.5e-8}, Case{-1.0, 1e-8, 1e-8}}) {
      r.primalAtEnter[4] = k.saved;
      ASSERT_EQ(feasibilityPhaseStartValues(c->barrier, c->barrierRestart, c->internal), 1);
      EXPECT_NEAR(b.iterate.primal[4], k.relax, 1e-20) << k.saved;
      EXPECT_NEAR(b.iterate.primal[7], k.slack, 1e-20) << k.saved;
    }
  });
}

TEST_F(FeasibilitySwitch, RestartWithoutASavedPointTakesTheOrdinaryStart) {
  run(fourVariableProblem(), [&](ODX_context *c) {
    const std::vector<double> start = primalOf(c);
    c->barrierRestart.restartMode = 5;
    c->barrierRestart.restartFlag = 1;
    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(primalOf(c), start);
  });
}

// Each phase counts its own accepted iterations: both counts start from 0
// when a run enters or leaves the feasibility phase (so that the
// quasi-Newton approximation restarts there), and a re-entry within the
// same phase keeps them.
TEST_F(FeasibilitySwitch, PhaseIterationCountsStartFromZeroInANewPhase) {
  run(fourVariableProblem(), [&](ODX_context *c) {
    SolveStatistics &st = c->stats;
    BarrierRestart &r = c->barrierRestart;
    ASSERT_EQ(barrierPhase(r), 2);
    auto setCounts = [&] {
      st.barPhase2Iters = 6;
      st.barPhase3Iters = 4;
    };
    setCounts();
    enterFeasibilityPhase(c);
    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(barrierPhase(r), 3);
    EXPECT_EQ(st.barPhase2Iters, 0);
    EXPECT_EQ(st.barPhase3Iters, 0);
    setCounts();
    r.restartFlag = 1;  // a re-run inside the phase
    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(barrierPhase(r), 3);
    EXPECT_EQ(st.barPhase2Iters, 6);
    EXPECT_EQ(st.barPhase3Iters, 4);
    leaveFeasibilityPhase(c);
    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(barrierPhase(r), 2);
    EXPECT_EQ(st.barPhase2Iters, 0);
    EXPECT_EQ(st.barPhase3Iters, 0);
  });
}

// Per-term residuals: the relaxation variables' part is left out.
TEST_F(FeasibilitySwitch, PerTermResidualLeavesOutTheRelaxation) {
  run(fourVariableProblem(), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    enterFeasibilityPhase(c);
    ASSERT_EQ(barrierInit(c), 0);
    ASSERT_EQ(b.layout.numFeasTerms, 10);
    EXPECT_NEAR(b.feasibility.feasTerms[0], 12.0, TOL);                  // sum x^2 - 40
    EXPECT_NEAR(b.feasibility.feasTerms[1], -b.iterate.primal[7], TOL);  // 25 - 25 - s
    double normSq = 0;
    for (int t = 0; t < b.layout.numFeasTerms; t++) normSq += b.feasibility.feasTerms[t] * b.feasibility.feasTerms[t];
    // A step of the relaxation variables alone changes no term.
    std::vector<double> d(b.layout.numPrimal, 0.0);
    for (int j = 4; j < 7; j++) d[j] = 1.0;
    b.step.stepLength = 1.0;
    double norm = -1;
    feasPhaseStepResidual(c, d.data(), &norm);
    EXPECT_NEAR(norm, sqrt(normSq), TOL);
    EXPECT_EQ(b.feasibility.feasStepResidualNorm, norm);
  });
}

struct ExitCase {
  const char *name;
  int feasible;
  double stepNorm;  // the per-term residual linearized along the step
  double feasError;
  int exits;
};
class FeasibilityExit : public FeasibilitySwitch, public ::testing::WithParamInterface<ExitCase> {};

// The phase's reference error is 10.
TEST_P(FeasibilityExit, LeavesWhenFeasibleOrTheLinearizationIsConsistent) {
  const ExitCase &tc = GetParam();
  int exits = -1, flag = -1;
  run(fourVariableProblem(), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    c->progress.absFeasError = 10.0;
    enterFeasibilityPhase(c);
    ASSERT_EQ(barrierInit(c), 0);
    double normSq = 0;
    for (int t = 0; t < b.layout.numFeasTerms; t++) normSq += b.feasibility.feasTerms[t] * b.feasibility.feasTerms[t];
    b.feasibility.feasStepResidualNorm = tc.stepNorm * sqrt(normSq);
    c->progress.currentPointFeasible = tc.feasible;
    c->progress.absFeasError = tc.feasError;
    exits = feasPhaseExitTest(c);
    flag = b.feasibility.feasPhaseExit;
  });
  EXPECT_EQ(exits, tc.exits);
  EXPECT_EQ(flag, tc.exits);
}

INSTANTIATE_TEST_SUITE_P(FeasibilityPhase, FeasibilityExit,
                         ::testing::Values(ExitCase{"feasible", 1, 1.0, 5.0, 1},
                                           ExitCase{"consistentAndReduced", 0, 0.1, 1.0, 1},
                                           ExitCase{"consistentNotReduced", 0, 0.1, 1.5, 0},
                                           ExitCase{"reducedNotConsistent", 0, 0.2, 1.0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A step that does not reduce the linearized residual in the optimality
// phase: the switch fires on the second such step (bar_switchrule 2).
TEST_F(FeasibilitySwitch, SecondStalledStepSwitches) {
  std::vector<int> fired;
  int early = -1;
  run(fourVariableProblem(), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    c->progress.absFeasError = 12.0;
    c->stats.barPhase2Iters = 3;
    b.step.stepMode = 1;
    b.loop.stepOutcome = 1;
    std::fill(b.step.stepD, b.step.stepD + b.layout.numPrimal, 0.0);
    std::copy(b.iterate.residual, b.iterate.residual + b.layout.numRows, b.merit.residualTrial);
    c->stats.iters = 3;
    early = switchToFeasibilityTest(c);
    c->stats.iters = 5;
    for (int k = 0; k < 2; k++) fired.push_back(switchToFeasibilityTest(c));
  });
  EXPECT_EQ(early, 0);
  EXPECT_EQ(fired, (std::vector<int>{0, 1}));
}

// A solve that ends inside the feasibility phase gives the modes back.
TEST_F(FeasibilitySwitch, FinishInsideThePhaseRestoresTheModes) {
  int result = -1;
  run(fourVariableProblem(), [&](ODX_context *c) {
    const BarrierModes modes = c->barrier.modes;
    enterFeasibilityPhase(c);
    ASSERT_EQ(barrierInit(c), 0);
    ASSERT_EQ(c->barrierRestart.restartFlag, 0);
    ASSERT_EQ(c->barrier.modes.feasible, 2);
    result = barrierFinish(c);
    EXPECT_EQ(c->barrier.modes.feasible, modes.feasible);
    EXPECT_EQ(c->barrier.modes.relaxCons, modes.relaxCons);
    EXPECT_EQ(c->barrier.modes.penaltyCons, modes.penaltyCons);
    EXPECT_EQ(c->barrier.modes.muRule, modes.muRule);
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
