// The own kernels against the CBLAS route (OpenBLAS) for the hottest
// wrappers, and the coordinate product, at 1e3 to 1e6 elements.
//   cmake -B build-bench -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON
//   build-bench/bench/blas_bench
#include <benchmark/benchmark.h>
#include <math.h>

#include <random>
#include <vector>

#include "core/context.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"

namespace {

// The route values are written unchanged into options.blasoption, so they must stay in step with
// the numbers that option takes.
constexpr int ROUTE_OWN = 0;
constexpr int ROUTE_CBLAS = 1;

// A silent context past its first solve set-up, on the given route.
struct BenchContext {
  ODX_context *ctx;
  explicit BenchContext(int route) {
    ctx = ODX_new();
    ctx->options.outlev = 0;
    ctx->blas.blasLoaded = 1;
    ctx->options.blasoption = route;
  }
  ~BenchContext() { ODX_free(&ctx); }
};

// The seed is fixed, so both routes and repeated runs work on the same numbers. Two calls with the
// same count return equal vectors.
std::vector<double> randomValues(size_t count) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(count);
  for (double &x : v) x = dist(gen);
  return v;
}

// Elements of the square matrix: range(0) = 1e3..1e6.
void dgemv(benchmark::State &state, int route, int trans) {
  BenchContext bc(route);
  // The root is cut to an integer, so the matrix may hold fewer elements than asked: 1000 gives n
  // = 31 and 961 elements, 1000000 gives exactly n = 1000.
  int n = (int)sqrt((double)state.range(0));
  auto a = randomValues((size_t)n * n), x = randomValues(n);
  std::vector<double> y(n, 0.0);
  // With beta = 0.5 the kernel must read y as well as write it. Carrying y over between iterations
  // is harmless: it settles at twice the product instead of growing.
  const double alpha = 1.0, beta = 0.5;
  const int inc = 1;
  for (auto _ : state) {
    blasDgemv(bc.ctx, trans, &n, &n, &alpha, a.data(), &n, x.data(), &inc, &beta, y.data(), &inc);
    benchmark::DoNotOptimize(y.data());
  }
  // Counts the real n * n elements, not range(0), so rates stay comparable between sizes. The cast
  // keeps the product out of int arithmetic.
  state.SetItemsProcessed(state.iterations() * (int64_t)n * n);
}

void ddot(benchmark::State &state, int route) {
  BenchContext bc(route);
  int n = (int)state.range(0);
  auto x = randomValues(n), y = randomValues(n);
  for (auto _ : state) benchmark::DoNotOptimize(blasDdot(bc.ctx, n, x.data(), 1, y.data(), 1));
  state.SetItemsProcessed(state.iterations() * n);
}

// A Jacobian-like matrix with nnz = range(0) entries, about 5 per row.
void cooMatVecBench(benchmark::State &state) {
  BenchContext bc(ROUTE_OWN);
  // 1000 entries give 201 rows: indices k / 5 run from 0 to 199, and the last row stays empty.
  int nnz = (int)state.range(0), m = nnz / 5 + 1, n = m;
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> col(0, n - 1);
  std::vector<int> rows(nnz), cols(nnz);
  for (int k = 0; k < nnz; k++) {
    rows[k] = k / 5;
    // Columns are drawn independently, so a row can hold the same column twice; the entries are
    // unsorted within a row.
    cols[k] = col(gen);
  }
  auto values = randomValues(nnz), x = randomValues(n);
  std::vector<double> y(m);
  for (auto _ : state) {
    cooMatVec(bc.ctx, 0, n, m, nnz, values.data(), rows.data(), cols.data(), x.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * nnz);
}

}  // namespace

BENCHMARK_CAPTURE(dgemv, own_notrans, ROUTE_OWN, BLAS_NO_TRANS)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK_CAPTURE(dgemv, cblas_notrans, ROUTE_CBLAS, BLAS_NO_TRANS)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK_CAPTURE(dgemv, own_trans, ROUTE_OWN, BLAS_TRANS)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK_CAPTURE(dgemv, cblas_trans, ROUTE_CBLAS, BLAS_TRANS)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK_CAPTURE(ddot, own, ROUTE_OWN)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK_CAPTURE(ddot, cblas, ROUTE_CBLAS)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(cooMatVecBench)->RangeMultiplier(10)->Range(1000, 1000000);
