// Developer accounting of the timed kernels (BLAS wrappers, vector
// helpers, LINPACK-style routines, sparse products): with debug 1 a call
// that does work adds 1 to its counter and its wall time to its timer slot.
//
// Parallel finite-difference workers run kernels on the solving context,
// so the start stamp belongs to the call, not to the shared TimerBlock, and
// both the counter and the slot total are updated atomically.  The counters
// stay plain ints so that the context record remains trivially copyable.
#pragma once

#include <sys/time.h>

#include "core/context.h"

// Adds the wall time since start to the slot's total with an atomic
// update, so that threads sharing a TimerBlock lose no time.
void addElapsedWallTime(TimerBlock *block, int slot, const struct timeval &start);

class KernelAccounting {
 public:
  KernelAccounting(ODX_context *ctx, int slot, int *counter)
      : KernelAccounting(ctx->lateOptions.debug, ctx->timers, slot, counter) {}
  // The same accounting from the parts a kernel route carries.
  KernelAccounting(int debug, TimerBlock *timers, int slot, int *counter) {
    if (debug == 1) begin(timers, slot, counter);
  }
  ~KernelAccounting() {
    if (block_ != nullptr) finish();
  }
  KernelAccounting(const KernelAccounting &) = delete;
  KernelAccounting &operator=(const KernelAccounting &) = delete;

 private:
  void begin(TimerBlock *block, int slot, int *counter);
  void finish();

  TimerBlock *block_ = nullptr;
  int slot_ = 0;
  struct timeval start_ = {};
};

