// Shared fixtures of the test suite.
#pragma once

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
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

// Solves the dense k x k system G z = r (Gaussian elimination with partial
// pivoting), G by rows: the reference the solver tests compare with.
inline std::vector<double> denseSolve(std::vector<double> g, std::vector<double> r) {
  const int k = (int)r.size();
  for (int c = 0; c < k; c++) {
    int p = c;
    for (int i = c + 1; i < k; i++)
      if (fabs(g[(size_t)i * k + c]) > fabs(g[(size_t)p * k + c])) p = i;
    for (int j = 0; j < k; j++) std::swap(g[(size_t)c * k + j], g[(size_t)p * k + j]);
    std::swap(r[c], r[p]);
    for (int i = c + 1; i < k; i++) {
      const double f = g[(size_t)i * k + c] / g[(size_t)c * k + c];
      for (int j = c; j < k; j++) g[(size_t)i * k + j] -= f * g[(size_t)c * k + j];
      r[i] -= f * r[c];
    }
  }
  std::vector<double> z(k);
  for (int i = k - 1; i >= 0; i--) {
    double s = r[i];
    for (int j = i + 1; j < k; j++) s -= g[(size_t)i * k + j] * z[j];
    z[i] = s / g[(size_t)i * k + i];
  }
  return z;
}
