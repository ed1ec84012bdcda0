// Runs a test body that could deadlock on a thread of its own: a body that
// does not return in time ends the test program with a message, so the
// suite fails instead of hanging.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <thread>

// Generous: the suite runs under the sanitizers on a shared machine.
constexpr int WATCHDOG_SECONDS = 30;

template <class Body>
void runWithWatchdog(const char *what, Body body, int seconds = WATCHDOG_SECONDS) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread runner([&] {
    body();
    done.set_value();
  });
  if (finished.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    fprintf(stderr, "DEADLOCK: %s did not return within %d s\n", what, seconds);
    _Exit(3);
  }
  runner.join();
}
