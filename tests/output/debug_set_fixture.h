// A context with debug 1 whose output files go to a fresh directory, for
// the tests of the developer debug files.
#pragma once

#include <string.h>

#include <string>

#include "core/memory.h"
#include "test_support.h"

struct DebugSetFixture {
  TempDir dir;
  CapturedContext c;
  ODX_context *ctx = c.ctx;

  explicit DebugSetFixture(int algorithm = ALGORITHM_BAR_CG, int outlev = 3) {
    ctx->lateOptions.debug = 1;
    ctx->options.outlev = outlev;
    ctx->resolved.algorithm = algorithm;
    setOutdir(dir.path + "/");
  }
  ~DebugSetFixture() { releaseIPDebugFiles(&ctx->barrier.fpdebug); }

  // As the string-option setter leaves it after checkOutdir.
  void setOutdir(const std::string &path) {
    guardedCall(ctx, [&] {
      freeChars(&ctx->options.outdir);
      resizeChars(ctx, &ctx->options.outdir, path.size() + 1);
      memcpy(ctx->options.outdir, path.c_str(), path.size() + 1);
      return 0;
    });
  }
  std::string read(const std::string &name) const { return readFile(dir.file(name)); }
};
