// TimerBlock: numbered CPU and wall-clock timer slots of a context, and the
// resident-memory measures.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

constexpr int NUM_TIMER_SLOTS = 42;

// CPU slots (run clocks; they have no totals).
enum CpuTimerSlot {
  CPU_TIMER_TOTAL = 0,
  CPU_TIMER_MULTISTART = 1,
  CPU_TIMER_MIP = 2,
  CPU_TIMER_MULTIALG = 3,
  CPU_TIMER_TUNER = 4,
};

// Wall slots.
enum WallTimerSlot {
  TIMER_TOTAL = 0,
  TIMER_MULTISTART = 1,
  TIMER_EVAL_FC = 2,
  TIMER_EVAL_GA = 3,
  TIMER_EVAL_H = 4,
  TIMER_EVAL_ALL = 5,
  TIMER_MS_EVAL = 6,
  TIMER_BLAS = 8,
  TIMER_LINPACK = 9,
  TIMER_SETUP = 10,
  TIMER_NORMAL_STEP = 11,
  TIMER_TANGENTIAL_STEP = 12,
  TIMER_LS_MULTIPLIERS = 13,
  TIMER_AUG_ANALYZE = 14,
  TIMER_AUG_FACTOR = 15,
  TIMER_AUG_SOLVE = 16,
  TIMER_KKT_ANALYZE = 17,
  TIMER_KKT_FACTOR = 18,
  TIMER_KKT_SOLVE = 19,
  TIMER_LP_SOLVE = 20,
  TIMER_EQP_SOLVE = 21,
  TIMER_LINESEARCH = 22,
  TIMER_MIP_TOTAL = 23,
  TIMER_MIP_NODES = 24,
  TIMER_MIP_ROOT = 25,
  TIMER_MIP_RELAXED = 26,
  TIMER_MIP_FIXED_INT = 27,
  TIMER_MIP_HQG_MASTER = 28,
  TIMER_MIP_HQG_FEAS = 29,
  TIMER_MIP_HEURISTIC = 30,
  TIMER_MIP_ROUNDING = 31,
  TIMER_MIP_STRONG_BRANCH = 32,
  TIMER_MULTIALG = 33,
  TIMER_AV_PRODUCT = 34,
  TIMER_ATV_PRODUCT = 35,
  TIMER_HV_PRODUCT = 36,
  TIMER_TUNER = 37,
  TIMER_IQP_SOLVE = 38,
  TIMER_PRESOLVE = 39,
  TIMER_SPARSE_CONVERT = 40,
  TIMER_SPARSE_JTJ = 41,
};

struct CpuStamp {
  int64_t sec;
  int32_t usec;
};

struct TimerBlock {
  CpuStamp cpuStart[NUM_TIMER_SLOTS];
  struct timeval wallStart[NUM_TIMER_SLOTS];
  float wallTotal[NUM_TIMER_SLOTS];
};

void startCpuTimer(TimerBlock *block, int slot);
float readCpuTimer(const TimerBlock *block, int slot);
void startWallTimer(TimerBlock *block, int slot);
float readWallTimer(const TimerBlock *block, int slot);
float stopWallTimer(TimerBlock *block, int slot);

// Process CPU time (user + system), carrying a microsecond overflow.
CpuStamp cpuTimeNow();

// Seconds from a stamp to a later time, borrowing a second when the
// stamp's microseconds exceed the current ones.
float elapsedSeconds(int64_t startSec, int64_t startUsec, int64_t nowSec, int64_t nowUsec);

// Resident memory of the process in bytes (0 when unreadable), and in
// decimal megabytes.
uint64_t getMemoryUsage();
size_t getMemoryUsageMB();

struct ODX_context;
// The solve's CPU or wall seconds have reached maxtime_cpu or maxtime_real.
bool solveTimeUsedUp(const ODX_context *ctx);
