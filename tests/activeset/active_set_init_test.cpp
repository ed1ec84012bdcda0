// Initialization of the active-set method: the state it builds, the checks
// of the start point, the first termination test and the crossover's guess
// of the working set with its first LP radius.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "activeset/iteration/active_set_init.h"
#include "core/bound_types.h"
#include "core/timers.h"
#include "lpengine/lp_problem.h"
#include "termination_fixture.h"

namespace {

// f = sum (x_j - 1)^2 over n free variables: nothing bounds or constrains it.
int bowlCallback(const int request, const int n, const int, const int, const int, const double *x, const double *,
                 double *obj, double *, double *objGrad, double *, double *hess, double *hessVector, void *) {
  switch (request) {
    case ODX_EVALFC:
      *obj = 0;
      for (int j = 0; j < n; j++) *obj += (x[j] - 1) * (x[j] - 1);
      break;
    case ODX_EVALGA:
      for (int j = 0; j < n; j++) objGrad[j] = 2 * (x[j] - 1);
      break;
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      for (int j = 0; j < n; j++) hess[j] = 2.0;
      break;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F:
      // hessVector is input and output at once: the vector v is overwritten by the product H v,
      // here 2 v.
      for (int j = 0; j < n; j++) hessVector[j] *= 2.0;
      break;
    default:
      break;
  }
  return 0;
}

// No constraints and only infinite bounds, so the loaded problem counts as unconstrained. The
// Hessian pattern is the diagonal in index order and must match the order in which bowlCallback
// fills hess.
ProblemDef bowlProblem(int n) {
  ProblemDef s;
  s.n = n;
  s.xLo.assign(n, -INF);
  s.xUp.assign(n, INF);
  for (int j = 0; j < n; j++) {
    s.hessRows.push_back(j);
    s.hessCols.push_back(j);
  }
  s.x0.assign(n, 0.0);
  return s;
}

// min x0 + 2 x1  s.t.  x0 + x1 >= 1,  x >= 0.
int lpCallback(const int request, const int, const int, const int, const int, const double *x, const double *,
               double *obj, double *c, double *objGrad, double *jac, double *, double *, void *) {
  // Only values and first derivatives are answered: the functions are linear and the problem
  // declares no Hessian pattern. The two Jacobian entries follow the order of jacVars in
  // lpProblem.
  if (request == ODX_EVALFC) {
    *obj = x[0] + 2 * x[1];
    c[0] = x[0] + x[1];
  } else if (request == ODX_EVALGA) {
    objGrad[0] = 1.0;
    objGrad[1] = 2.0;
    jac[0] = jac[1] = 1.0;
  }
  return 0;
}

ProblemDef lpProblem(std::vector<double> x0) {
  ProblemDef s;
  s.n = 2;
  // With a linear constraint as well, the internal problem is recognized as an LP; the test using
  // it asserts isLP before it goes on.
  s.objType = ODX_OBJTYPE_LINEAR;
  s.xLo = {0.0, 0.0};
  s.xUp = {INF, INF};
  s.cType = {ODX_CONTYPE_LINEAR};
  s.cLo = {1.0};
  s.cUp = {INF};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.x0 = std::move(x0);
  return s;
}

// The state ready for activeSetInit: the start point evaluated, the test's
// limits and clocks set.
struct Init : ActiveSetFixture {
  // setUp has to run first because it builds the state and evaluates the start point. The log is
  // cleared last, so a test that compares the log sees only what came after the set-up.
  void prepare(StateSetup s) {
    setUp(s);
    ctx->resolved.maxit = 1000;
    ctx->options.xtol_iters = 3;
    ctx->progress.feasScale = ctx->progress.optScale = 1.0;
    startWallTimer(ctx->timers, TIMER_TOTAL);
    startCpuTimer(ctx->timers, CPU_TIMER_TOTAL);
    probe.log.lines.clear();
  }
  // The multipliers are written after prepare, since the set-up builds the problem they belong to;
  // constraints come first, then variables. With crossoverActive set, activeSetInit guesses a
  // working set from multipliers and residuals instead of taking the first termination test.
  void prepareCrossover(StateSetup s, const std::vector<double> &lambda) {
    prepare(s);
    for (size_t k = 0; k < lambda.size(); k++) ip.lambda[k] = lambda[k];
    ctx->progress.crossoverActive = 1;
    ctx->options.bar_maxcrossit = 10;
  }
  std::string log() const { return probe.log.all(); }
};

StateSetup bowlSetup(int n, int linsolver) {
  StateSetup s;
  // The problem field is a plain function pointer, so this lambda cannot capture n. The size
  // travels in the length of x0 instead, which is why x0 must be assigned n entries below.
  s.problem = [](std::vector<double> x0) {
    ProblemDef d = bowlProblem((int)x0.size());
    d.x0 = std::move(x0);
    return d;
  };
  s.callback = bowlCallback;
  s.linsolver = linsolver;
  s.x0.assign(n, 0.0);
  return s;
}

TEST(ActiveSetInit, FactorKindBySizeAndHslLengths) {
  struct Case {
    int n, linsolver, kind;
  };
  const Case cases[] = {
      {9999, LINSOLVER_HYBRID, LINSOLVER_MA27},
      {10000, LINSOLVER_HYBRID, LINSOLVER_MA57},
      {9999, LINSOLVER_MKLPARDISO, LINSOLVER_MA27},
      {10000, LINSOLVER_MKLPARDISO, LINSOLVER_MA57},
      {3, LINSOLVER_HYBRID, LINSOLVER_MA27},
  };
  for (const Case &tc : cases) {
    Init f;
    f.prepare(bowlSetup(tc.n, LINSOLVER_MA27));
    // Changed after the state was built for MA27, so activeSetInit has to resolve the kind again
    // from the new option and the size: 9999 variables stay with MA27 and 10000 go to MA57.
    f.ctx->resolved.linsolver = tc.linsolver;
    ASSERT_EQ(activeSetInit(f.ctx), 1) << tc.n;
    EXPECT_EQ(f.a.systems.asFactorKind, tc.kind) << tc.n;
    EXPECT_EQ(f.ctx->resolved.linsolver, tc.linsolver) << "the resolved option stays, n = " << tc.n;
    // No factor array starts shorter than 100000 entries.
    for (const LinsolverWorkspace *ws : {&f.a.systems.augSystem, &f.a.systems.kktSystem}) {
      EXPECT_GE(ws->intFactorLength, 100000) << tc.n;
      EXPECT_GE(ws->realFactorLength, 100000) << tc.n;
    }
  }
}

TEST(ActiveSetInit, StartValuesOfAConstrainedProblem) {
  Init f;
  f.ctx->options.delta = 2.0;
  f.prepare(StateSetup{});
  // Stands for a step length left from before. Outside a crossover the initialization must reset
  // it to 0, while a crossover uses it for the first LP radius.
  f.a.step.stepNorm = 7.0;
  ASSERT_EQ(activeSetInit(f.ctx), 1);
  const ActiveSetState &a = f.a;
  EXPECT_EQ(f.ctx->progress.algorithmStarted, 1);
  EXPECT_EQ(f.ctx->solveStatus, SOLVE_STATUS_RUNNING);
  EXPECT_EQ(a.lp.elasticMode, 1);
  // One multiplier for each of the four constraints and two variables. The range constraint counts
  // once here, although it has two rows.
  EXPECT_EQ(a.iterate.numMultipliers, 4 + 2);
  // With delta 2 the radius is 2.83. The LP radius divides by sqrt(2) again, 0.8 * 2.83 / 1.41 =
  // 1.6, and DeltaI is the radius rounded down, 2.
  const double radius = std::sqrt(2.0) * 2.0;
  EXPECT_DOUBLE_EQ(a.trust.trustRadius, radius);
  EXPECT_DOUBLE_EQ(a.trust.lpTrustRadius, 0.8 * radius / std::sqrt(2.0));
  EXPECT_EQ(a.trust.DeltaI, std::floor(radius));
  EXPECT_EQ(a.step.stepNorm, 0.0);
  EXPECT_EQ(a.merit.penaltyCap, 1e20);
  EXPECT_EQ(a.eqp.boundHitTol, 1e-8);
  EXPECT_EQ(a.cauchy.cauchySearchFactor, 0.1);
  EXPECT_EQ(a.cauchy.cauchyStepCap, 1.0);
  EXPECT_EQ(a.cauchy.segmentStart, 1.0);
  EXPECT_EQ(a.trust.lpRadiusDirection, -1);
  EXPECT_EQ(a.step.stepAccepted, 1);
  EXPECT_EQ(a.sqp.sqpHistory, 1);
  EXPECT_EQ(a.termination.gradRetryAllowed, 1);
  EXPECT_EQ(a.trust.lpRadiusSearch, 0);
  EXPECT_EQ(a.sqp.sqpMode, 0);
  EXPECT_EQ(a.lpEngine.lpReload, 1);
  // The start point: f = 0.7^2 1.3 + 3.9, gradient (1.82, 3.49).
  EXPECT_DOUBLE_EQ(a.iterate.fCur, 0.49 * 1.3 + 3.9);
  EXPECT_DOUBLE_EQ(a.iterate.xCur[0], 0.7);
  EXPECT_DOUBLE_EQ(a.iterate.xPrev[1], 1.3);
  // The infinity norm takes the larger gradient component, x0^2 + 3 = 3.49 against 2 x0 x1 = 1.82.
  EXPECT_DOUBLE_EQ(a.termination.gradInfNormStart, 3.49);
  EXPECT_DOUBLE_EQ(a.iterate.gradInfNormPrev, 3.49);
  // Residuals (1, 0.41, 3.51, -0.99, 2.99): only the range row's lower side is violated.
  EXPECT_NEAR(a.iterate.l1Infeas, 1.0 + 0.99, 1e-12);
  // The l1 value above adds the equality's violation 1 and the range row's 0.99; this error is the
  // largest single violation, max(1, 0.99) = 1.
  EXPECT_NEAR(f.ctx->progress.absFeasError, 1.0, 1e-12);
  EXPECT_NEAR(f.ctx->progress.feasScale, 1.0, 1e-12);
  EXPECT_EQ(a.termination.stationaryStart, 0);
}

TEST(ActiveSetInit, LinearProgramHasNoElasticColumns) {
  Init f;
  StateSetup s;
  s.problem = lpProblem;
  s.callback = lpCallback;
  s.x0 = {2.0, 1.0};
  f.prepare(s);
  ASSERT_EQ(f.ip.isLP, 1);
  ASSERT_EQ(activeSetInit(f.ctx), 1);
  EXPECT_EQ(f.a.lp.elasticMode, 0);
  EXPECT_EQ(f.a.dims.numLpCols, 2);
  // An LP starts with a practically unlimited radius, and the LP radius follows from it by the
  // same factor 0.8 / sqrt(2) as for a nonlinear problem.
  EXPECT_EQ(f.a.trust.trustRadius, 1e100);
  EXPECT_DOUBLE_EQ(f.a.trust.lpTrustRadius, 0.8 * 1e100 / std::sqrt(2.0));
  EXPECT_EQ(f.a.trust.lpRadiusSearch, 0);
}

TEST(ActiveSetInit, NoLpObjectsWithoutConstraintsAndBounds) {
  Init f;
  f.ctx->options.act_lpsolver = LP_ENGINE_VELTRA;
  f.prepare(bowlSetup(3, LINSOLVER_MA27));
  ASSERT_EQ(f.ip.isUnconstrained, 1);
  // A marker value. Without constraints and bounds there is no LP to solve, so the initialization
  // must leave the LP radius alone and create no engine object, even though an LP engine was
  // chosen in the options.
  f.a.trust.lpTrustRadius = 123.0;
  ASSERT_EQ(activeSetInit(f.ctx), 1);
  EXPECT_EQ(f.ctx->returnCode, 0);
  EXPECT_EQ(f.a.lpEngine.veltraProb, nullptr);
  EXPECT_EQ(f.a.lpEngine.clpModel, nullptr);
  EXPECT_EQ(f.a.trust.lpTrustRadius, 123.0);
}

TEST(ActiveSetInit, UndefinedStartValuesEndTheSolve) {
  const std::string objective =
      "ERROR: Objective function undefined at the initial point.\n"
      "       Please choose an initial point where the objective is defined.\n";
  const std::string constraint =
      "\nERROR: Constraint c[2] is undefined at the initial point.\n"
      "       Please choose an initial point where all functions are defined.\n";
  struct Case {
    const char *name;
    bool nanObjective, nanConstraint;
    std::string log;
  };
  const Case cases[] = {
      {"objective", true, false, objective},
      {"constraint", false, true, constraint},
      {"both", true, true, objective + constraint},
  };
  for (const Case &tc : cases) {
    Init f;
    f.prepare(StateSetup{});
    // The bad values go into the stored results of the start point, after prepare has evaluated
    // it. The initialization must test these stored values; a fresh evaluation by the callback
    // would replace them with finite ones.
    if (tc.nanObjective) f.ip.obj = NAN;
    // Infinity counts as undefined just as NaN does. The index in the message is the 0-based one
    // used here, and when both values are bad, both messages appear, the objective's first.
    if (tc.nanConstraint) f.ip.c[2] = INFINITY;
    EXPECT_EQ(activeSetInit(f.ctx), 0) << tc.name;
    EXPECT_EQ(f.ctx->returnCode, ODX_RC_EVAL_ERR) << tc.name;
    EXPECT_EQ(f.ctx->solveStatus, SOLVE_STATUS_DONE) << tc.name;
    EXPECT_EQ(f.log(), tc.log) << tc.name;
  }
}

TEST(ActiveSetInit, UndefinedGradientBecomesTheReturnCode) {
  Init f;
  f.prepare(StateSetup{});
  // Only the stored gradient is damaged; objective and constraints stay finite, so the solve has
  // to be ended by the gradient check, with the same code as for undefined functions.
  f.ip.objGrad[1] = NAN;
  EXPECT_EQ(activeSetInit(f.ctx), 0);
  EXPECT_EQ(f.ctx->returnCode, ODX_RC_EVAL_ERR);
  EXPECT_EQ(f.ctx->solveStatus, SOLVE_STATUS_DONE);
}

// Sets up the square problem at a chosen point with chosen multipliers for the first termination
// test. The multipliers are written after setUp, which builds the internal problem, and the log is
// cleared last so that only the initialization's own output is compared.
struct StartTest : Termination {
  void prepareAt(const std::vector<double> &x, std::vector<double> lambda) {
    StateSetup s;
    s.problem = [](std::vector<double> x0) { return squareProblem(std::move(x0)); };
    s.callback = squareCallback;
    s.x0 = x;
    setUp(s);
    for (size_t k = 0; k < lambda.size(); k++) ip.lambda[k] = lambda[k];
    ctx->resolved.maxit = 1000;
    ctx->options.xtol_iters = 3;
    ctx->options.outlev = 1;  // no iteration table
    startWallTimer(ctx->timers, TIMER_TOTAL);
    startCpuTimer(ctx->timers, CPU_TIMER_TOTAL);
    probe.log.lines.clear();
  }
};

TEST(ActiveSetInit, StationaryStartPointEndsTheSolve) {
  struct Case {
    const char *name;
    std::vector<double> x, lambda;
    bool stationary;
  };
  // Stationarity depends on the multipliers as well as on the point. They are given as equality
  // row, x0, x1: the optimum comes with its matching values, the feasible point with zeros.
  const Case cases[] = {
      {"optimum with its multipliers", OPTIMUM, {-3.0, 0.0, 2.0}, true},
      {"feasible, not optimal", FEASIBLE, {0.0, 0.0, 0.0}, false},
  };
  const std::string warning =
      "\nWARNING: The initial point is a stationary point and only the first order\n"
      "         optimality conditions have been verified.\n";
  for (const Case &tc : cases) {
    StartTest f;
    f.prepareAt(tc.x, tc.lambda);
    // A stationary start is a success: the function returns 1 with return code 0, and only
    // solveStatus and stationaryStart say that no iteration is to follow. Undefined start values
    // return 0 instead.
    EXPECT_EQ(activeSetInit(f.ctx), 1) << tc.name;
    EXPECT_EQ(f.ctx->returnCode, 0) << tc.name;
    EXPECT_EQ(f.a.termination.stationaryStart, tc.stationary ? 1 : 0) << tc.name;
    EXPECT_EQ(f.ctx->solveStatus, tc.stationary ? SOLVE_STATUS_DONE : SOLVE_STATUS_RUNNING) << tc.name;
    EXPECT_EQ(f.probe.log.all(), tc.stationary ? warning : "") << tc.name;
  }
}

// Four-row problem at (0.7, 1.3): residuals (1, 0.41, 3.51, -0.99, 2.99),
// |A| row sums (2, 2, 1.4, 3.6, 3.6).
TEST(ActiveSetInit, CrossoverGuessStopsAtNMembers) {
  struct Case {
    const char *name;
    std::vector<double> lambda;  // c0..c3, then x0, x1
    // For each of the five rows, its 1-based position in the working set, or 0 if it is outside.
    // {1, 0, 0, 2, 0} means the equality row first and the range constraint's lower side second.
    std::vector<int> rowPos;
    int ineqCount;
  };
  // The guess holds at most two members, the number of variables, and the equality row takes one
  // place. With zero multipliers the violated row fills the other. A multiplier of 0.5 puts c1
  // ahead of it, although c1 is 0.41 away from its bound.
  const Case cases[] = {
      // The violated range row joins the equality row: two members.
      {"near-active rows only", {0, 0, 0, 0, 0, 0}, {1, 0, 0, 2, 0}, 1},
      // c1's multiplier brings it in first; the range row no longer fits.
      {"a large multiplier first", {0, 0.5, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, 1},
  };
  for (const Case &tc : cases) {
    Init f;
    f.prepareCrossover(StateSetup{}, tc.lambda);
    ASSERT_EQ(activeSetInit(f.ctx), 1) << tc.name;
    EXPECT_EQ(asVector(f.a.workingSet.rowWorkingPos, 5), tc.rowPos) << tc.name;
    EXPECT_EQ(f.a.workingSet.workingSetSize, 2) << tc.name;
    EXPECT_EQ(f.a.workingSet.wsEqCount, 1) << tc.name;
    EXPECT_EQ(f.a.workingSet.wsIneqCount, tc.ineqCount) << tc.name;
    EXPECT_EQ(f.a.workingSet.wsBoundCount, 0) << tc.name;
    EXPECT_EQ(f.a.workingSet.skipLpStep, 1) << tc.name;
    EXPECT_EQ(f.ctx->solveStatus, SOLVE_STATUS_RUNNING) << tc.name;
  }
}

TEST(ActiveSetInit, CrossoverLpRadius) {
  struct Case {
    const char *name;
    std::vector<double> lambda;
    double stepNorm, lpRadius;
  };
  // The radius is the larger of 1.2 times the last step and 0.9 times the smallest ratio of
  // residual to |A| row sum outside the working set. At zero multipliers c1 gives 0.41 / 2 =
  // 0.205, less than 3.51 / 1.4 and 2.99 / 3.6, hence 0.1845. A last step of 1 lifts it to 1.2. A
  // violated row outside would give a negative limit, so the floor 1e-10 applies.
  const Case cases[] = {
      // Nearest row outside: c1, 0.9 * 0.41 / 2.
      {"nearest inactive row", {0, 0, 0, 0, 0, 0}, 0.0, 0.9 * 0.41 / 2.0},
      {"the last step is longer", {0, 0, 0, 0, 0, 0}, 1.0, 1.2},
      // The violated range row is outside: the floor, or 1.2 times the step.
      {"violated row outside", {0, 0.5, 0, 0, 0, 0}, 0.0, 1e-10},
      {"violated row outside, long step", {0, 0.5, 0, 0, 0, 0}, 1e-3, 1.2e-3},
  };
  for (const Case &tc : cases) {
    Init f;
    f.prepareCrossover(StateSetup{}, tc.lambda);
    // Set after prepare because it is an input here: the crossover start reads the length of the
    // last step.
    f.a.step.stepNorm = tc.stepNorm;
    ASSERT_EQ(activeSetInit(f.ctx), 1) << tc.name;
    EXPECT_NEAR(f.a.trust.lpTrustRadius, tc.lpRadius, 1e-15 + 1e-12 * tc.lpRadius) << tc.name;
    // In a crossover the LP radius comes first and the trust radius is computed back from it: 1.2
    // gives 1.41 * 1.2 / 0.8 = 2.12.
    EXPECT_NEAR(f.a.trust.trustRadius, std::sqrt(2.0) * tc.lpRadius / 0.8, 1e-12 * tc.lpRadius + 1e-15) << tc.name;
  }
}

TEST(ActiveSetInit, RowsWithoutEntriesDoNotLimitTheLpRadius) {
  // A row whose gradient is zero does not move with the step: even violated
  // it leaves the radius unlimited (rows 2, 3 and 5 are outside).
  Init f;
  f.prepareCrossover(StateSetup{}, {0, 0, 0, 0, 0, 0});
  ASSERT_EQ(activeSetInit(f.ctx), 1);
  ASSERT_EQ(f.a.workingSet.rowWorkingPos[1], 0);
  // These 0-based indices are rows 2, 3 and 5. Rows 1 and 4 form the guessed working set and so do
  // not limit the radius anyway.
  for (int row : {1, 2, 4}) f.a.rows.rowAbsNorm[row] = 0.0;
  f.a.rows.rowResidual[1] = -1.0;
  // With a zero row norm, the ratio would be -1 / 0 for the violated row and 0 / 0 for this one,
  // so such rows must be left out before any division.
  f.a.rows.rowResidual[2] = 0.0;
  // 1e12 is the radius when no row or bound limits it.
  EXPECT_EQ(initialLpRadius(f.ctx->activeSet, f.ctx->internal), 1e12);
}

TEST(ActiveSetInit, CrossoverWithEverythingInTheWorkingSet) {
  // The square problem at its optimum: the equality row and x1's upper bound.
  for (double stepNorm : {0.0, 1e13}) {
    StartTest f;
    f.prepareAt(OPTIMUM, {-3.0, 0.0, 2.0});
    f.ctx->progress.crossoverActive = 1;
    f.ctx->options.bar_maxcrossit = 10;
    f.a.step.stepNorm = stepNorm;
    ASSERT_EQ(activeSetInit(f.ctx), 1);
    EXPECT_EQ(f.a.workingSet.workingSetSize, 2);
    EXPECT_EQ(f.a.workingSet.wsBoundCount, 1);
    // State 1 marks the upper bound and -1 the lower one. The bound is active at the optimum, with
    // multiplier 2.
    EXPECT_EQ(f.a.workingSet.varBoundState[1], 1);
    // Nothing outside the working set limits the radius, so 1e12 stands for the missing limit. A
    // last step of 0 leaves it there, and one of 1e13 raises it to 1.2e13.
    EXPECT_EQ(f.a.trust.lpTrustRadius, std::max(1.2 * stepNorm, 1e12));
    // A crossover takes no termination test at its start.
    EXPECT_EQ(f.a.termination.stationaryStart, 0);
  }
}

TEST(ActiveSetInit, InitialWorkingSetBoundSides) {
  // Bounds only: x in [0, 10] at 5e-5 and 9.99999, the multipliers zero.
  Init f;
  f.prepare(StateSetup{});
  // Taking the constraints away after the set-up leaves only bounds to guess from. The row and
  // entry counts must go to 0 along with numCons, because the arrays still hold the four-row
  // problem's rows.
  f.ip.numCons = 0;
  f.a.dims.numRows = f.a.dims.numEqRows = f.a.dims.numRowEntries = 0;
  struct Case {
    const char *name;
    int cls;
    double x, lo, up, multiplier;
    // The expected bound state: -1 for the lower side, 1 for the upper, 0 if the variable stays
    // out of the working set.
    int side;
  };
  // Distances of 5e-5 and 1e-5 count as near, a distance of 1 does not, but a multiplier of size
  // 0.01 brings that bound in as well. At 4 in [0, 10] the lower side is chosen because 4 is less
  // than 6, whatever the positive multiplier suggests. A fixed variable enters as lower, and a
  // free one stays out even with multiplier 1.
  const Case cases[] = {
      {"lower, near", BOUND_LOWER, 5e-5, 0, 1e20, 0, -1},
      {"lower, far", BOUND_LOWER, 1.0, 0, 1e20, 0, 0},
      {"lower, far with a multiplier", BOUND_LOWER, 1.0, 0, 1e20, -0.01, -1},
      {"upper, near", BOUND_UPPER, 9.99999, -1e20, 10, 0, 1},
      {"both, nearer upper", BOUND_BOTH, 9.99999, 0, 10, 0, 1},
      {"both, far with a multiplier: the nearer side", BOUND_BOTH, 4.0, 0, 10, 0.5, -1},
      {"fixed", BOUND_EQUAL, 3.0, 3.0, 3.0, 0, -1},
      {"free", BOUND_FREE, 3.0, -1e20, 1e20, 1.0, 0},
  };
  for (const Case &tc : cases) {
    for (int j = 0; j < 2; j++) {
      // Only variable 0 takes the case's class. Variable 1 gets the same numbers but is free, so
      // its state must stay 0 and the bound count can be at most 1.
      f.ip.xBndClass[j] = j == 0 ? tc.cls : BOUND_FREE;
      f.a.iterate.xCur[j] = tc.x;
      f.ip.xLo[j] = tc.lo;
      f.ip.xUp[j] = tc.up;
      // Bound multipliers follow those of the constraints; with numCons at 0 they start at index
      // 0, so entry j belongs to variable j.
      f.ip.lambda[j] = tc.multiplier;
    }
    initialWorkingSet(kernelRoute(f.ctx), f.a, f.ip);
    EXPECT_EQ(f.a.workingSet.varBoundState[0], tc.side) << tc.name;
    EXPECT_EQ(f.a.workingSet.varBoundState[1], 0) << tc.name;
    EXPECT_EQ(f.a.workingSet.wsBoundCount, tc.side != 0 ? 1 : 0) << tc.name;
    // With no rows left, the bounds are the only members, so both counts must agree.
    EXPECT_EQ(f.a.workingSet.workingSetSize, f.a.workingSet.wsBoundCount) << tc.name;
  }
}

TEST(ActiveSetInit, CrossoverStartStepRules) {
  struct Case {
    const char *name;
    int node, barrierCode, size, maxcrossit;
    double lpRadius;
    int skip, status, failed;
    std::string log;
  };
  // The LP step is skipped when the guess has two members, as many as there are variables. A node
  // whose barrier run ended infeasible takes the LP step all the same, with the radius raised from
  // 1e-8 to 1e-5; the node flag alone changes nothing. Three members are too many to skip the LP:
  // if one crossover iteration is allowed the solve ends as failed, with two it goes on.
  const Case cases[] = {
      {"guess of n' members", 0, 0, 2, 1, 1e-8, 1, SOLVE_STATUS_RUNNING, 0, ""},
      {"node after an infeasible barrier end", 1, ODX_RC_INFEASIBLE, 2, 1, 1e-5, 0, SOLVE_STATUS_RUNNING, 0, ""},
      {"node after an optimal barrier end", 1, 0, 2, 1, 1e-8, 1, SOLVE_STATUS_RUNNING, 0, ""},
      {"too large, one crossover iteration", 0, 0, 3, 1, 1e-8, 0, SOLVE_STATUS_DONE, 1,
       "Crossover mode unable to improve solution\n"},
      {"too large, more iterations", 0, 0, 3, 2, 1e-8, 0, SOLVE_STATUS_RUNNING, 0, ""},
  };
  for (const Case &tc : cases) {
    Init f;
    f.prepare(StateSetup{});
    f.ctx->options.outlev = 2;
    f.ctx->options.bar_maxcrossit = tc.maxcrossit;
    f.ctx->header.isNodeSubsolver = tc.node;
    f.ctx->crossoverBarrierCode = tc.barrierCode;
    // activeSetInit is not called in this test, so the radius ratio, LP radius, set size and
    // status that setCrossoverStartStep works with are supplied by hand.
    f.a.trust.lpRadiusRatio = 0.8;
    f.a.trust.lpTrustRadius = 1e-8;
    f.a.workingSet.workingSetSize = tc.size;
    f.ctx->solveStatus = SOLVE_STATUS_RUNNING;
    setCrossoverStartStep(f.ctx);
    EXPECT_EQ(f.a.workingSet.skipLpStep, tc.skip) << tc.name;
    EXPECT_EQ(f.a.trust.lpTrustRadius, tc.lpRadius) << tc.name;
    // The trust radius must follow the LP radius, also where that was raised: 1e-5 gives 1.41 *
    // 1e-5 / 0.8 = 1.77e-5.
    EXPECT_DOUBLE_EQ(f.a.trust.trustRadius, std::sqrt(2.0) * tc.lpRadius / 0.8) << tc.name;
    EXPECT_EQ(f.ctx->solveStatus, tc.status) << tc.name;
    EXPECT_EQ(f.a.termination.crossoverFailed, tc.failed) << tc.name;
    EXPECT_EQ(f.log(), tc.log) << tc.name;
  }
}

TEST(ActiveSetInit, MisqpStartsItsIncumbentAtAFeasibleStart) {
  // The four-row problem's start has feasibility error 1 and f = 4.537.
  struct Case {
    const char *name;
    double feastol;
    int goal;
    double bestObj;
    int found;
  };
  // The start's error of 1 fails a tolerance of 1e-6 and passes one of 1.0, so an error equal to
  // the tolerance still counts as feasible. Without an incumbent the best objective starts at the
  // worst value for the goal: 1e20 when minimizing, -1e20 when maximizing.
  const Case cases[] = {
      {"infeasible, minimizing", 1e-6, ODX_OBJGOAL_MINIMIZE, 1e20, 0},
      {"infeasible, maximizing", 1e-6, ODX_OBJGOAL_MAXIMIZE, -1e20, 0},
      {"feasible within feastol", 1.0, ODX_OBJGOAL_MINIMIZE, 0.49 * 1.3 + 3.9, 1},
  };
  for (const Case &tc : cases) {
    Init f;
    // Together with the SQP algorithm this flag turns misqpMode on. It is set before prepare so
    // that it already holds while the state is built.
    f.ctx->header.isMipProblem = 1;
    StateSetup s;
    s.algorithm = ALGORITHM_SQP;
    f.prepare(s);
    f.ctx->problem.objGoal = tc.goal;
    f.ctx->options.feastol = tc.feastol;
    ASSERT_EQ(activeSetInit(f.ctx), 1) << tc.name;
    EXPECT_EQ(f.a.misqp.misqpMode, 1) << tc.name;
    EXPECT_NEAR(f.a.misqp.misqpBestObj, tc.bestObj, 1e-12) << tc.name;
    EXPECT_EQ(f.a.misqp.restartRefObj, f.a.misqp.misqpBestObj) << tc.name;
    EXPECT_EQ(f.ctx->driverResults.mipIncumbentFound, tc.found) << tc.name;
    // The start point and its constraint values are stored in all three cases, even when the point
    // is infeasible and not counted as found; c1 is 0.7 * 1.3 = 0.91.
    EXPECT_DOUBLE_EQ(f.a.misqp.misqpBestX[1], 1.3) << tc.name;
    EXPECT_DOUBLE_EQ(f.a.misqp.misqpBestC[1], 0.91) << tc.name;
  }
}

TEST(ActiveSetInit, StructureKeepingRestartReloadsOnlyBeforeTheFirstLp) {
  for (int solved : {0, 1}) {
    Init f;
    f.prepare(StateSetup{});
    ASSERT_EQ(activeSetInit(f.ctx), 1);
    // Remembered to show that the second initialization keeps the arrays: the address must be the
    // same afterwards.
    int *rows = f.a.rows.rowMatRow;
    f.ctx->header.restartPending = 2;
    // The first initialization leaves this flag at 1. Clearing it makes a 1 after the second call
    // proof that this call asked for the reload.
    f.a.lpEngine.lpReload = 0;
    f.a.lp.lpSolved = solved;
    ASSERT_EQ(activeSetInit(f.ctx), 1);
    EXPECT_EQ(f.a.rows.rowMatRow, rows);
    // If an LP has been solved, the restart keeps the flag at 0; if none has, the LP still has to
    // be loaded and the flag goes back to 1.
    EXPECT_EQ(f.a.lpEngine.lpReload, solved ? 0 : 1) << solved;
  }
}

}  // namespace
