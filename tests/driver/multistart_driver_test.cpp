// Multistart with scripted local solves installed through the driver's
// test hook: the default number of solves and the failure limit, start
// points, evaluation failures at start points, the process callback, the
// repository file, the stop through the forwarders, serialised callbacks,
// and the problem settings that reach the sub-solvers.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "callback_probe.h"
#include "scripted_trial.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "driver/multistart_driver.h"
#include "driver/single_alg_driver.h"
#include "problem/evaluation/evaluation.h"
#include "problem/model_fixture.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// Runs the multistart driver with local solves replaced by scripted ones, so that counts, log
// lines and results can be predicted exactly. A ScriptedSolves object publishes its Script through
// a global pointer and installs scriptedSolve for both algorithm hooks; it has to exist before a
// solve starts, because scriptedSolve uses that pointer without a check. Model supplies the
// problem and the user callbacks, and its solve() enters the driver, whose sub-solvers then come
// back through scriptedSolve. Tests read the counters and recorded inputs once solve() has
// returned. Other tests skip the driver and call the record, start point and best-point functions
// directly.
struct Script {
  std::vector<TrialPlan> plans;  // by start order; the last one repeats
  // Counts started solves, not finished ones. It is atomic because solves may start on several
  // threads at once.
  std::atomic<int> runs{0};
  std::atomic<int> afterStopResults{0};  // stopped solves whose evaluation after the stop gave -504
  std::mutex mutex;
  // These vectors grow from several threads, so scriptedSolve appends to them under the mutex.
  // Entries with the same index in the three vectors belong to the same solve, but their order is
  // the order of taking the lock, which need not be the start order.
  std::vector<std::vector<double>> startPoints;
  std::vector<int> compConsSeen, ccFeasTolsLengthSeen;
};
// The hook function receives only the sub-solver's context, so the script has to be reached
// through a global. It is null whenever no ScriptedSolves object is alive.
Script *script = nullptr;

void scriptedSolve(ODX_context *sub) {
  // The atomic post-increment gives each solve its own index from 0, even when solves start
  // together. With four plans, the solve with index 6 takes min(6, 3) = 3, the last plan; with no
  // plans it takes a default TrialPlan.
  const int k = script->runs++;
  const size_t last = script->plans.empty() ? 0 : script->plans.size() - 1;
  const TrialPlan plan = script->plans.empty() ? TrialPlan() : script->plans[std::min<size_t>(k, last)];
  ProblemData &p = sub->problem;
  {
    // The lock covers the recording only and is released before the plan runs. A plan may wait for
    // a stop that another solve has to cause, and that solve must be able to get through this
    // block first.
    std::lock_guard<std::mutex> lock(script->mutex);
    script->startPoints.emplace_back(p.x, p.x + p.n);
    script->compConsSeen.push_back(p.numCompCons);
    script->ccFeasTolsLengthSeen.push_back(p.ccFeasTolsLength);
  }
  // The lambda gives the plan a live count of started solves, not the value at the time of the
  // call.
  if (runTrialPlan(sub, plan, [] { return script->runs.load(); }) == ODX_RC_USER_TERMINATION)
    script->afterStopResults++;
}

// Installs the fakes for its own lifetime. Only one object may be alive at a time, since a second
// would overwrite the global pointer and clear it on leaving. Tests declare it before their Model,
// so it is destroyed after the Model and the hooks outlast the context.
struct ScriptedSolves {
  Script s;
  ScriptedSolves() {
    script = &s;
    setAlgorithmFakes(scriptedSolve, scriptedSolve);
  }
  // Takes back the global state, including the allocation failure countdown, so that nothing set
  // up in one test carries over into the next.
  ~ScriptedSolves() {
    setAlgorithmFakes(nullptr, nullptr);
    setAllocationFailureCountdown(0);
    script = nullptr;
  }
};

// minimize sum x_i over a box, no constraints.  The callbacks may run on
// several threads; they note overlaps and calls after the stop.  A start
// point the initpt callback marks (x0 = MARK) evaluates to markResult.
constexpr double MARK = 7.25;

// The callbacks are static functions that get back to their Model through userParams. The result
// fields are set by a test before it solves and are only read by the callbacks.
struct Model : CallbackProbe {
  int n = 2;
  std::atomic<int> processCalls{0};
  int markResult = 0;
  int processResult = 0;

  static int func(int, int n, int, int, int, const double *x, const double *, double *obj, double *, double *,
                  double *, double *, double *, void *userParams) {
    Model *m = static_cast<Model *>(userParams);
    m->enter();
    // The comparison can be exact because markStart stores this same constant. The objective is
    // not written on this path, so a marked point yields nothing but its return code. The call has
    // already been noted by enter().
    if (x[0] == MARK) return m->markResult;
    *obj = 0;
    for (int i = 0; i < n; i++) *obj += x[i];
    return 0;
  }
  static int grad(int, int n, int, int, int, const double *, const double *, double *, double *, double *objGrad,
                  double *, double *, double *, void *userParams) {
    static_cast<Model *>(userParams)->enter();
    for (int i = 0; i < n; i++) objGrad[i] = 1;
    return 0;
  }
  // Marks the generated points (the call for the caller's point has number 1).
  static int markStart(int number, int, int, const double *, const double *, double *x, double *, void *) {
    if (number > 1) x[0] = MARK;
    return 0;
  }
  static int process(int request, int, int, int, int, const double *, const double *, double *, double *, double *,
                     double *, double *, double *, void *userParams) {
    Model *m = static_cast<Model *>(userParams);
    EXPECT_EQ(request, ODX_MSSOLVEDONE);
    // Counted before the result is returned, so the call that stops a run is included in the
    // count.
    m->processCalls++;
    return m->processResult;
  }

  // Empty bounds become the box [0, 10] in each variable, and the caller's start point is 2 in
  // each variable whatever the bounds are. Multistart is switched on even if loading failed, so
  // tests have to check the returned code.
  int load(int vars = 2, std::vector<double> lo = {}, std::vector<double> up = {}) {
    n = vars;
    if (lo.empty()) lo.assign(n, 0.0);
    if (up.empty()) up.assign(n, 10.0);
    std::vector<double> x0(n, 2.0);
    const int rc = loadWith(func, grad, [&] {
      return ODX_init_problem(ctx, n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, lo.data(), up.data(), 0, nullptr,
                              nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, x0.data(), nullptr);
    });
    ODX_set_int_param(ctx, ODX_PARAM_MS_ENABLE, 1);
    return rc;
  }
  // Passes the Model itself as the user parameter; the callbacks cast the void pointer back to
  // exactly this type.
  int solve() { return solveWith(this); }
};

// ---------------------------------------------------------------------------

TEST(MultiStartDriver, DefaultSolveCountFollowsTheVariableCountAndStaysInTheOption) {
  struct Case {
    int n, solves;
  };
  // Both cases agree with ten solves per variable up to a ceiling of 200: 5 variables give 50,
  // while 30 variables give 200 and not 300.
  for (const Case &c : {Case{5, 50}, Case{30, 200}}) {
    SCOPED_TRACE(c.n);
    // Created anew for each case, so that the run counter starts from 0.
    ScriptedSolves fakes;
    Model m;
    ASSERT_EQ(m.load(c.n), 0);
    ODX_set_int_param(m.ctx, ODX_PARAM_OUTLEV, 1);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(fakes.s.runs, c.solves);
    // Starts at a value that no case expects, so a read that leaves it untouched fails the test.
    // The option was never set here, so the number found after the solve was put there by the
    // driver.
    int value = -1;
    ODX_get_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, &value);
    EXPECT_EQ(value, c.solves);
  }
}

TEST(MultiStartDriver, FailureLimitIsAFifthOfTheSolvesAndAtLeastThree) {
  struct Case {
    int maxsolves, limit;
  };
  // A fifth of 10 is 2, which is raised to 3, and a limit of 0 solves also gives 3. From 100 on
  // the fifth itself counts: 20, and 200 for 1000. No solve is run, as the limit is already fixed
  // when the record is created.
  for (const Case &c : {Case{0, 3}, Case{10, 3}, Case{100, 20}, Case{1000, 200}}) {
    Model m;
    ASSERT_EQ(m.load(), 0);
    ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, c.maxsolves);
    MultiStartRecord *record = nullptr;
    ProblemDims dims;
    queryProblemDims(m.ctx, &dims);
    msCreateRecord(m.ctx, &record, dims);
    EXPECT_EQ(record->failureLimit, c.limit) << c.maxsolves;
    // A new record starts out with the infeasible code as its best status, before any solve has
    // reported.
    EXPECT_EQ(record->best.status, ODX_RC_INFEAS_MULTISTART);
    // Takes the address of the pointer because it also clears it, as the next line checks.
    msFreeRecord(m.ctx, &record);
    EXPECT_EQ(record, nullptr);
  }
}

// Start points straight from the generator: a fixed variable sits at its
// bound and takes no draw; finite boxes are sampled whole; an infinite
// side lies within half of ms_maxbndrange of the centre.
TEST(MultiStartStartPoints, FixedVariableKeepsItsBoundAndDrawsNothing) {
  Model m;
  // One variable of each kind: the first in the finite box [-1, 1], the second fixed at 2, the
  // third free on both sides.
  ASSERT_EQ(m.load(3, {-1, 2, -ODX_INFBOUND}, {1, 2, ODX_INFBOUND}), 0);
  ODX_set_double_param(m.ctx, ODX_PARAM_MS_MAXBNDRANGE, 8.0);
  MultiStartRecord *record = nullptr;
  ProblemDims dims;
  queryProblemDims(m.ctx, &dims);
  msCreateRecord(m.ctx, &record, dims);
  // Two copies of one seed. The generator advances the first and the test advances the second by
  // hand, so equal states after a point prove how many numbers were drawn.
  int state = 12345, expectedState = 12345;
  double x[3];
  for (int k = 0; k < 200; k++) {
    // The 0 stands for no failures in a row, which keeps the generator from drawing around the
    // best point.
    msGenerateStartPoint(m.ctx, *record, 0, &state, x);
    // Two draws for three variables: one each for the first and the third, none for the fixed one.
    // A draw too many or too few would separate the states at the first point.
    nextRandom(&expectedState);
    nextRandom(&expectedState);
    EXPECT_EQ(state, expectedState);
    EXPECT_EQ(x[1], 2.0);
    EXPECT_GE(x[0], -1.0);
    EXPECT_LE(x[0], 1.0);
    // With a range of 8 the free variable stays within 4 of its centre, so between -2 and 6.
    EXPECT_LE(fabs(x[2] - 2.0), 4.0);  // the centre is the start point 2
  }
  msFreeRecord(m.ctx, &record);
}

TEST(MultiStartDriver, FixedVariableKeepsItsBoundInEveryLocalSolve) {
  ScriptedSolves fakes;
  Model m;
  ASSERT_EQ(m.load(2, {0, 3}, {10, 3}), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 12);
  EXPECT_EQ(m.solve(), 0);
  ASSERT_EQ(fakes.s.startPoints.size(), 12u);
  // The caller's start value of 2 lies outside the fixed bound of 3, so this also shows that the
  // caller's own point is moved onto the bound before it is solved.
  for (const auto &point : fakes.s.startPoints) EXPECT_EQ(point[1], 3.0);
}

// An evaluation error (-502) at a start point is the local solve's
// business; a failed evaluation (-500) replaces the point, until a worker
// has failed failureLimit times in a row.
TEST(MultiStartDriver, EvaluationErrorAtAStartPointIsSolvedAnyway) {
  ScriptedSolves fakes;
  fakes.s.plans = {TrialPlan{{1, 1}}};
  Model m;
  // Only the points marked by markStart return this code; the caller's point keeps a normal
  // evaluation.
  m.markResult = ODX_RC_EVAL_ERR;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 4);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_DETERMINISTIC, 0);
  ODX_set_ms_initpt_callback(m.ctx, Model::markStart);
  EXPECT_EQ(m.solve(), 0);
  const std::string log = m.log();
  // The three marked points reach their local solves, which end at once
  // with -502; only the caller's point gets to the algorithm.
  EXPECT_EQ(countOf(log, "       0    -502  "), 3) << log;
  EXPECT_EQ(fakes.s.runs, 1);
  EXPECT_EQ(countOf(log, "too many evaluation errors"), 0);
  EXPECT_EQ(countOf(log, "Multistart stopping, reached ms_maxsolves limit.\n"), 1);
  // The value comes from the scripted end point (1, 1), so 1 + 1 = 2. The start point (2, 2) would
  // have given 4.
  EXPECT_DOUBLE_EQ(m.obj, 2.0);
}

TEST(MultiStartDriver, TooManyFailedStartPointsEndTheRun) {
  ScriptedSolves fakes;
  fakes.s.plans = {TrialPlan{{1, 1}}};
  Model m;
  m.markResult = ODX_RC_CALLBACK_ERR;
  ASSERT_EQ(m.load(), 0);
  // Ten solves give a failure limit of 3, since a fifth of 10 is only 2. The caller's point is
  // solved, then three generated points in a row fail and the run ends far below ms_maxsolves.
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 10);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_DETERMINISTIC, 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_DEBUG, 2);
  ODX_set_ms_initpt_callback(m.ctx, Model::markStart);
  EXPECT_EQ(m.solve(), 0);  // the first solve, from the caller's point, is the result
  const std::string log = m.log();
  EXPECT_EQ(countOf(log, "Multistart stopping, too many evaluation errors.\n"), 1) << log;
  EXPECT_EQ(countOf(log, "--- Debug:   eval FC error, have failed 3 consecutive times\n"), 1);
  EXPECT_EQ(fakes.s.runs, 1);
  EXPECT_DOUBLE_EQ(m.obj, 2.0);
}

TEST(MultiStartDriver, ProcessCallbackStopsTheRun) {
  struct Case {
    int userResult, code;
    const char *message;
  };
  // A callback returning -504 asks for a stop, so the run ends normally with code 0. Another
  // negative value such as -3 counts as a failure of the callback and comes back as
  // ODX_RC_CALLBACK_ERR.
  const Case cases[] = {
      {ODX_RC_USER_TERMINATION, 0, "\nEXIT: User routine for ms_process_callback returned -504.\n"},
      {-3, ODX_RC_CALLBACK_ERR,
       "\nERROR: User routine for ms_process_callback returned -3.\n       User's operation apparently failed.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.userResult);
    ScriptedSolves fakes;
    fakes.s.plans = {TrialPlan{{1, 1}}};
    Model m;
    m.processResult = c.userResult;
    ASSERT_EQ(m.load(), 0);
    ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 10);
    ODX_set_ms_process_callback(m.ctx, Model::process);
    EXPECT_EQ(m.solve(), c.code);
    EXPECT_EQ(countOf(m.log(), c.message), 1) << m.log();
    // The stopping line in the log belongs to the requested stop only: it is expected once for
    // -504 and not at all for -3.
    const int userStop = c.userResult == ODX_RC_USER_TERMINATION ? 1 : 0;
    EXPECT_EQ(countOf(m.log(), "Multistart stopping, user callback termination.\n"), userStop);
    // Ten solves were allowed, but the callback ends the run right after the first one in both
    // cases.
    EXPECT_EQ(m.processCalls, 1);
    EXPECT_EQ(fakes.s.runs, 1);
  }
}

// The file of the feasible-point repository after three feasible solves
// with objectives 3, 1 and 2.
TEST(MultiStartDriver, RepositoryFileListsTheBestPointsBestFirst) {
  ScriptedSolves fakes;
  fakes.s.plans = {TrialPlan{{1, 2}}, TrialPlan{{0, 1}}, TrialPlan{{1, 1}}};
  TempDir dir;
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 3);
  // Room for two of the three points, so the one with objective 3 has to drop out. The file should
  // then hold solve 2 with objective 1, followed by solve 3 with objective 2.
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_NUM_TO_SAVE, 2);
  ODX_set_char_param(m.ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  EXPECT_EQ(m.solve(), 0);
  EXPECT_DOUBLE_EQ(m.obj, 1.0);
  // One character longer than the length passed below, which leaves space for the terminating
  // null.
  char release[15];
  ODX_get_release(14, release);
  // The whole file is compared, so a change to a label, a blank line or a number format breaks
  // this test. There are two multipliers per point because the problem has two variables and no
  // constraints.
  const std::string expected = std::string("// ") + release +
                               " Multi-start Repository for feasible points.\n"
                               "// Each point contains information about the problem and the point.\n"
                               "// Points are sorted by objective value, from best to worst.\n\n"
                               "\n// Next feasible point.\n"
                               "numVars = 2\n"
                               "numCons = 0\n"
                               "objGoal = MINIMIZE\n"
                               "obj =   1.0000000000000000e+00\n"
                               "ondrixStatus = 0\n"
                               "localSolveNumber = 2\n"
                               "feasibleErrorAbsolute =   0.00e+00\n"
                               "feasibleErrorRelative =   0.00e+00\n"
                               "optimalityErrorAbsolute =   0.00e+00\n"
                               "optimalityErrorRelative =   0.00e+00\n"
                               "x[0] =   0.0000000000000000e+00\n"
                               "x[1] =   1.0000000000000000e+00\n"
                               "lambda[0] =   0.0000000000000000e+00\n"
                               "lambda[1] =   0.0000000000000000e+00\n"
                               "\n// Next feasible point.\n"
                               "numVars = 2\n"
                               "numCons = 0\n"
                               "objGoal = MINIMIZE\n"
                               "obj =   2.0000000000000000e+00\n"
                               "ondrixStatus = 0\n"
                               "localSolveNumber = 3\n"
                               "feasibleErrorAbsolute =   0.00e+00\n"
                               "feasibleErrorRelative =   0.00e+00\n"
                               "optimalityErrorAbsolute =   0.00e+00\n"
                               "optimalityErrorRelative =   0.00e+00\n"
                               "x[0] =   1.0000000000000000e+00\n"
                               "x[1] =   1.0000000000000000e+00\n"
                               "lambda[0] =   0.0000000000000000e+00\n"
                               "lambda[1] =   0.0000000000000000e+00\n";
  EXPECT_EQ(readFile(dir.file("ondrix_mspoints.log")), expected);
}

// The output directory is set but ms_num_to_save is left alone, so the missing file follows from
// the default number of points to save.
TEST(MultiStartDriver, NoRepositoryFileWithoutPointsToSave) {
  ScriptedSolves fakes;
  TempDir dir;
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 3);
  ODX_set_char_param(m.ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  EXPECT_EQ(m.solve(), 0);
  EXPECT_FALSE(fileExists(dir.file("ondrix_mspoints.log")));
}

TEST(MultiStartDriver, StopEndsEveryRunningSolveWithoutFurtherUserEvaluations) {
  // The stop has to reach the waiting solves both when user callbacks may run concurrently and
  // when they are serialised.
  for (int concurrent : {1, 0}) {
    SCOPED_TRACE(concurrent);
    ScriptedSolves fakes;
    TrialPlan wait;
    wait.waitForStop = true;
    TrialPlan optimal{{0.5, 0.5}, 0, 0.0, 3, false, 4};
    // Plans are handed out by start order, so the first three solves wait and the fourth ends
    // optimal and causes the stop. This needs four threads: with three, all the workers would be
    // waiting and the fourth solve could not start.
    fakes.s.plans = {wait, wait, wait, optimal};
    Model m;
    ASSERT_EQ(m.load(), 0);
    m.setThreads(4, concurrent);
    // More solves than are ever started, so the run can end only through the stop and not by
    // reaching this limit.
    ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 8);
    ODX_set_int_param(m.ctx, ODX_PARAM_MS_TERMINATE, 1);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_DOUBLE_EQ(m.obj, 1.0);
    EXPECT_EQ(fakes.s.runs, 4);
    // Each of the three waiting solves got -504 from an evaluation it tried after the stop, while
    // the next check shows that none of these evaluations reached the user's callbacks.
    EXPECT_EQ(fakes.s.afterStopResults, 3);
    EXPECT_EQ(m.callsAfterStop, 0);
    EXPECT_EQ(countOf(m.log(), "Multistart stopping, found local optimal solution.\n"), 1) << m.log();
    EXPECT_EQ(countOf(m.log(), "\nOndrix parallel multistart will run with 4 threads.\n\n"), 1);
  }
}

TEST(MultiStartDriver, SerialForwardersNeverOverlapUserCallbacks) {
  ScriptedSolves fakes;
  fakes.s.plans = {TrialPlan{{}, 0, 0.0, 10}};
  Model m;
  // The pause keeps each callback busy for a while, so that calls from the four threads would very
  // likely overlap if nothing serialised them.
  m.sleepMicros = 200;
  ASSERT_EQ(m.load(), 0);
  m.setThreads(4, 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 12);
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(fakes.s.runs, 12);
  // This is the highest number of threads seen inside a callback at once. Exactly 1 also proves
  // that the callbacks were entered at all.
  EXPECT_EQ(m.maxInside, 1);
}

// Complementarity pairs, with per-pair tolerances set for the first pair
// only, reach every sub-solver of both parallel drivers.
TEST(ParallelDrivers, ComplementarityPairsReachTheSubsolvers) {
  for (bool multistart : {true, false}) {
    SCOPED_TRACE(multistart);
    ScriptedSolves fakes;
    fakes.s.plans = {TrialPlan{{0, 0, 0, 0}}};
    Model m;
    ASSERT_EQ(m.load(4), 0);
    const int first1[] = {0}, first2[] = {1}, second1[] = {2}, second2[] = {3};
    // The order of the next three calls matters. The tolerance is set while only one pair exists,
    // and the second pair is added afterwards, which leaves two pairs but a tolerance array of
    // length 1. The sub-solvers have to receive both numbers as they are.
    ASSERT_EQ(ODX_addcompcons(m.ctx, 1, first1, first2), 0);
    const double ccTol[] = {1e-7};
    ASSERT_EQ(ODX_set_feastols(m.ctx, nullptr, nullptr, ccTol), 0);
    ASSERT_EQ(ODX_addcompcons(m.ctx, 1, second1, second2), 0);
    if (multistart) {
      ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 2);
    } else {
      // load() has switched multistart on, so it must be switched off again before the other
      // parallel driver can take over.
      ODX_set_int_param(m.ctx, ODX_PARAM_MS_ENABLE, 0);
      ODX_set_int_param(m.ctx, ODX_PARAM_ALGORITHM, 5);
      ODX_set_int_param(m.ctx, ODX_PARAM_MA_TERMINATE, 0);
    }
    EXPECT_EQ(m.solve(), 0) << m.log();
    // Without this check the loop below would pass even if no sub-solver had run.
    ASSERT_FALSE(fakes.s.compConsSeen.empty());
    for (size_t k = 0; k < fakes.s.compConsSeen.size(); k++) {
      EXPECT_EQ(fakes.s.compConsSeen[k], 2);
      EXPECT_EQ(fakes.s.ccFeasTolsLengthSeen[k], 1);
    }
  }
}

// Every start point of a mixed-integer problem is solved by the
// mixed-integer solver (no algorithm fakes: the nested node solves are
// real) and reported in the six-column rows.
TEST(MultiStartDriver, MixedIntegerProblemSolvesEachStartPointAsMixedInteger) {
  // load() is not used, because the problem needs variable types; the callbacks and the multistart
  // option are therefore set by hand below.
  Model m;
  ODX_set_int_param(m.ctx, ODX_PARAM_HESSOPT, 2);
  const double lo[] = {0, 0}, up[] = {10, 10}, x0[] = {2, 2};
  const int xType[] = {ODX_VARTYPE_INTEGER, ODX_VARTYPE_CONTINUOUS};
  ASSERT_EQ(ODX_mip_init_problem(m.ctx, 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, ODX_FNTYPE_CONVEX, xType, lo,
                                 up, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                 x0, nullptr),
            0);
  ODX_set_func_callback(m.ctx, Model::func);
  ODX_set_grad_callback(m.ctx, Model::grad);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_ENABLE, 1);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 2);
  ODX_set_int_param(m.ctx, ODX_PARAM_OUTLEV, 1);
  // The root relaxation (0, 0) is integral: no search is needed.
  ODX_set_int_param_by_name(m.ctx, "mip_branchrule", 1);
  ODX_set_int_param_by_name(m.ctx, "mip_rounding", 1);
  EXPECT_EQ(m.solve(), 0) << m.log();
  EXPECT_EQ(countOf(m.log(), " Solve #  ThreadID  Status     Objective     FeasError   Real Time \n"), 1) << m.log();
  // A real solver ends near the lower bounds (0, 0), not exactly on them, hence a tolerance in
  // place of the exact comparisons used with scripted solves.
  EXPECT_NEAR(m.obj, 0.0, 1e-6);
}

TEST(MultiStartDriver, AllocationFailuresOnWorkersEndTheRunWithoutUnwinding) {
  // The whole setup sits inside the lambda, so that every repetition gets a new context. Only the
  // call to solve() is handed to failing, which keeps the loading of the problem apart from the
  // part under test.
  const std::vector<int> codes = codesUnderAllocationFailures([](FailingSolve &failing) {
    ScriptedSolves fakes;
    fakes.s.plans = {TrialPlan{{1, 1}}};
    TempDir dir;
    Model m;
    // This has to be EXPECT: the ASSERT macros return without a value, which a lambda returning
    // int does not allow.
    EXPECT_EQ(m.load(), 0);
    ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 2);
    ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 3);
    ODX_set_int_param(m.ctx, ODX_PARAM_MS_NUM_TO_SAVE, 2);
    ODX_set_char_param(m.ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
    ODX_set_int_param(m.ctx, ODX_PARAM_OUTLEV, 0);
    return failing([&] { return m.solve(); });
  });
  // Some failure ends the run with its code.
  EXPECT_NE(std::count_if(codes.begin(), codes.end(), [](int rc) { return rc != 0; }), 0);
}

}  // namespace

namespace {

// The first completed solve wins whatever its values are. After that a feasible point beats an
// infeasible one, two infeasible points are compared by their feasibility error, and two feasible
// ones by objective. A tie keeps the earlier point, and being optimal gives no advantage: a merely
// feasible 4 replaces a 5 when minimizing.
TEST(MultiStartBestRule, TableOfRecords) {
  struct Case {
    const char *name;
    int solves, feasibleFound;
    double bestObj, bestFeas;
    bool feasible, optimal;
    double obj, feas;
    int goal;
    bool expected;
  };
  const int MIN = ODX_OBJGOAL_MINIMIZE, MAX = ODX_OBJGOAL_MAXIMIZE;
  const Case cases[] = {
      {"first completed is best", 1, 0, 1e20, 1e20, false, false, 9, 9, MIN, true},
      {"smaller infeasibility replaces", 2, 0, 1, 5, false, false, 100, 4, MIN, true},
      {"equal infeasibility keeps", 2, 0, 1, 5, false, false, 0, 5, MIN, false},
      {"feasible replaces infeasible", 2, 0, 1, 5, true, false, 100, 6, MIN, true},
      {"better feasible replaces an optimal one", 2, 1, 5, 0, true, false, 4, 0, MIN, true},
      {"worse optimal keeps", 2, 1, 5, 0, true, true, 6, 0, MIN, false},
      {"equal objective keeps the earlier", 2, 1, 5, 0, true, true, 5, 0, MIN, false},
      {"larger is better when maximizing", 2, 1, 5, 0, true, false, 6, 0, MAX, true},
      {"no better objective for another goal", 2, 1, 5, 0, true, true, 4, 0, 7, false},
      {"infeasible never replaces feasible", 2, 1, 5, 0, false, false, 1, 0, MIN, false},
  };
  for (const Case &c : cases) {
    // All other fields stay zero, so the rule may depend only on the fields set here and on its
    // arguments.
    MultiStartRecord r{};
    // The count already includes the solve being judged, which is why the first completed one is
    // tested with 1 and not 0.
    r.solves = c.solves;
    r.feasibleFound = c.feasibleFound;
    r.best.obj = c.bestObj;
    r.best.absFeas = c.bestFeas;
    const TrialClass cls{c.feasible, c.optimal, 1, 1};
    EXPECT_EQ(msIsNewBest(r, cls, c.obj, c.feas, c.goal), c.expected) << c.name;
  }
}

// After more than half the allowed failures in a row, once a feasible
// point exists, points are drawn around the best point, within
// max(0.1, 1 - k / limit) of the range.
TEST(MultiStartStartPoints, RepeatedFailuresPerturbTheBestPoint) {
  Model m;
  ASSERT_EQ(m.load(2, {0, 0}, {100, 100}), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 50);  // limit 10
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_DETERMINISTIC, 0);
  ODX_set_double_param(m.ctx, ODX_PARAM_MS_MAXBNDRANGE, 20.0);
  MultiStartRecord *record = nullptr;
  ProblemDims dims;
  queryProblemDims(m.ctx, &dims);
  msCreateRecord(m.ctx, &record, dims);
  // Stands in for an earlier feasible solve: both the best point and a feasible count above 0 are
  // needed before points are drawn around it.
  record->best.x[0] = record->best.x[1] = 50.0;
  record->feasibleCount = 1;
  int state = 777;
  double x[2];
  for (int k = 0; k < 100; k++) {
    // With 8 failures out of 10 the factor is max(0.1, 1 - 0.8) = 0.2, so the points must lie
    // between 46 and 54. The small addition in the check allows for rounding.
    msGenerateStartPoint(m.ctx, *record, 8, &state, x);  // f = 0.2 of the range 20
    for (double v : x) EXPECT_LE(fabs(v - 50.0), 0.2 * 20.0 + 1e-12);
  }
  bool farOut = false;
  for (int k = 0; k < 100; k++) {
    // Five of 10 is exactly half, so the whole box [0, 100] is sampled. A distance above 20 cannot
    // come from perturbing within a range of 20, and in 100 draws one is practically certain to
    // appear.
    msGenerateStartPoint(m.ctx, *record, 5, &state, x);  // not more than half: drawn afresh
    farOut = farOut || fabs(x[0] - 50.0) > 20.0;
  }
  EXPECT_TRUE(farOut);
  msFreeRecord(m.ctx, &record);
}

TEST(MultiStartDriver, TimeUsedUpBeforeTheRunSolvesNothing) {
  ScriptedSolves fakes;
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_double_param(m.ctx, ODX_PARAM_MS_MAXTIME_REAL, 0.0);
  // The code says infeasible because not even the caller's own point has been solved.
  EXPECT_EQ(m.solve(), ODX_RC_TIME_LIMIT_INFEAS);
  EXPECT_EQ(countOf(m.log(), "Multistart stopping, reached time limit.\n"), 1) << m.log();
  // Only part of the banner is searched for, so that it is found whatever the number of threads.
  EXPECT_EQ(countOf(m.log(), "multistart will run"), 0);
  EXPECT_EQ(fakes.s.runs, 0);
}

TEST(MultiStartDriver, TrialLogsHoldTheBannerWithTheSolveNumber) {
  ScriptedSolves fakes;
  fakes.s.plans = {TrialPlan{{1, 1}}};
  TempDir dir;
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 3);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_OUTSUB, 1);
  ODX_set_char_param(m.ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  EXPECT_EQ(m.solve(), 0);
  for (int t = 1; t <= 3; t++) {
    const std::string text = readFile(dir.file("ondrix_ms_" + std::to_string(t) + ".log"));
    const std::string banner = "\nSolving from new start point (number " + std::to_string(t) + " of 3) <multistart>.\n\n";
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // file begins with the banner.
    EXPECT_EQ(text.rfind(banner, 0), 0u) << t << ": " << text;
  }
}

}  // namespace

namespace {

// A run the user stopped leaves -504 behind; the next run after
// ODX_restart must not read it as the user's stop.
TEST(MultiStartDriver, UserStopOfAnEarlierRunDoesNotStopTheNext) {
  ScriptedSolves fakes;
  fakes.s.plans = {TrialPlan{{1, 1}}};
  Model m;
  m.processResult = ODX_RC_USER_TERMINATION;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MS_MAXSOLVES, 4);
  ODX_set_ms_process_callback(m.ctx, Model::process);
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(fakes.s.runs, 1);
  m.ctx->returnCode = ODX_RC_USER_TERMINATION;  // as the user's stop may leave it
  // The callback no longer asks for a stop, so only the leftover return code could end the second
  // run early.
  m.processResult = 0;
  ASSERT_EQ(ODX_restart(m.ctx, nullptr, nullptr), 0);
  EXPECT_EQ(m.solve(), 0);
  // The fakes live through both runs and keep counting: 1 solve from the stopped run and 4 from
  // the complete one.
  EXPECT_EQ(fakes.s.runs, 5);
  EXPECT_EQ(countOf(m.log(), "Multistart stopping, reached ms_maxsolves limit.\n"), 1) << m.log();
}

}  // namespace
