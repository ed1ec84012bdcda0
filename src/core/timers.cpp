/*
 * Measures time by stamping a slot at its start and subtracting the stamp at each read, and
 * reports the process's resident memory. A slot must be started before it is read; reading neither
 * stops nor resets it. CPU time covers all threads of the process, so it can run faster than the
 * wall clock.
 */
#include "core/timers.h"

#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/context.h"

CpuStamp cpuTimeNow() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  CpuStamp now;
  now.sec = (int64_t)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
  now.usec = (int32_t)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  // Each part is below one second, so a single carry is enough: 700000 + 600000 becomes one second
  // and 300000.
  if (now.usec > 1000000) {
    now.sec += 1;
    now.usec -= 1000000;
  }
  return now;
}

float elapsedSeconds(int64_t startSec, int64_t startUsec, int64_t nowSec, int64_t nowUsec) {
  int64_t sec = nowSec - startSec;
  int64_t usec = nowUsec - startUsec;
  // From 5 s 900000 to 7 s 100000 the borrow turns 2 s and -800000 into 1 s and 200000, hence 1.2.
  if (startUsec > nowUsec) {
    sec -= 1;
    usec += 1000000;
  }
  return (float)((double)(float)sec + (double)(float)usec * 1e-6);
}

void startCpuTimer(TimerBlock *block, int slot) { block->cpuStart[slot] = cpuTimeNow(); }

float readCpuTimer(const TimerBlock *block, int slot) {
  CpuStamp now = cpuTimeNow();
  const CpuStamp &start = block->cpuStart[slot];
  return elapsedSeconds(start.sec, start.usec, now.sec, now.usec);
}

void startWallTimer(TimerBlock *block, int slot) { gettimeofday(&block->wallStart[slot], nullptr); }

float readWallTimer(const TimerBlock *block, int slot) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  const struct timeval &start = block->wallStart[slot];
  return elapsedSeconds(start.tv_sec, start.tv_usec, now.tv_sec, now.tv_usec);
}

// The start stamp stays, so a second stop without a restart adds the same span again.
float stopWallTimer(TimerBlock *block, int slot) {
  block->wallTotal[slot] += readWallTimer(block, slot);
  return block->wallTotal[slot];
}

uint64_t getMemoryUsage() {
  FILE *f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long sizePages = 0, residentPages = 0;
  // The second field of statm is the resident size, counted in pages.
  int got = fscanf(f, "%llu %llu", &sizePages, &residentPages);
  fclose(f);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (got != 2 || pageSize <= 0) return 0;
  return (uint64_t)residentPages * (uint64_t)pageSize;
}

size_t getMemoryUsageMB() { return (size_t)((double)getMemoryUsage() / 1000000.0); }

// Both total timers must be running; a limit of 0 counts as reached at once.
bool solveTimeUsedUp(const ODX_context *ctx) {
  const OptionFields &o = ctx->options;
  return readCpuTimer(ctx->timers, CPU_TIMER_TOTAL) >= o.maxtime_cpu ||
         readWallTimer(ctx->timers, TIMER_TOTAL) >= o.maxtime_real;
}
