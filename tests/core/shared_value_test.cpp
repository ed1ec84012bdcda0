#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <type_traits>
#include <vector>

#include "core/context.h"

// The flags another thread may read while a call runs are atomic fields;
// the record stays plain data all the same.
static_assert(std::is_same<decltype(ContextHeader::solving), SharedInt>::value, "solving is shared");
static_assert(std::is_same<decltype(ContextHeader::errorLatched), SharedInt>::value, "errorLatched is shared");
static_assert(std::is_same<decltype(ContextHeader::problemLoaded), SharedInt>::value, "problemLoaded is shared");
static_assert(std::is_same<decltype(RecoveryPoint::armedDepth), SharedInt>::value, "the arming depth is shared");
static_assert(std::is_same<decltype(RecoveryPoint::ownerThread), SharedWord>::value, "the arming thread is shared");
static_assert(std::is_same<decltype(LockState::holder), SharedWord>::value, "the lock holder is shared");
static_assert(std::is_trivially_copyable<ODX_context>::value, "the record stays plain data");
static_assert(!std::is_copy_assignable<SharedInt>::value, "no plain whole-value copy over a shared value");

TEST(SharedValue, ZeroBytesAreZeroAndEveryAccessGoesThroughTheValue) {
  SharedInt v;
  memset(&v, 0, sizeof v);  // as the record is zero-filled at creation
  EXPECT_EQ(v.load(), 0);
  v = 5;
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(v.compareExchange(4, 9));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(v.compareExchange(5, 9));
  EXPECT_EQ(v.load(), 9);
  int raw;
  memcpy(&raw, &v, sizeof raw);  // laid out as a plain int
  EXPECT_EQ(raw, 9);
}

TEST(SharedValue, OnlyOneOfManyThreadsWinsTheExchange) {
  SharedWord owner;
  owner = 0;
  std::vector<std::thread> threads;
  std::vector<int> won(8, 0);
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] { won[t] = owner.compareExchange(0, (uintptr_t)(t + 1)) ? 1 : 0; });
  for (std::thread &t : threads) t.join();
  int winners = 0;
  for (int w : won) winners += w;
  EXPECT_EQ(winners, 1);
  EXPECT_NE(owner.load(), 0u);
}

TEST(ContextLockState, TheLockRecordsItsHolderAndRefusesItOnly) {
  ODX_context *ctx = ODX_new();
  const int checksumUnlocked = contextChecksum(ctx);
  {
    ContextLock first(ctx);
    ASSERT_TRUE(first.acquired());
    EXPECT_EQ(ctx->lockState.holder, thisThreadToken());
    EXPECT_EQ(contextChecksum(ctx), checksumUnlocked);  // who holds the lock is no content
    ContextLock again(ctx);  // a callback on the same thread
    EXPECT_FALSE(again.acquired());
    bool otherAcquired = false;
    first.release();
    std::thread other([&] {
      ContextLock elsewhere(ctx);
      otherAcquired = elsewhere.acquired();
    });
    other.join();
    EXPECT_TRUE(otherAcquired);
  }
  EXPECT_EQ(ctx->lockState.holder, 0u);
  ODX_free(&ctx);
}

// A call holding the lock lets go of it while it runs another locking call
// on the same context, and holds it again afterwards.
TEST(ContextLockState, APauseLetsGoAndTakesTheLockBack) {
  ODX_context *ctx = ODX_new();
  {
    ContextLock call(ctx);
    ASSERT_TRUE(call.acquired());
    {
      ContextLockPause pause(ctx);
      EXPECT_EQ(ctx->lockState.holder, 0u);
      ContextLock inner(ctx);
      EXPECT_TRUE(inner.acquired());
    }
    EXPECT_EQ(ctx->lockState.holder, thisThreadToken());
    ContextLock again(ctx);
    EXPECT_FALSE(again.acquired());
    bool otherAcquired = true;
    std::thread other([&] {
      // A thread that holds nothing on ctx has nothing to let go.
      ContextLockPause nothing(ctx);
      otherAcquired = ctx->lockState.holder == 0u;
    });
    other.join();
    EXPECT_FALSE(otherAcquired);
  }
  EXPECT_EQ(ctx->lockState.holder, 0u);
  ODX_free(&ctx);
}
