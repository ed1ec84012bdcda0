#include "core/memory.h"

#include <stdlib.h>
#include <string.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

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
// most vectors of a large solve would come from the heap (measured at
// n = 1e5: heap blocks raise the peaks by up to 17 MiB, also with the
// heap's free pages returned).
constexpr uint64_t MAPPED_BLOCK_MIN = 128 * 1024;

// The mapped blocks by address: an open-addressing table with linear
// probing (address 0 marks a free slot), grown to keep it at most half
// full.  Its own storage is plain calloc: it must not map blocks itself.
struct MappedBlockTable {
  uintptr_t *address;
  uint64_t *length;
  uint64_t capacity;  // a power of two, or 0
  uint64_t count;
};

std::mutex mappedLock;
MappedBlockTable mappedTable;  // under mappedLock

uint64_t slotOf(const MappedBlockTable &t, uintptr_t a) {
  return (uint64_t)((a / 4096) * 0x9E3779B97F4A7C15ull) & (t.capacity - 1);
}

// The slot holding a, or the free slot where it would go.
uint64_t findSlot(const MappedBlockTable &t, uintptr_t a) {
  uint64_t k = slotOf(t, a);
  while (t.address[k] != 0 && t.address[k] != a) k = (k + 1) & (t.capacity - 1);
  return k;
}

bool growTable(MappedBlockTable &t) {
  const uint64_t capacity = t.capacity == 0 ? 64 : 2 * t.capacity;
  MappedBlockTable grown{static_cast<uintptr_t *>(calloc(capacity, sizeof(uintptr_t))),
                         static_cast<uint64_t *>(calloc(capacity, sizeof(uint64_t))), capacity, t.count};
  if (grown.address == nullptr || grown.length == nullptr) {
    free(grown.address);
    free(grown.length);
    return false;
  }
  for (uint64_t k = 0; k < t.capacity; k++) {
    if (t.address[k] == 0) continue;
    const uint64_t slot = findSlot(grown, t.address[k]);
    grown.address[slot] = t.address[k];
    grown.length[slot] = t.length[k];
  }
  free(t.address);
  free(t.length);
  t = grown;
  return true;
}

uint64_t pageSize() {
  static const uint64_t size = (uint64_t)sysconf(_SC_PAGESIZE);
  return size;
}

uint64_t mappingLength(uint64_t size) { return (size + pageSize() - 1) / pageSize() * pageSize(); }

// The mapping length of a block made by mapBlock, 0 for any other.
uint64_t mappedLength(const void *p) {
  if (((uintptr_t)p & (pageSize() - 1)) != 0) return 0;  // heap blocks are seldom page-aligned
  std::lock_guard<std::mutex> guard(mappedLock);
  const MappedBlockTable &t = mappedTable;
  if (t.count == 0) return 0;
  const uint64_t k = findSlot(t, (uintptr_t)p);
  return t.address[k] != 0 ? t.length[k] : 0;
}

// False when the table cannot grow.
bool noteMapping(void *p, uint64_t length) {
  std::lock_guard<std::mutex> guard(mappedLock);
  MappedBlockTable &t = mappedTable;
  if (2 * (t.count + 1) > t.capacity && !growTable(t)) return false;
  const uint64_t k = findSlot(t, (uintptr_t)p);
  if (t.address[k] == 0) t.count++;
  t.address[k] = (uintptr_t)p;
  t.length[k] = length;
  return true;
}

// Removes p and moves the entries after it in its probe run back, so that
// every entry stays reachable from its home slot.
void forgetMapping(const void *p) {
  std::lock_guard<std::mutex> guard(mappedLock);
  MappedBlockTable &t = mappedTable;
  if (t.count == 0) return;
  uint64_t hole = findSlot(t, (uintptr_t)p);
  if (t.address[hole] == 0) return;
  t.address[hole] = 0;
  t.count--;
  const uint64_t mask = t.capacity - 1;
  for (uint64_t k = (hole + 1) & mask; t.address[k] != 0; k = (k + 1) & mask) {
    const uint64_t home = slotOf(t, t.address[k]);
    // The entry stays when its home lies cyclically in (hole, k].
    const bool stays = hole <= k ? (home > hole && home <= k) : (home > hole || home <= k);
    if (stays) continue;
    t.address[hole] = t.address[k];
    t.length[hole] = t.length[k];
    t.address[k] = 0;
    hole = k;
  }
}

// A zero-filled mapping of at least size bytes, or null.
void *mapBlock(uint64_t size) {
  const uint64_t length = mappingLength(size);
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (!noteMapping(p, length)) {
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
  // One entry out, one in: the table does not grow, so this cannot fail.
  forgetMapping(p);
  noteMapping(q, newLength);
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

namespace {
std::atomic<bool> discardPoison{false};
}  // namespace

void setDiscardPoison(bool on) { discardPoison.store(on); }

void discardBlockPages(void *p) {
  if (p == nullptr) return;
  const uint64_t length = mappedBlockLength(p);
  if (discardPoison.load()) {
    // All bits set: a NaN in every double.
    memset(p, 0xff, length > 0 ? length : malloc_usable_size(p));
    return;
  }
  if (length > 0) madvise(p, length, MADV_DONTNEED);
}

void returnFreedHeap() { malloc_trim(0); }

uint64_t mappedBlockCount() {
  std::lock_guard<std::mutex> guard(mappedLock);
  return mappedTable.count;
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

void unwindOutOfMemory(ODX_context *ctx) {
  recordOutOfMemory(ctx);
  unwindToRecoveryPoint(ctx, ODX_RC_OUT_OF_MEMORY);
}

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
  unwindOutOfMemory(ctx);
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
