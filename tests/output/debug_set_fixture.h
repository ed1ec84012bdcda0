// A context with debug 1 whose output files go to a fresh directory, for
// the tests of the developer debug files.
#pragma once

#include <string.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "output/debug_files.h"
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
  ~DebugSetFixture() {
    releaseIPDebugFiles(&ctx->barrier.debug.fpdebug);
    releaseASDebugFiles(&ctx->activeSet.fpdebug);
  }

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

// The names of the files in a directory.
inline std::set<std::string> filesIn(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The build line that starts every profile file.
inline std::string buildLine() {
  return std::string("Built ") + __DATE__ + " for Linux (x86 64-bit), gcc " + std::to_string(__GNUC__) + "." +
         std::to_string(__GNUC_MINOR__) + "\n";
}

// What precedes each run's output in a file opened to append.
const std::string APPEND_RULE = "\n" + std::string(70, '=') + "\n";

inline std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
