// Checking and checksum of solver contexts.
#include "core/context.h"
#include "core/thread_solve_state.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>

#include "core/log_writer.h"

namespace {
// The sum is formed in 64 bits: an int-sized term added to a partial sum
// would overflow.
int accumulate(int s, int value) { return (int)(((int64_t)s + value) % 65536); }

// A value truncated toward zero to an int; infinite bounds (1e20) and other
// values beyond the int range saturate instead of overflowing, NaN gives 0.
int truncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= (double)INT_MAX) return INT_MAX;
  if (v <= (double)INT_MIN) return INT_MIN;
  return (int)v;
}
}  // namespace

void resetResolvedOptions(ODX_context *ctx) {
  ctx->resolved.algorithm = 0;
  ctx->resolved.bar_murule = 0;
  ctx->resolved.bar_initpt = 0;
  ctx->resolved.nu = 10.0;
}

uintptr_t thisThreadToken() { return (uintptr_t)pthread_self(); }

namespace {
thread_local const SolveChain *threadChain = nullptr;
thread_local bool threadInRegion = false;
}

const SolveChain *solveChainOfThisThread() { return threadChain; }

bool threadWorksFor(const ODX_context *ctx) {
  for (const SolveChain *link = threadChain; link != nullptr; link = link->outer)
    if (link->ctx == ctx) return true;
  return false;
}

bool inSolveRegion() { return threadInRegion; }

ThreadSolveState exchangeThreadSolveState(ThreadSolveState next) {
  const ThreadSolveState was{threadChain, threadInRegion};
  threadChain = next.chain;
  threadInRegion = next.inRegion;
  return was;
}

SolveChainScope::SolveChainScope(const SolveChain *chain) : saved_(threadChain), savedInRegion_(threadInRegion) {
  threadChain = chain;
  threadInRegion = true;
}

// A pooled thread keeps its thread-local state between regions: it works
// for nobody once the region's body is done.
SolveChainScope::~SolveChainScope() {
  threadChain = saved_;
  threadInRegion = savedInRegion_;
}

ContextLock::ContextLock(ODX_context *ctx) : ctx_(ctx), acquired_(false), link_{ctx, nullptr} {
  // Only this thread can have stored its own token, so the test is exact
  // even while other threads lock and unlock.  The chain is this thread's
  // own too.
  if (ctx_->lockState.holder == thisThreadToken() || threadWorksFor(ctx_)) return;
  pthread_mutex_lock(&ctx_->contextMutex);
  ctx_->lockState.holder = thisThreadToken();
  acquired_ = true;
  link_.outer = threadChain;
  threadChain = &link_;
}

ContextLock::~ContextLock() { release(); }

void ContextLock::release() {
  if (!acquired_) return;
  acquired_ = false;
  // Locks end in the reverse order of their taking on one thread.
  threadChain = link_.outer;
  ctx_->lockState.holder = 0;
  pthread_mutex_unlock(&ctx_->contextMutex);
}

ContextLockPause::ContextLockPause(ODX_context *ctx) : ctx_(ctx), link_(nullptr) {
  // Only the innermost lock of this thread can be let go: the chain is
  // restored as it was.
  if (threadChain == nullptr || threadChain->ctx != ctx || ctx->lockState.holder != thisThreadToken()) return;
  link_ = threadChain;
  threadChain = link_->outer;
  ctx->lockState.holder = 0;
  pthread_mutex_unlock(&ctx->contextMutex);
}

ContextLockPause::~ContextLockPause() {
  if (link_ == nullptr) return;
  pthread_mutex_lock(&ctx_->contextMutex);
  ctx_->lockState.holder = thisThreadToken();
  threadChain = link_;
}

int checkContext(ODX_context *ctx, int silentNull, const char *funcName) {
  if (ctx == nullptr) {
    if (!silentNull) fprintf(stderr, "Fatal: %s() passed NULL for ondrix context pointer.\n", funcName);
    return 1;
  }
  if (ctx->header.magic != CONTEXT_MAGIC) {
    fprintf(stderr, "Fatal: %s() passed ondrix context pointer with bad magic number.\n", funcName);
    return 1;
  }
  if (ctx->lateOptions.debug == 2) {
    printMessage(ctx, "--- Debug: entered %s, status=%d\n", funcName, ctx->solveStatus);
    if (ctx->header.solving == 1 && contextChecksum(ctx) != ctx->storedChecksum)
      printMessage(ctx, "---   WARNING: ODX_context corrupted by application!\n");
  }
  return 0;
}

int contextChecksum(const ODX_context *ctx) {
  const signed char *bytes = reinterpret_cast<const signed char *>(ctx);
  const size_t mutexStart = offsetof(ODX_context, contextMutex);
  // The lock state changes with every lock and unlock: no part of the sum.
  const size_t mutexEnd = offsetof(ODX_context, lockState) + sizeof(LockState);
  const size_t end = offsetof(ODX_context, storedChecksum);

  int s = 0;
  for (size_t i = 0; i < mutexStart; i++) s = accumulate(s, bytes[i]);
  for (size_t i = mutexEnd; i < end; i++) s = accumulate(s, bytes[i]);

  const InternalProblem &ip = ctx->internal;
  if (ip.numVars > 0 && ip.xLo != nullptr)
    for (int i = 0; i < ip.numVars; i++) s = accumulate(s, truncateToInt(ip.xLo[i]));

  const BarrierState &b = ctx->barrier;
  if (b.debug.checkedArray != nullptr && b.debug.checkedArrayLength > 0)
    for (int i = 0; i < b.debug.checkedArrayLength; i++) s = accumulate(s, truncateToInt(b.debug.checkedArray[i]));

  return s % 256;
}

