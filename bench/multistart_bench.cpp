// Multistart speed-up: 64 local solves of a mid-size problem with many
// local minima, on one thread and on T threads (as many as the machine has
// cores unless --threads says otherwise), through the public header only.
// Prints both wall times and the speed-up against the target 0.6 T, and
// checks that the deterministic mode gives the same best objective on both
// thread counts.
//
//   multistart_bench [--n N] [--solves K] [--threads T]
//
// The problem: minimize sum_i (x_i^4 - 4 x_i^2 + x_i) + 0.05 sum_i (x_i - x_{i+1})^2
// over [-3, 3]^n, with exact derivatives (tridiagonal Hessian).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ondrix.h"

namespace {

constexpr double COUPLING = 0.05;     // weak coupling keeps the minima apart
constexpr double SPEEDUP_SHARE = 0.6;  // target: 0.6 T on T threads

int func(int, int n, int, int, int, const double *x, const double *, double *obj, double *, double *, double *,
         double *, double *, void *) {
  double f = 0;
  for (int i = 0; i < n; i++) f += x[i] * x[i] * x[i] * x[i] - 4 * x[i] * x[i] + x[i];
  for (int i = 0; i + 1 < n; i++) f += COUPLING * (x[i] - x[i + 1]) * (x[i] - x[i + 1]);
  *obj = f;
  return 0;
}

int grad(int, int n, int, int, int, const double *x, const double *, double *, double *, double *g, double *,
         double *, double *, void *) {
  for (int i = 0; i < n; i++) g[i] = 4 * x[i] * x[i] * x[i] - 8 * x[i] + 1;
  for (int i = 0; i + 1 < n; i++) {
    const double d = 2 * COUPLING * (x[i] - x[i + 1]);
    g[i] += d;
    g[i + 1] -= d;
  }
  return 0;
}

// Hessian pattern: the diagonal (entries 0 .. n-1), then (i, i+1).
int hess(int request, int n, int, int, int, const double *x, const double *, double *, double *, double *, double *,
         double *h, double *, void *) {
  const double sigma = request == ODX_EVALH_NO_F ? 0.0 : 1.0;
  for (int i = 0; i < n; i++) {
    const int neighbours = (i > 0) + (i + 1 < n);
    h[i] = sigma * (12 * x[i] * x[i] - 8 + 2 * COUPLING * neighbours);
  }
  for (int i = 0; i + 1 < n; i++) h[n + i] = sigma * (-2 * COUPLING);
  return 0;
}

struct Result {
  int code;
  double obj;
  double seconds;
};

Result run(int n, int solves, int threads) {
  ODX_context *ctx = ODX_new_puts([](const char *, void *) { return 0; }, nullptr);
  std::vector<double> lo(n, -3.0), up(n, 3.0), x0(n, 2.0), x(n), lambda(n);
  std::vector<int> rows, cols;
  for (int i = 0; i < n; i++) {
    rows.push_back(i);
    cols.push_back(i);
  }
  for (int i = 0; i + 1 < n; i++) {
    rows.push_back(i);
    cols.push_back(i + 1);
  }
  ODX_init_problem(ctx, n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, lo.data(), up.data(), 0, nullptr, nullptr,
                   nullptr, 0, nullptr, nullptr, (int)rows.size(), rows.data(), cols.data(), x0.data(), nullptr);
  ODX_set_func_callback(ctx, func);
  ODX_set_grad_callback(ctx, grad);
  ODX_set_hess_callback(ctx, hess);
  ODX_set_int_param(ctx, ODX_PARAM_MS_ENABLE, 1);
  ODX_set_int_param(ctx, ODX_PARAM_MS_MAXSOLVES, solves);
  ODX_set_int_param(ctx, ODX_PARAM_MS_DETERMINISTIC, 1);
  ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, threads);
  ODX_set_int_param(ctx, ODX_PARAM_PAR_MSNUMTHREADS, threads);
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  Result r;
  const auto start = std::chrono::steady_clock::now();
  r.code = ODX_solve(ctx, x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ODX_free(&ctx);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  int n = 200, solves = 64;
  int threads = (int)std::thread::hardware_concurrency();
  for (int a = 1; a + 1 < argc; a += 2) {
    if (strcmp(argv[a], "--n") == 0) n = atoi(argv[a + 1]);
    else if (strcmp(argv[a], "--solves") == 0) solves = atoi(argv[a + 1]);
    else if (strcmp(argv[a], "--threads") == 0) threads = atoi(argv[a + 1]);
  }
  if (threads < 1) threads = 1;
  printf("multistart: n = %d, %d local solves, deterministic start points\n", n, solves);
  const Result one = run(n, solves, 1);
  printf("  1 thread:   %8.3f s  code %d  best objective %.12e\n", one.seconds, one.code, one.obj);
  const Result many = run(n, solves, threads);
  printf("  %d threads: %8.3f s  code %d  best objective %.12e\n", threads, many.seconds, many.code, many.obj);
  const double speedup = one.seconds / many.seconds;
  const double target = SPEEDUP_SHARE * threads;
  printf("  speed-up %.2f (target %.2f): %s\n", speedup, target, speedup >= target ? "met" : "NOT met");
  const bool same = one.obj == many.obj;
  printf("  best objectives %s\n", same ? "agree" : "DIFFER");
  return same ? 0 : 1;
}
