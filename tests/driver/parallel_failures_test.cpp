// Failures inside the trials of the parallel drivers (several algorithms at
// once, the Tuner, multistart), solved with the real algorithms through the
// public API: a user's callback that fails or asks to stop, and memory that
// runs out on a worker.  Each run ends with the code that says what
// happened, and ODX_restart leaves a context whose next solve works.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "minlp/allocation_sweep.h"
#include "ondrix.h"
#include "options/option_access.h"
#include "options/option_table.h"
#include "problem/mapping/user_internal_maps.h"
#include "test_support.h"
#include "watchdog.h"

namespace {
// minimize sum 0.5 (x_i - 1)^2 over 0 <= x <= 10 with sum x >= 1, from
// x = 3; the optimum is x = 1 with objective 0.
constexpr int N = 4;
constexpr double OPTIMUM_TOL = 1e-6;

struct Model {
  ODX_context *ctx = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int> failFrom{0};  // function calls from this one on fail (0: none)
  std::atomic<int> failCode{0};
  std::mutex logMutex;
  std::string log;
  std::vector<double> x = std::vector<double>(N), lambda = std::vector<double>(N + 1);
  double obj = 0;

  Model() { ctx = ODX_new_puts(puts, this); }
  ~Model() { ODX_free(&ctx); }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;

  static int puts(const char *str, void *userParams) {
    Model *m = static_cast<Model *>(userParams);
    std::lock_guard<std::mutex> hold(m->logMutex);
    m->log += str;
    return 0;
  }
  static int func(int, int n, int m, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *userParams) {
    Model *model = static_cast<Model *>(userParams);
    const int call = ++model->calls;
    if (model->failFrom > 0 && call >= model->failFrom) return model->failCode;
    double f = 0, sum = 0;
    for (int i = 0; i < n; i++) {
      f += 0.5 * (x[i] - 1) * (x[i] - 1);
      sum += x[i];
    }
    *obj = f;
    if (m > 0) c[0] = sum;
    return 0;
  }
  static int grad(int, int n, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *) {
    for (int i = 0; i < n; i++) {
      objGrad[i] = x[i] - 1;
      jac[i] = 1;
    }
    return 0;
  }

  // setup() sets the options that must come before the load.
  int load(void (*setup)(ODX_context *)) {
    ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 2);
    ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 4);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 1);
    setup(ctx);
    std::vector<double> lo(N, 0.0), up(N, 10.0), x0 = start();
    std::vector<int> jacVars(N), jacCons(N, 0);
    for (int i = 0; i < N; i++) jacVars[i] = i;
    const int cType[1] = {ODX_CONTYPE_LINEAR};
    const double cLo[1] = {1}, cUp[1] = {ODX_INFBOUND};
    const int rc = ODX_init_problem(ctx, N, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, lo.data(), up.data(), 1,
                                    cType, cLo, cUp, N, jacVars.data(), jacCons.data(), 0, nullptr, nullptr,
                                    x0.data(), nullptr);
    ODX_set_func_callback(ctx, func);
    ODX_set_grad_callback(ctx, grad);
    return rc;
  }
  static std::vector<double> start() { return std::vector<double>(N, 3.0); }

  int solve() {
    int rc = 1;
    runWithWatchdog("a parallel solve", [&] {
      rc = ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, this);
    });
    return rc;
  }
  // ODX_restart from the start point and a solve with callbacks that
  // behave: the context is usable again.
  void expectRecovers(const std::string &where, bool atTheOptimum = true) {
    failFrom = 0;
    const std::vector<double> x0 = start();
    EXPECT_EQ(ODX_restart(ctx, x0.data(), nullptr), 0) << where;
    EXPECT_EQ(solve(), 0) << where << "\n" << log;
    if (!atTheOptimum) return;
    EXPECT_NEAR(obj, 0.0, OPTIMUM_TOL) << where;
    for (int i = 0; i < N; i++) EXPECT_NEAR(x[i], 1.0, 1e-4) << where;
  }
};

struct Driver {
  const char *name;
  void (*apply)(ODX_context *);
};

const Driver DRIVERS[] = {
    {"several algorithms", [](ODX_context *c) { ODX_set_int_param(c, ODX_PARAM_ALGORITHM, 5); }},
    {"Tuner",
     [](ODX_context *c) {
       ODX_set_int_param(c, ODX_PARAM_TUNER, 1);
       ODX_set_int_param(c, ODX_PARAM_TUNER_TERMINATE, 1);
     }},
    {"multistart",
     [](ODX_context *c) {
       ODX_set_int_param(c, ODX_PARAM_MS_ENABLE, 1);
       ODX_set_int_param(c, ODX_PARAM_MS_MAXSOLVES, 4);
     }},
};
}  // namespace

TEST(ParallelDriversFailures, FunctionCallbackFailingFromItsThirdCallEndsWithItsOwnCode) {
  struct Failure {
    int returned;  // by the callback from its third call on
    int expected;  // the solve's result
  };
  const Failure failures[] = {
      {ODX_RC_USER_TERMINATION, ODX_RC_USER_TERMINATION},
      {ODX_RC_CALLBACK_ERR, ODX_RC_CALLBACK_ERR},
      {-7, ODX_RC_CALLBACK_ERR},
  };
  for (const Driver &driver : DRIVERS) {
    for (const Failure &failure : failures) {
      const std::string where = std::string(driver.name) + ", callback returning " + std::to_string(failure.returned);
      Model m;
      ASSERT_EQ(m.load(driver.apply), 0) << where;
      m.failCode = failure.returned;
      m.failFrom = 3;
      EXPECT_EQ(m.solve(), failure.expected) << where << "\n" << m.log;
      int status = 0;
      double obj = 0;
      ODX_get_solution(m.ctx, &status, &obj, nullptr, nullptr);
      EXPECT_EQ(status, failure.expected) << where;
      m.expectRecovers(where);
    }
  }
}

TEST(ParallelDriversFailures, UserTerminationAtTheFirstEvaluationStopsTheSolve) {
  // The single-algorithm solve and every parallel driver: the first
  // evaluation of all, made before any worker starts, returns -504.
  std::vector<Driver> setups = {{"one algorithm", [](ODX_context *) {}}};
  setups.insert(setups.end(), std::begin(DRIVERS), std::end(DRIVERS));
  for (const Driver &setup : setups) {
    Model m;
    ASSERT_EQ(m.load(setup.apply), 0) << setup.name;
    m.failCode = ODX_RC_USER_TERMINATION;
    m.failFrom = 1;
    EXPECT_EQ(m.solve(), ODX_RC_USER_TERMINATION) << setup.name << "\n" << m.log;
    EXPECT_EQ(m.calls, 1) << setup.name << ": evaluations went on after the stop";
    // The caller holds the start point, where the solve stopped.
    for (int i = 0; i < N; i++) EXPECT_EQ(m.x[i], 3.0) << setup.name;
    EXPECT_NE(m.log.find("EXIT: Termination by user.\n"), std::string::npos) << setup.name << "\n" << m.log;
    m.expectRecovers(setup.name);
  }
}

TEST(ParallelDriversFailures, UserTerminationInsideALocalSolveEndsTheRun) {
  // The stop comes once the workers solve: the first evaluations (the
  // driver's own start point and the first trials' start points) succeed.
  for (const Driver &driver : DRIVERS) {
    Model m;
    ASSERT_EQ(m.load(driver.apply), 0) << driver.name;
    ODX_set_int_param(m.ctx, ODX_PARAM_PAR_NUMTHREADS, 1);  // one trial at a time: the stop is inside one
    m.failCode = ODX_RC_USER_TERMINATION;
    m.failFrom = 6;
    EXPECT_EQ(m.solve(), ODX_RC_USER_TERMINATION) << driver.name << "\n" << m.log;
    // No trial is started after the stop.
    EXPECT_EQ(m.calls, 6) << driver.name;
    m.expectRecovers(driver.name);
  }
}

namespace {
// A stand-in for the algorithms that ends every trial at once, optimal at
// its start point: a sweep over every allocation the workers make then
// stays short, and still passes through the workers' whole machinery and
// the trials' set-up.
void endAtStartPoint(ODX_context *sub) {
  userToInternal(sub);
  sub->progress.algorithmStarted = 1;
  sub->progress.absFeasError = 0;
  sub->progress.absOptError = 0;
  sub->solveStatus = SOLVE_STATUS_DONE;
  sub->returnCode = 0;
}

struct InstantAlgorithms {
  InstantAlgorithms() { setAlgorithmFakes(endAtStartPoint, endAtStartPoint); }
  ~InstantAlgorithms() { setAlgorithmFakes(nullptr, nullptr); }
};

// One solve of the driver's run with the k-th allocation on a worker
// failing.  Returns false once no allocation failed (the solve then
// succeeded); otherwise the run must have ended with -503, saying so, and
// ODX_restart must give a context whose next solve works.
bool failsAtWorkerAllocation(const Driver &driver, long k, bool realAlgorithms) {
  const std::string where = std::string(driver.name) + ", worker allocation " + std::to_string(k);
  Model m;
  EXPECT_EQ(m.load(driver.apply), 0) << where;
  setWorkerAllocationFailureCountdown(k);
  const int rc = m.solve();
  const bool happened = workerAllocationFailureCountdown() == 0;
  setWorkerAllocationFailureCountdown(0);
  if (!happened) {
    EXPECT_EQ(rc, 0) << where << "\n" << m.log;
    return false;
  }
  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY) << where << "\n" << m.log;
  EXPECT_NE(m.log.find("ERROR: Not enough memory.\n"), std::string::npos) << where << "\n" << m.log;
  m.expectRecovers(where, realAlgorithms);
  return true;
}
}  // namespace

// The sweeps solve hundreds of times: too long for the race detector's run
// of the parallel drivers' suites, whose names these do not share.
TEST(WorkerOutOfMemory, EveryAllocationOnAWorkerOfAParallelDriverEndsWithOutOfMemory) {
  InstantAlgorithms instant;
  for (const Driver &driver : DRIVERS) {
    constexpr long MOST_ALLOCATIONS = 5000;  // far beyond what one such run makes on its workers
    long k = 1;
    while (k < MOST_ALLOCATIONS && failsAtWorkerAllocation(driver, k, false) && !HasFailure()) k++;
    EXPECT_GT(k, 1) << driver.name << ": no allocation was made on a worker";
    EXPECT_LT(k, MOST_ALLOCATIONS) << driver.name;
  }
}

TEST(WorkerOutOfMemory, AllocationsFailingInsideTheRealAlgorithmsOnWorkersEndWithOutOfMemory) {
  // Every allocation would take minutes: the first ones, then wider steps
  // through the local solves.
  constexpr long WIDEST_STEP = 40;
  for (const Driver &driver : DRIVERS) {
    long k = 1, step = 1, tried = 0;
    while (failsAtWorkerAllocation(driver, k, true) && !HasFailure()) {
      tried++;
      k += step;
      if (tried >= 4) step = std::min(WIDEST_STEP, step * 3 / 2 + 1);
    }
    EXPECT_GT(tried, 4) << driver.name;
  }
}

namespace {
// A worker's string options (STRING_OPTION_COPIES; a worker never reads
// the Tuner's own file), and the allocations the workers made before the
// first trial's solve began, when the trial's options and problem were in
// place.
constexpr int UNCOPIED_STRING_OPTION = ODX_PARAM_TUNER_OPTIONSFILE;

constexpr long COUNTING = 1000000000L;  // a countdown that never ends within one run
std::atomic<long> allocationsBeforeFirstSolve{0};
std::atomic<int> watchedOption{0};
std::atomic<bool> watchedOptionArrived{false};

void endAtStartPointCounting(ODX_context *sub) {
  long none = 0;
  allocationsBeforeFirstSolve.compare_exchange_strong(none, COUNTING - workerAllocationFailureCountdown());
  const OptionDef *row = findOptionById(watchedOption);
  if (row != nullptr && *optionString(sub, *row) != nullptr) watchedOptionArrived = true;
  endAtStartPoint(sub);
}

struct CountingInstantAlgorithms {
  CountingInstantAlgorithms() { setAlgorithmFakes(endAtStartPointCounting, endAtStartPointCounting); }
  ~CountingInstantAlgorithms() { setAlgorithmFakes(nullptr, nullptr); }
};

// The driver with one worker, so that its allocations come in one order.
struct OneWorkerRun {
  const Driver &driver;
  const StringOptionCopy &option;
  std::string value;
  void apply(ODX_context *ctx) const {
    driver.apply(ctx);
    ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
    if (option.lpsolver != 0) ODX_set_int_param(ctx, ODX_PARAM_ACT_LPSOLVER, option.lpsolver);
    ASSERT_EQ(ODX_set_char_param(ctx, option.id, value.c_str()), 0);
  }
};
thread_local const OneWorkerRun *currentRun = nullptr;
void applyCurrentRun(ODX_context *ctx) { currentRun->apply(ctx); }
}  // namespace

// Each option on one driver, the drivers in turn: the copy is the drivers'
// shared trial set-up, and each sweep costs a hundred solves.
TEST(WorkerOutOfMemory, CopyingEachStringOptionToAWorkerEndsWithOutOfMemory) {
  CountingInstantAlgorithms counting;
  TempDir dir;
  std::set<int> covered;
  int turn = 0;
  for (const StringOptionCopy &option : STRING_OPTION_COPIES) {
    covered.insert(option.id);
    const Driver &driver = DRIVERS[turn++ % (sizeof DRIVERS / sizeof DRIVERS[0])];
    const std::string value = option.value != nullptr ? option.value : dir.path + "/";
    const std::string where = std::string(driver.name) + ", " + findOptionById(option.id)->name;
    const OneWorkerRun run{driver, option, value};
    currentRun = &run;
    // The dry run: the option reaches the worker, and the allocations up to
    // its first solve are counted; the copy lies among them.
    allocationsBeforeFirstSolve = 0;
    watchedOption = option.id;
    watchedOptionArrived = false;
    {
      Model m;
      ASSERT_EQ(m.load(applyCurrentRun), 0) << where;
      setWorkerAllocationFailureCountdown(COUNTING);
      EXPECT_EQ(m.solve(), 0) << where << "\n" << m.log;
      setWorkerAllocationFailureCountdown(0);
    }
    EXPECT_TRUE(watchedOptionArrived) << where;
    const long before = allocationsBeforeFirstSolve;
    EXPECT_GT(before, 0) << where;
    watchedOption = 0;
    for (long k = 1; k <= before && !HasFailure(); k++)
      EXPECT_TRUE(failsAtWorkerAllocation({where.c_str(), applyCurrentRun}, k, false)) << where << " k=" << k;
  }
  currentRun = nullptr;
  EXPECT_GE(turn, 3);  // every driver had its turn
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (row.type == OPTION_STRING && row.id != UNCOPIED_STRING_OPTION) EXPECT_EQ(covered.count(row.id), 1u) << row.name;
  }
}
