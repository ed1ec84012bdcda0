#include <gtest/gtest.h>

#include "core/memory.h"
#include "options/option_snapshot.h"
#include "test_support.h"

namespace {
// A snapshot owned by the context's allocator, as its users hold one.
struct SnapshotHolder {
  OptionSnapshot *snapshot = nullptr;
  explicit SnapshotHolder(ODX_context *ctx) {
    guardedCall(ctx, [&] {
      resizeBlock(ctx, reinterpret_cast<void **>(&snapshot), sizeof(OptionSnapshot));
      return 0;
    });
  }
  ~SnapshotHolder() {
    freeOptionSnapshotStrings(snapshot);
    freeBlock(reinterpret_cast<void **>(&snapshot));
  }
};
}  // namespace

TEST(OptionSnapshot, RestoresEveryOptionHiddenOnesAndStringsIncluded) {
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_ACT_QPALG, 2), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_PRECOND, 1), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, 999, 5), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, 4002, 8), 0);
  ASSERT_EQ(ODX_set_double_param_by_name(ctx, "nu", 3.0), 0);
  ASSERT_EQ(ODX_set_char_param(ctx, ODX_PARAM_CPLEXLIB, "a.so"), 0);
  SnapshotHolder held(ctx);
  guardedCall(ctx, [&] {
    saveOptionSnapshot(ctx, held.snapshot);
    saveOptionSnapshot(ctx, held.snapshot);  // a second save releases the first copies
    return 0;
  });

  ODX_set_int_param(ctx, ODX_PARAM_ACT_QPALG, 0);
  ODX_set_int_param(ctx, ODX_PARAM_PRECOND, 0);
  ODX_set_int_param(ctx, 999, 0);
  ODX_set_int_param(ctx, 4002, 0);
  ODX_set_double_param_by_name(ctx, "nu", 10.0);
  ODX_set_char_param(ctx, ODX_PARAM_CPLEXLIB, "b.so");
  ODX_set_char_param(ctx, ODX_PARAM_VELTRALIB, "v.so");
  ctx->lateOptions.debug = 2;

  guardedCall(ctx, [&] {
    restoreOptionSnapshot(ctx, held.snapshot);
    return 0;
  });
  EXPECT_EQ(ctx->options.act_qpalg, 2);
  EXPECT_EQ(ctx->options.precond, 1);
  EXPECT_EQ(ctx->lateOptions.option999, 5);
  EXPECT_EQ(ctx->options.simplex_maxit, 8);
  EXPECT_EQ(ctx->options.nu, 3.0);
  EXPECT_EQ(ctx->lateOptions.debug, 0);
  EXPECT_STREQ(ctx->options.cplexlibname, "a.so");
  EXPECT_NE(ctx->options.cplexlibname, held.snapshot->options.cplexlibname);  // copies, not shared
  EXPECT_EQ(ctx->options.veltralibname, nullptr);
  // Context and snapshot each release their own copies: the leak checker
  // and the address sanitizer see a missed or doubled release.
}
