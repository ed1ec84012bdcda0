// Sparse factorizations running on several threads at once, each on its own
// context: the engine serializes its calls and every result stays right.
#include <gtest/gtest.h>
#include <omp.h>

#include <thread>

#include "linalg/mumps_kit.h"
#include "solver_test_support.h"

namespace {

constexpr int REPEATS = 12;

struct ThreadResult {
  int failures = 0;
  int wrongInertia = 0;
  double worstResidual = 0.0;
};

// Factors and solves one KKT system repeatedly on a fresh context, with a
// kind and size of its own.
ThreadResult factorRepeatedly(int worker) {
  ThreadResult result;
  const int kinds[] = {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO};
  const int n = 40 + 10 * worker, m = 12 + worker;
  SymMatrix k = kktMatrix(n, m, randomSpd(n, 50 + worker), randomMatrix(m, n, 60 + worker),
                          std::vector<double>(m, worker % 2 == 0 ? 1e-2 : 0.0));
  for (int r = 0; r < REPEATS; r++) {
    ODX_context *ctx = ODX_new();
    ctx->options.outlev = 0;
    ctx->options.pivot = STABLE_PIVOT;
    const int kind = kinds[(worker + r) % 3];
    LinsolverWorkspace *ws = &ctx->barrier.kktSystem;
    std::vector<double> b = randomMatrix(1, k.n, 70 + r), x = b;
    const int rc = armedCall(ctx, [&] {
      installSystem(ctx, kind, BARRIER_KKT, k);
      testAssemble(ctx, 1);
      factorInstalled(ctx, m);
      kitSolve(ctx, ws, x);
    });
    if (rc != 0) result.failures++;
    if (ws->inertia.negative != m || ws->inertia.zero != 0) result.wrongInertia++;
    result.worstResidual = std::max(result.worstResidual, relativeResidual(k, x, b));
    ODX_free(&ctx);
  }
  return result;
}

void expectAllRight(const ThreadResult *results, int count) {
  for (int t = 0; t < count; t++) {
    EXPECT_EQ(results[t].failures, 0) << t;
    EXPECT_EQ(results[t].wrongInertia, 0) << t;
    EXPECT_LE(results[t].worstResidual, 1e-10) << t;
  }
}

TEST(SolverThreads, TwoOpenMPThreadsFactorDifferentSystemsAtOnce) {
  const long before = engineLiveInstances();
  ThreadResult results[2];
#pragma omp parallel num_threads(2)
  results[omp_get_thread_num()] = factorRepeatedly(omp_get_thread_num());
  expectAllRight(results, 2);
  EXPECT_EQ(engineLiveInstances(), before);
}

TEST(SolverThreads, PlainThreadsToo) {
  const long before = engineLiveInstances();
  ThreadResult results[3];
  std::thread a([&] { results[0] = factorRepeatedly(2); });
  std::thread b([&] { results[1] = factorRepeatedly(3); });
  results[2] = factorRepeatedly(4);
  a.join();
  b.join();
  expectAllRight(results, 3);
  EXPECT_EQ(engineLiveInstances(), before);
}

}  // namespace
