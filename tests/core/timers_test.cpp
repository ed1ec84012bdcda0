/*
 * Checks the timing arithmetic on fixed stamps, then the wall and CPU timers of a zeroed
 * TimerBlock against real clocks, with tolerances wide enough for scheduling delays.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/timers.h"

TEST(Timers, ElapsedBorrowsASecond) {
  struct Case {
    int64_t s0, us0, s1, us1;
    double expected;
  };
  // In the first row the microseconds alone give -800000, so a second is borrowed: 7.1 - 5.9 =
  // 1.2.
  const Case cases[] = {
      {5, 900000, 7, 100000, 1.2},
      {5, 100000, 7, 900000, 2.8},
      {3, 0, 3, 0, 0.0},
      {10, 1000000, 11, 500000, 0.5},  // a stamp stored with a full second of microseconds
  };
  for (const Case &tc : cases)
    EXPECT_NEAR(elapsedSeconds(tc.s0, tc.us0, tc.s1, tc.us1), tc.expected, 1e-6) << tc.s0 << "." << tc.us0;
}

TEST(Timers, CpuStampCarriesMicroseconds) {
  CpuStamp now = cpuTimeNow();
  EXPECT_GE(now.usec, 0);
  EXPECT_LE(now.usec, 1000000);
  EXPECT_GE(now.sec, 0);
}

// Stopping adds the time since the start stamp and leaves the stamp alone, so the total goes from
// about 1 to about 2.
TEST(Timers, StoppingTwiceAddsTheIntervalTwice) {
  TimerBlock block = {};
  // A start stamp one second in the past.
  gettimeofday(&block.wallStart[TIMER_EVAL_FC], nullptr);
  block.wallStart[TIMER_EVAL_FC].tv_sec -= 1;
  float first = stopWallTimer(&block, TIMER_EVAL_FC);
  float second = stopWallTimer(&block, TIMER_EVAL_FC);
  EXPECT_NEAR(first, 1.0, 0.05);
  EXPECT_NEAR(second, 2.0, 0.1);
  EXPECT_EQ(block.wallTotal[TIMER_EVAL_GA], 0.0f);
  EXPECT_GE(readWallTimer(&block, TIMER_EVAL_FC), 1.0f);
}

TEST(Timers, CpuTimerMeasuresWork) {
  TimerBlock block = {};
  startCpuTimer(&block, CPU_TIMER_TOTAL);
  // volatile keeps the compiler from removing the loop, which must use CPU time.
  volatile double sink = 0;
  for (int i = 0; i < 20000000; i++) sink = sink + i * 1e-9;
  float used = readCpuTimer(&block, CPU_TIMER_TOTAL);
  EXPECT_GT(used, 0.0f);
  EXPECT_LT(used, 60.0f);
}

TEST(Timers, ResidentMemoryIsReported) {
  EXPECT_GT(getMemoryUsage(), 1000000u);
  EXPECT_GT(getMemoryUsageMB(), 0u);
}
