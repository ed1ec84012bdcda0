// The acceptance loop on barrier states that barrierInit built inside a
// solve: a stand-in for barrierSolve initializes, sets a step by hand and
// runs acceptBarrierStep, recording the points the functions were
// evaluated at and what the acceptance decided.
//
// The problem: minimize x0 + x1 subject to x0^2 + x1^2 = 2, started at
// (1, 2), where the residual is 3 and the barrier gradient (1, 1).  With
// H d = 0, maxStepLength 1 and nu 1 the step d = (0, -0.5) is accepted at
// once (ared 2.25, pred 3.5), while d = (0, -5) is not (ared 0, pred 6) and
// its half step (1, -0.5) is.
#include "barrier/acceptance/step_acceptance.h"

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "barrier/iteration/barrier_init.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "problem/problem_fixtures.h"

namespace {

constexpr double TOL = 1e-12;
using Point = std::vector<double>;

struct Model {
  CapturedLog log;
  std::vector<Point> evaluated;
  bool recording = false;
  int nanEvaluations = 0;  // the next recorded evaluations give an undefined objective
  bool stopAtTrial = false;  // a recorded evaluation stops the solve

  static Model *of(void *p) { return static_cast<Model *>(p); }
  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *p) {
    Model *m = of(p);
    *obj = x[0] + x[1];
    c[0] = x[0] * x[0] + x[1] * x[1];
    if (m->recording) {
      m->evaluated.push_back({x[0], x[1]});
      if (m->nanEvaluations > 0) {
        m->nanEvaluations--;
        *obj = NAN;
      }
      if (m->stopAtTrial) return ODX_RC_USER_TERMINATION;
    }
    return 0;
  }
  static int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
                  double *jac, double *, double *, void *) {
    g[0] = g[1] = 1.0;
    jac[0] = 2 * x[0];
    jac[1] = 2 * x[1];
    return 0;
  }
  static int hess(int, int, int, int, int, const double *, const double *, double *, double *, double *,
                  double *, double *, double *, void *) {
    return 0;
  }
};

ProblemDef circleProblem(bool boundedX0) {
  ProblemDef s;
  s.n = 2;
  if (boundedX0) {
    s.xLo = {-10.0, -INF};
    s.xUp = {10.0, INF};
  }
  s.cType = {ODX_CONTYPE_GENERAL};
  s.cLo = {2.0};
  s.cUp = {2.0};
  s.jacCons = {0, 0};
  s.jacVars = {0, 1};
  s.x0 = {1.0, 2.0};
  return s;
}

// What the stand-in saw.
struct Outcome {
  int initCode = 99, result = 99, returnCode = 0;
  StepVerdict verdict = StepVerdict::EvaluationFailed;
  int backtrackCount = -1, correctorAvail = -1, watchdogState = -1;
  int watchdogUses = -1, evalSucceeded = -1, honorbnds = -1;
  double stepLength = -1.0, meritRatio = 0.0;
  Point stepD, honour;
  int socTried = -1;
};

Outcome outcome;
std::function<void(ODX_context *)> scenario;

void acceptanceRun(ODX_context *ctx) {
  outcome.initCode = barrierInit(ctx);
  if (outcome.initCode == 0 && scenario) scenario(ctx);
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = 0;
}

// Sets the step d with multiplier step 0, H d = 0 and a Direct step of
// full length, ready for the acceptance.
void setDirectStep(ODX_context *ctx, const Point &d) {
  BarrierState &b = ctx->barrier;
  for (int i = 0; i < b.layout.numPrimal; i++) {
    b.step.stepD[i] = d[i];
    b.step.hessVecD[i] = 0.0;
  }
  for (int r = 0; r < b.layout.numRows; r++) b.step.lambdaStep[r] = 0.0;
  b.step.maxStepLength = 1.0;
  b.step.directStepOk = 1;
  b.step.correctorAvail = 0;
  resetAcceptanceSearch(b);
}

// Runs the acceptance with recording on and keeps its results.
void runAcceptance(ODX_context *ctx) {
  Model *model = Model::of(ctx->callbacks.userParams);
  model->recording = true;
  outcome.verdict = acceptBarrierStep(ctx);
  model->recording = false;
  const BarrierState &b = ctx->barrier;
  outcome.returnCode = ctx->returnCode;
  outcome.backtrackCount = b.merit.backtrackCount;
  outcome.correctorAvail = b.step.correctorAvail;
  outcome.watchdogState = b.merit.watchdogState;
  outcome.watchdogUses = b.merit.watchdogUses;
  outcome.evalSucceeded = ctx->progress.evalSucceeded;
  outcome.stepLength = b.step.stepLength;
  outcome.meritRatio = b.merit.meritRatio;
  outcome.stepD.assign(b.step.stepD, b.step.stepD + b.layout.numPrimal);
  outcome.honorbnds = ctx->barrier.modes.honorBnds;
  const InternalProblem &ip = ctx->internal;
  if (ip.xHonorBnds != nullptr) outcome.honour.assign(ip.xHonorBnds, ip.xHonorBnds + ip.numVars);
}

struct AcceptanceLoop : ::testing::Test {
  Model model;
  OwnedContext<Model> owned{&model};
  ODX_context *ctx = owned.ctx;

  void SetUp() override {
    outcome = Outcome();
    scenario = nullptr;
    setAlgorithmFakes(acceptanceRun, nullptr);
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
    ODX_set_int_param(ctx, ODX_PARAM_SCALE, 0);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
    // The single penalty rule: nu starts at 1 (the flexible rule, the
    // default, starts from 100 ||residual||).
    ODX_set_int_param_by_name(ctx, "bar_penaltyrule", 1);
  }
  void TearDown() override {
    setAlgorithmFakes(nullptr, nullptr);
    scenario = nullptr;
  }
  void solve(bool boundedX0 = false) {
    ASSERT_EQ(loadProblem(ctx, circleProblem(boundedX0)), 0);
    ASSERT_EQ(ODX_set_func_callback(ctx, Model::func), 0);
    ASSERT_EQ(ODX_set_grad_callback(ctx, Model::grad), 0);
    ASSERT_EQ(ODX_set_hess_callback(ctx, Model::hess), 0);
    std::vector<double> x(2), lambda(3);
    double obj = 0;
    ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &model);
    ASSERT_EQ(outcome.initCode, 0);
  }
};

void expectPoints(const std::vector<Point> &expected, const std::vector<Point> &actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t k = 0; k < expected.size(); k++)
    for (size_t i = 0; i < expected[k].size(); i++)
      EXPECT_NEAR(expected[k][i], actual[k][i], TOL) << "evaluation " << k << ", entry " << i;
}

TEST_F(AcceptanceLoop, GoodDirectStepIsAcceptedAtTheFirstTrial) {
  scenario = [](ODX_context *c) {
    setDirectStep(c, {0.0, -0.5});
    runAcceptance(c);
  };
  solve();
  expectPoints({{1.0, 1.5}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, StepVerdict::Accepted);
  EXPECT_NEAR(outcome.meritRatio, 2.25 / 3.5, TOL);
  EXPECT_EQ(outcome.stepLength, 1.0);
}

TEST_F(AcceptanceLoop, RejectedDirectStepBacktracksByHalving) {
  scenario = [](ODX_context *c) {
    setDirectStep(c, {0.0, -5.0});
    runAcceptance(c);
  };
  solve();
  expectPoints({{1.0, -3.0}, {1.0, -0.5}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, StepVerdict::Accepted);
  EXPECT_EQ(outcome.stepLength, 0.5);
  EXPECT_EQ(outcome.backtrackCount, 1);
}

// The ascent step d = (0, 5) worsens objective and residual at every
// length; the search ends after linesearch_maxtrials backtracks, with the
// step not accepted.
TEST_F(AcceptanceLoop, SearchEndsAfterTheTrialLimitWithTheStepNotAccepted) {
  scenario = [](ODX_context *c) {
    c->options.linesearch_maxtrials = 2;
    c->options.soc = 0;
    setDirectStep(c, {0.0, 5.0});
    runAcceptance(c);
  };
  solve();
  expectPoints({{1.0, 7.0}, {1.0, 4.5}, {1.0, 3.25}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, StepVerdict::NotAccepted);
  EXPECT_EQ(outcome.backtrackCount, 2);
}

TEST_F(AcceptanceLoop, RejectedCorrectorIsRetriedWithoutItBeforeAnyBacktracking) {
  scenario = [](ODX_context *c) {
    setDirectStep(c, {0.0, -0.5});
    BarrierState &b = c->barrier;
    b.step.correctorAvail = 1;
    b.step.stepDCorrector[0] = 0.0;
    b.step.stepDCorrector[1] = -5.0;
    b.step.lambdaStepCorrector[0] = 0.0;
    runAcceptance(c);
  };
  solve();
  expectPoints({{1.0, -3.0}, {1.0, 1.5}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, StepVerdict::Accepted);
  EXPECT_EQ(outcome.correctorAvail, 0);
  EXPECT_EQ(outcome.backtrackCount, 0);
  EXPECT_EQ(outcome.stepLength, 1.0);
  expectPoints({{0.0, -0.5}}, {outcome.stepD});
}

TEST_F(AcceptanceLoop, AcceptedCorrectorBecomesTheStep) {
  scenario = [](ODX_context *c) {
    setDirectStep(c, {0.0, -5.0});
    BarrierState &b = c->barrier;
    b.step.correctorAvail = 1;
    b.step.stepDCorrector[0] = 0.0;
    b.step.stepDCorrector[1] = -0.5;
    b.step.lambdaStepCorrector[0] = 0.0;
    runAcceptance(c);
  };
  solve();
  expectPoints({{1.0, 1.5}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, StepVerdict::Accepted);
  expectPoints({{0.0, -0.5}}, {outcome.stepD});
}

// The ascent step worsens merit and objective, so soc 1 would correct it
// (see DecideSOC); soc 0 only backtracks: every evaluation is on the
// halving path.
TEST_F(AcceptanceLoop, SocZeroComputesNoCorrection) {
  scenario = [](ODX_context *c) {
    c->options.soc = 0;
    setDirectStep(c, {0.0, 5.0});
    runAcceptance(c);
    outcome.socTried = c->barrier.merit.socTried;
  };
  solve();
  expectPoints({{1.0, 7.0}, {1.0, 4.5}, {1.0, 3.25}, {1.0, 2.625}}, model.evaluated);
  EXPECT_EQ(outcome.socTried, 0);
  EXPECT_EQ(outcome.verdict, StepVerdict::NotAccepted);
}

// A CG step (no Direct step) whose normal step dominates is rejected after
// its one trial; the loop shrinks the trust region.
TEST_F(AcceptanceLoop, FailingCgStepIsRejectedAfterOneTrial) {
  scenario = [](ODX_context *c) {
    setDirectStep(c, {0.0, -5.0});
    BarrierState &b = c->barrier;
    b.step.directStepOk = 0;
    b.step.normalLinDecrease = 0.0;
    b.step.normalStepNormSq = 1.0;
    b.step.stepMode = 1;
    runAcceptance(c);
  };
  solve();
  expectPoints({{1.0, -3.0}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, StepVerdict::NotAccepted);
  EXPECT_EQ(outcome.backtrackCount, 0);
}

// A CG step's correction is the minimum-norm solution of J w = -c_trial
// from the AUG system, J = (2, 4) at (1, 2): for d = (0, -5) the trial
// residual is 8, w = -(2, 4) 8 / 20 and the corrected point is
// (1, 2) + d + w = (0.2, -4.6); it is worse still, so the step is rejected.
TEST_F(AcceptanceLoop, CgStepCorrectionIsTheMinimumNormStepBackToTheConstraints) {
  scenario = [](ODX_context *c) {
    c->options.soc = 2;
    factoraug(c);
    outcome.returnCode = c->returnCode;
    setDirectStep(c, {0.0, -5.0});
    BarrierState &b = c->barrier;
    b.step.directStepOk = 0;
    b.step.normalStepNormSq = 1.0;
    b.step.stepMode = 1;
    runAcceptance(c);
    outcome.socTried = b.merit.socTried;
  };
  solve();
  ASSERT_EQ(model.evaluated.size(), 2u);
  EXPECT_NEAR(model.evaluated[1][0], 0.2, 1e-9);
  EXPECT_NEAR(model.evaluated[1][1], -4.6, 1e-9);
  EXPECT_EQ(outcome.verdict, StepVerdict::NotAccepted);
  EXPECT_EQ(outcome.socTried, 1);
}

// A Direct step's correction solves the KKT system of the step (here H = 0
// shifted by 1, J = (2, 4)) with the right-hand side -(g + H d - J^T
// lambda_trial, c_trial) = -(1, 1, 8): w = (-1.2, -1.4) and the multiplier
// correction 0.1 with the opposite sign of the solver's y.  The corrected
// point (1, 2) + d + w = (-0.2, -4.4) is tried right after the step.
TEST_F(AcceptanceLoop, DirectStepCorrectionSolvesTheKktSystemAtTheTrialResidual) {
  static double lambdaTrial = 0.0;
  scenario = [](ODX_context *c) {
    c->options.soc = 2;
    c->progress.linsolverRetry.pertH = 1.0;
    barrierKKTassemble(c, 0);
    barrierKKTfactor(c, 1);
    setDirectStep(c, {0.0, -5.0});
    c->barrier.step.hessVecD[0] = c->barrier.step.hessVecD[1] = 0.0;
    c->options.linesearch_maxtrials = 0;
    runAcceptance(c);
    lambdaTrial = c->barrier.merit.lambdaTrial[0];
  };
  solve();
  ASSERT_GE(model.evaluated.size(), 2u);
  EXPECT_NEAR(model.evaluated[1][0], -0.2, 1e-9);
  EXPECT_NEAR(model.evaluated[1][1], -4.4, 1e-9);
  EXPECT_NEAR(lambdaTrial, -0.1, 1e-9);
}

// Near a solution (KKT error 1e-5) a tiny step that raises the merit by
// far less than 1e-4 of it is taken anyway, five times per solve at most.
TEST_F(AcceptanceLoop, SmallStepsNearASolutionAreAcceptedAtMostFiveTimes) {
  static std::vector<StepVerdict> verdicts;
  verdicts.clear();
  scenario = [](ODX_context *c) {
    c->options.soc = 0;
    c->barrier.iterate.kktError = 1e-5;
    for (int k = 0; k < 6; k++) {
      setDirectStep(c, {0.0, 1e-5});
      verdicts.push_back(acceptBarrierStep(c));
    }
    outcome.result = c->progress.smallStepAccepts;
  };
  solve();
  const StepVerdict taken = StepVerdict::Accepted;
  EXPECT_EQ(verdicts, std::vector<StepVerdict>({taken, taken, taken, taken, taken, StepVerdict::NotAccepted}));
  EXPECT_EQ(outcome.result, 5);
}

// A search that ends at its first trial point without judging the step:
// the evaluation limit leaves it undecided; a callback that stops the
// solve fails it, with the code the evaluation layer set.
struct CutShortSearchCase {
  const char *name;
  bool evaluationLimit;  // else the callback stops the solve
  StepVerdict verdict;
  int returnCode;
};

struct CutShortSearch : AcceptanceLoop, ::testing::WithParamInterface<CutShortSearchCase> {};

TEST_P(CutShortSearch, EndsAtTheFirstTrialPoint) {
  const CutShortSearchCase tc = GetParam();
  scenario = [tc](ODX_context *c) {
    if (tc.evaluationLimit)
      c->options.maxfevals = c->stats.fcEvals + 1;
    else
      Model::of(c->callbacks.userParams)->stopAtTrial = true;
    setDirectStep(c, {0.0, -5.0});
    runAcceptance(c);
  };
  solve();
  expectPoints({{1.0, -3.0}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, tc.verdict);
  EXPECT_EQ(outcome.returnCode, tc.returnCode);
}

INSTANTIATE_TEST_SUITE_P(
    AcceptanceLoop, CutShortSearch,
    ::testing::Values(
        CutShortSearchCase{"EvaluationLimit", true, StepVerdict::Undecided, ODX_RC_FEVAL_LIMIT_INFEAS},
        CutShortSearchCase{"StoppedByCallback", false, StepVerdict::EvaluationFailed, ODX_RC_USER_TERMINATION}),
    [](const ::testing::TestParamInfo<CutShortSearchCase> &info) { return std::string(info.param.name); });

TEST_F(AcceptanceLoop, UndefinedObjectiveAtTheTrialPointBacktracksInsteadOfFailing) {
  scenario = [](ODX_context *c) {
    Model::of(c->callbacks.userParams)->nanEvaluations = 1;
    setDirectStep(c, {0.0, -0.5});
    runAcceptance(c);
  };
  solve();
  EXPECT_NE(outcome.returnCode, ODX_RC_EVAL_ERR);
  expectPoints({{1.0, 1.5}, {1.0, 1.75}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, StepVerdict::Accepted);
  EXPECT_EQ(outcome.stepLength, 0.5);
  EXPECT_EQ(outcome.evalSucceeded, 1);
}

// The undefined value makes the variables the current point lies well
// inside keep their bounds: x0 in [-10, 10] at 1; x1 is free.
TEST_F(AcceptanceLoop, UndefinedValueHonoursTheBoundsOfVariablesInsideThem) {
  scenario = [](ODX_context *c) {
    Model *model = Model::of(c->callbacks.userParams);
    model->nanEvaluations = 1;
    model->recording = true;
    BarrierState &b = c->barrier;
    for (int i = 0; i < b.layout.numPrimal; i++) b.merit.primalTrial[i] = b.iterate.primal[i];
    BarrierPoint pt{};
    pt.primal = b.merit.primalTrial;
    pt.residual = b.merit.residualTrial;
    pt.rowGap = b.merit.rowGapTrial;
    outcome.result = evalTrialPoint(c, &pt);
    model->recording = false;
    outcome.evalSucceeded = c->progress.evalSucceeded;
    outcome.honorbnds = c->barrier.modes.honorBnds;
    outcome.honour.assign(c->internal.xHonorBnds, c->internal.xHonorBnds + 2);
    outcome.returnCode = c->returnCode;
  };
  solve(true);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.evalSucceeded, 0);
  EXPECT_EQ(outcome.honorbnds, 1);
  ASSERT_EQ(outcome.honour.size(), 2u);
  EXPECT_EQ(outcome.honour[0], 1.0);
  EXPECT_NE(outcome.honour[1], 1.0);  // a free variable has no bounds to keep
  EXPECT_NE(outcome.returnCode, ODX_RC_EVAL_ERR);
}

TEST_F(AcceptanceLoop, WatchdogAcceptsAPoorStepOnceItIsArmed) {
  ODX_set_int_param(ctx, ODX_PARAM_BAR_WATCHDOG, 1);
  scenario = [](ODX_context *c) {
    c->options.soc = 0;
    c->stats.iters = 1;
    c->barrier.merit.watchdogCount = 5;
    setDirectStep(c, {0.0, -5.0});
    runAcceptance(c);
  };
  solve();
  expectPoints({{1.0, -3.0}}, model.evaluated);
  EXPECT_EQ(outcome.verdict, StepVerdict::Accepted);
  EXPECT_EQ(outcome.watchdogState, 1);
  EXPECT_EQ(outcome.watchdogUses, 1);
}

TEST_F(AcceptanceLoop, WatchdogStaysQuietUntilArmed) {
  ODX_set_int_param(ctx, ODX_PARAM_BAR_WATCHDOG, 1);
  scenario = [](ODX_context *c) {
    c->options.soc = 0;
    c->stats.iters = 1;
    c->barrier.merit.watchdogCount = 4;
    setDirectStep(c, {0.0, -5.0});
    runAcceptance(c);
  };
  solve();
  EXPECT_EQ(outcome.watchdogState, 0);
  EXPECT_EQ(outcome.watchdogUses, 0);
  EXPECT_EQ(outcome.stepLength, 0.5);  // backtracked as usual
}

// The saved point comes back whole after the iterate moved on.
TEST_F(AcceptanceLoop, WatchdogRestoresTheSavedPoint) {
  ODX_set_int_param(ctx, ODX_PARAM_BAR_WATCHDOG, 1);
  struct Saved {
    Point primal, barGrad, hd, lambda, residual, d, dl;
    double barrierObj, trustRadius, meritPenalty, maxStepLength, lastPertH;
    int stepMode;
  };
  static Saved saved;
  static Saved restored;
  auto snapshot = [](ODX_context *c) {
    const BarrierState &b = c->barrier;
    const int nP = b.layout.numPrimal, nR = b.layout.numRows;
    return Saved{Point(b.iterate.primal, b.iterate.primal + nP),
                 Point(b.iterate.barGrad, b.iterate.barGrad + nP),
                 Point(b.step.hessVecD, b.step.hessVecD + nP),
                 Point(b.iterate.lambda, b.iterate.lambda + nR),
                 Point(b.iterate.residual, b.iterate.residual + nR),
                 Point(b.step.stepD, b.step.stepD + nP),
                 Point(b.step.lambdaStep, b.step.lambdaStep + nR),
                 b.iterate.barrierObj,
                 b.trust.trustRadius,
                 b.merit.meritPenalty,
                 b.step.maxStepLength,
                 b.systems.lastPertH,
                 b.step.stepMode};
  };
  scenario = [snapshot](ODX_context *c) {
    setDirectStep(c, {0.5, -0.25});
    BarrierState &b = c->barrier;
    b.iterate.lambda[0] = 0.75;
    b.step.lambdaStep[0] = -0.125;
    b.step.hessVecD[0] = 3.0;
    b.trust.trustRadius = 7.0;
    b.systems.lastPertH = 1e-4;
    b.step.stepMode = 2;
    saveWatchdogPoint(c);
    saved = snapshot(c);
    for (int i = 0; i < b.layout.numPrimal; i++)
      b.iterate.primal[i] += 1.0, b.iterate.barGrad[i] = 9.0, b.step.stepD[i] = 4.0, b.step.hessVecD[i] = 0;
    b.iterate.lambda[0] = b.step.lambdaStep[0] = b.iterate.residual[0] = -2.0;
    b.iterate.barrierObj = 100.0;
    b.trust.trustRadius = 0.1;
    b.merit.meritPenalty = 50.0;
    b.step.maxStepLength = 0.01;
    b.systems.lastPertH = 1.0;
    b.step.stepMode = 1;
    b.step.directStepOk = 0;
    b.step.stepLength = 0.125;
    restoreWatchdogPoint(c);
    restored = snapshot(c);
    outcome.stepLength = b.step.stepLength;
    outcome.result = b.step.directStepOk;
  };
  solve();
  expectPoints({saved.primal, saved.barGrad, saved.hd, saved.lambda, saved.residual, saved.d, saved.dl},
               {restored.primal, restored.barGrad, restored.hd, restored.lambda, restored.residual, restored.d,
                restored.dl});
  EXPECT_EQ(restored.barrierObj, saved.barrierObj);
  EXPECT_EQ(restored.trustRadius, 7.0);
  EXPECT_EQ(restored.meritPenalty, saved.meritPenalty);
  EXPECT_EQ(restored.maxStepLength, 1.0);
  EXPECT_EQ(restored.lastPertH, 1e-4);
  EXPECT_EQ(restored.stepMode, 2);
  EXPECT_EQ(outcome.stepLength, 1.0);
  EXPECT_EQ(outcome.result, 1);  // directStepOk
}

}  // namespace
