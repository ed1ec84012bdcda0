// Timing, random numbers and the banded test LP shared by the optimizer
// library's benchmarks.
#pragma once

#include <float.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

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

// An LP in the arrays VLTRloadlp takes (columns by starts), its rows also
// as activity limits for the COIN-OR codes (rowLower, rowUpper).
struct Lp {
  int ncols = 0, nrows = 0;
  std::vector<int> start, index;
  std::vector<double> value, obj, lower, upper, rhs, range, rowLower, rowUpper;
  std::vector<char> type;
};

// min c.x with c in -20..-1, columns in [0, 10], rows 'L'.  Column j has
// perColumn entries 1..9 in a band of rows around j * nrows / ncols, so that
// the factors stay sparse.  The right-hand side of each row is
// floor(rhsFactor * its activity at a random point with entries in
// [0, pointScale)) + 1: feasible when rhsFactor is 1.
inline Lp bandedLp(int ncols, int nrows, int perColumn, unsigned long long seed, double pointScale = 1.0,
                   double rhsFactor = 1.0) {
  Rng rng{seed};
  Lp lp;
  lp.ncols = ncols;
  lp.nrows = nrows;
  std::vector<double> activity(nrows, 0.0);
  const double spread = static_cast<double>(nrows) / ncols;
  for (int j = 0; j < ncols; ++j) {
    lp.start.push_back(static_cast<int>(lp.index.size()));
    std::vector<int> rows;
    for (int k = 0; k < perColumn; ++k) rows.push_back((static_cast<int>(j * spread) + 3 * k) % nrows);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const double x0 = pointScale * rng.uniform();
    for (int r : rows) {
      const double v = 1 + rng.below(9);
      lp.index.push_back(r);
      lp.value.push_back(v);
      activity[r] += v * x0;
    }
    lp.obj.push_back(-(1 + rng.below(20)));
    lp.lower.push_back(0);
    lp.upper.push_back(10);
  }
  lp.start.push_back(static_cast<int>(lp.index.size()));
  for (int i = 0; i < nrows; ++i) {
    lp.type.push_back('L');
    lp.rhs.push_back(std::floor(activity[i] * rhsFactor) + 1);
    lp.range.push_back(0);
    lp.rowLower.push_back(-DBL_MAX);  // COIN-OR's minus infinity
    lp.rowUpper.push_back(lp.rhs.back());
  }
  return lp;
}

}  // namespace vltr_bench
