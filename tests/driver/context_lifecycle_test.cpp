#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "core/tuner_table.h"
#include "driver/context_lifecycle.h"
#include "test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(ContextFree, NullHandleWarnsOnStdout) {
  CaptureStdout();
  EXPECT_EQ(ODX_free(nullptr), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(GetCapturedStdout(), "WARNING: ODX_free() was passed a NULL handle (pointer to pointer).\n");
}

TEST(ContextFree, FreeNullsPointerAndSecondFreeIsSilent) {
  ODX_context *ctx = ODX_new();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ODX_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);

  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(ODX_free(&ctx), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(ContextFree, ReleasesOwnedStringsAndArrays) {
  // Leaks here show up in the sanitizer run.
  ODX_context *ctx = ODX_new();
  int rc = guardedCall(ctx, [&] {
    resizeChars(ctx, &ctx->options.outdir, 8);
    resizeChars(ctx, &ctx->options.blasoptionlib, 8);
    resizeChars(ctx, &ctx->options.tuner_optionsfile, 8);
    resizeChars(ctx, &ctx->options.cplexlibname, 8);
    resizeChars(ctx, &ctx->options.veltralibname, 8);
    ctx->problem.n = 2;
    ctx->problem.m = 1;
    resizeBlock(ctx, reinterpret_cast<void **>(&ctx->problem.varNames), 2 * sizeof(char *));
    resizeChars(ctx, &ctx->problem.varNames[1], 4);
    resizeDoubles(ctx, &ctx->problem.xFeasTols, 2);
    ctx->header.problemLoaded = 1;
    resizeDoubles(ctx, &ctx->problem.x, 2);
    resizeDoubles(ctx, &ctx->problem.lambda, 3);
    ctx->header.isLeastSquares = 1;
    resizeDoubles(ctx, &ctx->problem.lsq.res, 4);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ODX_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
}

TEST(ContextFree, ReleasesEveryGroupWhateverTheLoadFlagsSay) {
  // A load cut short, a Tuner table and the scratch of a derivative check:
  // nothing is kept by a flag that was never set.  Leaks show up in the
  // sanitizer run.
  ODX_context *ctx = ODX_new();
  ASSERT_NE(ctx, nullptr);
  int rc = guardedCall(ctx, [&] {
    ctx->problem.n = 2;
    ctx->problem.m = 1;
    resizeDoubles(ctx, &ctx->problem.x, 2);
    resizeDoubles(ctx, &ctx->problem.lsq.res, 4);
    resizeDoubles(ctx, &ctx->initialPoint.x0Copy, 2);
    resizeDoubles(ctx, &ctx->findiff.savedC, 1);
    resizeDoubles(ctx, &ctx->driverResults.mipIncumbentX, 2);
    resizeDoubles(ctx, &ctx->derivCheck.scratchNnz, 2);
    resizeDoubles(ctx, &ctx->internal.presolve.rowConst, 1);
    clearTunerTable(ctx, ctx->tunerTable);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ctx->header.problemLoaded, 0);
  EXPECT_EQ(ctx->header.isLeastSquares, 0);
  EXPECT_EQ(ODX_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
}

TEST(ContextCheck, NullAndBadMagicAreRefusedWithTheirMessages) {
  CaptureStderr();
  EXPECT_EQ(ODX_reset_params_to_defaults(nullptr), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(GetCapturedStderr(), "Fatal: ODX_reset_params_to_defaults() passed NULL for ondrix context pointer.\n");

  // A record of the right size whose first int is not the marker.
  ODX_context *good = ODX_new();
  ODX_context *foreign = static_cast<ODX_context *>(calloc(1, sizeof(ODX_context)));
  memcpy(foreign, good, sizeof(ODX_context));
  foreign->header.magic = 12345;
  CaptureStderr();
  EXPECT_EQ(ODX_reset_params_to_defaults(foreign), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(GetCapturedStderr(),
            "Fatal: ODX_reset_params_to_defaults() passed ondrix context pointer with bad magic number.\n");
  CaptureStderr();
  EXPECT_EQ(ODX_free(&foreign), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(GetCapturedStderr(), "Fatal: ODX_free() passed ondrix context pointer with bad magic number.\n");
  EXPECT_NE(foreign, nullptr);
  free(foreign);
  ODX_free(&good);
}

TEST(ContextCheck, DebugExecutionLogsEveryEntryAndCorruption) {
  CapturedContext c;
  c.ctx->lateOptions.debug = 2;
  c.ctx->solveStatus = 4;
  EXPECT_EQ(checkContext(c.ctx, 0, "ODX_get_number_iters"), 0);
  ASSERT_EQ(c.log.lines.size(), 1u);
  EXPECT_EQ(c.log.lines[0], "--- Debug: entered ODX_get_number_iters, status=4\n");

  // While solving, a record whose checksum no longer matches is reported.
  c.ctx->header.solving = 1;
  c.ctx->storedChecksum = contextChecksum(c.ctx);
  checkContext(c.ctx, 0, "f");
  EXPECT_EQ(c.log.lines.size(), 2u);
  c.ctx->problem.objGoal ^= 0x5a;  // an application writing past its arrays
  checkContext(c.ctx, 0, "f");
  ASSERT_EQ(c.log.lines.size(), 4u);
  EXPECT_EQ(c.log.lines[3], "---   WARNING: ODX_context corrupted by application!\n");
  c.ctx->header.solving = 0;
}

TEST(ContextCreate, NewContextStateAndUserPointer) {
  CapturedContext c;
  ASSERT_NE(c.ctx, nullptr);
  EXPECT_EQ(c.ctx->header.magic, CONTEXT_MAGIC);
  EXPECT_EQ(c.ctx->solveStatus, 0);
  EXPECT_EQ(c.ctx->header.problemLoaded, 0);
  EXPECT_EQ(c.ctx->resolved.nu, 10.0);
  EXPECT_NE(c.ctx->timers, nullptr);
  EXPECT_EQ(c.ctx->callbacks.userParams, &c.log);
}

TEST(ContextCreate, SubsolverKindsSetTheirRoleFlag) {
  struct Case {
    int kind;
    int ContextHeader::*flag;
  };
  const Case cases[] = {
      {SUBSOLVER_NODE, &ContextHeader::isNodeSubsolver},
      {SUBSOLVER_MULTISTART, &ContextHeader::isMultiStartWorker},
      {SUBSOLVER_MULTIALG, &ContextHeader::isMultiAlgWorker},
      {SUBSOLVER_TUNER, &ContextHeader::isTunerWorker},
      {SUBSOLVER_QP, &ContextHeader::isQpSubsolver},
      {SUBSOLVER_INTVAR_MODEL, nullptr},
      {0, nullptr},
      {42, nullptr},
  };
  for (const Case &tc : cases) {
    ODX_context *ctx = createSubsolverContext(nullptr, nullptr, tc.kind);
    ASSERT_NE(ctx, nullptr);
    const ContextHeader &h = ctx->header;
    int flags = h.isNodeSubsolver + h.isMultiStartWorker + h.isMultiAlgWorker + h.isTunerWorker + h.isQpSubsolver;
    if (tc.flag == nullptr) {
      EXPECT_EQ(flags, 0) << "kind " << tc.kind;
    } else {
      EXPECT_EQ(h.*tc.flag, 1) << "kind " << tc.kind;
      EXPECT_EQ(flags, 1) << "kind " << tc.kind;
    }
    ODX_free(&ctx);
  }
}

TEST(ContextCreate, OutOfMemoryForRecordOrTimerBlockFailsCleanly) {
  const char *text = "Out of memory -- cannot create Ondrix solver instance.\n";
  for (long k : {1L, 2L}) {  // 1: the record, 2: the timer block
    CapturedLog log;
    setAllocationFailureCountdown(k);
    ODX_context *ctx = ODX_new_puts(&CapturedLog::collect, &log);
    setAllocationFailureCountdown(0);
    EXPECT_EQ(ctx, nullptr) << "k=" << k;
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], text);
    EXPECT_EQ(log.userPointers[0], &log);
  }
  CaptureStdout();
  setAllocationFailureCountdown(2);
  ODX_context *ctx = ODX_new();
  setAllocationFailureCountdown(0);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(GetCapturedStdout(), text);
}

TEST(ContextChecksum, StaysInRangeAndIgnoresTheMutex) {
  ODX_context *ctx = ODX_new();
  int base = contextChecksum(ctx);
  EXPECT_GE(base, -255);
  EXPECT_LE(base, 255);

  // Locking changes the mutex bytes only; the checksum does not see them.
  pthread_mutex_lock(&ctx->contextMutex);
  EXPECT_EQ(contextChecksum(ctx), base);
  pthread_mutex_unlock(&ctx->contextMutex);

  // storedChecksum itself is outside the sum.
  ctx->storedChecksum = 77;
  EXPECT_EQ(contextChecksum(ctx), base);

  // A byte of the record changes it.
  ctx->options.maxit = 3;
  EXPECT_NE(contextChecksum(ctx), base);
  ctx->options.maxit = 0;

  // The internal lower bounds are summed truncated toward zero: 0.9 and
  // -0.9 add nothing, 1.9 adds one.
  double lo[1];
  auto withLowerBound = [&](double value) {
    lo[0] = value;
    ctx->internal.numVars = 1;
    ctx->internal.xLo = lo;
    int s = contextChecksum(ctx);
    ctx->internal.xLo = nullptr;
    ctx->internal.numVars = 0;
    return s;
  };
  // The record's own bytes change with numVars and xLo set; compare against
  // a bound that adds nothing.
  int zero = withLowerBound(0.0);
  EXPECT_EQ(withLowerBound(0.9), zero);
  EXPECT_EQ(withLowerBound(-0.9), zero);
  EXPECT_NE(withLowerBound(1.9), zero);
  ODX_free(&ctx);
}

TEST(ContextChecksum, InfiniteAndHugeBoundsSaturateWithoutOverflow) {
  // Infinite bounds (1e20) do not fit an int: they count as the nearest
  // int, and a term that large added to a negative partial sum must not
  // overflow.  The first bound makes the partial sum negative.
  struct Case {
    const char *name;
    double bound, sameAs;
  };
  const Case cases[] = {
      {"-1e20 counts as INT_MIN", -1e20, (double)INT_MIN},
      {"-3e9 counts as INT_MIN", -3e9, (double)INT_MIN},
      {"1e20 counts as INT_MAX", 1e20, (double)INT_MAX},
      {"NaN counts as 0", NAN, 0.0},
      {"-2.5 truncates toward zero", -2.5, -2.0},
  };
  ODX_context *ctx = ODX_new();
  double lo[2] = {-65535.0, 0.0};
  ctx->internal.numVars = 2;
  ctx->internal.xLo = lo;
  auto sum = [&](double bound) {
    lo[1] = bound;
    return contextChecksum(ctx);
  };
  for (const Case &tc : cases) {
    const int s = sum(tc.bound);
    EXPECT_EQ(s, sum(tc.sameAs)) << tc.name;
    EXPECT_GE(s, -255) << tc.name;
    EXPECT_LE(s, 255) << tc.name;
  }
  ctx->internal.xLo = nullptr;
  ctx->internal.numVars = 0;
  ODX_free(&ctx);
}
