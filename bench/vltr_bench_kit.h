// Timing and random numbers shared by the optimizer library's benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace vltr_bench {

inline double seconds(const std::function<void()> &body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of reps runs of each side, the sides alternating (the peer first),
// so that a change of the machine's load falls on both.
inline void bestOfBoth(int reps, const std::function<void()> &ours, const std::function<void()> &peer,
                       double *oursBest, double *peerBest) {
  *oursBest = *peerBest = 1e300;
  for (int r = 0; r < reps; ++r) {
    *peerBest = std::min(*peerBest, seconds(peer));
    *oursBest = std::min(*oursBest, seconds(ours));
  }
}

struct Rng {
  unsigned long long state;
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  int below(int n) { return static_cast<int>(uniform() * n); }
};

}  // namespace vltr_bench
