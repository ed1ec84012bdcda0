// The termination test of the active-set method on the problem of
// termination_fixture.h.
#include "activeset/iteration/active_set_termination.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "termination_fixture.h"

// Small steps stop the solve only after xtol_iters of them in a row; a
// larger component starts the count again.
TEST(ActiveSetTermination, XtolStopsAfterThreeSmallStepsInARow) {
  // The xtol_iters setting is left as the fixture prepares it, and the expected codes show the
  // limit to be three.
  Termination f;
  f.prepare(FEASIBLE);
  f.ctx->options.xtol = 1e-6;
  const double small = 1e-9, large = 1e-3;
  // The count runs 1, 2, 0, 1, 2, 3. Without the reset at the third step, the fourth would already
  // be the third small one and end the solve there.
  const double steps[] = {small, small, large, small, small, small};
  const int codes[] = {0, 0, 0, 0, 0, ODX_RC_FEAS_XTOL};
  for (int k = 0; k < 6; k++) EXPECT_EQ(f.iterate(steps[k]), codes[k]) << k;
  EXPECT_EQ(f.ctx->progress.xtolCount, 3);
  EXPECT_EQ(f.ctx->progress.converged, 0);
}

// At the small-step stop the code turns to -100 when the optimality error
// lies below 100 T, T = min(optScale opttol, opttol_abs).
TEST(ActiveSetTermination, SmallStepStopIsNearOptimalBelowHundredT) {
  double error = 0.0, scale = 0.0;
  {
    // The optimality error and its scale are measured first, on a separate instance, because the
    // tolerances below are built from them. The inner scope ends this instance before the cases
    // create their own.
    Termination probe;
    probe.prepare(FEASIBLE);
    activeSetTermination(probe.ctx, 1);
    error = probe.ctx->progress.absOptError;
    scale = probe.ctx->progress.optScale;
  }
  EXPECT_NEAR(error, 3.6, 1e-12);
  struct Case {
    double multipleOfT;
    int code;
  };
  for (const Case c : {Case{50.0, ODX_RC_NEAR_OPT}, Case{150.0, ODX_RC_FEAS_XTOL}}) {
    Termination f;
    f.prepare(FEASIBLE);
    // This makes optScale times opttol equal to error / multipleOfT. For 50, T = 3.6 / 50 = 0.072
    // and 100 T = 7.2 lies above the error of 3.6, so the stop is near optimal. For 150, T = 0.024
    // and 100 T = 2.4 lies below it, so the plain small-step code stays.
    f.ctx->options.opttol = error / (c.multipleOfT * scale);
    // A huge absolute tolerance leaves the scaled one as the minimum, so T is exactly the value
    // chosen above.
    f.ctx->options.opttol_abs = 1e30;
    // Two small steps are already counted, so the single zero step below is the third and triggers
    // the stop.
    f.ctx->progress.xtolCount = 2;
    EXPECT_EQ(f.iterate(0.0), c.code) << c.multipleOfT;
  }
}

// Feasibility and optimality errors at the solution with its multipliers.
TEST(ActiveSetTermination, ErrorsAtTheKnownSolution) {
  Termination f;
  f.prepare(OPTIMUM);
  // The constraint's multiplier comes first, then one for each variable's bounds: -3 for the row,
  // 0 for x0 and 2 for x1.
  const double lambda[3] = {-3.0, 0.0, 2.0};
  for (int k = 0; k < 3; k++) f.ip.lambda[k] = lambda[k];
  // Convergence also returns 0, so the converged flag has to be checked to tell it from a solve
  // that goes on.
  EXPECT_EQ(activeSetTermination(f.ctx, 1), 0);
  EXPECT_EQ(f.ctx->progress.converged, 1);
  EXPECT_EQ(f.ctx->progress.currentPointFeasible, 1);
  EXPECT_LT(f.ctx->progress.absFeasError, 1e-12);
  EXPECT_LT(f.ctx->progress.absOptError, 1e-12);
  EXPECT_EQ(f.ctx->activeSet.termination.multiplierSource, 0);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(f.ip.lambdaSaved[k], lambda[k], 1e-12) << k;
}

// A retry pass tests the same point again: the objective history and the
// ftol counter move once per iteration.
TEST(ActiveSetTermination, RetryPassDoesNotCountAnotherSmallObjectiveChange) {
  Termination f;
  f.prepare(FEASIBLE);
  SolveProgress &s = f.ctx->progress;
  f.ctx->options.ftol_iters = 2;
  // The first call only gives the objective history its first entry; there is nothing to compare
  // it with yet.
  activeSetTermination(f.ctx, 1);
  EXPECT_EQ(f.iterate(1.0), 0);  // f unchanged: the first small change
  EXPECT_EQ(s.ftolCount, 1);
  EXPECT_EQ(s.objHistoryCount, 2);
  // The second argument 2 marks the retry pass. If it counted, ftolCount would reach the limit of
  // 2 here and the call would return the ftol code one iteration early.
  EXPECT_EQ(activeSetTermination(f.ctx, 2), 0);
  EXPECT_EQ(s.ftolCount, 1);
  EXPECT_EQ(s.objHistoryCount, 2);
  EXPECT_EQ(f.iterate(1.0), ODX_RC_FEAS_FTOL);
}

namespace {

// A row of the exit-code table: a start point, a change applied to the prepared state, and the
// expected outcome. Both code and converged are needed, since reaching the optimum, passing
// fstopval and simply going on share code 0.
struct CodeCase {
  const char *name;
  std::vector<double> x;
  std::function<void(Termination &)> set;
  int code;
  int converged;
};

// Makes the problem an LP with one LP solved and the given solver status, so that the status can
// decide the exit code.
void lpProblem(Termination &f, int lpStatus) {
  f.ip.isLP = 1;
  f.a.stats.lpCount = 1;
  f.a.lp.lpStatus = lpStatus;
}

// The goes_on row is the baseline: the prepared feasible point, unchanged, gives code 0 without
// convergence. Another code from the same point is therefore due to what its row sets.
const CodeCase CODES[] = {
    {"optimal", OPTIMUM,
     [](Termination &f) {
       f.ip.lambda[0] = -3.0;
       f.ip.lambda[2] = 2.0;
     },
     0, 1},
    {"goes_on", FEASIBLE, [](Termination &) {}, 0, 0},
    {"fstopval", FEASIBLE, [](Termination &f) { f.ctx->options.fstopval = 3.5; }, 0, 1},
    {"fstopval_off", FEASIBLE, [](Termination &f) { f.ctx->options.fstopval = -1e20; }, 0, 0},
    {"unbounded", FEASIBLE, [](Termination &f) { f.a.iterate.fCur = -2e20; }, ODX_RC_UNBOUNDED, 0},
    {"iteration_limit", FEASIBLE, [](Termination &f) { f.ctx->resolved.maxit = 1; }, ODX_RC_ITER_LIMIT_FEAS, 0},
    {"iteration_limit_infeasible", INFEASIBLE, [](Termination &f) { f.ctx->resolved.maxit = 1; },
     ODX_RC_ITER_LIMIT_INFEAS, 0},
    {"crossover_limit", FEASIBLE,
     [](Termination &f) {
       f.ctx->progress.crossoverActive = 1;
       f.ctx->options.bar_maxcrossit = 2;
       // Reaching the crossover limit is enough, 2 of 2, and it reports the same code as the
       // ordinary iteration limit.
       f.a.stats.crossoverIters = 2;
     },
     ODX_RC_ITER_LIMIT_FEAS, 0},
    {"evaluation_limit", FEASIBLE,
     [](Termination &f) {
       f.ctx->options.maxfevals = 3;
       f.ctx->stats.fcEvals = 3;
     },
     ODX_RC_FEVAL_LIMIT_FEAS, 0},
    {"evaluation_limit_infeasible", INFEASIBLE,
     [](Termination &f) {
       f.ctx->options.maxfevals = 3;
       f.ctx->stats.fcEvals = 3;
     },
     ODX_RC_FEVAL_LIMIT_INFEAS, 0},
    {"evaluation_limit_unset", FEASIBLE,
     [](Termination &f) {
       // Zero means no evaluation limit; taken literally, 3 evaluations would exceed it and end
       // the solve.
       f.ctx->options.maxfevals = 0;
       f.ctx->stats.fcEvals = 3;
     },
     0, 0},
    {"xtol", FEASIBLE, [](Termination &f) { f.ctx->progress.xtolCount = 3; f.ctx->stats.iters = 0; },
     ODX_RC_FEAS_XTOL, 0},
    {"xtol_infeasible", INFEASIBLE,
     [](Termination &f) {
       f.ctx->progress.xtolCount = 3;
       f.ctx->stats.iters = 0;
       // The penalty nu = 2 is already past its cap of 1, so raising it further is no option and
       // the small-step stop may be reported at an infeasible point.
       f.a.merit.penaltyCap = 1.0;
       f.ctx->activeSet.modes.nu = 2.0;
     },
     ODX_RC_INFEAS_XTOL, 0},
    {"xtol_waits_for_a_larger_penalty", INFEASIBLE,
     [](Termination &f) {
       f.ctx->progress.xtolCount = 3;
       f.ctx->stats.iters = 0;
       f.setStep(0.0);
       // Here nu = 1 is far below the cap, so the solve goes on despite three small steps: a
       // larger penalty may still move the point towards feasibility.
       f.a.merit.penaltyCap = 1e20;
       f.ctx->activeSet.modes.nu = 1.0;
     },
     0, 0},
    {"ftol", FEASIBLE,
     [](Termination &f) {
       SolveProgress &s = f.ctx->progress;
       // The stored objective equals the current one, a change of zero, and the counter is one
       // short of its limit, so this call completes the count.
       s.objHistory[0] = f.a.iterate.fCur;
       s.objHistoryCount = 1;
       s.currentPointFeasible = 1;
       s.ftolCount = f.ctx->options.ftol_iters - 1;
     },
     ODX_RC_FEAS_FTOL, 0},
    {"tiny_radius", FEASIBLE, [](Termination &f) { f.a.trust.trustRadius = 1e-17; }, ODX_RC_FEAS_NO_IMPROVE, 0},
    {"tiny_step_infeasible", INFEASIBLE,
     [](Termination &f) {
       f.setStep(1e-17);
       f.a.merit.penaltyCap = 1.0;
       f.ctx->activeSet.modes.nu = 1.0;
       // With infeastol this small the point is not declared infeasible; the tiny step is reported
       // as a lack of improvement instead.
       f.ctx->options.infeastol = 1e-20;
     },
     ODX_RC_INFEAS_NO_IMPROVE, 0},
    {"infeasible_stationary", INFEASIBLE,
     [](Termination &f) {
       f.setStep(0.0);
       f.a.merit.penaltyCap = 1.0;
       f.ctx->activeSet.modes.nu = 1.0;
     },
     ODX_RC_INFEASIBLE, 0},
    {"stationary_needs_a_large_violation", NEARLY_FEASIBLE,
     [](Termination &f) {
       // The settings are those of infeasible_stationary. Only the point differs, and its small
       // violation turns the code from infeasible to no improvement.
       f.setStep(0.0);
       f.a.merit.penaltyCap = 1.0;
       f.ctx->activeSet.modes.nu = 1.0;
     },
     ODX_RC_INFEAS_NO_IMPROVE, 0},
    {"infeasible_lp_step", INFEASIBLE,
     [](Termination &f) {
       f.a.lp.infeasAtLpStart = 0.8;
       f.a.trust.lpTrustRadius = 1.0;
       // The LP can remove only 1e-9 of a violation of 0.8 within a radius of 1, which counts as
       // locally infeasible.
       f.a.lp.achievableReduction = 1e-9;
     },
     ODX_RC_INFEASIBLE, 0},
    {"time_limit", FEASIBLE, [](Termination &f) { f.ctx->options.maxtime_real = 0.0; }, ODX_RC_TIME_LIMIT_FEAS, 0},
    {"time_limit_infeasible", INFEASIBLE, [](Termination &f) { f.ctx->options.maxtime_cpu = 0.0; },
     ODX_RC_TIME_LIMIT_INFEAS, 0},
    {"node_stagnation", FEASIBLE,
     [](Termination &f) {
       f.ctx->header.isNodeSubsolver = 1;
       f.ctx->stats.iters = 200;
       f.ctx->progress.consecFeasibleIters = 100;
       f.ctx->progress.objHistoryCount = 1;
       f.ctx->progress.objHistory[0] = 3.0;
     },
     ODX_RC_FEAS_NO_IMPROVE, 0},
    {"lp_feasible", FEASIBLE, [](Termination &f) { lpProblem(f, 0); }, ODX_RC_FEAS_NO_IMPROVE, 0},
    {"lp_reported_unbounded", FEASIBLE, [](Termination &f) { lpProblem(f, 5); }, ODX_RC_UNBOUNDED, 0},
    {"lp_unbounded_feasible", OPTIMUM, [](Termination &f) { lpProblem(f, 1); }, ODX_RC_UNBOUNDED, 0},
    {"lp_unbounded_unbelieved", NEARLY_FEASIBLE,
     [](Termination &f) {
       lpProblem(f, 1);
       // At the looser tolerance the point passes as feasible, yet LP status 1 is not taken as
       // proof of unboundedness, unlike in the row before.
       f.ctx->options.feastol = f.ctx->options.feastol_abs = 1e-3;
     },
     ODX_RC_FEAS_NO_IMPROVE, 0},
    {"lp_infeasible", INFEASIBLE, [](Termination &f) { lpProblem(f, 4); }, ODX_RC_INFEASIBLE, 0},
    {"lp_infeasible_limit", INFEASIBLE, [](Termination &f) { lpProblem(f, 2); }, ODX_RC_INFEAS_NO_IMPROVE, 0},
    {"lp_node_limit", INFEASIBLE,
     [](Termination &f) {
       lpProblem(f, 2);
       // The same status 2 without this flag gives the no-improvement code in the row before; a
       // node subsolver reports the limit itself.
       f.ctx->header.isNodeSubsolver = 1;
     },
     ODX_RC_ITER_LIMIT_INFEAS, 0},
    {"lp_node_error", FEASIBLE,
     [](Termination &f) {
       lpProblem(f, 3);
       f.ctx->header.isNodeSubsolver = 1;
     },
     ODX_RC_LP_SOLVER_ERR, 0},
    {"lp_without_minor_iteration", FEASIBLE,
     [](Termination &f) {
       lpProblem(f, 5);
       // Status 5 means unbounded in an earlier row, but with no minor iteration taken the LP
       // status is not consulted, and the iteration limit decides.
       f.ctx->stats.minorIters = 0;
       f.ctx->resolved.maxit = 1;
     },
     ODX_RC_ITER_LIMIT_FEAS, 0},
};

}  // namespace

TEST(ActiveSetTermination, ExitCodes) {
  for (const CodeCase &c : CODES) {
    SCOPED_TRACE(c.name);
    Termination f;
    f.prepare(c.x);
    // The change must follow prepare, because it overrides values of the prepared state.
    c.set(f);
    EXPECT_EQ(activeSetTermination(f.ctx, 1), c.code);
    EXPECT_EQ(f.ctx->returnCode, c.code);
    EXPECT_EQ(f.ctx->progress.converged, c.converged);
    // The tested point stands in the user's arrays whatever the decision.
    EXPECT_EQ(asVector(f.ctx->problem.x, 2), c.x);
    // The constraint is x0 + x1, so this checks that c was stored for the same point as x.
    EXPECT_DOUBLE_EQ(f.ctx->problem.c[0], c.x[0] + c.x[1]);
  }
}

// Once a minor iteration was taken, the multipliers derived from the LP
// solution and then those of the EQP step replace the internal ones when
// they give a smaller optimality error.
TEST(ActiveSetTermination, AlternativeMultipliersReplaceWorseOnes) {
  struct Case {
    const char *name;
    bool fromLp, fromEqp;
    int source;
    int converged;
  };
  // The multipliers left by prepare do not satisfy optimality at this point, so the first case
  // stays unconverged with source 0. Each other case offers one better set, and source 3 or 4
  // tells which was adopted.
  const Case cases[] = {
      {"internal_stand", false, false, 0, 0},
      {"from_the_lp", true, false, 3, 1},
      {"from_the_eqp", false, true, 4, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Termination f;
    f.prepare(OPTIMUM);
    if (c.fromLp) {
      f.a.termination.lpLambdaValid = 1;
      const double lambda[3] = {-3.0, 0.0, 2.0};
      for (int k = 0; k < 3; k++) f.a.termination.lpLambda[k] = lambda[k];
    }
    if (c.fromEqp) {
      // Marks the upper bound of x1 as active, which gives its EQP multiplier a bound to belong
      // to.
      f.a.workingSet.varBoundState[1] = 1;
      f.a.eqp.eqpMultipliers[0] = 3.0;                // the equality row: lambda = -y
      // Variable multipliers follow those of the rows, so x1 sits at numRows + 1. Its value 2
      // keeps its sign in lambda[2], while the row's 3 becomes -3 in lambda[0].
      f.a.eqp.eqpMultipliers[f.a.dims.numRows + 1] = 2.0;  // the upper bound of x1
    }
    EXPECT_EQ(activeSetTermination(f.ctx, 1), 0);
    EXPECT_EQ(f.a.termination.multiplierSource, c.source);
    EXPECT_EQ(f.ctx->progress.converged, c.converged);
    if (c.converged == 1) {
      EXPECT_NEAR(f.ip.lambda[0], -3.0, 1e-12);
      EXPECT_NEAR(f.ip.lambda[2], 2.0, 1e-12);
      // The adopted multipliers must reach the saved copy too, not just the working ones.
      EXPECT_NEAR(f.ip.lambdaSaved[0], -3.0, 1e-12);
    }
  }
}
