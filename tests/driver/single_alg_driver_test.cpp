/*
 * Checks the single-algorithm driver's own work without running a real optimizer. The fixture
 * installs a fake barrier and a fake active-set method as the driver's algorithms; its tests load
 * a small model, fill in the global script, solve, and compare return code, log, user point and
 * context with what the driver should leave. The script carries data both ways: the fakes take
 * their orders from it and write back call counts and the settings they were entered with. It
 * therefore has to be reset wherever a new case counts calls afresh. Later tests also count open
 * file descriptors to see that solve state is given back between solves and on free.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <filesystem>

#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "driver/solve_state.h"
#include "output/debug_files.h"
#include "problem/problem_data/problem_setters.h"
#include "problem/evaluation/evaluation.h"
#include "problem/model_fixture.h"
#include "problem/mapping/user_internal_maps.h"

namespace {
// What the fake algorithms do in a test.
struct FakeScript {
  std::vector<double> target;  // internal x the barrier moves to and evaluates (empty: stays)
  int barrierCode = 0;
  bool barrierStarts = true;
  int inequalities = 0;           // inequality rows and bounds the barrier reports
  double boundMultiplier = 0;     // internal multiplier put on every variable bound
  std::vector<double> step;       // the barrier's last step
  double feasError = 0;           // absolute feasibility error at the end
  int reRunRequests = 0;          // runs that end by asking for a re-run
  int activeSetCode = 0;
  std::string debugDir;           // non-empty: the barrier leaves two debug files open there
  bool fillGroups = false;        // the algorithms allocate into their groups
  // Counted on entry to each fake, so a barrier run that only asks for a re-run counts as well.
  int barrierCalls = 0, activeSetCalls = 0;
  // Seen by the active-set fake.
  int crossoverActive = -1, crossoverBarrierCode = 1, algorithm = 0;
  // A norm cannot be negative, so -1 means that the active-set fake has not run since the last
  // reset.
  double stepNorm = -1;
};
// The fakes receive nothing but the context, so their orders and findings have to travel through
// this global.
FakeScript script;

// Order matters here: the target is written in internal coordinates, mapped to the user's x,
// evaluated there, and the results mapped back so that both views of the problem agree. For the
// bounded quadratic, target (2, 4) gives -4 - 16 + (4 + 16) / 2 = -10.
void moveAndEvaluate(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  // The loop runs over the target, so it must not have more entries than the internal problem has
  // variables; variables beyond a shorter target keep their value.
  for (size_t j = 0; j < script.target.size(); j++) ip.x[j] = script.target[j];
  internalToUser(ctx);
  callbackForEVALFCGA(ctx, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, ctx->callbacks.userParams);
  userToInternal(ctx);
}

// Opens the summary and profile files and writes a line into each without
// flushing: the line reaches the file only when the stream is closed.
void openDebugFiles(ODX_context *ctx) {
  // A reference to the context's own pointer, so the block allocated below belongs to the context
  // and the driver's release paths can find it.
  IPDebugFiles *&files = ctx->barrier.debug.fpdebug;
  resizeBlock(ctx, reinterpret_cast<void **>(&files), sizeof(IPDebugFiles));
  files->summary = fopen((script.debugDir + "/odbg_summIP.log").c_str(), "w");
  files->profile = fopen((script.debugDir + "/odbg_profileIP.log").c_str(), "w");
  fprintf(files->summary, "summary\n");
  fprintf(files->profile, "profile\n");
}

// Work arrays of both methods, as runs leave them behind.
void fillAlgorithmGroups(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  ActiveSetState &a = ctx->activeSet;
  const uint64_t n = (uint64_t)ctx->internal.numVars;
  // The slots are spread over several sub-groups of both methods, so a release that passes over
  // one of these groups leaves a block behind for a leak checker to report.
  for (double **slot : {&b.debug.checkedArray, &b.work.qnWorkY, &b.systems.kktSystem.values, &b.systems.qrFactor.work,
                        &a.iterate.multipliers, &a.step.activeSetStep})
    resizeDoubles(ctx, slot, n);
  for (int **slot : {&b.systems.augSystem.rows, &a.systems.augSystem.cols}) resizeInts(ctx, slot, n);
  // These two lengths describe checkedArray and multipliers, both just sized to n, and must stay
  // in step with them.
  b.debug.checkedArrayLength = a.iterate.numMultipliers = (int)n;
}

void fakeBarrier(ODX_context *ctx) {
  script.barrierCalls++;
  // Files already open in this context are kept: opening them again would overwrite the stream
  // pointers, and the earlier streams could no longer be closed.
  if (!script.debugDir.empty() && ctx->barrier.debug.fpdebug == nullptr) openDebugFiles(ctx);
  if (script.fillGroups) fillAlgorithmGroups(ctx);
  ctx->progress.algorithmStarted = script.barrierStarts ? 1 : 0;
  // A re-run request returns before any result, status or return code is set. With reRunRequests =
  // 1 the first call stops here and the second goes on to a normal end.
  if (script.reRunRequests > 0) {
    script.reRunRequests--;
    ctx->quasiNewton.reSolveRequested = 1;
    return;
  }
  // Takes back the request an earlier run may have left, so that this run counts as finished.
  ctx->quasiNewton.reSolveRequested = 0;
  if (!script.target.empty()) moveAndEvaluate(ctx);
  InternalProblem &ip = ctx->internal;
  // Bound multipliers follow the numCons constraint multipliers in the same array, hence the
  // offset.
  for (int j = 0; j < ip.numVars; j++) ip.lambda[ip.numCons + j] = script.boundMultiplier;
  if (!script.step.empty()) {
    // Allocated through the context because the driver is expected to free it before the
    // crossover; the crossover test checks that the pointer is null afterwards.
    resizeDoubles(ctx, &ctx->barrier.step.barrierStep, script.step.size());
    for (size_t j = 0; j < script.step.size(); j++) ctx->barrier.step.barrierStep[j] = script.step[j];
  }
  ctx->barrier.layout.numInequalities = script.inequalities;
  ctx->progress.absFeasError = script.feasError;
  ctx->progress.absOptError = 0;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = script.barrierCode;
}

// Records the settings the driver made before the call, then ends at once with the scripted code.
// It leaves x alone, so after a crossover the user still gets the point the barrier reached.
void fakeActiveSet(ODX_context *ctx) {
  script.activeSetCalls++;
  script.crossoverActive = ctx->progress.crossoverActive;
  script.crossoverBarrierCode = ctx->crossoverBarrierCode;
  script.algorithm = ctx->resolved.algorithm;
  script.stepNorm = ctx->activeSet.step.stepNorm;
  ctx->progress.algorithmStarted = 1;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = script.activeSetCode;
}

class SingleAlgDriver : public ::testing::Test {
 protected:
  // GoogleTest calls this once per test; tests that loop over cases and count calls call it again
  // themselves for each case.
  void SetUp() override {
    script = FakeScript();
    setAlgorithmFakes(fakeBarrier, fakeActiveSet);
  }
  // Removes the fakes so that tests outside this fixture do not run them.
  void TearDown() override { setAlgorithmFakes(nullptr, nullptr); }
};

const std::string RULE = std::string(79, '=');

// minimize -2 x0 - 4 x1 + (x0^2 + x1^2) / 2 over 0 <= x <= 10: the minimizer
// is (2, 4) with objective -10.
void loadBoundedQuadratic(ModelContext &m, std::vector<double> x0 = {1, 1}) {
  ProblemDef s;
  s.n = 2;
  s.xLo = {0, 0};
  s.xUp = {10, 10};
  s.x0 = x0;
  // Setting the gradient g + q * x to zero gives x = -g / q = (2, 4), which lies inside the
  // bounds, so no bound is active at the minimizer.
  m.model.g = {-2, -4};
  m.model.q = {1, 1};
  // A failed ASSERT returns from this helper only; the calling test still goes on.
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
}

bool contains(const std::string &log, const std::string &text) { return log.find(text) != std::string::npos; }

// The format must consume exactly one double. Expected log lines are built from the returned
// values, so they match digit for digit even where the value is off by rounding.
std::string formatted(const char *format, double value) {
  char buffer[128];
  snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}
}  // namespace

TEST_F(SingleAlgDriver, OptimalEndReportsStatisticsAndSolution) {
  ModelContext m;
  loadBoundedQuadratic(m);
  ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 5);
  script.target = {2, 4};
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(script.barrierCalls, 1);
  EXPECT_NEAR(m.x[0], 2.0, 1e-12);
  EXPECT_NEAR(m.x[1], 4.0, 1e-12);
  EXPECT_NEAR(m.obj, -10.0, 1e-12);

  const std::string log = m.model.log.all();
  EXPECT_TRUE(contains(log, "\nEXIT: Locally optimal solution found.\n\nFinal Statistics\n----------------\n")) << log;
  EXPECT_TRUE(contains(log, "Final objective value               = " + formatted("%22.14e", m.obj) + "\n"));
  EXPECT_TRUE(contains(log, "\nSolution Vector\n---------------\nx[       0] = " + formatted("%19.11e", m.x[0]) +
                                "\nx[       1] = " + formatted("%19.11e", m.x[1]) + "\n\n" + RULE + "\n\n"));
  // Comparing the end of the log, rather than searching in it, also shows that nothing is printed
  // after the closing rule.
  const std::string tail = "\n" + RULE + "\n\n";
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  EXPECT_EQ(m.ctx()->header.solving, 0);
  EXPECT_EQ(m.ctx()->solveStatus, SOLVE_STATUS_DONE);
}

TEST_F(SingleAlgDriver, AnAlgorithmThatNeverStartedGetsTheExitLineAndTheRuleOnly) {
  ModelContext m;
  loadBoundedQuadratic(m);
  ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 5);
  // The fake still reports code 0, which is why the EXIT line says optimal; only the started flag
  // differs from a normal run, and it decides whether statistics are printed.
  script.barrierStarts = false;
  EXPECT_EQ(m.solve(), 0);
  const std::string log = m.model.log.all();
  const std::string ending = "\nEXIT: Locally optimal solution found.\n\n" + RULE + "\n\n";
  // If the log were shorter than the ending, the unsigned subtraction below would wrap around and
  // substr would throw instead of reporting a failed check.
  ASSERT_GE(log.size(), ending.size());
  EXPECT_EQ(log.substr(log.size() - ending.size()), ending);
  EXPECT_FALSE(contains(log, "Final Statistics"));
}

TEST_F(SingleAlgDriver, LinearProgramRunsWithExactHessian) {
  struct Case {
    const char *name;
    int outlev;
    bool messages;
  };
  const Case cases[] = {{"announced at outlev 2", 2, true}, {"silent at outlev 0", 0, false}};
  for (const Case &tc : cases) {
    ModelContext m;
    ODX_set_int_param(m.ctx(), ODX_PARAM_HESSOPT, 2);  // derivative options are set before loading
    ASSERT_EQ(loadBoxWithRow(m, ODX_OBJTYPE_LINEAR), 0);
    ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, tc.outlev);
    // Drops whatever loading and option setting logged, so the outlev 0 case can demand an empty
    // log from the solve alone.
    m.model.log.lines.clear();
    EXPECT_EQ(m.solve(), 0) << tc.name;
    // The change is made in the user's options themselves, and no quasi-Newton arrays are built
    // although hessopt 2 was asked for.
    EXPECT_EQ(m.ctx()->options.hessopt, 1) << tc.name;
    EXPECT_EQ(m.ctx()->internal.nnzH, 0) << tc.name;
    EXPECT_EQ(m.ctx()->progress.nonlinearHessianArrays, 0) << tc.name;
    const std::string log = m.model.log.all();
    if (tc.messages)
      EXPECT_TRUE(contains(log,
                           "The problem is identified as an LP.\n"
                           "Ondrix changing hessopt to 1 (because the problem is an LP).\n"))
          << log;
    else
      EXPECT_EQ(log, "") << tc.name;
  }
}

TEST_F(SingleAlgDriver, ProductHessianChoosesInteriorCgAndLimitsItsMuRule) {
  struct Case {
    const char *name;
    int murule;
    bool warning;
  };
  // Both cases end with mu rule 1, but only the value set by the user is worth a warning; AUTO is
  // settled silently.
  const Case cases[] = {{"mu rule on AUTO", 0, false}, {"mu rule 4 set by the user", 4, true}};
  for (const Case &tc : cases) {
    ModelContext m;
    ODX_set_int_param(m.ctx(), ODX_PARAM_HESSOPT, 4);
    ASSERT_EQ(loadBoxWithRow(m), 0);
    ODX_set_int_param(m.ctx(), ODX_PARAM_BAR_MURULE, tc.murule);
    m.model.log.lines.clear();
    EXPECT_EQ(m.solve(), 0) << tc.name;
    const std::string log = m.model.log.all();
    EXPECT_TRUE(contains(log, "Ondrix changing algorithm from AUTO to 2.\n")) << tc.name;
    // Compares presence with the expected flag, so an unwanted warning fails the AUTO case just as
    // a missing one fails the other.
    EXPECT_EQ(contains(log,
                       "WARNING: Option bar_murule=4 not valid for Interior/CG algorithm.\n"
                       "         Switching to bar_murule=1.\n"),
              tc.warning)
        << log;
    EXPECT_EQ(m.ctx()->resolved.algorithm, 2) << tc.name;
    EXPECT_EQ(m.ctx()->resolved.bar_murule, 1) << tc.name;
  }
}

TEST_F(SingleAlgDriver, UndefinedValuesAtTheStartPointEndWithEvaluationError) {
  struct Case {
    const char *name;
    int goal;
    bool nanObjective, nanConstraint;
    const char *lines;
    double obj;
  };
  // An undefined objective is reported as the worst value for the goal: 1e20 when minimizing,
  // -1e20 when maximizing. In the constraint case the objective is defined, so its true value 4
  // comes back.
  const Case cases[] = {
      {"objective", ODX_OBJGOAL_MINIMIZE, true, false,
       "ERROR: Could not evaluate objective or constraints at the initial point.\n"
       "       Objective function undefined at the initial point.\n"
       "       Please try a different initial point.\n",
       1e20},
      {"objective of a maximization", ODX_OBJGOAL_MAXIMIZE, true, false,
       "       Objective function undefined at the initial point.\n", -1e20},
      {"constraint", ODX_OBJGOAL_MINIMIZE, false, true,
       "ERROR: Could not evaluate objective or constraints at the initial point.\n"
       "       Constraint c[0] is undefined at the initial point.\n"
       "       Please try a different initial point.\n",
       4.0},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    ProblemDef s = boxWithRow();
    s.goal = tc.goal;
    s.cType = {ODX_CONTYPE_GENERAL};
    m.model.g = {tc.nanObjective ? NAN : 1.0, 1};
    m.model.coef = {tc.nanConstraint ? NAN : 1.0, 1};
    ASSERT_EQ(m.model.load(m.ctx(), s), 0);
    m.model.log.lines.clear();
    EXPECT_EQ(m.solve(), -502) << tc.name;
    // The start point is checked before an algorithm is called, so the barrier fake must not have
    // run.
    EXPECT_EQ(script.barrierCalls, 0) << tc.name;
    // This failure leaves the context usable, unlike the fatal end tested in
    // FatalAlgorithmEndLatchesTheContext.
    EXPECT_EQ(m.ctx()->header.errorLatched, 0) << tc.name;
    EXPECT_EQ(m.obj, tc.obj) << tc.name;
    const std::string log = m.model.log.all();
    EXPECT_TRUE(contains(log, tc.lines)) << log;
    EXPECT_TRUE(contains(log, "\nEXIT: Evaluation error.\n\n" + RULE + "\n\n")) << tc.name;
    // With an undefined constraint no feasibility error can be computed, so the same 1e20 stands
    // in for it.
    if (tc.nanConstraint) EXPECT_EQ(m.ctx()->progress.absFeasError, 1e20);
  }
}

TEST_F(SingleAlgDriver, AnEndAtTheStartPointReturnsEveryVariable) {
  // The presolve removes the fixed x1, so the internal problem is smaller
  // than the user's; the caller still gets all of x.
  ModelContext m;
  ProblemDef s;
  s.n = 2;
  s.xLo = {0, 3};
  s.xUp = {10, 3};
  s.x0 = {5, 3};
  // The NaN coefficient of x0 makes the objective undefined at (5, 3), which ends the solve with
  // -502 at the start point.
  m.model.g = {NAN, 1};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  EXPECT_EQ(m.solve(), -502);
  EXPECT_EQ(m.ctx()->internal.numVars, 1);
  EXPECT_EQ(m.x[0], 5.0);
  EXPECT_EQ(m.x[1], 3.0);
}

TEST_F(SingleAlgDriver, CrossoverAfterTheBarrier) {
  struct Case {
    const char *name;
    int maxcrossit, outlev, barrierCode;
    bool node;
    bool crosses;
    int expectedCode;
  };
  // An expected code of 7 proves that the active-set fake had the last word; 0 or -200 is the
  // barrier's own. The node case crosses over although bar_maxcrossit is 0 and the barrier ended
  // infeasible, because a node sub-solver with a small feasibility error gets the crossover
  // regardless.
  const Case cases[] = {
      {"after an optimal barrier", 1, 2, 0, false, true, 7},
      {"silent at outlev 1", 1, 1, 0, false, true, 7},
      {"switched off", 0, 2, 0, false, false, 0},
      {"not after an infeasible end", 1, 2, -200, false, false, -200},
      {"node sub-solver near feasibility", 0, 2, -200, true, true, 7},
  };
  for (const Case &tc : cases) {
    // Resets the script, since the call counts below are expected to be 0 or 1 for this case
    // alone.
    SetUp();
    ModelContext m;
    loadBoundedQuadratic(m);
    m.ctx()->header.isNodeSubsolver = tc.node ? 1 : 0;
    ODX_set_int_param(m.ctx(), ODX_PARAM_BAR_MAXCROSSIT, tc.maxcrossit);
    ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, tc.outlev);
    script.barrierCode = tc.barrierCode;
    script.inequalities = 4;  // the four finite bounds
    script.boundMultiplier = 7;
    script.step = {0.5, -3};
    script.feasError = 1e-3;
    script.activeSetCode = 7;  // a code only the active-set fake gives
    m.model.log.lines.clear();
    EXPECT_EQ(m.solve(), tc.expectedCode) << tc.name;
    EXPECT_EQ(script.activeSetCalls, tc.crosses ? 1 : 0) << tc.name;
    const std::string log = m.model.log.all();
    EXPECT_EQ(contains(log, "Starting crossover mode...\n"), tc.crosses && tc.outlev > 1) << tc.name;
    if (!tc.crosses) continue;
    EXPECT_EQ(script.crossoverActive, 1) << tc.name;
    EXPECT_EQ(script.algorithm, 3) << tc.name;
    EXPECT_EQ(script.crossoverBarrierCode, tc.barrierCode) << tc.name;
    // The step norm handed over is the largest absolute entry: max(0.5, 3) = 3 for the step (0.5,
    // -3), where the Euclidean norm would be about 3.04.
    EXPECT_EQ(script.stepNorm, 3.0) << tc.name;
    EXPECT_EQ(m.ctx()->resolved.algorithm, 3) << tc.name;
    EXPECT_EQ(m.ctx()->barrier.step.barrierStep, nullptr) << "iteration arrays freed before the crossover";
    double largest = 0;
    for (double l : m.lambda) largest = fmax(largest, fabs(l));
    EXPECT_GT(largest, 0) << tc.name;
    // The penalty is ten times the largest user multiplier, kept within 10 and 1e10. A largest
    // multiplier of 7 would give 70; one below 1 would give 10.
    EXPECT_EQ(m.ctx()->activeSet.modes.nu, fmin(fmax(10.0, 10.0 * largest), 1e10)) << tc.name;
    EXPECT_EQ(m.ctx()->resolved.nu, 10.0) << "the resolved option stays: " << tc.name;
    // The driver raises the node sub-solver's crossover limit from 0 to 5 in the options.
    if (tc.node) EXPECT_EQ(m.ctx()->options.bar_maxcrossit, 5);
  }
}

TEST_F(SingleAlgDriver, ReRunRequestRunsTheBarrierAgain) {
  ModelContext m;
  loadBoundedQuadratic(m);
  // The first run returns before it moves, so reaching x1 = 4 shows that the second run did the
  // work.
  script.reRunRequests = 1;
  script.target = {2, 4};
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(script.barrierCalls, 2);
  EXPECT_NEAR(m.x[1], 4.0, 1e-12);
}

TEST_F(SingleAlgDriver, FatalAlgorithmEndLatchesTheContext) {
  ModelContext m;
  loadBoundedQuadratic(m);
  script.barrierCode = ODX_RC_OPTIONS_FILE_ERR;
  EXPECT_EQ(m.solve(), -505);
  EXPECT_EQ(m.ctx()->header.errorLatched, 1);
  // A latched context refuses a further solve with a code of its own instead of repeating the
  // first failure.
  EXPECT_EQ(m.solve(), -515);
}

TEST_F(SingleAlgDriver, QuasiNewtonArraysFollowHessopt) {
  struct Case {
    const char *name;
    int hessopt;
    int denseOrder, middleLd;
    bool dense, limitedMemory;
  };
  // The dense matrix has order 2, the number of variables, for BFGS and SR1. Limited memory keeps
  // a dense block of order 1 only, and its middle matrix has leading dimension 6, twice the lmsize
  // of 3 set below.
  const Case cases[] = {
      {"exact", 1, 0, 0, false, false},
      {"bfgs", 2, 2, 1, true, false},
      {"sr1", 3, 2, 1, true, false},
      {"lbfgs", 6, 1, 6, true, true},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    ODX_set_int_param(m.ctx(), ODX_PARAM_HESSOPT, tc.hessopt);
    ODX_set_int_param(m.ctx(), ODX_PARAM_LMSIZE, 3);
    loadBoundedQuadratic(m);
    EXPECT_EQ(m.solve(), 0) << tc.name;
    // Both references point into the context and not into the freed arrays, so they can still be
    // read after freeSolveState.
    const SolveProgress &s = m.ctx()->progress;
    const QuasiNewtonState &q = m.ctx()->quasiNewton;
    EXPECT_EQ(s.nonlinearHessianArrays, tc.dense ? 1 : 0) << tc.name;
    EXPECT_EQ(q.qnDenseHessian != nullptr, tc.dense) << tc.name;
    EXPECT_EQ(q.lbfgsS != nullptr, tc.limitedMemory) << tc.name;
    if (tc.dense) {
      EXPECT_EQ(s.qnDenseOrder, tc.denseOrder) << tc.name;
      EXPECT_EQ(s.lbfgsMiddleLd, tc.middleLd) << tc.name;
    }
    freeSolveState(m.ctx());
    EXPECT_EQ(q.qnDenseHessian, nullptr) << tc.name;
    EXPECT_EQ(q.lbfgsS, nullptr) << tc.name;
  }
}

TEST_F(SingleAlgDriver, StartPointMovedAndFixedBeforeTheRun) {
  struct Case {
    const char *name;
    std::vector<double> xUp, x0;
    int algorithm, honorbnds, presolve;
    const char *message;  // null: none
    std::vector<double> x;
  };
  // On [0, 10] a start at either bound is moved 0.99 inwards: 0 becomes 0.99 and 10 becomes 9.01.
  // The active-set case only projects, so -1 becomes 0. In the last case x1 has bounds 0 and 0, so
  // its start of 1 is moved to 0 and the presolve then fixes it.
  const Case cases[] = {
      {"away from presolved bounds", {10, 10}, {0, 10}, 0, 2, 1,
       "Ondrix shifted start point to satisfy presolved bounds (2 variables).\n", {0.99, 9.01}},
      {"away from loaded bounds", {10, 10}, {0, 10}, 0, 2, 0,
       "Ondrix shifted start point to satisfy bounds (2 variables).\n", {0.99, 9.01}},
      {"bounds not honoured", {10, 10}, {0, 10}, 0, 0, 1, nullptr, {0, 10}},
      {"into the bounds for the active-set method", {10, 10}, {-1, 5}, 3, 0, 1,
       "Ondrix shifted start point to satisfy presolved bounds (1 variable).\n", {0, 5}},
      {"variable fixed by the presolve", {10, 0}, {5, 1}, 0, 2, 1,
       "Ondrix shifted start point to satisfy presolved bounds (1 variable).\n"
       "Ondrix fixing 1 variable eliminated from the presolve.\n",
       {5, 0}},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    ProblemDef s;
    s.n = 2;
    s.xLo = {0, 0};
    s.xUp = tc.xUp;
    s.x0 = tc.x0;
    m.model.g = {1, 1};
    ASSERT_EQ(m.model.load(m.ctx(), s), 0);
    ODX_set_int_param(m.ctx(), ODX_PARAM_ALGORITHM, tc.algorithm);
    ODX_set_int_param(m.ctx(), ODX_PARAM_HONORBNDS, tc.honorbnds);
    ODX_set_int_param(m.ctx(), ODX_PARAM_PRESOLVE, tc.presolve);
    m.model.log.lines.clear();
    // The script has no target, so the fakes stay where they are put and the x returned is the
    // start point as the driver adjusted it. The return code plays no part here.
    m.solve();
    const std::string log = m.model.log.all();
    if (tc.message != nullptr)
      EXPECT_TRUE(contains(log, tc.message)) << tc.name << "\n" << log;
    else
      EXPECT_FALSE(contains(log, "Ondrix shifted start point")) << tc.name;
    EXPECT_NEAR(m.x[0], tc.x[0], 1e-12) << tc.name;
    EXPECT_NEAR(m.x[1], tc.x[1], 1e-12) << tc.name;
  }
}

TEST_F(SingleAlgDriver, MissingHessianVectorIsRefused) {
  ModelContext m;
  ODX_set_int_param(m.ctx(), ODX_PARAM_HESSOPT, 5);
  loadBoundedQuadratic(m);
  // The callback is taken away after loading, so it is the solve that has to notice it is missing.
  ODX_set_hess_callback(m.ctx(), nullptr);
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), -517);
  // Equality instead of a search: the refusal is the only output, and the zero function calls
  // below show that it comes before any evaluation.
  EXPECT_EQ(m.model.log.all(), "ERROR: ODX_solve given a null pointer for 'hessVector' and hessopt=5.\n");
  EXPECT_EQ(m.model.funcCalls, 0);
}

// The SQP solve of a mixed-integer problem keeps its integer variables
// (its QPs go to the mixed-integer solver); its EXIT report is the
// mixed-integer solver's, so the continuous one is not printed.
TEST(SingleAlgDriverEntries, MixedIntegerSqpLeavesTheReportToTheMipSolver) {
  // This test does not use the fixture, so no fakes are installed and the real algorithm runs.
  ModelContext m;
  ASSERT_EQ(loadIntegerBoxWithRow(m), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_ALGORITHM, 4);
  m.model.log.lines.clear();
  m.solve();
  const std::string log = m.model.log.all();
  EXPECT_FALSE(contains(log, "EXIT: ")) << log;
  EXPECT_EQ(m.ctx()->header.errorLatched, 0);
  EXPECT_EQ(m.ctx()->header.solving, 0);
  EXPECT_EQ(m.ctx()->solveStatus, 5);
}

namespace {
// Counts the entries Linux lists for this process. The listing itself holds a descriptor open
// while it runs, which adds the same amount to each count, so only differences between two counts
// mean anything.
int openDescriptors() {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    count++;
  }
  return count;
}

// The two ways a later solve starts: a restart (the solve entry releases
// the solve state) or a fresh solve (the driver's per-solve reset does).
void startAgain(ODX_context *ctx, const double *x0, bool fresh) {
  ASSERT_EQ(ODX_restart(ctx, x0, nullptr), 0);
  // ODX_restart marks the next solve as a restart; clearing the flag afterwards makes it a fresh
  // solve from the same start point.
  if (fresh) setRestartFlag(ctx, 0);
}
}  // namespace

TEST_F(SingleAlgDriver, BarrierDebugFilesAreClosedAndFreedOnEveryReleasePath) {
  enum Path { FRESH_SOLVE, RESTARTED_SOLVE, FREE };
  struct Case {
    const char *name;
    Path path;
  };
  const Case cases[] = {
      {"per-solve reset of a fresh solve", FRESH_SOLVE},
      {"solve after ODX_restart", RESTARTED_SOLVE},
      {"ODX_free", FREE},
  };
  for (const Case &tc : cases) {
    SetUp();
    // Declared before the model and so destroyed after it: the directory object outlives the
    // context that holds streams into it.
    TempDir dir;
    ModelContext m;
    loadBoundedQuadratic(m);
    // Taken after loading, so that only descriptors opened by the solve show up in the
    // differences.
    const int descriptors = openDescriptors();
    script.debugDir = dir.path;
    ASSERT_EQ(m.solve(), 0) << tc.name;
    ASSERT_NE(m.ctx()->barrier.debug.fpdebug, nullptr) << tc.name;
    EXPECT_EQ(openDescriptors(), descriptors + 2) << tc.name;
    // The text reaches the disk only on close, so an empty file now and the full line later prove
    // that the stream was closed, not merely that its memory was freed.
    EXPECT_EQ(readFile(dir.file("odbg_summIP.log")), "") << "the line is still in the open stream";

    // Keeps the second solve from opening files of its own, which would hide whether the old ones
    // were released.
    script.debugDir.clear();
    if (tc.path == FREE) {
      EXPECT_EQ(ODX_free(&m.owned.ctx), 0);
    } else {
      startAgain(m.ctx(), nullptr, tc.path == FRESH_SOLVE);
      EXPECT_EQ(m.solve(), 0) << tc.name;
      EXPECT_EQ(m.ctx()->barrier.debug.fpdebug, nullptr) << tc.name;
    }
    EXPECT_EQ(openDescriptors(), descriptors) << tc.name;
    EXPECT_EQ(readFile(dir.file("odbg_summIP.log")), "summary\n") << tc.name;
    EXPECT_EQ(readFile(dir.file("odbg_profileIP.log")), "profile\n") << tc.name;
  }
}

TEST_F(SingleAlgDriver, RepeatedSolveAndRestartCyclesRepeatTheResultAndLeakNothing) {
  // Each run leaves quasi-Newton arrays, barrier and active-set work arrays
  // and an open set of debug files behind; whatever a cycle does not give
  // back shows up as open descriptors here and as a leak in the sanitizer
  // run.
  TempDir dir;
  ModelContext m;
  ODX_set_int_param(m.ctx(), ODX_PARAM_HESSOPT, 2);
  loadBoundedQuadratic(m);
  ODX_set_int_param(m.ctx(), ODX_PARAM_BAR_MAXCROSSIT, 1);
  script.debugDir = dir.path;
  script.fillGroups = true;
  script.target = {2, 4};
  // Together with bar_maxcrossit 1 and an optimal barrier end this brings on the crossover, so
  // each cycle runs both fakes.
  script.inequalities = 4;
  script.step = {0.5, -3};
  const double x0[2] = {1, 1};
  const int descriptors = openDescriptors();
  int firstEvals = -1;
  for (int cycle = 0; cycle < 6; cycle++) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(m.solve(), 0);
    // The script is not reset between cycles, so the counts grow by one per solve.
    EXPECT_EQ(script.barrierCalls, cycle + 1);
    EXPECT_EQ(script.activeSetCalls, cycle + 1);
    EXPECT_EQ(m.ctx()->resolved.algorithm, 3);
    EXPECT_NEAR(m.x[0], 2.0, 1e-12);
    EXPECT_NEAR(m.x[1], 4.0, 1e-12);
    EXPECT_NEAR(m.obj, -10.0, 1e-12);
    EXPECT_NE(m.ctx()->quasiNewton.qnDenseHessian, nullptr);
    const int evals = ODX_get_number_FC_evals(m.ctx());
    if (cycle == 0) firstEvals = evals;
    // An equal count in each cycle shows that the evaluation counter starts again with each solve
    // and that no cycle does extra work.
    EXPECT_EQ(evals, firstEvals);
    EXPECT_EQ(openDescriptors(), descriptors + 2) << "only this cycle's debug files are open";
    // Even cycles are followed by a fresh solve and odd ones by a restart, so both release paths
    // take turns on the same context, each time from (1, 1).
    startAgain(m.ctx(), x0, cycle % 2 == 0);
  }
  // No solve follows the last cycle, so its debug files are still open here and it is ODX_free
  // that has to close them.
  EXPECT_EQ(ODX_free(&m.owned.ctx), 0);
  EXPECT_EQ(openDescriptors(), descriptors);
}
