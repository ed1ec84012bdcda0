// The state a public entry leaves a context in: after an unwinding out of a
// solve, around the context lock, and across ODX_restart.
#include <gtest/gtest.h>

#include <stdio.h>

#include "driver/fake_algorithm.h"
#include "problem/model_fixture.h"
#include "watchdog.h"

namespace {
// minimize -2 x0 - 4 x1 + (x0^2 + x1^2) / 2 over 0 <= x <= 10, start (1, 1).
void loadBoundedQuadratic(ModelContext &m) {
  ProblemDef s;
  s.n = 2;
  s.xLo = {0, 0};
  s.xUp = {10, 10};
  s.x0 = {1, 1};
  m.model.g = {-2, -4};
  m.model.q = {1, 1};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
}

// A setter on another thread: it neither blocks on a lock left held nor
// is refused by a solving flag left set.
int setMaxitFromAnotherThread(ODX_context *ctx) {
  int rc = 1;
  runWithWatchdog("ODX_set_int_param after the call", [&] { rc = ODX_set_int_param(ctx, ODX_PARAM_MAXIT, 77); });
  return rc;
}
}  // namespace

TEST(SolveUnwinding, LeavesTheContextFinishedNotSolving) {
  struct Case {
    const char *name;
    FakeEnd end;
    long failAllocation;  // k-th allocation of the solve fails; 0: none
    int code;
    double obj;  // the internal objective the landing hands to the caller
  };
  const Case cases[] = {
      {"out of memory in the set-up", FakeEnd::RESULT, 1, -503, 0.0},
      {"out of memory in the algorithm", FakeEnd::OUT_OF_MEMORY, 0, -503, -7.5},
      {"unexpected exception in the algorithm", FakeEnd::UNEXPECTED_EXCEPTION, 0, -600, -7.5},
  };
  for (const Case &tc : cases) {
    FakeAlgorithms fakes;
    fakeScript.end = tc.end;
    fakeScript.objAtFailure = tc.obj;
    ModelContext m;
    loadBoundedQuadratic(m);
    m.obj = 123.0;
    m.x.assign(2, 0.0);
    m.lambda.assign(2, 0.0);
    setAllocationFailureCountdown(tc.failAllocation);
    const int rc = ODX_solve(m.ctx(), m.x.data(), m.lambda.data(), 0, &m.obj, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &m.model);
    setAllocationFailureCountdown(0);
    EXPECT_EQ(rc, tc.code) << tc.name;
    EXPECT_EQ(m.obj, tc.obj) << tc.name;
    EXPECT_EQ(m.ctx()->returnCode, tc.code) << tc.name;
    EXPECT_EQ(m.ctx()->header.solving, 0) << tc.name;
    EXPECT_EQ(m.ctx()->solveStatus, SOLVE_STATUS_DONE) << tc.name;
    EXPECT_EQ(m.ctx()->lockState.holder, 0u) << tc.name;

    EXPECT_EQ(setMaxitFromAnotherThread(m.ctx()), 0) << tc.name;
    EXPECT_EQ(m.solve(), SOLVE_STATUS_DONE) << tc.name;
    const double x0[2] = {1, 1};
    fakeScript.end = FakeEnd::RESULT;
    ASSERT_EQ(ODX_restart(m.ctx(), x0, nullptr), 0) << tc.name;
    EXPECT_EQ(m.solve(), 0) << tc.name;
  }
}

TEST(ContextLock, LoadParamFileLocksBeforeArming) {
  // While another call holds the lock, a waiting ODX_load_param_file must
  // not have touched the recovery point of the running call yet.
  TempDir dir;
  const std::string path = dir.file("options.opt");
  writeFile(path, "maxit 12\n");

  CapturedContext c;
  int loadCode = 1;
  int depthSeenWhileWaiting = -1;
  runWithWatchdog("ODX_load_param_file waiting for the lock", [&] {
    std::thread loader;
    {
      ContextLock running(c.ctx);  // a call in progress on this thread
      RecoveryArm armed(c.ctx);
      loader = std::thread([&] { loadCode = ODX_load_param_file(c.ctx, path.c_str()); });
      // glibc marks a mutex with waiters by the value 2 in its lock word.
      while (__atomic_load_n(&c.ctx->contextMutex.__data.__lock, __ATOMIC_SEQ_CST) != 2) std::this_thread::yield();
      depthSeenWhileWaiting = c.ctx->recoveryPoint.armedDepth;
    }
    loader.join();
  });
  EXPECT_EQ(depthSeenWhileWaiting, 1);
  EXPECT_EQ(loadCode, 0);
  EXPECT_EQ(c.ctx->options.maxit, 12);
  EXPECT_EQ(c.ctx->recoveryPoint.armedDepth, 0);
}

TEST(SolveRestart, ASecondSolveFromTheSameStartRepeatsTheFirst) {
  // ODX_restart keeps the options, the callbacks, the loaded problem with its
  // settings arrays, the per-solve arrays, returnCode and the counters; the
  // next solve then starts from scratch where it matters: ODX_solve releases
  // the per-solve arrays (quasi-Newton, iteration and active-set arrays, the
  // derivative-check scratch) because a restart is pending, zeroes the
  // solve statistics before the first evaluation, and the single-algorithm
  // driver resets the start values (returnCode, the fstopval flags, the
  // barrier phase, the re-solve request, the stop flag) and clears the
  // counters and timers.  Evaluations, iterations and results must
  // therefore come out the same.
  FakeAlgorithms fakes;
  fakeScript.target = {2, 4};
  fakeScript.steps = 4;
  ModelContext m;
  loadBoundedQuadratic(m);

  struct Outcome {
    int code, iters, fc, ga, h;
    std::vector<double> x, lambda;
    double obj;
  };
  auto solveOnce = [&] {
    Outcome o;
    o.code = m.solve();
    o.iters = ODX_get_number_iters(m.ctx());
    o.fc = ODX_get_number_FC_evals(m.ctx());
    o.ga = ODX_get_number_GA_evals(m.ctx());
    o.h = ODX_get_number_H_evals(m.ctx());
    o.x = m.x;
    o.lambda = m.lambda;
    o.obj = m.obj;
    return o;
  };
  const Outcome first = solveOnce();
  const double x0[2] = {1, 1};
  ASSERT_EQ(ODX_restart(m.ctx(), x0, nullptr), 0);
  const Outcome second = solveOnce();

  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.iters, 4);
  EXPECT_GE(first.fc, 5);  // the start point and one per step
  EXPECT_EQ(second.code, first.code);
  EXPECT_EQ(second.iters, first.iters);
  EXPECT_EQ(second.fc, first.fc);
  EXPECT_EQ(second.ga, first.ga);
  EXPECT_EQ(second.h, first.h);
  EXPECT_EQ(second.x, first.x);
  EXPECT_EQ(second.lambda, first.lambda);
  EXPECT_EQ(second.obj, first.obj);
  // (1, 1) halved four times towards (2, 4).
  EXPECT_NEAR(first.x[0], 2.0 - 1.0 / 16, 1e-12);
  EXPECT_NEAR(first.x[1], 4.0 - 3.0 / 16, 1e-12);
  EXPECT_EQ(fakeScript.runs, 2);
}

namespace {
// A model whose first evaluation holds the solve until a second ODX_solve
// on another thread waits for the lock.
struct HoldingModel : QuadModel {
  ODX_context *ctx = nullptr;
  std::thread second;
  int secondCode = 1;
  static int func(int req, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                  double *c, double *g, double *jac, double *h, double *hv, void *userParams) {
    auto *self = static_cast<HoldingModel *>(userParams);
    if (!self->second.joinable()) {
      self->second = std::thread([self] {
        double xs[2], ls[3], o;
        self->secondCode =
            ODX_solve(self->ctx, xs, ls, 0, &o, nullptr, nullptr, nullptr, nullptr, nullptr, self);
      });
      // glibc marks a mutex with waiters by the value 2 in its lock word.
      while (__atomic_load_n(&self->ctx->contextMutex.__data.__lock, __ATOMIC_SEQ_CST) != 2)
        std::this_thread::yield();
    }
    return QuadModel::func(req, n, m, nnzJ, nnzH, x, lambda, obj, c, g, jac, h, hv, userParams);
  }
};
}  // namespace

TEST(ContextLock, ASolveThatWaitedForAFinishedSolveReturnsFive) {
  FakeAlgorithms fakes;
  HoldingModel model;
  OwnedContext<HoldingModel> owned(&model);
  model.ctx = owned.ctx;
  ASSERT_EQ(loadBoxWithFunc(model, owned.ctx, HoldingModel::func), 0);
  int firstCode = 1;
  runWithWatchdog("two solves of one context on two threads", [&] {
    double x[2], lambda[3], obj;
    firstCode = ODX_solve(owned.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &model);
    model.second.join();
  });
  EXPECT_EQ(firstCode, 0);
  EXPECT_EQ(model.secondCode, SOLVE_STATUS_DONE);
  EXPECT_EQ(fakeScript.runs, 1);
}
