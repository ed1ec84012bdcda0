#include "core/memory.h"

#include <stdlib.h>

#include <atomic>

#include "core/log_writer.h"

namespace {
std::atomic<long> allocationCountdown{0};
std::atomic<long> workerAllocationCountdown{0};

// Only the call that brings the countdown from 1 to 0 fails; the count
// never goes below 0, also when several threads allocate at once.
bool countDown(std::atomic<long> &countdown) {
  long k = countdown.load(std::memory_order_relaxed);
  while (k > 0 && !countdown.compare_exchange_weak(k, k - 1)) {
  }
  return k == 1;
}

bool allocationShouldFail() {
  const bool fails = countDown(allocationCountdown);
  if (!inSolveRegion() || workerAllocationCountdown.load(std::memory_order_relaxed) == 0) return fails;
  return countDown(workerAllocationCountdown) || fails;
}

// A failure ends the running solve; outside a solve (a setter, an option
// file) there is none to end, and a finished status would make the next
// ODX_solve return 5 without solving.
void endRunningSolve(ODX_context *ctx) {
  if (ctx->header.solving == 1) ctx->solveStatus = SOLVE_STATUS_DONE;
}
}  // namespace

void setAllocationFailureCountdown(long k) { allocationCountdown.store(k > 0 ? k : 0); }

long allocationFailureCountdown() { return allocationCountdown.load(); }

void setWorkerAllocationFailureCountdown(long k) { workerAllocationCountdown.store(k > 0 ? k : 0); }

long workerAllocationFailureCountdown() { return workerAllocationCountdown.load(); }

void *allocateUnguarded(size_t size) { return allocationShouldFail() ? nullptr : calloc(1, size); }

void recordOutOfMemory(ODX_context *ctx) {
  if (ctx->options.outlev > 0) printMessage(ctx, "ERROR: Not enough memory.\n");
  ctx->returnCode = ODX_RC_OUT_OF_MEMORY;
  endRunningSolve(ctx);
}

void recordInternalError(ODX_context *ctx, const char *what) {
  printMessage(ctx, "ERROR: Internal error (%s).\n", what);
  ctx->returnCode = ODX_RC_INTERNAL_ERROR;
  endRunningSolve(ctx);
}

void unwindToRecoveryPoint(ODX_context *, int code) { throw SolverAbort{code}; }

void raiseWorkerFailure(ODX_context *ctx, int workerCode) {
  if (workerCode == 0) return;
  // A worker's own context logged its exhaustion where it logs; the
  // caller of this one is told too.
  if (workerCode == ODX_RC_OUT_OF_MEMORY) {
    recordOutOfMemory(ctx);
  } else {
    ctx->returnCode = workerCode;
    endRunningSolve(ctx);
  }
  unwindToRecoveryPoint(ctx, workerCode);
}

void resizeBlock(ODX_context *ctx, void **slot, uint64_t size) {
  if (*slot == nullptr) {
    // An empty block cannot fail: the test hook does not count it.
    *slot = size > 0 && allocationShouldFail() ? nullptr : calloc(1, size);
  } else if (size == 0) {
    return;
  } else {
    void *grown = allocationShouldFail() ? nullptr : realloc(*slot, size);
    if (grown == nullptr) {
      // A failed reallocation leaves the old block allocated.
      free(*slot);
    }
    *slot = grown;
  }
  if (*slot != nullptr || size == 0) return;

  recordOutOfMemory(ctx);
  unwindToRecoveryPoint(ctx, ODX_RC_OUT_OF_MEMORY);
}

void freeBlock(void **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  free(*slot);
  *slot = nullptr;
}

RecoveryArm::RecoveryArm(ODX_context *ctx)
    : ctx_(ctx), savedDepth_(ctx->recoveryPoint.armedDepth), savedOwner_(ctx->recoveryPoint.ownerThread) {
  RecoveryPoint &rp = ctx_->recoveryPoint;
  if (savedDepth_ == 0) rp.ownerThread = thisThreadToken();
  rp.armedDepth = savedDepth_ + 1;
}

RecoveryArm::~RecoveryArm() {
  ctx_->recoveryPoint.ownerThread = savedOwner_;
  ctx_->recoveryPoint.armedDepth = savedDepth_;
}
