#include <gtest/gtest.h>

#include "activeset/lp_step/lp_radius_search.h"
#include "activeset/eqp_step/cauchy_step.h"
#include "activeset/merit/merit_model.h"
#include "activeset/lp_step/penalty_steering.h"
#include "lp_step_fixture.h"

namespace {

// One variable x0 = start in [lo, hi], the row x0 >= rowLower, f = g x0.
LinearRowsDef oneRow(double g, double rowLower, double start, double lo = -INF, double hi = INF) {
  LinearRowsDef d;
  d.g = {g};
  d.C = {{1.0}};
  d.cLo = {rowLower};
  d.cUp = {INF};
  d.xLo = {lo};
  d.xUp = {hi};
  d.x0 = {start};
  return d;
}

struct SteerCase {
  const char *name;
  LinearRowsDef problem;
  double nu, lpRadius;
  double penaltyCap;
  // Expected:
  double nuAfter, step;
  int lpSolves, outcome, phase, linFeasible, unreducible;
  double stepLinInfeas;
};

}  // namespace

TEST(PenaltySteering, StepsAndPenaltyOnClp) {
  const SteerCase cases[] = {
      // min d + 10 s, d + s >= 1: feasible, the objective costs less than
      // half of what the penalty wins.
      {"feasible first LP used at once", oneRow(1, 1, 0), 10, 5, 1e20, 10, 1, 1, STEER_FIRST_LP_FEASIBLE,
       LP_PHASE_PENALTY, 1, 0, 0},
      // The objective costs 8 of the 10 won: nu is raised once, the next LP
      // reduces nothing more.
      {"objective outweighs: raised once", oneRow(8, 1, 0), 10, 5, 1e20, 100, 1, 2, STEER_FIRST_LP_FEASIBLE,
       LP_PHASE_PENALTY, 1, 0, 0},
      // x0 at its upper bound 5 below the row's 10: no LP can reduce h = 5.
      {"feasibility LP no better: first step, unreducible", oneRow(1, 10, 5, 0, 5), 10, 1, 1e20, 10, 0, 2,
       STEER_FEASIBILITY_LP_NO_BETTER, LP_PHASE_FEASIBILITY, 0, 1, 5},
      // The first LP stays put (50 d + 10 (10 - d)), the feasibility LP
      // reaches the radius; penalty LPs follow until nothing more is won.
      {"feasibility LP better: penalty raised", oneRow(50, 10, 0, 0, 5), 10, 1, 1e20, 100, 1, 3,
       STEER_FEASIBILITY_LP_INFEASIBLE, LP_PHASE_PENALTY, 0, 0, 9},
      // A raise by 10 would pass the cap: nu stops at it.
      {"raise stops at the cap", oneRow(40, 1, 0), 50, 5, 100, 100, 1, 2, STEER_STOPPED, LP_PHASE_PENALTY, 1, 0,
       0},
      // The feasibility LP moves (L 9), the penalty LP at nu 100 stays put
      // (500 d + 100 (10 - d)) like the first: the raise bought nothing, so
      // nu goes back to the 10 the step kept was solved with.
      {"raise that wins nothing is undone", oneRow(500, 10, 0, 0, 5), 10, 1, 1e20, 10, 0, 3,
       STEER_FEASIBILITY_LP_INFEASIBLE, LP_PHASE_PENALTY, 0, 0, 10},
      // The feasibility LP reaches the row (L 0): a linearly feasible step
      // exists.  nu 100 still stays put, nu 1000 outweighs g = 500 and takes
      // it.
      {"raises go on while a feasible step exists", oneRow(500, 1, 0, 0, 5), 10, 5, 1e20, 1000, 1, 4,
       STEER_FEASIBILITY_LP_FEASIBLE, LP_PHASE_PENALTY, 1, 0, 0},
      // With g = 5e5 three raises in a row win nothing (100, 1000, 1e4): the
      // loop gives up and the first step and its nu stand.
      {"raises that win nothing stop after three", oneRow(5e5, 1, 0, 0, 5), 10, 5, 1e20, 10, 0, 5,
       STEER_FEASIBILITY_LP_FEASIBLE, LP_PHASE_PENALTY, 0, 0, 1},
  };
  for (const SteerCase &tc : cases) {
    LpStepFixture f;
    f.setUp(tc.problem, tc.nu, tc.lpRadius, 10);
    ActiveSetState &a = f.a;
    a.merit.penaltyCap = tc.penaltyCap;
    setupLPSubproblem(f.ctx);
    ASSERT_EQ(runGuarded(f.ctx, [&] { EXPECT_EQ(steerLPPenalty(f.ctx), 0) << tc.name; }), 0) << tc.name;
    EXPECT_EQ(f.ctx->activeSet.modes.nu, tc.nuAfter) << tc.name;
    EXPECT_LE(f.ctx->activeSet.modes.nu, 1e20) << tc.name;
    EXPECT_NEAR(f.step()[0], tc.step, 1e-9) << tc.name;
    EXPECT_EQ(a.lp.lpSolvesInLoop, tc.lpSolves) << tc.name;
    EXPECT_EQ(a.stats.lpCount, tc.lpSolves) << tc.name;
    EXPECT_EQ(a.merit.steerOutcome, tc.outcome) << tc.name;
    EXPECT_EQ(a.lp.lpPhase, tc.phase) << tc.name;
    EXPECT_EQ(a.lp.linFeasible, tc.linFeasible) << tc.name;
    EXPECT_EQ(a.lp.infeasUnreducible, tc.unreducible) << tc.name;
    EXPECT_NEAR(a.lp.lpStepLinInfeas, tc.stepLinInfeas, 1e-9) << tc.name;
    EXPECT_NEAR(a.lp.lpStepNorm2, std::fabs(tc.step), 1e-9) << tc.name;
    // The linearized rows handed on are those of the step handed on.
    EXPECT_NEAR(a.lp.lpLinRows[0], a.rows.rowResidual[0] + a.lp.dLP[0], 1e-9) << tc.name;
  }
}

TEST(PenaltySteering, FeasibilityLpRestoresTheFirstStep) {
  // x0 = 5 may move by 1e-6 either way; the row x0 >= 1005 stays violated
  // (h = 1000).  With g = 100 > nu the first LP steps down (L = h + 1e-6),
  // the feasibility LP up (L = h - 1e-6): no better within 1e-8 (L + 1),
  // so the first LP's step is kept.
  LpStepFixture f;
  f.setUp(oneRow(100, 1005, 5, 0, 5 + 1e-6), 10, 1e-6, 10);
  setupLPSubproblem(f.ctx);
  ASSERT_EQ(runGuarded(f.ctx, [&] { EXPECT_EQ(steerLPPenalty(f.ctx), 0); }), 0);
  EXPECT_EQ(f.a.merit.steerOutcome, STEER_FEASIBILITY_LP_NO_BETTER);
  EXPECT_EQ(f.a.lp.lpSolvesInLoop, 2);
  EXPECT_EQ(f.ctx->activeSet.modes.nu, 10);
  EXPECT_NEAR(f.step()[0], -1e-6, 1e-12);
  EXPECT_NEAR(f.a.lp.lpStepLinInfeas, 1000 + 1e-6, 1e-10);
  EXPECT_NEAR(f.a.lp.lpLinRows[0], -1000 - 1e-6, 1e-10);
  // Only 1e-6 of h = 1000 is achievable: below (h + 1) infeastol.
  EXPECT_EQ(f.a.lp.infeasUnreducible, 1);
}

TEST(PenaltySteering, AnLpTakesOneLpWithinItsBounds) {
  // min d, d >= 1 (x0 = 0 in [0, 5]): no slacks, no radius, no raise.
  LinearRowsDef lp = oneRow(1, 1, 0, 0, 5);
  lp.declareLp = true;
  LpStepFixture f;
  f.setUp(lp, 10, 0.5, 10);
  ASSERT_EQ(f.ctx->internal.isLP, 1);
  ASSERT_EQ(f.a.lp.elasticMode, 0);
  ASSERT_EQ(f.a.dims.numLpCols, 1);
  setupLPSubproblem(f.ctx);
  EXPECT_EQ(f.a.lp.lpColLower[0], 0);
  EXPECT_EQ(f.a.lp.lpColUpper[0], 5);
  ASSERT_EQ(runGuarded(f.ctx, [&] { EXPECT_EQ(steerLPPenalty(f.ctx), 0); }), 0);
  EXPECT_NEAR(f.step()[0], 1, 1e-12);
  EXPECT_EQ(f.a.stats.lpCount, 1);
  EXPECT_EQ(f.a.lp.linFeasible, 1);
  EXPECT_EQ(f.a.lp.lpStepLinInfeas, 0);
  EXPECT_EQ(f.ctx->activeSet.modes.nu, 10);
}

TEST(PenaltySteering, TimeLimitEndsTheLoop) {
  const struct {
    const char *name;
    int feasible, code;
  } cases[] = {{"feasible point", 1, ODX_RC_TIME_LIMIT_FEAS}, {"infeasible point", 0, ODX_RC_TIME_LIMIT_INFEAS}};
  for (const auto &tc : cases) {
    LpStepFixture f;
    f.setUp(oneRow(8, 1, 0), 10, 5, 10);
    f.ctx->options.maxtime_real = 0;
    f.ctx->progress.currentPointFeasible = tc.feasible;
    setupLPSubproblem(f.ctx);
    ASSERT_EQ(runGuarded(f.ctx, [&] { EXPECT_EQ(steerLPPenalty(f.ctx), 1) << tc.name; }), 0);
    EXPECT_EQ(f.ctx->returnCode, tc.code) << tc.name;
    EXPECT_EQ(f.a.stats.lpCount, 1) << tc.name;
    EXPECT_EQ(f.ctx->activeSet.modes.nu, 10) << tc.name;
  }
}

namespace {

struct RadiusCase {
  const char *name;
  double lpRadius, trustRadius;
  // Expected:
  int lpSolves;
  double radiusAfter, step, change;
};

}  // namespace

// f = 50 |x|^2 at (1, 1) in [-100, 100]^2, no rows: the LP step goes to
// the box corner -R (or the bound), and its Cauchy value -200 R + 100 R^2
// is a sufficient decrease exactly when R <= 1.8.
TEST(LpRadiusSearch, BoundOnlyProblemTriesAtMostFiveRadii) {
  const RadiusCase cases[] = {
      {"sufficient at once, radius at the trust radius", 1, 1, 1, 1, -1, 1},
      {"halved until sufficient", 10, 1e4, 4, 1.25, -1.25, 0.125},
      {"halved until the trial limit", 1000, 1e4, 4, 62.5, -101, 1.0 / 16},
      {"doubled up to the trust radius", 0.1, 1, 4, 1, -0.8, 10},
      {"doubled until worse: best step back", 0.5, 10, 3, 2, -1, 4},
  };
  for (const RadiusCase &tc : cases) {
    LinearRowsDef d;
    d.g = {0, 0};
    d.q = 100;
    d.xLo = {-100, -100};
    d.xUp = {100, 100};
    d.x0 = {1, 1};
    LpStepFixture f;
    f.setUp(d, 10, tc.lpRadius, tc.trustRadius);
    ODX_context *ctx = f.ctx;
    ActiveSetState &a = f.a;
    ASSERT_EQ(a.trust.lpRadiusSearch, 1) << tc.name;
    setupLPSubproblem(ctx);
    ASSERT_EQ(runGuarded(ctx, [&] {
                ASSERT_EQ(steerLPPenalty(ctx), 0);
                // The main iteration's Cauchy stage after the first LP.
                while (a.trust.lpRadiusSearch && a.trust.lpTrialCount == 1 && a.trust.lpRadiusContinue) {
                  ModelValues model;
                  std::vector<double> hd(2);
                  ASSERT_EQ(modelAlongStep(ctx, a.lp.dLP, hd.data(), a.lp.lpLinRows, &model), 0);
                  a.cauchy.qZero = ctx->activeSet.modes.nu * a.iterate.l1Infeas;
                  a.cauchy.qLP = model.qLin;
                  a.cauchy.qCauchy = model.qQuad;
                  updateLPTrustRadius(ctx->activeSet, ctx->internal, ctx->options.act_lpsolver);
                  if (a.trust.lpRadiusContinue) ASSERT_EQ(steerLPPenalty(ctx), 0);
                }
              }),
              0)
        << tc.name;
    EXPECT_EQ(a.stats.lpCount, tc.lpSolves) << tc.name;
    EXPECT_LE(a.trust.lpTrialCount, 5) << tc.name;
    EXPECT_EQ(a.trust.lpRadiusContinue, 0) << tc.name;
    EXPECT_DOUBLE_EQ(a.trust.lpTrustRadius, tc.radiusAfter) << tc.name;
    EXPECT_DOUBLE_EQ(a.trust.lpRadiusChange, tc.change) << tc.name;
    for (int j = 0; j < 2; j++) EXPECT_NEAR(a.lp.dLP[j], tc.step, 1e-9) << tc.name;
    EXPECT_NEAR(a.lp.lpStepNorm2, std::fabs(tc.step) * std::sqrt(2.0), 1e-9) << tc.name;
  }
}
