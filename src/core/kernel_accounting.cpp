/*
 * Counts a kernel call as it begins and, when there is a timer block, adds its wall time to a slot
 * that threads share as it ends.
 */
#include "core/kernel_accounting.h"

#include "core/timers.h"

void KernelAccounting::begin(TimerBlock *block, int slot, int *counter) {
  __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
  if (block == nullptr) return;
  block_ = block;
  slot_ = slot;
  gettimeofday(&start_, nullptr);
}

void KernelAccounting::finish() { addElapsedWallTime(block_, slot_, start_); }

void addElapsedWallTime(TimerBlock *block, int slot, const struct timeval &start) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  float elapsed = elapsedSeconds(start.tv_sec, start.tv_usec, now.tv_sec, now.tv_usec);
  // The same single-precision sum stopWallTimer forms, made atomic.
  float *total = &block->wallTotal[slot];
  float seen;
  __atomic_load(total, &seen, __ATOMIC_RELAXED);
  float sum;
  // A failed exchange loads the current total into seen, so the sum is formed again from it.
  do {
    sum = seen + elapsed;
  } while (!__atomic_compare_exchange(total, &seen, &sum, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
}
