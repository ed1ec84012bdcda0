// The driver's context of a parallel run, loaded and set to threads as the
// parallel drivers' tests run it, and what its user callbacks note: the log
// from the output callback (called from several threads), the calls, the
// most callbacks inside at once, and the calls made after the run's stop.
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

  // Loads the problem (init() calls the loader) with the callbacks as the
  // parallel drivers' tests run it: a quasi-Newton Hessian, no presolve,
  // and the log level that shows a row per trial.
  template <class Init>
  int loadWith(ODX_callback *func, ODX_callback *grad, Init init) {
    ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 2);
    const int rc = init();
    ODX_set_func_callback(ctx, func);
    ODX_set_grad_callback(ctx, grad);
    ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
    return rc;
  }

  // The run's threads, and whether the user callbacks may run at the same
  // time (concurrent 1) or only one at a time (0).
  void setThreads(int threads, int concurrent) {
    ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, threads);
    ODX_set_int_param(ctx, ODX_PARAM_PAR_CONCURRENT_EVALS, concurrent);
  }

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
