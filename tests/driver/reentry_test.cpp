// A callback that calls back into its own context on the thread that holds
// the context's lock: every public entry that locks refuses with -515 and
// none deadlocks; getters and callback setters, which take no lock, keep
// working.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/fake_algorithm.h"
#include "problem/model_fixture.h"
#include "watchdog.h"

namespace {
using Call = std::function<int(ODX_context *)>;
struct NamedCall {
  const char *name;
  Call call;
};

// Every public entry that takes the context lock.
std::vector<NamedCall> lockingCalls(const std::string &optionsFile) {
  return {
      {"ODX_init_problem",
       [](ODX_context *c) {
         return ODX_init_problem(c, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                 nullptr, nullptr, nullptr, nullptr);
       }},
      {"ODX_lsq_init_problem",
       [](ODX_context *c) {
         return ODX_lsq_init_problem(c, 2, nullptr, nullptr, 3, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
       }},
      {"ODX_mip_init_problem",
       [](ODX_context *c) {
         return ODX_mip_init_problem(c, 1, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                     0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
       }},
      {"ODX_set_honorbnds", [](ODX_context *c) { return ODX_set_honorbnds(c, nullptr); }},
      {"ODX_set_linearvars", [](ODX_context *c) { return ODX_set_linearvars(c, nullptr); }},
      {"ODX_set_obj_scaling", [](ODX_context *c) { return ODX_set_obj_scaling(c, 2.0); }},
      {"ODX_set_names", [](ODX_context *c) { return ODX_set_names(c, "cost", nullptr, nullptr); }},
      {"ODX_set_con_scalings", [](ODX_context *c) { return ODX_set_con_scalings(c, nullptr, nullptr); }},
      {"ODX_set_var_scalings", [](ODX_context *c) { return ODX_set_var_scalings(c, nullptr, nullptr); }},
      {"ODX_set_feastols", [](ODX_context *c) { return ODX_set_feastols(c, nullptr, nullptr, nullptr); }},
      {"ODX_chgvarbnds", [](ODX_context *c) { return ODX_chgvarbnds(c, nullptr, nullptr); }},
      {"ODX_set_int_param", [](ODX_context *c) { return ODX_set_int_param(c, ODX_PARAM_MAXIT, 5); }},
      {"ODX_set_double_param", [](ODX_context *c) { return ODX_set_double_param(c, ODX_PARAM_FEASTOL, 0.5); }},
      {"ODX_set_char_param", [](ODX_context *c) { return ODX_set_char_param(c, ODX_PARAM_BLASOPTIONLIB, "x"); }},
      {"ODX_set_int_param_by_name", [](ODX_context *c) { return ODX_set_int_param_by_name(c, "maxit", 5); }},
      {"ODX_set_double_param_by_name",
       [](ODX_context *c) { return ODX_set_double_param_by_name(c, "feastol", 0.5); }},
      {"ODX_set_char_param_by_name",
       [](ODX_context *c) { return ODX_set_char_param_by_name(c, "blasoptionlib", "x"); }},
      {"ODX_reset_params_to_defaults", [](ODX_context *c) { return ODX_reset_params_to_defaults(c); }},
      {"ODX_load_param_file", [optionsFile](ODX_context *c) { return ODX_load_param_file(c, optionsFile.c_str()); }},
      {"ODX_restart", [](ODX_context *c) { return ODX_restart(c, nullptr, nullptr); }},
      {"ODX_solve",
       [](ODX_context *c) {
         double x[2], lambda[3], obj;
         return ODX_solve(c, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                          c->callbacks.userParams);
       }},
      {"ODX_free",
       [](ODX_context *c) {
         ODX_context *copy = c;
         return ODX_free(&copy);
       }},
  };
}

// Calls that take no lock, with the answer they give from a callback.
std::vector<NamedCall> lockFreeCalls(const std::string &savedFile) {
  return {
      {"ODX_get_int_param",
       [](ODX_context *c) {
         int v;
         return ODX_get_int_param(c, ODX_PARAM_MAXIT, &v);
       }},
      {"ODX_get_double_param_by_name",
       [](ODX_context *c) {
         double v;
         return ODX_get_double_param_by_name(c, "feastol", &v);
       }},
      {"ODX_get_number_FC_evals", [](ODX_context *c) { return ODX_get_number_FC_evals(c) >= 0 ? 0 : 1; }},
      {"ODX_set_newpt_callback", [](ODX_context *c) { return ODX_set_newpt_callback(c, nullptr); }},
      {"ODX_set_ms_process_callback", [](ODX_context *c) { return ODX_set_ms_process_callback(c, nullptr); }},
      {"ODX_save_param_file", [savedFile](ODX_context *c) { return ODX_save_param_file(c, savedFile.c_str()); }},
  };
}

enum class Trigger { OUTPUT, EVALUATION };

// The user data of the context: collects the log and, once armed, runs
// every call above from inside the first callback of the chosen kind.
struct Probe : QuadModel {
  ODX_context *ctx = nullptr;
  Trigger trigger = Trigger::OUTPUT;
  bool armed = false, fired = false;
  std::vector<NamedCall> locking, lockFree;
  std::vector<int> lockingCodes, lockFreeCodes;

  void fire() {
    if (!armed || fired) return;
    fired = true;
    for (const NamedCall &c : locking) lockingCodes.push_back(c.call(ctx));
    for (const NamedCall &c : lockFree) lockFreeCodes.push_back(c.call(ctx));
  }
  static int puts(const char *str, void *userParams) {
    auto *self = static_cast<Probe *>(userParams);
    self->log.lines.emplace_back(str);
    if (self->trigger == Trigger::OUTPUT) self->fire();
    return 0;
  }
  static int func(int req, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                  double *c, double *g, double *jac, double *h, double *hv, void *userParams) {
    auto *self = static_cast<Probe *>(userParams);
    if (self->trigger == Trigger::EVALUATION) self->fire();
    return QuadModel::func(req, n, m, nnzJ, nnzH, x, lambda, obj, c, g, jac, h, hv, userParams);
  }
};

void loadBox(Probe &probe) {
  probe.g = {1, 1};
  probe.coef = {1, 1};
  ASSERT_EQ(probe.load(probe.ctx, boxWithRow()), 0);
  ODX_set_func_callback(probe.ctx, Probe::func);
}

int solve(Probe &probe) {
  double x[2], lambda[3], obj;
  return ODX_solve(probe.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &probe);
}
}  // namespace

TEST(Reentry, EveryLockingEntryIsRefusedFromACallbackOnTheLockingThread) {
  struct Case {
    const char *name;
    Trigger trigger;
    std::function<void(Probe &)> before;  // set-up, nothing fires yet
    std::function<int(Probe &)> call;     // the call whose callback re-enters
    int code;                             // what that call returns
  };
  const Case cases[] = {
      {"output callback while ODX_init_problem reports a bad size", Trigger::OUTPUT, [](Probe &) {},
       [](Probe &p) {
         return ODX_init_problem(p.ctx, -1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr,
                                 nullptr, 0, nullptr, nullptr, nullptr, nullptr);
       },
       ODX_RC_BAD_N_OR_F},
      {"output callback while ODX_mip_init_problem warns", Trigger::OUTPUT, [](Probe &) {},
       [](Probe &p) {
         return ODX_mip_init_problem(p.ctx, 1, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                     nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
       },
       0},
      {"output callback during a solve", Trigger::OUTPUT,
       [](Probe &p) {
         loadBox(p);
         ODX_set_double_param(p.ctx, ODX_PARAM_FEASTOL, 0.0);  // the solve warns about it
       },
       solve, 0},
      {"evaluation callback during a solve", Trigger::EVALUATION, loadBox, solve, 0},
  };
  TempDir dir;
  const std::string optionsFile = dir.file("in.opt");
  writeFile(optionsFile, "maxit 5\n");

  for (const Case &tc : cases) {
    FakeAlgorithms fakes;
    Probe probe;
    probe.ctx = ODX_new_puts(&Probe::puts, &probe);
    probe.trigger = tc.trigger;
    probe.locking = lockingCalls(optionsFile);
    probe.lockFree = lockFreeCalls(dir.file("out.opt"));
    tc.before(probe);
    const int maxitBefore = probe.ctx->options.maxit;
    probe.armed = true;
    int rc = 1;
    runWithWatchdog(tc.name, [&] { rc = tc.call(probe); });

    EXPECT_TRUE(probe.fired) << tc.name;
    EXPECT_EQ(rc, tc.code) << tc.name;
    ASSERT_EQ(probe.lockingCodes.size(), probe.locking.size()) << tc.name;
    for (size_t i = 0; i < probe.locking.size(); i++)
      EXPECT_EQ(probe.lockingCodes[i], ODX_RC_ILLEGAL_CALL) << tc.name << ": " << probe.locking[i].name;
    ASSERT_EQ(probe.lockFreeCodes.size(), probe.lockFree.size()) << tc.name;
    for (size_t i = 0; i < probe.lockFree.size(); i++)
      EXPECT_EQ(probe.lockFreeCodes[i], 0) << tc.name << ": " << probe.lockFree[i].name;

    // Nothing the refused calls would have set was set, and the lock was
    // released at the end: another thread takes it.
    EXPECT_EQ(probe.ctx->options.maxit, maxitBefore) << tc.name;
    EXPECT_EQ(probe.ctx->options.blasoptionlib, nullptr) << tc.name;
    int resetCode = 1;
    runWithWatchdog("a locking call after the re-entered one",
                    [&] { resetCode = ODX_reset_params_to_defaults(probe.ctx); });
    EXPECT_EQ(resetCode, 0) << tc.name;
    EXPECT_EQ(ODX_free(&probe.ctx), 0) << tc.name;
  }
}

TEST(Reentry, MessagesOfRefusedCallsFromTheOutputCallbackAreNotFedBackIntoIt) {
  // During a solve a refused setter answers with a message; given to the
  // output callback that made the call it would recurse without end.
  FakeAlgorithms fakes;
  // The one user-data object of the context: model, log and echo.
  struct Echo : QuadModel {
    ODX_context *ctx = nullptr;
    int depth = 0, deepest = 0, calls = 0;
    static int puts(const char *str, void *userParams) {
      auto *self = static_cast<Echo *>(userParams);
      self->log.lines.emplace_back(str);
      self->depth++;
      if (self->depth > self->deepest) self->deepest = self->depth;
      if (self->calls < 1000) {
        self->calls++;
        ODX_set_int_param(self->ctx, ODX_PARAM_MAXIT, 5);
      }
      self->depth--;
      return 0;
    }
  } echo;
  echo.g = {1, 1};
  echo.coef = {1, 1};
  echo.ctx = ODX_new_puts(&Echo::puts, &echo);
  ASSERT_EQ(echo.load(echo.ctx, boxWithRow()), 0);
  ODX_set_double_param(echo.ctx, ODX_PARAM_FEASTOL, 0.0);  // the solve warns about it
  echo.log.lines.clear();
  double x[2], lambda[3], obj;
  int rc = 1;
  runWithWatchdog("a solve whose output callback calls a setter", [&] {
    rc = ODX_solve(echo.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &echo);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_GT(echo.calls, 0);
  EXPECT_EQ(echo.deepest, 1);
  EXPECT_NE(echo.ctx->options.maxit, 5);
  for (const std::string &line : echo.log.lines) EXPECT_EQ(line.find("Cannot call"), std::string::npos) << line;
  ODX_free(&echo.ctx);
}

// ---------------------------------------------------------------------------
// Calls into the context being solved from the worker threads of its solve:
// parallel finite differences, multistart, several algorithms at once and
// the Tuner all evaluate on threads the solve started.  Those threads must
// be refused at once like the solving thread, while a thread that has
// nothing to do with the solve waits for the lock.

namespace {
using Clock = std::chrono::steady_clock;

// minimize sum 0.5 (x_i - 1)^2 over 0 <= x <= 10 with sum x >= 1; the
// optimum is x = 1.  Eight variables give every finite-difference thread
// of a team of four a column.
constexpr int WORKER_N = 8;

struct WorkerProbe {
  ODX_context *ctx = nullptr;
  std::thread::id solvingThread;
  std::vector<NamedCall> locking;
  std::atomic<bool> claimed{false}, fired{false};
  std::vector<int> codes;
  std::vector<double> seconds;
  // A thread of the application's own, started from the callback.
  std::thread unrelated;
  std::atomic<bool> unrelatedReturned{false};
  std::atomic<int> unrelatedCode{1};
  bool unrelatedWaitedDuringSolve = false;

  // The first call on a thread other than the solving one runs every
  // locking entry on the context being solved.  Until then the solving
  // thread's calls take a little longer, so that on a loaded machine it does
  // not run every trial of the team itself before the other threads start.
  void fireOnWorker() {
    if (std::this_thread::get_id() == solvingThread) {
      if (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return;
    }
    if (claimed.exchange(true)) return;
    for (const NamedCall &c : locking) {
      const Clock::time_point start = Clock::now();
      codes.push_back(c.call(ctx));
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    unrelated = std::thread([this] {
      unrelatedCode = ODX_reset_params_to_defaults(ctx);
      unrelatedReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    unrelatedWaitedDuringSolve = !unrelatedReturned;
    fired = true;
  }

  static int func(int, int n, int m, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *userParams) {
    static_cast<WorkerProbe *>(userParams)->fireOnWorker();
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
                  double *jac, double *, double *, void *userParams) {
    static_cast<WorkerProbe *>(userParams)->fireOnWorker();
    for (int i = 0; i < n; i++) {
      objGrad[i] = x[i] - 1;
      jac[i] = 1;
    }
    return 0;
  }
  static int quiet(const char *s, void *) {
    if (getenv("PROBE_LOG") != nullptr) fputs(s, stderr);
    return 0;
  }
};

// The options that must come before the load, the setup's among them.
int loadWorkerProblem(ODX_context *ctx, void (*setup)(ODX_context *)) {
  ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 2);
  ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 4);
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, getenv("PROBE_LOG") ? 3 : 0);
  setup(ctx);
  std::vector<double> lo(WORKER_N, 0.0), up(WORKER_N, 10.0), x0(WORKER_N, 3.0);
  std::vector<int> jacVars(WORKER_N), jacCons(WORKER_N, 0);
  for (int i = 0; i < WORKER_N; i++) jacVars[i] = i;
  const int cType[1] = {ODX_CONTYPE_LINEAR};
  const double cLo[1] = {1}, cUp[1] = {ODX_INFBOUND};
  int rc = ODX_init_problem(ctx, WORKER_N, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, lo.data(), up.data(), 1, cType,
                            cLo, cUp, WORKER_N, jacVars.data(), jacCons.data(), 0, nullptr, nullptr, x0.data(),
                            nullptr);
  ODX_set_func_callback(ctx, WorkerProbe::func);
  ODX_set_grad_callback(ctx, WorkerProbe::grad);
  return rc;
}
}  // namespace

TEST(Reentry, LockingEntriesFromWorkerThreadsOfTheSolveAreRefusedAtOnce) {
  struct Setup {
    const char *name;
    void (*apply)(ODX_context *);
  };
  const Setup setups[] = {
      {"parallel finite differences", [](ODX_context *c) { ODX_set_int_param(c, ODX_PARAM_GRADOPT, 2); }},
      {"multistart",
       [](ODX_context *c) {
         ODX_set_int_param(c, ODX_PARAM_MS_ENABLE, 1);
         ODX_set_int_param(c, ODX_PARAM_MS_MAXSOLVES, 8);
       }},
      {"several algorithms", [](ODX_context *c) { ODX_set_int_param(c, ODX_PARAM_ALGORITHM, 5); }},
      {"Tuner",
       [](ODX_context *c) {
         ODX_set_int_param(c, ODX_PARAM_TUNER, 1);
         ODX_set_int_param(c, ODX_PARAM_TUNER_TERMINATE, 1);
       }},
  };
  TempDir dir;
  const std::string optionsFile = dir.file("in.opt");
  writeFile(optionsFile, "maxit 5\n");

  for (const Setup &setup : setups) {
    WorkerProbe probe;
    probe.ctx = ODX_new_puts(WorkerProbe::quiet, nullptr);
    ASSERT_EQ(loadWorkerProblem(probe.ctx, setup.apply), 0) << setup.name;
    probe.locking = lockingCalls(optionsFile);
    std::vector<double> x(WORKER_N), lambda(WORKER_N + 1);
    double obj = 0;
    int rc = 1;
    runWithWatchdog(setup.name, [&] {
      probe.solvingThread = std::this_thread::get_id();
      rc = ODX_solve(probe.ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &probe);
    });

    ASSERT_TRUE(probe.fired) << setup.name << ": no evaluation ran on a worker thread";
    EXPECT_EQ(rc, 0) << setup.name;
    EXPECT_NEAR(obj, 0.0, 1e-6) << setup.name;
    ASSERT_EQ(probe.codes.size(), probe.locking.size()) << setup.name;
    for (size_t i = 0; i < probe.locking.size(); i++) {
      EXPECT_EQ(probe.codes[i], ODX_RC_ILLEGAL_CALL) << setup.name << ": " << probe.locking[i].name;
      EXPECT_LT(probe.seconds[i], 1.0) << setup.name << ": " << probe.locking[i].name;
    }
    // The application's own thread waited for the solve, then got through.
    probe.unrelated.join();
    EXPECT_TRUE(probe.unrelatedWaitedDuringSolve) << setup.name;
    EXPECT_EQ(probe.unrelatedCode, 0) << setup.name;
    EXPECT_EQ(probe.ctx->options.par_numthreads, 1) << setup.name << ": the reset (default 1) did not run";
    EXPECT_EQ(ODX_free(&probe.ctx), 0) << setup.name;
  }
}
