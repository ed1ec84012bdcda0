/*
 * Checks the file that writeNewPoint writes from the current point: iteration, objective,
 * variables and multipliers. The fixture fills a tiny problem by hand instead of loading one, and
 * the tests then change the iteration count or objective between calls to see whether the file is
 * replaced (newpoint 1) or extended (newpoint 2). Variable names and a file that cannot be opened
 * are covered as well.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "core/memory.h"
#include "core/log_writer.h"
#include "test_support.h"

namespace {
// A context with a small problem (n = 2, m = 1) and outdir set to dir.
struct NewpointFixture {
  CapturedContext c;
  explicit NewpointFixture(const TempDir &dir, int newpoint) {
    ODX_context *ctx = c.ctx;
    ctx->options.newpoint = newpoint;
    guardedCall(ctx, [&] {
      std::string d = dir.path + "/";
      resizeChars(ctx, &ctx->options.outdir, d.size() + 1);
      memcpy(ctx->options.outdir, d.c_str(), d.size() + 1);
      ctx->header.problemLoaded = 1;
      ProblemData &p = ctx->problem;
      p.n = 2;
      p.m = 1;
      resizeDoubles(ctx, &p.x, 2);
      // lambda has m + n = 1 + 2 = 3 entries, which is why the expected block runs from L[0] to
      // L[2].
      resizeDoubles(ctx, &p.lambda, 3);
      return 0;
    });
    ProblemData &p = ctx->problem;
    p.x[0] = 1.0;
    p.x[1] = -2.0;
    p.lambda[0] = 0.5;
    p.lambda[1] = 0.0;
    p.lambda[2] = -1.0;
    p.obj = 3.25;
  }
};

const char *BLOCK0 =
    "Iter=0, obj=  3.25000000000e+00\n"
    "X[0]=  1.00000000000e+00\n"
    "X[1]= -2.00000000000e+00\n"
    "L[0]=  5.00000000000e-01\n"
    "L[1]=  0.00000000000e+00\n"
    "L[2]= -1.00000000000e+00\n";
}  // namespace

TEST(NewPointFile, SaveOneKeepsOnlyTheLatestPoint) {
  TempDir dir;
  NewpointFixture f(dir, 1);
  writeNewPoint(f.c.ctx);
  f.c.ctx->stats.iters = 1;
  f.c.ctx->problem.obj = 1.0;
  writeNewPoint(f.c.ctx);
  std::string text = readFile(dir.file("ondrix_newpoint.log"));
  // Searching backwards from position 0 can match only at the very start, so this proves that the
  // second point begins the file.
  EXPECT_EQ(text.rfind("Iter=1, obj=  1.00000000000e+00\n", 0), 0u);
  EXPECT_EQ(text.find("Iter=0"), std::string::npos);
}

TEST(NewPointFile, SaveAllWritesHeaderOnceAndAppends) {
  TempDir dir;
  NewpointFixture f(dir, 2);
  writeNewPoint(f.c.ctx);
  f.c.ctx->stats.iters = 1;
  writeNewPoint(f.c.ctx);
  std::string block1 = BLOCK0;
  // Index 5 is the digit after "Iter=", the only character in which the second block differs from
  // the first.
  block1.replace(5, 1, "1");
  EXPECT_EQ(readFile(dir.file("ondrix_newpoint.log")),
            std::string("Ondrix 10.2.1, n=2, m=1\n") + BLOCK0 + block1);
}

TEST(NewPointFile, NamedVariablesAreRightAligned) {
  TempDir dir;
  NewpointFixture f(dir, 1);
  ODX_context *ctx = f.c.ctx;
  guardedCall(ctx, [&] {
    resizeBlock(ctx, reinterpret_cast<void **>(&ctx->problem.varNames), 2 * sizeof(char *));
    for (int i = 0; i < 2; i++) {
      resizeChars(ctx, &ctx->problem.varNames[i], 8);
      strcpy(ctx->problem.varNames[i], i == 0 ? "width" : "height");
    }
    return 0;
  });
  writeNewPoint(ctx);
  std::string text = readFile(dir.file("ondrix_newpoint.log"));
  // Names fill 15 characters: ten spaces before the five letters of width, nine before the six of
  // height. Multipliers keep their indexed labels.
  EXPECT_NE(text.find("          width=  1.00000000000e+00\n         height= -2.00000000000e+00\nL[0]="),
            std::string::npos);
}

TEST(NewPointFile, UnopenableFileWarnsAtIterationZeroOnly) {
  TempDir dir;
  NewpointFixture f(dir, 1);
  ODX_context *ctx = f.c.ctx;
  std::string missing = dir.path + "/missing/";
  guardedCall(ctx, [&] {
    resizeChars(ctx, &ctx->options.outdir, missing.size() + 1);
    memcpy(ctx->options.outdir, missing.c_str(), missing.size() + 1);
    return 0;
  });
  testing::internal::CaptureStderr();
  writeNewPoint(ctx);
  // Both calls fail to open the file, but only the one at iteration 0 may warn. Otherwise a long
  // run would repeat the message at each new point.
  ctx->stats.iters = 3;
  writeNewPoint(ctx);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.c.log.all(), "WARNING: Could not open 'ondrix_newpoint.log' for writing\n");
}
