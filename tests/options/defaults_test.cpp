/*
 * Checks what an option holds before anyone sets it, and that the table describing the options
 * agrees with the struct that stores them. One test reads the fields of a new context, the next
 * measures OPTION_TABLE's offsets against OptionFields, and two more change fields by hand and
 * reset them, once idle and once during a solve. The last test covers how the release text is cut
 * to a requested length.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "core/memory.h"
#include "options/option_table.h"
#include "test_support.h"

TEST(OptionDefaults, NewContextReadsBackTheDocumentedDefaults) {
  ODX_context *ctx = ODX_new();
  const OptionFields &o = ctx->options;
  EXPECT_EQ(o.algorithm, 0);
  EXPECT_EQ(o.outlev, 2);
  EXPECT_EQ(o.hessopt, 1);
  EXPECT_EQ(o.gradopt, 1);
  EXPECT_EQ(o.honorbnds, 2);
  EXPECT_EQ(o.bar_maxrefactor, -1);
  EXPECT_EQ(o.blasoption, 1);
  EXPECT_EQ(o.maxfevals, -1);
  EXPECT_EQ(o.par_numthreads, 1);
  EXPECT_EQ(o.mip_maxnodes, 100000);
  EXPECT_EQ(o.mip_maxsolves, 200000);
  EXPECT_EQ(o.mip_heuristic_terminate, 1);
  EXPECT_DOUBLE_EQ(o.opttol, 1e-6);
  EXPECT_DOUBLE_EQ(o.feastol_abs, 1e-3);
  EXPECT_DOUBLE_EQ(o.objrange, 1e20);
  EXPECT_DOUBLE_EQ(o.nu, 10.0);
  EXPECT_DOUBLE_EQ(o.linsolver_inexacttol, 1e-3);
  EXPECT_DOUBLE_EQ(o.fstopval, 1e20);
  EXPECT_DOUBLE_EQ(o.ftol, 1e-15);
  EXPECT_EQ(o.outdir, nullptr);
  EXPECT_EQ(ctx->lateOptions.debug, 0);
  EXPECT_EQ(ctx->lateOptions.option999, 0);
  ODX_free(&ctx);
}

TEST(OptionDefaults, TableCoversEveryOptionFieldOnce) {
  // Every byte of OptionFields is owned by exactly one row (padding aside),
  // so a field added without a row, or two rows on one field, shows here.
  std::vector<int> owner(sizeof(OptionFields), 0);
  int rows = 0, outside = 0;
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &def = OPTION_TABLE[i];
    // Offsets count from the start of ODX_context, so a row belongs to the options block only if
    // its offset falls inside it. Rows for lateOptions, or with no field, land in the other
    // branch.
    if (def.offset >= (ptrdiff_t)offsetof(ODX_context, options) &&
        def.offset < (ptrdiff_t)(offsetof(ODX_context, options) + sizeof(OptionFields))) {
      size_t start = def.offset - offsetof(ODX_context, options);
      size_t size = def.type == OPTION_INT ? sizeof(int) : def.type == OPTION_DOUBLE ? sizeof(double) : sizeof(char *);
      for (size_t b = start; b < start + size; b++) owner[b]++;
      rows++;
    } else {
      outside++;
    }
  }
  size_t covered = 0;
  for (int count : owner) {
    // A count of 2 would mean that two rows write the same byte.
    EXPECT_LE(count, 1);
    covered += count;
  }
  EXPECT_EQ(outside, 4);  // debug, option 999 and the two rows without a field
  EXPECT_EQ(rows + outside, NUM_OPTIONS);
  EXPECT_GE(covered + 64, sizeof(OptionFields));  // at most padding uncovered
}

TEST(OptionDefaults, ResetRestoresEverythingButOption999) {
  ODX_context *ctx = ODX_new();
  ctx->options.algorithm = 3;
  ctx->options.act_qpalg = 2;
  ctx->options.opttol = 0.5;
  ctx->lateOptions.debug = 1;
  ctx->lateOptions.option999 = 7;
  // Both strings get a block first, so the nullptr checks below cannot pass on fields that were
  // never set.
  guardedCall(ctx, [&] {
    resizeChars(ctx, &ctx->options.outdir, 4);
    resizeChars(ctx, &ctx->options.tuner_optionsfile, 4);
    return 0;
  });
  EXPECT_EQ(ODX_reset_params_to_defaults(ctx), 0);
  EXPECT_EQ(ctx->options.algorithm, 0);
  EXPECT_EQ(ctx->options.act_qpalg, 0);
  EXPECT_DOUBLE_EQ(ctx->options.opttol, 1e-6);
  EXPECT_EQ(ctx->lateOptions.debug, 0);
  EXPECT_EQ(ctx->lateOptions.option999, 7);
  EXPECT_EQ(ctx->options.outdir, nullptr);
  EXPECT_EQ(ctx->options.tuner_optionsfile, nullptr);
  ODX_free(&ctx);
}

TEST(OptionDefaults, ResetFromACallbackOfTheRunningSolveIsRefused) {
  // The solve holds the context mutex on this thread: taking it again would
  // never return.
  CapturedContext c;
  c.ctx->options.maxit = 7;
  {
    ContextLock solveRunsHere(c.ctx);
    // The flag is what makes the reset return: it has to be tested before the mutex is taken.
    c.ctx->header.solving = 1;
    EXPECT_EQ(ODX_reset_params_to_defaults(c.ctx), ODX_RC_ILLEGAL_CALL);
    c.ctx->header.solving = 0;
  }
  EXPECT_EQ(c.ctx->options.maxit, 7);
  EXPECT_EQ(c.log.all(), "WARNING: Cannot call ODX_reset_params_to_defaults while solving.\n");
  EXPECT_EQ(ODX_reset_params_to_defaults(c.ctx), 0);
  EXPECT_EQ(c.ctx->options.maxit, 0);
}

TEST(Release, CutToTheRequestedLength) {
  struct Case {
    int length;
    const char *expected;
  };
  const Case cases[] = {{20, "Ondrix 10.2.1"}, {14, "Ondrix 10.2.1"}, {13, "Ondrix 10.2.1"}, {6, "Ondrix"},
                        {1, "O"},  {0, ""}, {-3, ""}};
  for (const Case &tc : cases) {
    char buffer[32];
    // The filler makes written bytes tell apart from untouched ones.
    memset(buffer, 'z', sizeof buffer);
    ODX_get_release(tc.length, buffer);
    EXPECT_STREQ(buffer, tc.expected) << tc.length;
    // A terminator at position length, and nothing written past it.
    int last = tc.length > 0 ? tc.length : 0;
    // The text has 13 characters, yet length 20 must give a zero at index 20 and leave index 21
    // alone. Length -3 acts like 0: a zero at index 0 only.
    EXPECT_EQ(buffer[last], '\0') << tc.length;
    EXPECT_EQ(buffer[last + 1], 'z') << tc.length;
  }
}
