/*
 * Checks how setupThreads turns the thread, multistart and tuner options into a team size and a
 * BLAS thread count. The tests write the options straight into a context, run the setup and read
 * the outcome from the context and the threading libraries. The done flag passed in makes a later
 * call leave the first outcome alone.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include "driver/thread_setup.h"
#include "linalg/blas/blas_threads.h"
#include "test_support.h"

namespace {
// The process-wide settings are restored after each case.
struct SavedThreads {
  int omp = omp_get_max_threads();
  int blas = blasGetNumThreads();
  ~SavedThreads() {
    omp_set_num_threads(omp);
    blasSetNumThreads(blas);
  }
};
}  // namespace

TEST(SetupThreads, TeamSizeTable) {
  struct Case {
    int parNumThreads, msEnable, tuner, ompEnv;
    int team, blas;
  };
  // Three threads go to both the team and BLAS, but with multistart on BLAS drops to 1. With 0 the
  // count comes from the environment, here 4.
  const Case cases[] = {
      {-1, 0, 0, 2, 1, 1},
      {3, 0, 0, 2, 3, 3},
      {3, 1, 0, 2, 3, 1},
      {1, 0, 1, 2, 1, 1},
      {0, 0, 0, 4, 4, 4},
  };
  for (const Case &tc : cases) {
    SavedThreads saved;
    omp_set_num_threads(tc.ompEnv);  // stands for OMP_NUM_THREADS
    CapturedContext c;
    c.ctx->options.par_numthreads = tc.parNumThreads;
    c.ctx->options.ms_enable = tc.msEnable;
    c.ctx->options.tuner = tc.tuner;
    setupThreads(c.ctx, &c.ctx->threads.threadSetupDone);
    EXPECT_EQ(c.ctx->threads.teamSize, tc.team) << tc.parNumThreads;
    EXPECT_EQ(c.ctx->threads.threadSetupDone, 1);
    EXPECT_EQ(blasGetNumThreads(), tc.blas) << tc.parNumThreads;
  }
}

TEST(SetupThreads, ActsOncePerLoad) {
  SavedThreads saved;
  CapturedContext c;
  c.ctx->options.par_numthreads = 2;
  setupThreads(c.ctx, &c.ctx->threads.threadSetupDone);
  c.ctx->options.par_numthreads = 5;
  setupThreads(c.ctx, &c.ctx->threads.threadSetupDone);
  EXPECT_EQ(c.ctx->threads.teamSize, 2);
  EXPECT_EQ(omp_get_max_threads(), 2);
}
