// Shared fixtures of the test suite.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"

// Collects every message the log writer hands to the output callback.
struct CapturedLog {
  std::vector<std::string> lines;
  std::vector<void *> userPointers;

  static int collect(const char *str, void *userParams) {
    auto *self = static_cast<CapturedLog *>(userParams);
    self->lines.emplace_back(str);
    self->userPointers.push_back(userParams);
    return 0;
  }
  std::string all() const {
    std::string s;
    for (const auto &l : lines) s += l;
    return s;
  }
};

// A context whose output goes to a CapturedLog; freed at the end of scope.
struct CapturedContext {
  CapturedLog log;
  ODX_context *ctx = nullptr;
  CapturedContext() { ctx = ODX_new_puts(&CapturedLog::collect, &log); }
  ~CapturedContext() {
    if (ctx != nullptr) ODX_free(&ctx);
  }
};

// A fresh directory under /tmp, removed with its files at the end of scope.
struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/ondrix_test_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool fileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
