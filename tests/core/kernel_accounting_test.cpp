// The debug accounting of the timed kernels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/kernel_accounting.h"
#include "linalg/kernels/vector_helpers.h"
#include "test_support.h"

namespace {

TEST(KernelAccounting, TimesAndCountsOnlyAtDebugOne) {
  for (int debug : {0, 1, 2}) {
    CapturedContext cc;
    cc.ctx->lateOptions.debug = debug;
    int counter = 0;
    {
      // The inner block ends this object's lifetime before the total is read, because the elapsed
      // time is booked when it is destroyed.
      KernelAccounting accounting(cc.ctx, TIMER_SPARSE_JTJ, &counter);
      usleep(20000);
    }
    float total = cc.ctx->timers->wallTotal[TIMER_SPARSE_JTJ];
    if (debug == 1) {
      EXPECT_EQ(counter, 1);
      // The sleep lasts 20 ms, so 15 ms leaves room for clock and float rounding.
      EXPECT_GE(total, 0.015f);
      EXPECT_LT(total, 5.0f);
    } else {
      EXPECT_EQ(counter, 0) << "debug " << debug;
      EXPECT_EQ(total, 0.0f) << "debug " << debug;
    }
  }
}

// Parallel finite-difference workers call kernels on one context.
TEST(KernelAccounting, ConcurrentCallsAreAllCounted) {
  CapturedContext cc;
  cc.ctx->blas.settings.debug = 1;
  const int threads = 8, callsPerThread = 5000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&] {
      // Each worker fills its own array, so the threads meet only in the context's counters and
      // timers.
      double x[4];
      for (int i = 0; i < callsPerThread; i++) fillDoubles(cc.ctx, 4, x, 1, 1.0);
    });
  for (std::thread &w : workers) w.join();
  // 8 threads with 5000 calls each must give exactly 40000; an unsynchronized increment could lose
  // some.
  EXPECT_EQ(cc.ctx->stats.blasCalls, threads * callsPerThread);
  EXPECT_GE(cc.ctx->timers->wallTotal[TIMER_BLAS], 0.0f);
}

}  // namespace
