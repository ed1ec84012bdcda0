// The driver's context of a parallel run and what its user callbacks note:
// the log from the output callback (called from several threads), the
// calls, the most callbacks inside at once, and the calls made after the
// run's stop.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/worker_subsolver.h"

struct CallbackProbe {
  std::mutex logMutex;
  std::string text;
  ODX_context *ctx = nullptr;  // the driver's context
  std::atomic<int> userCalls{0}, inside{0}, maxInside{0}, callsAfterStop{0};
  int sleepMicros = 0;  // each callback takes this long
  std::vector<double> x = std::vector<double>(64), lambda = std::vector<double>(64);
  double obj = 0;

  CallbackProbe() { ctx = ODX_new_puts(puts, this); }
  ~CallbackProbe() { ODX_free(&ctx); }
  CallbackProbe(const CallbackProbe &) = delete;
  CallbackProbe &operator=(const CallbackProbe &) = delete;

  // Solves with userParams as the evaluation callbacks' user data.
  int solveWith(void *userParams) {
    return ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, userParams);
  }

  std::string log() {
    std::lock_guard<std::mutex> lock(logMutex);
    return text;
  }
  // The output callback; its user data is the probe.
  static int puts(const char *str, void *userParams) {
    auto *probe = static_cast<CallbackProbe *>(userParams);
    std::lock_guard<std::mutex> lock(probe->logMutex);
    probe->text += str;
    return 0;
  }
  // Called first by every user callback.
  void enter() {
    userCalls++;
    if (runStopRequested(ctx)) callsAfterStop++;
    const int now = ++inside;
    int seen = maxInside;
    while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
    }
    if (sleepMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(sleepMicros));
    inside--;
  }
};

inline int countOf(const std::string &text, const std::string &piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}
