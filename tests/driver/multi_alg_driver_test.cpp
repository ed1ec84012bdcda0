// Several algorithms at once, with scripted algorithms installed through
// the driver's test hook: the best rule, the stop rules, the counts, the
// forwarders' stop and serialisation, the per-trial logs and failures on
// the worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "callback_probe.h"
#include "scripted_trial.h"
#include "core/memory.h"
#include "driver/forwarding_callbacks.h"
#include "driver/multi_alg_driver.h"
#include "driver/single_alg_driver.h"
#include "driver/worker_subsolver.h"
#include "problem/evaluation/evaluation.h"
#include "problem/model_fixture.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// Shared by the test thread and the trials on worker threads. The plans are filled in before a
// solve and read during it, so they need no lock, while the counters are atomic because several
// trials write them at once. Algorithm numbers run from 1 to 4; slot 0 only lets the number serve
// as the index.
struct Script {
  TrialPlan plans[5];  // by algorithm number
  std::vector<int> honorBndsSeen;  // what the sub-solver of algorithm 1 holds
  std::atomic<int> runs[5];
  std::atomic<int> afterStopResults[5];  // the evaluation result seen after the stop
};
// The scripted algorithm receives nothing but the sub-solver's context, so it reaches its plans
// and counters through this global.
Script script;

// The four loads are not one snapshot, but the counters only grow during a run. A sum of k
// therefore means that at least k trials have started, which is what a plan waiting for other
// trials relies on.
int startedRuns() { return script.runs[1] + script.runs[2] + script.runs[3] + script.runs[4]; }

// Runs in place of the real algorithm, on whichever thread holds the trial, and picks its plan by
// the sub-solver's algorithm number.
void scriptedAlgorithm(ODX_context *sub) {
  const int alg = sub->resolved.algorithm;
  if (alg == 1 && sub->problem.honorBndsSet == 1)
    script.honorBndsSeen.assign(sub->problem.honorBnds, sub->problem.honorBnds + sub->problem.n);
  // Counted before the plan runs, so a trial counts itself: a plan that waits for four started
  // runs waits for the three others. Counting afterwards would leave such a plan waiting for
  // itself.
  script.runs[alg]++;
  script.afterStopResults[alg] = runTrialPlan(sub, script.plans[alg], startedRuns);
}

// Keeps the fakes installed for one scope. It is declared ahead of the model in each test, so it
// is destroyed after it and the hook is still in place while the model goes away.
struct ScriptedAlgorithms {
  ScriptedAlgorithms() {
    // The script is global and would carry plans and counts into the next test or loop pass. It is
    // reset member by member because atomics cannot be copy-assigned.
    script.honorBndsSeen.clear();
    for (int a = 0; a < 5; a++) {
      script.plans[a] = TrialPlan();
      script.runs[a] = 0;
      script.afterStopResults[a] = NO_EVALUATION_AFTER_STOP;
    }
    setAlgorithmFakes(scriptedAlgorithm, scriptedAlgorithm);
  }
  // Runs on an early return from a failed ASSERT too, so neither the fakes nor an allocation
  // failure still counting down can reach the next test.
  ~ScriptedAlgorithms() {
    setAlgorithmFakes(nullptr, nullptr);
    setAllocationFailureCountdown(0);
  }
};

// minimize x0 + x1 over 0 <= x <= 10 with x0 + x1 >= 1.  The callbacks may
// run on several threads; they note overlaps and calls after the stop.
struct Model : CallbackProbe {
  std::atomic<int> funcCalls{0}, callsInRun{0};

  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *userParams) {
    Model *m = static_cast<Model *>(userParams);
    m->enter();
    m->funcCalls++;
    // Reads the stage of the user's own context, not of a sub-solver. Calls made at any other
    // stage count in funcCalls alone, which keeps callsInRun comparable with the evaluation count
    // of the solve.
    if (m->ctx->header.setupStage == SETUP_READY) m->callsInRun++;
    *obj = x[0] + x[1];
    // The constraint has the same value as the objective, so the objective a test expects is just
    // the sum of the scripted end point, and a point is feasible when that sum is at least 1.
    c[0] = x[0] + x[1];
    return 0;
  }
  static int grad(int, int, int, int, int, const double *, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *userParams) {
    static_cast<Model *>(userParams)->enter();
    // Both functions are linear, so the derivatives are constant and x is ignored. The two
    // Jacobian entries follow the order of jacVars and jacCons in load(): row 0 with variable 0,
    // then variable 1.
    objGrad[0] = objGrad[1] = 1;
    jac[0] = jac[1] = 1;
    return 0;
  }

  // Returns the code of the load, which callers must check before solving. The start (2, 2)
  // satisfies the constraint, since 2 + 2 >= 1.
  int load() {
    const double xLo[] = {0, 0}, xUp[] = {10, 10}, cLo[] = {1}, cUp[] = {ODX_INFBOUND}, x0[] = {2, 2};
    const int cType[] = {ODX_CONTYPE_LINEAR}, jacVars[] = {0, 1}, jacCons[] = {0, 0};
    const int rc = loadWith(func, grad, [&] {
      return ODX_init_problem(ctx, 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, xLo, xUp, 1, cType, cLo, cUp, 2,
                              jacVars, jacCons, 0, nullptr, nullptr, x0, nullptr);
    });
    // With the value 5 one solve tries algorithms 1 to 4 as separate trials, which is what the run
    // counters below observe.
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 5);
    return rc;
  }
  int solve() { return solveWith(this); }
};

// ---------------------------------------------------------------------------

TEST(MultiAlgBestRule, TableOfRecords) {
  // The columns up to bestFeas are the record so far, the later ones the trial being judged. Class
  // comes before numbers: a feasible trial with objective 100 and error 6 beats an infeasible
  // record with 1 and 5, and a merely feasible one loses to an optimum even with a better
  // objective. Within a class only a strict improvement wins, so ties keep the earlier trial. Goal
  // 7 is neither minimize nor maximize, so no objective counts as better.
  struct Case {
    const char *name;
    int solves, feasibleFound, optimalFound;
    double bestObj, bestFeas;
    bool feasible, optimal;
    double obj, feas;
    int goal;
    bool expected;
  };
  const int MIN = ODX_OBJGOAL_MINIMIZE, MAX = ODX_OBJGOAL_MAXIMIZE;
  const Case cases[] = {
      {"first completed is best", 1, 0, 0, 1e20, 1e20, false, false, 9, 9, MIN, true},
      {"smaller infeasibility replaces", 2, 0, 0, 1, 5, false, false, 100, 4, MIN, true},
      {"equal infeasibility keeps", 2, 0, 0, 1, 5, false, false, 0, 5, MIN, false},
      {"feasible replaces infeasible", 2, 0, 0, 1, 5, true, false, 100, 6, MIN, true},
      {"optimal replaces feasible", 2, 1, 0, 1, 0, true, true, 100, 0, MIN, true},
      {"better feasible replaces feasible", 2, 1, 0, 5, 0, true, false, 4, 0, MIN, true},
      {"worse feasible keeps", 2, 1, 0, 5, 0, true, false, 6, 0, MIN, false},
      {"feasible never replaces optimal", 2, 1, 1, 5, 0, true, false, 1, 0, MIN, false},
      {"better optimal replaces optimal", 2, 1, 1, 5, 0, true, true, 4, 0, MIN, true},
      {"equal optimal keeps the earlier", 2, 1, 1, 5, 0, true, true, 5, 0, MIN, false},
      {"larger is better when maximizing", 2, 1, 1, 5, 0, true, true, 6, 0, MAX, true},
      {"no better objective for another goal", 2, 1, 1, 5, 0, true, true, 4, 0, 7, false},
      {"infeasible never replaces feasible", 2, 1, 0, 5, 0, false, false, 1, 0, MIN, false},
  };
  for (const Case &c : cases) {
    // Value-initialised, so the fields a row does not set are zero rather than left over from the
    // row before.
    MultiAlgRecord r{};
    r.solves = c.solves;
    r.feasibleFound = c.feasibleFound;
    r.optimalFound = c.optimalFound;
    r.best.obj = c.bestObj;
    r.best.absFeas = c.bestFeas;
    TrialClass cls{c.feasible, c.optimal, 1, 1};
    EXPECT_EQ(maIsNewBest(r, cls, c.obj, c.feas, c.goal), c.expected) << c.name;
  }
}

TEST(TrialClassification, ByCodeOrFeasibilityError) {
  // For the first four rows the code alone makes the trial feasible, even with an error of 1.0,
  // and only code 0 makes it optimal. The feasibility error decides for the error codes at the end
  // of the table.
  struct Case {
    const char *name;
    int rc;
    double absFeas, relFeas;
    bool feasible, optimal;
  };
  // feastol 1e-6, feastol_abs 1e-3: the tolerance is min(scale * 1e-6, 1e-3).
  const Case cases[] = {
      {"optimal", 0, 1.0, 1.0, true, true},
      {"near optimal code", -100, 1.0, 1.0, true, false},
      {"unbounded", -300, 1.0, 1.0, true, false},
      {"feasible limit", -409, 1.0, 1.0, true, false},
      {"infeasible code, large error", -200, 1.0, 1.0, false, false},
      {"infeasible limit code", -410, 1.0, 1.0, false, false},
      {"error code within the scaled tolerance", -600, 5e-4, 1e-6, true, false},
      {"error code beyond the absolute tolerance", -600, 2e-3, 1e-9, false, false},
      {"no relative error: scale 1", -500, 2e-6, 0.0, false, false},
  };
  // The last rows fit a scale of absFeas / relFeas. 5e-4 / 1e-6 = 500 gives a tolerance of 5e-4,
  // just met. 2e-3 / 1e-9 = 2e6 would give 2, but the cap of 1e-3 applies and 2e-3 exceeds it.
  // With relFeas 0 the scale is 1 and 2e-6 exceeds 1e-6.
  for (const Case &c : cases) {
    TrialOutcome o{};
    o.rc = c.rc;
    o.absFeas = c.absFeas;
    o.relFeas = c.relFeas;
    const TrialClass cls = classifyTrial(o, 1e-6, 1e-3);
    EXPECT_EQ(cls.feasible, c.feasible) << c.name;
    EXPECT_EQ(cls.optimal, c.optimal) << c.name;
  }
}

TEST(MultiAlgDriver, FirstOptimalTrialEndsTheRunOnOneThread) {
  ScriptedAlgorithms fakes;
  // A plan lists the end point, the return code, the feasibility error and the number of
  // iterations.
  script.plans[1] = {{3, 3}, ODX_RC_INFEASIBLE, 5.0, 2};
  script.plans[2] = {{0.25, 0.75}, 0, 0.0, 3};
  Model m;
  ASSERT_EQ(m.load(), 0);
  // One thread makes the order fixed: trial 1 fails, trial 2 finds the optimum, and trials 3 and 4
  // must not start.
  ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
  EXPECT_EQ(m.solve(), 0);
  const std::string log = m.log();
  EXPECT_EQ(countOf(log, "Multiple algorithms stopping, found local optimal solution.\n"), 1) << log;
  EXPECT_EQ(countOf(log, "\nOndrix running multiple algorithms with 1 thread.\n\n"), 1);
  EXPECT_EQ(script.runs[1], 1);
  EXPECT_EQ(script.runs[2], 1);
  EXPECT_EQ(script.runs[3] + script.runs[4], 0);
  EXPECT_DOUBLE_EQ(m.x[0], 0.25);
  EXPECT_DOUBLE_EQ(m.x[1], 0.75);
  EXPECT_DOUBLE_EQ(m.obj, 1.0);
  // Iterations are summed over all trials, not taken from the winner: 2 + 3 = 5.
  EXPECT_EQ(ODX_get_number_iters(m.ctx), 5);
  // The rows of the two trials, in order.
  EXPECT_LT(log.find("       1      -200"), log.find("       2         0"));
}

TEST(MultiAlgDriver, AllFourRunAndTheStrictlyBetterOptimumWins) {
  ScriptedAlgorithms fakes;
  script.plans[1] = {{1.5, 1.5}, 0, 0.0, 2};
  script.plans[2] = {{1.0, 1.0}, 0, 0.0, 3};
  script.plans[3] = {{0.5, 1.5}, 0, 0.0, 1};  // as good as 2: the earlier stays
  script.plans[4] = {{0.5, 0.5}, ODX_RC_INFEASIBLE, 5.0, 4};  // better objective, not optimal
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
  // Turns off the stop at the first optimum; otherwise trial 1 would end the run and the ranking
  // would not be exercised.
  ODX_set_int_param(m.ctx, ODX_PARAM_MA_TERMINATE, 0);
  EXPECT_EQ(m.solve(), 0);
  const std::string log = m.log();
  EXPECT_EQ(countOf(log, "Multiple algorithms stopping, all solves have completed.\n"), 1) << log;
  for (int a = 1; a <= 4; a++) EXPECT_EQ(script.runs[a], 1) << a;
  // The objectives are 3, 2, 2 and 1, the last one infeasible. Trials 2 and 3 tie at 2, so only
  // the point shows which was kept: (1, 1) is trial 2, (0.5, 1.5) would be trial 3.
  EXPECT_DOUBLE_EQ(m.x[0], 1.0);
  EXPECT_DOUBLE_EQ(m.x[1], 1.0);
  EXPECT_DOUBLE_EQ(m.obj, 2.0);
  // One evaluation more per trial started than the trials' own.
  EXPECT_GT(m.callsInRun, 10);
  EXPECT_EQ(ODX_get_number_FC_evals(m.ctx), m.callsInRun + 4);
  // The scripted iterations of all four trials: 2 + 3 + 1 + 4.
  EXPECT_EQ(ODX_get_number_iters(m.ctx), 10);
}

// The time limit ends the run through the forwarded evaluations; the best
// result so far is returned with the time-limit code.
TEST(MultiAlgDriver, TimeLimitEndsTheRunWithTheBestResultSoFar) {
  ScriptedAlgorithms fakes;
  // Near-optimal counts as feasible but not as optimal, so this trial leaves a result to return
  // without ending the run.
  script.plans[1] = {{2.0, 1.0}, ODX_RC_NEAR_OPT, 0.0, 1};
  // Keeps evaluating until an evaluation is refused, so on the single thread only the time limit
  // can end this trial, and trials 3 and 4 get no turn.
  script.plans[2].untilRefused = true;
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
  ODX_set_double_param(m.ctx, ODX_PARAM_MA_MAXTIME_REAL, 0.3);
  // The feasible variant of the code, because trial 1 left a feasible point; its objective is 2 +
  // 1 = 3.
  EXPECT_EQ(m.solve(), ODX_RC_TIME_LIMIT_FEAS);
  EXPECT_EQ(countOf(m.log(), "Multiple algorithms stopping, reached time limit.\n"), 1) << m.log();
  EXPECT_EQ(script.runs[3] + script.runs[4], 0);
  EXPECT_DOUBLE_EQ(m.x[0], 2.0);
  EXPECT_DOUBLE_EQ(m.obj, 3.0);
}

TEST(MultiAlgDriver, TimeUsedUpBeforeTheRunSolvesNothing) {
  ScriptedAlgorithms fakes;
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_double_param(m.ctx, ODX_PARAM_MA_MAXTIME_REAL, 0.0);
  // No trial ran, so no feasible point exists and the infeasible variant of the code comes back.
  // The missing start message below shows that the limit is checked before the run is announced.
  EXPECT_EQ(m.solve(), ODX_RC_TIME_LIMIT_INFEAS);
  EXPECT_EQ(countOf(m.log(), "Multiple algorithms stopping, reached time limit.\n"), 1) << m.log();
  EXPECT_EQ(countOf(m.log(), "Ondrix running multiple algorithms"), 0);
  EXPECT_EQ(startedRuns(), 0);
}

TEST(MultiAlgDriver, StopEndsEveryRunningTrialWithoutFurtherUserEvaluations) {
  for (int concurrent : {1, 0}) {
    SCOPED_TRACE(concurrent);
    // Built inside the loop so that the second pass starts with fresh plans and zeroed run
    // counters.
    ScriptedAlgorithms fakes;
    script.plans[1].waitForStop = true;
    // The optimum comes once the others are running: no evaluation is
    // under way when the run stops.
    script.plans[2] = {{0.5, 0.5}, 0, 0.0, 5, false, 4};
    script.plans[3].waitForStop = true;
    script.plans[4].waitForStop = true;
    Model m;
    ASSERT_EQ(m.load(), 0);
    // Four threads are required: trials 1, 3 and 4 hold theirs until the stop, and trial 2 holds
    // its own until all four have started. The second argument selects concurrent or serialised
    // user callbacks, and the stop must work the same in both.
    m.setThreads(4, concurrent);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_DOUBLE_EQ(m.x[0], 0.5);
    EXPECT_DOUBLE_EQ(m.x[1], 0.5);
    EXPECT_EQ(m.callsAfterStop, 0);
    // Each waiting trial tries one more evaluation after the stop. It gets the termination code
    // from the forwarder, while callsAfterStop shows that the user's callback was not entered.
    for (int a : {1, 3, 4}) EXPECT_EQ(script.afterStopResults[a], ODX_RC_USER_TERMINATION) << a;
    EXPECT_EQ(countOf(m.log(), "in parallel with 4 threads.\n\n"), 1);
  }
}

TEST(MultiAlgDriver, SerialForwardersNeverOverlapUserCallbacks) {
  ScriptedAlgorithms fakes;
  // The end points (2, 1) to (5, 1) give objectives 3, 4, 5 and 6, so the best is 3 whatever order
  // the threads finish in. Fifteen iterations each give the trials many chances to collide.
  for (int a = 1; a <= 4; a++) script.plans[a] = {{1.0 + a, 1.0}, 0, 0.0, 15};
  Model m;
  // Callbacks that return at once would seldom overlap even without serialisation; the pause makes
  // an overlap likely to show.
  m.sleepMicros = 200;
  ASSERT_EQ(m.load(), 0);
  m.setThreads(4, 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MA_TERMINATE, 0);
  EXPECT_EQ(m.solve(), 0);
  for (int a = 1; a <= 4; a++) EXPECT_EQ(script.runs[a], 1) << a;
  // Exactly 1 means that the callbacks were entered and that no two were inside at the same time.
  EXPECT_EQ(m.maxInside, 1);
  EXPECT_DOUBLE_EQ(m.obj, 3.0);
}

TEST(MultiAlgDriver, UnopenableTrialLogIsReportedOnceAndTheRunCompletes) {
  ScriptedAlgorithms fakes;
  for (int a = 1; a <= 4; a++) script.plans[a] = {{1.0, 1.0}, 0, 0.0, 2};
  TempDir dir;
  // A directory in the way of every per-trial file.
  for (int t = 1; t <= 4; t++) std::filesystem::create_directory(dir.file("ondrix_ma_" + std::to_string(t) + ".log"));
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 4);
  ODX_set_int_param(m.ctx, ODX_PARAM_MA_TERMINATE, 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MA_OUTSUB, 1);
  ODX_set_char_param(m.ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  EXPECT_EQ(m.solve(), 0);
  // All four opens fail, possibly at the same moment on different threads, yet the user gets one
  // message, and it carries the file name without a trial number.
  EXPECT_EQ(countOf(m.log(), "*** Could not open 'ondrix_ma.log' for output.\n"), 1) << m.log();
  // The failure switches the option off in the user's own context, which is how later trials know
  // not to try again.
  EXPECT_EQ(m.ctx->options.ma_outsub, 0);
  for (int a = 1; a <= 4; a++) EXPECT_EQ(script.runs[a], 1) << a;
}

// Descriptors of this process open on a per-trial log.
int openTrialLogs() {
  int count = 0;
  // On Linux each entry here is a symbolic link to whatever the descriptor has open, so a log that
  // was not closed shows up by its file name.
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can disappear between the listing and the read. The overload with an error code
    // then returns an empty path, which does not match, instead of throwing.
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.find("ondrix_ma_") != std::string::npos) count++;
  }
  return count;
}

// A trial's log stays open while another trial's open fails and turns the
// logs off; it is closed all the same.
TEST(MultiAlgDriver, OpenTrialLogIsClosedAfterAnotherTrialsOpenFailed) {
  ScriptedAlgorithms fakes;
  // On two threads: trial 2 ends once trial 1 runs, trial 3 then fails to
  // open its log while trial 1's is open, and trial 1 ends after that.
  script.plans[1] = {{1.0, 1.0}, 0, 0.0, 1, false, 3};
  script.plans[2] = {{1.0, 1.0}, 0, 0.0, 1, false, 2};
  TempDir dir;
  // Only the third log is blocked, so logs 1 and 2 open normally and the failure comes while log 1
  // is in use.
  std::filesystem::create_directory(dir.file("ondrix_ma_3.log"));
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 2);
  ODX_set_int_param(m.ctx, ODX_PARAM_MA_TERMINATE, 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MA_OUTSUB, 1);
  ODX_set_char_param(m.ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(countOf(m.log(), "*** Could not open 'ondrix_ma.log' for output.\n"), 1);
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // that the file begins with the banner.
  EXPECT_EQ(readFile(dir.file("ondrix_ma_1.log")).rfind("\nSolving with algorithm 1 <multi algorithms>.\n\n", 0), 0u);
  // Trial 4 starts after the logs were turned off, so it must not create a file.
  EXPECT_FALSE(fileExists(dir.file("ondrix_ma_4.log")));
  EXPECT_EQ(openTrialLogs(), 0);
}

// The variables whose bounds the user asked to honour keep them in every
// trial.
TEST(MultiAlgDriver, HonouredBoundsReachTheTrials) {
  ScriptedAlgorithms fakes;
  // This plan ends with an optimum, so on one thread algorithm 1 is the only trial, and it is the
  // one that records the settings it holds.
  script.plans[1] = {{1.0, 1.0}, 0, 0.0, 1};
  Model m;
  ASSERT_EQ(m.load(), 0);
  const int honor[] = {ODX_HONORBNDS_ALWAYS, ODX_HONORBNDS_NO};
  ASSERT_EQ(ODX_set_honorbnds(m.ctx, honor), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
  EXPECT_EQ(m.solve(), 0);
  // The two values differ, so a swapped or uniform copy would fail. If the sub-solver had no
  // settings the vector would still be empty and fail as well.
  EXPECT_EQ(script.honorBndsSeen, std::vector<int>({ODX_HONORBNDS_ALWAYS, ODX_HONORBNDS_NO}));
}

TEST(MultiAlgDriver, TrialLogsHoldTheBannerAndTheSubsolversLog) {
  ScriptedAlgorithms fakes;
  for (int a = 1; a <= 4; a++) script.plans[a] = {{1.0, 1.0}, 0, 0.0, 1};
  TempDir dir;
  Model m;
  ASSERT_EQ(m.load(), 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 2);
  ODX_set_int_param(m.ctx, ODX_PARAM_MA_TERMINATE, 0);
  ODX_set_int_param(m.ctx, ODX_PARAM_MA_OUTSUB, 1);
  ODX_set_char_param(m.ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  EXPECT_EQ(m.solve(), 0);
  // Trial and algorithm numbers coincide here, so file t must carry the banner of algorithm t. All
  // four files exist only because stopping at the first optimum is off.
  for (int t = 1; t <= 4; t++) {
    const std::string text = readFile(dir.file("ondrix_ma_" + std::to_string(t) + ".log"));
    const std::string banner = "\nSolving with algorithm " + std::to_string(t) + " <multi algorithms>.\n\n";
    EXPECT_EQ(text.rfind(banner, 0), 0u) << text;
    EXPECT_NE(text.find("algorithm:"), std::string::npos) << text;  // the sub-solver's option listing
  }
}

TEST(MultiAlgDriver, AllocationFailuresOnWorkersEndTheRunWithoutUnwinding) {
  const std::vector<int> codes = codesUnderAllocationFailures([](FailingSolve &failing) {
    // Fakes and model are rebuilt on each call, so nothing from a failed solve reaches the next
    // one. Only the solve is passed to failing; the load before it has to succeed.
    ScriptedAlgorithms fakes;
    script.plans[1] = {{1.0, 1.0}, 0, 0.0, 1};
    Model m;
    EXPECT_EQ(m.load(), 0);
    ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
    ODX_set_int_param(m.ctx, ODX_PARAM_OUTLEV, 0);
    return failing([&] { return m.solve(); });
  });
  // Memory running out anywhere, a worker's set-up included, ends the run
  // with the out-of-memory code.
  EXPECT_FALSE(codes.empty());
  // Passes trivially on an empty list, hence the check for emptiness before it.
  for (int rc : codes) EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
}

// ---------------------------------------------------------------------------
// The forwarders alone, on a loaded context that is not solving.

struct ForwarderCase : ::testing::Test {
  Model m;
  // The parent is filled in by SetUp once the model is loaded. The log stays null except in the
  // output test, which opens and closes its own.
  SubsolverLink link{nullptr, nullptr};
  double x[2] = {1, 2}, obj = 0, c[1] = {0}, grad[2], jac[2];
  void SetUp() override {
    ASSERT_EQ(m.load(), 0);
    link.parent = m.ctx;
    // No driver runs here, so the limits and timers that the forwarders consult are set by hand.
    // The limits are far too large to be reached, which leaves the time check out of every test
    // that does not lower them.
    m.ctx->options.ma_maxtime_cpu = 1e8;
    m.ctx->options.ma_maxtime_real = 1e8;
    startCpuTimer(m.ctx->timers, CPU_TIMER_MULTIALG);
    startWallTimer(m.ctx->timers, TIMER_MULTIALG);
  }
};

// A missing link leaves no parent to forward to, so evaluations and the new-point callback report
// -500. Output has nobody to fail for and returns 0.
TEST_F(ForwarderCase, NullLinkIsACallbackFailure) {
  EXPECT_EQ(maForwardFunc(ODX_EVALFC, 2, 1, 2, 0, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, nullptr), -500);
  EXPECT_EQ(maForwardGradSerial(ODX_EVALGA, 2, 1, 2, 0, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, nullptr),
            -500);
  EXPECT_EQ(msForwardLsqRes(2, 1, 2, x, c, jac, nullptr), -500);
  EXPECT_EQ(tunerForwardNewpoint(m.ctx, 2, 1, 2, x, nullptr, 0, c, grad, jac, nullptr), -500);
  EXPECT_EQ(maForwardPuts("text\n", nullptr), 0);
  EXPECT_EQ(m.funcCalls, 0);
}

TEST_F(ForwarderCase, EvaluationsGoOnUntilTheStopThenReturn504) {
  EXPECT_EQ(maForwardFunc(ODX_EVALFC, 2, 1, 2, 0, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, &link), 0);
  // x is (1, 2), so the value comes from the user's function: 1 + 2.
  EXPECT_EQ(obj, 3.0);
  EXPECT_EQ(m.funcCalls, 1);
  requestRunStop(m.ctx);
  EXPECT_EQ(maForwardFunc(ODX_EVALFC, 2, 1, 2, 0, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, &link), -504);
  EXPECT_EQ(maForwardFuncSerial(ODX_EVALFC, 2, 1, 2, 0, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, &link),
            -504);
  EXPECT_EQ(maForwardGrad(ODX_EVALGA, 2, 1, 2, 0, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, &link), -504);
  EXPECT_EQ(m.funcCalls, 1);
  // The gradient callback keeps no count of its own; the probe's total shows that it was not
  // entered after the stop either.
  EXPECT_EQ(m.userCalls, 1);
}

TEST_F(ForwarderCase, TimeUpStopsTheRunWithTheFamilysCode) {
  // Any elapsed time reaches a limit of 0, so the next evaluation finds the time used up before it
  // gets to the user's function.
  m.ctx->options.ma_maxtime_real = 0;
  EXPECT_EQ(maForwardFunc(ODX_EVALFC, 2, 1, 2, 0, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, &link), -411);
  EXPECT_TRUE(runStopRequested(m.ctx));
  // The stop has to be cleared, or the next check could answer for the stop already requested
  // instead of for the time. With a feasible trial on record the code changes from -411 to -401.
  clearRunStop(m.ctx);
  m.ctx->driverResults.maFeasibleFound = 1;
  EXPECT_EQ(maCheckTime(m.ctx), -401);
  EXPECT_EQ(m.funcCalls, 0);
}

// The user's -504 reaches the sub-solver as a value: the shared context's
// own code and status stay as they were.
TEST_F(ForwarderCase, NewpointOutcomeComesBackWithoutTouchingTheSharedContext) {
  struct Case {
    int userResult, expected;
  };
  // 0 and the user's stop request pass through as they are; -7 is neither and is turned into the
  // callback failure -500.
  const Case cases[] = {{0, 0}, {-504, -504}, {-7, -500}};
  for (const Case &tc : cases) {
    // The callback is a lambda without captures, and a static local can be used in it without one.
    // The assignment is separate because a static is initialised only on the first pass.
    static int result;
    result = tc.userResult;
    ODX_set_newpt_callback(m.ctx, [](ODX_context *, int, int, int, const double *, const double *, double,
                                     const double *, const double *, const double *, void *) { return result; });
    // Arbitrary values that no case returns, so any write to the shared context by the forwarder
    // would be noticed.
    m.ctx->returnCode = 17;
    m.ctx->solveStatus = 3;
    EXPECT_EQ(maForwardNewpoint(m.ctx, 2, 1, 2, x, nullptr, 0, c, grad, jac, &link), tc.expected);
    EXPECT_EQ(m.ctx->returnCode, 17);
    EXPECT_EQ(m.ctx->solveStatus, 3);
  }
}

TEST_F(ForwarderCase, DerivativeFailureCodeComesBackAsAValue) {
  ODX_set_grad_callback(m.ctx, [](int, int, int, int, int, const double *, const double *, double *, double *,
                                  double *, double *, double *, double *, void *) { return -502; });
  m.ctx->returnCode = 17;
  // Unlike the -7 from the new-point callback, the -502 of a derivative callback keeps its value
  // on the way to the sub-solver.
  EXPECT_EQ(maForwardGrad(ODX_EVALGA, 2, 1, 2, 0, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, &link), -502);
  EXPECT_EQ(m.ctx->returnCode, 17);
}

TEST_F(ForwarderCase, OutputReachesTheTrialLogUnchanged) {
  TempDir dir;
  const std::string path = dir.file("trial.log");
  link.trialLog = fopen(path.c_str(), "w");
  ASSERT_NE(link.trialLog, nullptr);
  m.ctx->options.ma_outsub = 1;
  // The text holds a bare percent sign and conversion specifiers, which would be altered or read
  // missing arguments if it were used as a format string.
  EXPECT_EQ(maForwardPuts("100% done %d %s\n", &link), 0);
  // With the option off the text is dropped although the log is still open, and the call still
  // returns 0.
  m.ctx->options.ma_outsub = 0;
  EXPECT_EQ(maForwardPuts("dropped\n", &link), 0);
  // Closing flushes the buffered output, so it has to come before the file is read back.
  fclose(link.trialLog);
  EXPECT_EQ(readFile(path), "100% done %d %s\n");
}

}  // namespace
