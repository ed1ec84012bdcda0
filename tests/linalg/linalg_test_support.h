// Fixtures of the linear-algebra tests.
#pragma once

#include <dlfcn.h>

#include <random>
#include <vector>

#include "linalg/blas/blas_library.h"
#include "test_support.h"

// Values in [-1, 1] from a fixed seed.
inline std::vector<double> randomValues(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(count);
  for (double &x : v) x = dist(gen);
  return v;
}

// The three routes of the wrappers, as blasoption values.
constexpr int ROUTE_OWN = 0;
constexpr int ROUTE_CBLAS = 1;
constexpr int ROUTE_LIBRARY = 2;

// A context after its first solve set-up with the complete test library
// loaded; route() then switches between the three routes.
struct RouteContext : CapturedContext {
  RouteContext() {
    ctx->options.blasoption = ROUTE_LIBRARY;
    loadBlasLibrary(ctx, 0, &ctx->options.blasoption, ODX_TEST_BLAS_LIBRARY, &ctx->blas.blasLoaded,
                    &ctx->blas.blasTable);
    ctx->blas.settings.blasOption = ctx->options.blasoption;
  }
  void route(int blasoption) { ctx->blas.settings.blasOption = blasoption; }
  // Calls counted by the loaded test library itself.
  int libraryCalls() const {
    using CountFn = int();
    auto *count = reinterpret_cast<CountFn *>(dlsym(ctx->blas.blasTable->handle, "odx_test_blas_call_count"));
    return count != nullptr ? count() : -1;
  }
};
