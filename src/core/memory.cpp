#include "core/memory.h"

#include <stdlib.h>
#include <string.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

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

// Large blocks are mappings of their own: pages never written cost no
// resident memory (calloc clears a block it takes from freed heap memory,
// which touches every page), and a freed block goes back to the system
// at once instead of staying resident as free heap.  The heap's own
// threshold for mapping blocks rises as blocks are freed, so without this
// most vectors of a large solve would come from the heap.
constexpr uint64_t MAPPED_BLOCK_MIN = 128 * 1024;

struct MappedBlocks {
  std::mutex lock;
  std::unordered_map<const void *, uint64_t> length;  // mapping length by address
};

MappedBlocks &mappedBlocks() {
  static MappedBlocks *blocks = new MappedBlocks;  // never destroyed: blocks may be freed at exit
  return *blocks;
}

uint64_t pageSize() {
  static const uint64_t size = (uint64_t)sysconf(_SC_PAGESIZE);
  return size;
}

uint64_t mappingLength(uint64_t size) { return (size + pageSize() - 1) / pageSize() * pageSize(); }

// The mapping length of a block made by mapBlock, 0 for any other.
uint64_t mappedLength(const void *p) {
  if (((uintptr_t)p & (pageSize() - 1)) != 0) return 0;  // heap blocks are seldom page-aligned
  MappedBlocks &m = mappedBlocks();
  std::lock_guard<std::mutex> guard(m.lock);
  const auto it = m.length.find(p);
  return it == m.length.end() ? 0 : it->second;
}

void noteMapping(void *p, uint64_t length) {
  MappedBlocks &m = mappedBlocks();
  std::lock_guard<std::mutex> guard(m.lock);
  m.length[p] = length;
}

void forgetMapping(const void *p) {
  MappedBlocks &m = mappedBlocks();
  std::lock_guard<std::mutex> guard(m.lock);
  m.length.erase(p);
}

// A zero-filled mapping of at least size bytes, or null.
void *mapBlock(uint64_t size) {
  const uint64_t length = mappingLength(size);
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  try {
    noteMapping(p, length);
  } catch (const std::bad_alloc &) {
    munmap(p, length);
    return nullptr;
  }
  return p;
}

// Resizes a block made by mapBlock (of mapping length `length`); null when
// that fails, the block then left as it was.
void *remapBlock(void *p, uint64_t length, uint64_t size) {
  const uint64_t newLength = mappingLength(size);
  if (newLength == length) return p;
  void *q = mremap(p, length, newLength, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) return nullptr;
  try {
    forgetMapping(p);
    noteMapping(q, newLength);
  } catch (const std::bad_alloc &) {
    munmap(q, newLength);
    return nullptr;
  }
  return q;
}

// A heap block grown into a mapping: its contents copied, the heap block
// freed; null when the mapping fails (the heap block then kept).
void *moveToMapping(void *p, uint64_t size) {
  void *q = mapBlock(size);
  if (q == nullptr) return nullptr;
  const uint64_t old = malloc_usable_size(p);
  memcpy(q, p, old < size ? old : size);
  free(p);
  return q;
}

void releaseBlock(void *p) {
  const uint64_t length = mappedLength(p);
  if (length == 0) {
    free(p);
    return;
  }
  forgetMapping(p);
  munmap(p, length);
}

// A failure ends the running solve; outside a solve (a setter, an option
// file) there is none to end, and a finished status would make the next
// ODX_solve return 5 without solving.
void endRunningSolve(ODX_context *ctx) {
  if (ctx->header.solving == 1) ctx->solveStatus = SOLVE_STATUS_DONE;
}
}  // namespace

uint64_t mappedBlockLength(const void *p) { return p == nullptr ? 0 : mappedLength(p); }

uint64_t mappedBlockCount() {
  MappedBlocks &m = mappedBlocks();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.length.size();
}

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
    if (size > 0 && allocationShouldFail())
      *slot = nullptr;
    else
      *slot = size >= MAPPED_BLOCK_MIN ? mapBlock(size) : calloc(1, size);
  } else if (size == 0) {
    return;
  } else {
    void *grown = nullptr;
    if (!allocationShouldFail()) {
      const uint64_t length = mappedLength(*slot);
      if (length > 0)
        grown = remapBlock(*slot, length, size);
      else if (size >= MAPPED_BLOCK_MIN)
        grown = moveToMapping(*slot, size);
      else
        grown = realloc(*slot, size);
    }
    if (grown == nullptr) {
      // A failed reallocation leaves the old block allocated.
      releaseBlock(*slot);
    }
    *slot = grown;
  }
  if (*slot != nullptr || size == 0) return;

  recordOutOfMemory(ctx);
  unwindToRecoveryPoint(ctx, ODX_RC_OUT_OF_MEMORY);
}

void freeBlock(void **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  releaseBlock(*slot);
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
