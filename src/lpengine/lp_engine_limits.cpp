#include "lpengine/lp_engine_limits.h"

#include <limits.h>

#include <algorithm>

namespace {

// An LP gets enough pivots to visit every column several times.
constexpr int LP_MIN_ITERATIONS = 1000;
constexpr int LP_ITERATIONS_PER_COLUMN = 10;
// LP2 starts near its solution: fewer pivots serve.
constexpr int LP2_MIN_ITERATIONS = 100;
constexpr int LP2_ITERATIONS_PER_COLUMN = 2;
// A solve always gets a moment to return a basis, even past the limit.
constexpr double LP_MIN_SECONDS = 0.01;
// Seconds are rounded to the nearest whole one.
constexpr double HALF_SECOND = 0.5;

}  // namespace

int lpIterationLimit(int simplexMaxit, int numCols) {
  if (simplexMaxit > 0) return simplexMaxit;
  return std::max(LP_MIN_ITERATIONS, LP_ITERATIONS_PER_COLUMN * numCols);
}

int lp2IterationLimit(int simplexMaxit, int numCols, int numVars) {
  if (simplexMaxit > 0) return simplexMaxit;
  return std::max(LP2_MIN_ITERATIONS, LP2_ITERATIONS_PER_COLUMN * std::max(numCols, numVars));
}

double lpTimeLimit(const ODX_context *ctx) {
  const double budget = std::min(ctx->options.maxtime_real, ctx->options.maxtime_cpu);
  return std::max(LP_MIN_SECONDS, budget - readCpuTimer(ctx->timers, CPU_TIMER_TOTAL));
}

int veltraTimeLimit(const ODX_context *ctx) {
  // A limit beyond an int's range (the option has no upper bound) counts as
  // the largest int, never as an overflowed conversion.
  const double seconds = ctx->options.maxtime_real - readWallTimer(ctx->timers, TIMER_TOTAL) + HALF_SECOND;
  const int left = seconds >= (double)INT_MAX ? INT_MAX : (int)seconds;
  return left > 0 ? -left : -1;
}
