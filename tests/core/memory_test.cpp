#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "driver/context_lifecycle.h"
#include "test_support.h"

namespace {
// Runs body in an armed call with the ODX_solve-style landing: solving
// while the body runs, not after.
template <class Body>
int armedCall(ODX_context *ctx, Body body) {
  ContextLock lock(ctx);
  return guardedCall(
      ctx,
      [&] {
        ctx->header.solving = 1;
        body();
        ctx->header.solving = 0;
        return 0;
      },
      [&](int code) {
        ctx->header.solving = 0;
        ctx->returnCode = code;
        return code;
      });
}
}  // namespace

TEST(Memory, FirstAllocationIsZeroedAndGrowthKeepsValues) {
  CapturedContext c;
  double *slot = nullptr;
  ASSERT_EQ(armedCall(c.ctx, [&] { resizeDoubles(c.ctx, &slot, 1000); }), 0);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(slot[i], 0.0);
  slot[0] = 1.5;
  slot[999] = -2.5;
  armedCall(c.ctx, [&] { resizeDoubles(c.ctx, &slot, 5000); });
  EXPECT_EQ(slot[0], 1.5);
  EXPECT_EQ(slot[999], -2.5);
  freeDoubles(&slot);
  EXPECT_EQ(slot, nullptr);
  freeDoubles(&slot);  // a second free of an empty slot does nothing
}

TEST(Memory, SizeZeroKeepsTheExistingBlock) {
  CapturedContext c;
  int *slot = nullptr;
  armedCall(c.ctx, [&] { resizeInts(c.ctx, &slot, 3); });
  slot[2] = 7;
  int *before = slot;
  armedCall(c.ctx, [&] { resizeInts(c.ctx, &slot, 0); });
  EXPECT_EQ(slot, before);
  EXPECT_EQ(slot[2], 7);
  freeInts(&slot);
}

// An allocation failure, fresh or while growing, on the heap or as a
// mapping of its own, unwinds to the armed call.
struct FailedResize {
  uint64_t before;  // doubles held before (0: a fresh block)
  uint64_t after;   // doubles asked for
};

class AllocationFailure : public testing::TestWithParam<FailedResize> {};

TEST_P(AllocationFailure, UnwindsWithMinus503AndFreesTheSlot) {
  const FailedResize sizes = GetParam();
  CapturedContext c;
  c.ctx->options.outlev = 1;
  double *slot = nullptr;
  if (sizes.before > 0) armedCall(c.ctx, [&] { resizeDoubles(c.ctx, &slot, sizes.before); });

  bool reachedAfter = false;
  setAllocationFailureCountdown(1);
  int rc = armedCall(c.ctx, [&] {
    resizeDoubles(c.ctx, &slot, sizes.after);
    reachedAfter = true;
  });
  setAllocationFailureCountdown(0);

  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_FALSE(reachedAfter);
  EXPECT_EQ(slot, nullptr);  // and the old block released: no leak
  EXPECT_EQ(c.ctx->returnCode, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(c.ctx->solveStatus, 5);
  ASSERT_EQ(c.log.lines.size(), 1u);
  EXPECT_EQ(c.log.lines[0], "ERROR: Not enough memory.\n");

  // The mutex was released: a following locking call does not block.
  EXPECT_EQ(pthread_mutex_trylock(&c.ctx->contextMutex), 0);
  pthread_mutex_unlock(&c.ctx->contextMutex);
  EXPECT_EQ(ODX_reset_params_to_defaults(c.ctx), 0);
  EXPECT_EQ(c.ctx->recoveryPoint.armedDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(FreshAndGrow, AllocationFailure,
                         testing::Values(FailedResize{0, 100}, FailedResize{4, 100}, FailedResize{0, 100000},
                                         FailedResize{4, 100000}, FailedResize{40000, 100000}));

// Blocks of 128 KiB and more are mappings of their own; a resize keeps the
// values across the heap/mapping border both ways, and new room is zero.
TEST(Memory, LargeBlocksKeepTheirValuesAcrossResizes) {
  constexpr uint64_t MAPPED = 128 * 1024 / sizeof(double);
  struct Step {
    uint64_t count;
    bool mapped;    // expected to lie in a mapping of its own afterwards
    bool zeroRoom;  // the room gained reads zero (pages the block never had)
  };
  const Step steps[] = {{1000, false, false},
                        {MAPPED, true, false},
                        {4 * MAPPED, true, true},
                        {MAPPED + 3, true, false},
                        {2 * MAPPED, true, false}};
  CapturedContext c;
  double *slot = nullptr;
  uint64_t held = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.count);
    ASSERT_EQ(armedCall(c.ctx, [&] { resizeDoubles(c.ctx, &slot, step.count); }), 0);
    EXPECT_EQ(mappedBlockLength(slot) >= step.count * sizeof(double), step.mapped);
    if (!step.mapped) EXPECT_EQ(mappedBlockLength(slot), 0u);
    const uint64_t kept = std::min(held, step.count);
    for (uint64_t i = 0; i < kept; i++) ASSERT_EQ(slot[i], (double)i) << i;
    if (step.zeroRoom)
      for (uint64_t i = kept; i < step.count; i++) ASSERT_EQ(slot[i], 0.0) << i;
    for (uint64_t i = 0; i < step.count; i++) slot[i] = (double)i;
    held = step.count;
  }
  const double *mapped = slot;
  freeDoubles(&slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(mappedBlockLength(mapped), 0u);  // forgotten with its mapping
}

// Many mapped blocks at once, freed in an order unlike their allocation:
// each stays known until it is freed (the table grows and closes its gaps).
TEST(Memory, ManyMappedBlocksStayKnownUntilFreed) {
  constexpr int BLOCKS = 300;
  constexpr uint64_t COUNT = 128 * 1024 / sizeof(double);
  CapturedContext c;
  const uint64_t before = mappedBlockCount();
  std::vector<double *> slots(BLOCKS, nullptr);
  for (int k = 0; k < BLOCKS; k++) {
    ASSERT_EQ(armedCall(c.ctx, [&] { resizeDoubles(c.ctx, &slots[k], COUNT); }), 0);
    slots[k][COUNT - 1] = k;
  }
  EXPECT_EQ(mappedBlockCount(), before + BLOCKS);
  for (int pass = 0; pass < 3; pass++) {
    for (int k = pass; k < BLOCKS; k += 3) freeDoubles(&slots[k]);
    for (int k = 0; k < BLOCKS; k++) {
      if (slots[k] == nullptr) continue;
      ASSERT_GT(mappedBlockLength(slots[k]), 0u) << k;
      ASSERT_EQ(slots[k][COUNT - 1], (double)k);
    }
  }
  EXPECT_EQ(mappedBlockCount(), before);
}

// A large vector costs resident memory only for the pages written.
TEST(Memory, UnwrittenPagesOfALargeBlockAreNotResident) {
  CapturedContext c;
  const long page = sysconf(_SC_PAGESIZE);
  const uint64_t bytes = 64 * (uint64_t)page;
  double *slot = nullptr;
  ASSERT_EQ(armedCall(c.ctx, [&] { resizeDoubles(c.ctx, &slot, bytes / sizeof(double)); }), 0);
  ASSERT_EQ((uintptr_t)slot % (uintptr_t)page, 0u);
  slot[0] = 1.0;
  slot[40 * page / (long)sizeof(double)] = 2.0;
  std::vector<unsigned char> resident(64);
  ASSERT_EQ(mincore(slot, bytes, resident.data()), 0);
  int count = 0;
  for (unsigned char r : resident) count += r & 1;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(resident[0] & 1, 1);
  EXPECT_EQ(resident[40] & 1, 1);
  freeDoubles(&slot);
}

// Discarded pages stop counting and read as zeros; the block stays usable.
// A heap block keeps its contents; under the poison hook every block reads
// as NaN.
TEST(Memory, DiscardedPagesGoBackAndTheBlockStaysUsable) {
  CapturedContext c;
  const long page = sysconf(_SC_PAGESIZE);
  const uint64_t count = 64 * (uint64_t)page / sizeof(double);
  double *large = nullptr, *small = nullptr;
  ASSERT_EQ(armedCall(c.ctx, [&] {
              resizeDoubles(c.ctx, &large, count);
              resizeDoubles(c.ctx, &small, 16);
            }),
            0);
  ASSERT_GT(mappedBlockLength(large), 0u);
  ASSERT_EQ(mappedBlockLength(small), 0u);
  std::fill(large, large + count, 3.0);
  std::fill(small, small + 16, 3.0);
  discardBlockPages(large);
  discardBlockPages(small);
  discardBlockPages(nullptr);
  std::vector<unsigned char> resident(64);
  ASSERT_EQ(mincore(large, 64 * (uint64_t)page, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }), 0);
  EXPECT_EQ(large[0], 0.0);
  EXPECT_EQ(large[count - 1], 0.0);
  EXPECT_EQ(small[15], 3.0);
  large[5] = 1.0;
  EXPECT_EQ(large[5], 1.0);
  setDiscardPoison(true);
  discardBlockPages(large);
  discardBlockPages(small);
  setDiscardPoison(false);
  EXPECT_TRUE(std::isnan(large[count - 1]));
  EXPECT_TRUE(std::isnan(small[0]));
  EXPECT_TRUE(std::isnan(small[15]));
  freeDoubles(&large);
  freeDoubles(&small);
}

TEST(Memory, AFailureOutsideASolveEndsNoSolve) {
  // A setter running out of memory must not leave the context as if a
  // solve had finished: ODX_solve would then return 5 without solving.
  CapturedContext c;
  double *slot = nullptr;
  setAllocationFailureCountdown(1);
  int rc = guardedCall(c.ctx, [&] {
    resizeDoubles(c.ctx, &slot, 10);
    return 0;
  });
  setAllocationFailureCountdown(0);
  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(c.ctx->returnCode, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(c.ctx->solveStatus, SOLVE_STATUS_IDLE);
}

TEST(Memory, FailureIsSilentAtOutlevZero) {
  CapturedContext c;
  c.ctx->options.outlev = 0;
  double *slot = nullptr;
  setAllocationFailureCountdown(1);
  int rc = armedCall(c.ctx, [&] { resizeDoubles(c.ctx, &slot, 10); });
  setAllocationFailureCountdown(0);
  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_TRUE(c.log.lines.empty());
}

TEST(Memory, KthAllocationFailsAndEarlierOnesSurvive) {
  CapturedContext c;
  double *a = nullptr, *b = nullptr, *d = nullptr;
  setAllocationFailureCountdown(3);
  int rc = armedCall(c.ctx, [&] {
    resizeDoubles(c.ctx, &a, 2);
    resizeDoubles(c.ctx, &b, 2);
    resizeDoubles(c.ctx, &d, 2);
  });
  setAllocationFailureCountdown(0);
  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(d, nullptr);
  freeDoubles(&a);
  freeDoubles(&b);
}

TEST(Memory, NestedContextsCatchInTheInnermostArmedCall) {
  CapturedContext outer, inner;
  int innerRc = 0;
  double *slot = nullptr;
  int outerRc = armedCall(outer.ctx, [&] {
    setAllocationFailureCountdown(1);
    innerRc = armedCall(inner.ctx, [&] { resizeDoubles(inner.ctx, &slot, 8); });
    setAllocationFailureCountdown(0);
  });
  EXPECT_EQ(innerRc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(outerRc, 0);
  EXPECT_EQ(outer.ctx->solveStatus, 0);
  EXPECT_EQ(inner.ctx->solveStatus, 5);
}

TEST(Memory, UnexpectedExceptionsBecomeCodesNotCrashes) {
  CapturedContext c;
  int rc = guardedCall(c.ctx, []() -> int { throw std::bad_alloc(); });
  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(c.log.all(), "ERROR: Not enough memory.\n");

  rc = guardedCall(c.ctx, []() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(rc, ODX_RC_INTERNAL_ERROR);
  EXPECT_EQ(c.ctx->returnCode, ODX_RC_INTERNAL_ERROR);
}

TEST(Memory, WorkerFailureIsReportedByValueAndRaisedOnTheCaller) {
  // A worker thread has its own sub-solver context; its unwinding stays on
  // the worker and comes back as a value.
  CapturedContext parent;
  int workerCode = 0;
  std::thread worker([&] {
    ODX_context *sub = createSubsolverContext(nullptr, nullptr, SUBSOLVER_MULTISTART);
    workerCode = runOnWorker([&] {
      double *slot = nullptr;
      setAllocationFailureCountdown(1);
      resizeDoubles(sub, &slot, 4);
    });
    setAllocationFailureCountdown(0);
    ODX_free(&sub);
  });
  worker.join();
  EXPECT_EQ(workerCode, ODX_RC_OUT_OF_MEMORY);

  int rc = armedCall(parent.ctx, [&] { raiseWorkerFailure(parent.ctx, workerCode); });
  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(armedCall(parent.ctx, [&] { raiseWorkerFailure(parent.ctx, 0); }), 0);
}

// Threads allocating at once: exactly the one allocation that reaches the
// count fails, and the count then reads 0, never below.
TEST(Memory, CountdownFailsOnceAcrossThreads) {
  for (int round = 0; round < 50; round++) {
    setAllocationFailureCountdown(3);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
      threads.emplace_back([&] {
        for (int k = 0; k < 4; k++) {
          void *block = allocateUnguarded(8);
          if (block == nullptr) failures++;
          free(block);
        }
      });
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(allocationFailureCountdown(), 0);
  }
  setAllocationFailureCountdown(0);
}
