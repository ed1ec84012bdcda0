// Sparse factorizations running on several threads at once, each on its own
// context: small systems factor densely side by side, larger ones through
// the engine one call at a time, and every result is the one a lone thread
// gets.
#include <gtest/gtest.h>
#include <omp.h>

#include <thread>
#include <vector>

#include "core/race_detector.h"
#include "linalg/solver_kits/mumps_kit.h"
#include "solver_test_support.h"

namespace {

constexpr int REPEATS = 12;

struct ThreadResult {
  int failures = 0;
  int wrongInertia = 0;
  double worstResidual = 0.0;
};

const int KINDS[] = {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO};

// A KKT system with m constraint rows, of a size and seed of its own.
SymMatrix threadSystem(int n, int m, unsigned seed) {
  return kktMatrix(n, m, randomSpd(n, 50 + seed), randomMatrix(m, n, 60 + seed),
                   std::vector<double>(m, seed % 2 == 0 ? 1e-2 : 0.0));
}

struct Solved {
  int rc;
  Inertia inertia;
  std::vector<double> x;
};

// Factors and solves one system with a kit on a fresh context, a worker's
// as a parallel driver makes it (small systems factor densely).
Solved factorAndSolve(int kind, const SymMatrix &k, int m, const std::vector<double> &b) {
  ODX_context *ctx = ODX_new();
  ctx->header.isMultiStartWorker = 1;
  ctx->options.outlev = 0;
  ctx->options.pivot = STABLE_PIVOT;
  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  Solved s{0, {}, b};
  s.rc = armedCall(ctx, [&] {
    installSystem(ctx, kind, BARRIER_KKT, k);
    interfaceFactor(ctx, ws, m);
    kitSolve(ctx, ws, s.x);
  });
  s.inertia = ws->inertia;
  ODX_free(&ctx);
  return s;
}

// Factors and solves one KKT system repeatedly, with a kind and size of
// its own.
ThreadResult factorRepeatedly(int worker) {
  ThreadResult result;
  const int n = 40 + 10 * worker, m = 12 + worker;
  const SymMatrix k = threadSystem(n, m, worker);
  for (int r = 0; r < REPEATS; r++) {
    const std::vector<double> b = randomMatrix(1, k.n, 70 + r);
    const Solved s = factorAndSolve(KINDS[(worker + r) % 3], k, m, b);
    if (s.rc != 0) result.failures++;
    if (s.inertia.negative != m || s.inertia.zero != 0) result.wrongInertia++;
    result.worstResidual = std::max(result.worstResidual, relativeResidual(k, s.x, b));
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
  // The team's start and end, which the race detector cannot see.
  raceRelease(results);
#pragma omp parallel num_threads(2)
  {
    raceAcquire(results);
    results[omp_get_thread_num()] = factorRepeatedly(omp_get_thread_num());
    raceRelease(results);
  }
  raceAcquire(results);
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

// Many threads factor at once, small systems (dense) and larger ones (the
// engine) mixed, every kit: each result is bit for bit the one the same
// factorization gives on a lone thread.
TEST(SolverThreads, ConcurrentFactorizationsGiveTheLoneThreadResults) {
  struct Job {
    int kind, m;
    SymMatrix k;
    std::vector<double> b;
    Solved alone;
  };
  // Orders 26 to 256 factor densely with the MA27- and MA57-shaped kits;
  // the last size, and every PARDISO-shaped job, goes to the engine.
  const int sizes[][2] = {{20, 6}, {90, 30}, {150, 40}, {200, ENGINE_DENSE_ORDER_LIMIT - 200}, {240, 50}};
  std::vector<Job> jobs;
  for (int kind : KINDS)
    for (const auto &size : sizes) {
      const unsigned seed = (unsigned)jobs.size();
      Job j{kind, size[1], threadSystem(size[0], size[1], seed), randomMatrix(1, size[0] + size[1], 80 + seed), {}};
      j.alone = factorAndSolve(j.kind, j.k, j.m, j.b);
      ASSERT_EQ(j.alone.rc, 0);
      ASSERT_EQ(j.alone.inertia.negative, j.m);
      jobs.push_back(std::move(j));
    }
  constexpr int THREADS = 8, ROUNDS = 4;
  std::vector<int> mismatches(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; round++)
        for (size_t i = 0; i < jobs.size(); i++) {
          const Job &j = jobs[(i + (size_t)t * 5) % jobs.size()];  // threads start at different jobs
          const Solved s = factorAndSolve(j.kind, j.k, j.m, j.b);
          if (s.rc != 0 || s.inertia.negative != j.alone.inertia.negative ||
              s.inertia.zero != j.alone.inertia.zero || s.x != j.alone.x)
            mismatches[t]++;
        }
    });
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < THREADS; t++) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
