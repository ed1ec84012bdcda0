// Memory helpers and the unwinding to the recovery point.
//
// Every array a context owns is held in a pointer slot and goes through
// resizeBlock, which never returns failure: when memory is exhausted it logs,
// records -503 in the context and unwinds to the public call that armed the
// context's recovery point.  The unwinding is a C++ exception (SolverAbort)
// caught by the guard of that call; no setjmp/longjmp is used anywhere.
#pragma once

#include <stdint.h>

#include <exception>
#include <new>

#include "core/context.h"

// The one exception type that unwinds to a recovery point.  It is thrown only
// after the thrower has logged its message and set returnCode/solveStatus.
struct SolverAbort {
  int code;
};

// Unwinds to the recovery point of the running call on this thread.
[[noreturn]] void unwindToRecoveryPoint(ODX_context *ctx, int code);

// Logs the out-of-memory message (outlev > 0), sets returnCode -503 and,
// inside a solve, solveStatus 5; shared by the allocator and the
// std::bad_alloc landing.
void recordOutOfMemory(ODX_context *ctx);

// recordOutOfMemory, then the unwinding with -503: what every exhaustion
// met on the thread of an armed call ends with.
[[noreturn]] void unwindOutOfMemory(ODX_context *ctx);

void resizeBlock(ODX_context *ctx, void **slot, uint64_t size);
inline void resizeChars(ODX_context *ctx, char **slot, uint64_t count) {
  resizeBlock(ctx, reinterpret_cast<void **>(slot), count);
}
inline void resizeDoubles(ODX_context *ctx, double **slot, uint64_t count) {
  resizeBlock(ctx, reinterpret_cast<void **>(slot), count * sizeof(double));
}
inline void resizeInts(ODX_context *ctx, int **slot, uint64_t count) {
  resizeBlock(ctx, reinterpret_cast<void **>(slot), count * sizeof(int));
}

void freeBlock(void **slot);
// The length of the mapping that holds a block of resizeBlock, 0 when the
// block lies on the heap (blocks below 128 KiB) or is null.
uint64_t mappedBlockLength(const void *p);
// Gives the pages of a block of resizeBlock back to the system and keeps
// the block: a mapped block reads as zeros afterwards (its pages come back
// when written), a heap block keeps its contents.  For work vectors whose
// contents are dead, so that a vector once written stops counting.
void discardBlockPages(void *p);
// Gives the free pages of the heap back to the system.  Our large blocks
// are mappings of their own and cannot reuse heap memory that a foreign
// library (the sparse engine) freed; once returned, its pages serve them.
void returnFreedHeap();
// Test hook: discardBlockPages overwrites the whole block with NaN instead
// (heap blocks too), so that a reader that still relied on the discarded
// contents changes the result.
void setDiscardPoison(bool on);
// Blocks held in mappings (the leak sanitizer does not see them; the tests
// check that none outlives them).
uint64_t mappedBlockCount();
inline void freeChars(char **slot) { freeBlock(reinterpret_cast<void **>(slot)); }
inline void freeDoubles(double **slot) { freeBlock(reinterpret_cast<void **>(slot)); }
inline void freeInts(int **slot) { freeBlock(reinterpret_cast<void **>(slot)); }

// calloc through the test hook below; for the allocations that have no
// context to unwind to (the context record and its timer block).
void *allocateUnguarded(size_t size);

// A temporary block from the memory helpers, released at the end of its
// scope, also when an unwinding passes through.
template <class T>
class ScratchBlock {
 public:
  ScratchBlock(ODX_context *ctx, uint64_t count) {
    resizeBlock(ctx, reinterpret_cast<void **>(&data_), (count > 0 ? count : 1) * sizeof(T));
  }
  ~ScratchBlock() { freeBlock(reinterpret_cast<void **>(&data_)); }
  ScratchBlock(const ScratchBlock &) = delete;
  ScratchBlock &operator=(const ScratchBlock &) = delete;
  T *get() const { return data_; }

 private:
  T *data_ = nullptr;
};

// Test hook: the k-th allocation through resizeBlock or allocateUnguarded
// from now on fails
// (k = 1: the next one); k <= 0 switches failures off.
void setAllocationFailureCountdown(long k);
// Test hook: the allocations left before the failure (0: none armed), so a
// test sees whether a failure it armed has happened.
long allocationFailureCountdown();
// The same two hooks counting only the allocations made inside the parallel
// regions of a solve (inSolveRegion), on whichever thread of the team.
void setWorkerAllocationFailureCountdown(long k);
long workerAllocationFailureCountdown();

// Arms the context's recovery point for the lifetime of the object.
class RecoveryArm {
 public:
  explicit RecoveryArm(ODX_context *ctx);
  ~RecoveryArm();
  RecoveryArm(const RecoveryArm &) = delete;
  RecoveryArm &operator=(const RecoveryArm &) = delete;

 private:
  ODX_context *ctx_;
  int savedDepth_;
  uintptr_t savedOwner_;
};

// Logs an unexpected failure and records the internal-error code.
void recordInternalError(ODX_context *ctx, const char *what);

// The guard of an arming public call.  Runs body() with the recovery point
// armed; when an unwinding lands here, calls landing(code) and returns its
// result.  Nothing escapes: std::bad_alloc takes the -503 path and anything
// else unexpected the -600 path.
//
// A C++ exception unwinds only the stack of the thread that threw it, so an
// unwinding can never land in another thread's call.  Code on an OpenMP
// worker thread must not let it leave the parallel region (that would
// terminate the process): run worker bodies through runOnWorker below, which
// catches on the worker and reports by value; the calling thread raises the
// failure again after the region.
template <class Body, class Landing>
int guardedCall(ODX_context *ctx, Body &&body, Landing &&landing) {
  RecoveryArm arm(ctx);
  try {
    return body();
  } catch (const SolverAbort &abort) {
    return landing(abort.code);
  } catch (const std::bad_alloc &) {
    recordOutOfMemory(ctx);
    return landing(ODX_RC_OUT_OF_MEMORY);
  } catch (const std::exception &e) {
    recordInternalError(ctx, e.what());
    return landing(ODX_RC_INTERNAL_ERROR);
  } catch (...) {
    recordInternalError(ctx, "unknown exception");
    return landing(ODX_RC_INTERNAL_ERROR);
  }
}

// The landing of the calls that only return the code (setters, file
// loaders): the caller's ContextLock, if any, is released on return.
template <class Body>
int guardedCall(ODX_context *ctx, Body &&body) {
  return guardedCall(ctx, static_cast<Body &&>(body), [](int code) { return code; });
}

// Runs one worker body inside an OpenMP region.  Returns 0, or the code of
// an unwinding that happened on this worker; the caller collects the codes
// and re-raises on its own thread with raiseWorkerFailure after the region.
template <class Body>
int runOnWorker(Body &&body) noexcept {
  try {
    body();
    return 0;
  } catch (const SolverAbort &abort) {
    return abort.code;
  } catch (const std::bad_alloc &) {
    return ODX_RC_OUT_OF_MEMORY;
  } catch (...) {
    return ODX_RC_INTERNAL_ERROR;
  }
}

// After a parallel region: a worker code other than 0 unwinds on the
// calling thread to the recovery point of ctx.
void raiseWorkerFailure(ODX_context *ctx, int workerCode);
