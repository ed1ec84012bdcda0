// A call through a kernel route counts, times and computes exactly as the
// same call through the context, on each of the three BLAS routes.
#include "linalg/blas/kernel_route.h"

#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/linalg_test_support.h"

namespace {

// Long enough that every timed call takes measurable wall time.
constexpr int N = 1 << 16;

// Runs each kernel twice on equal inputs, once given the context and once given a route made from
// it, and compares results, counters, timer slots and library calls. The table of cases hides the
// two call forms behind one function, and run() isolates a single call by clearing the statistics
// and swapping in a private timer block. Each run starts from newly built data with fixed seeds,
// which is what makes a bitwise comparison possible.
struct Data {
  std::vector<double> x = randomValues(N, 11), y = randomValues(N, 12), out = std::vector<double>(N);
  std::vector<int> rows, cols, ints = std::vector<int>(N);
  double scalar = 0.0;
  Data() {
    for (int k = 0; k < N; k++) {
      // One-based triplets of a 1000 by N matrix with one entry in each column: k = 1000 lands in
      // row 1, column 1001. Rows repeat, so a product has to accumulate into them.
      rows.push_back(k % 1000 + 1);
      cols.push_back(k + 1);
    }
  }
};

// One kernel taken both ways: kernel(ctx or null, route) calls the context
// form when ctx is given, else the route form.
struct Case {
  const char *name;
  int slot;
  // A pointer to member, so the tests can read the counter of any case as stats.*counter.
  int SolveStatistics::*counter;
  int calls;  // counted calls of the one call (a product also clears through fillDoubles)
  std::function<void(ODX_context *, const KernelRoute &, Data &)> kernel;
};

// f is a generic lambda, instantiated here once for the context and once for the route. Overload
// resolution then picks the matching kernel form, so both forms get the same arguments from one
// line of the table.
template <class F>
Case both(const char *name, int slot, int SolveStatistics::*counter, int calls, F f) {
  return Case{name, slot, counter, calls, [f](ODX_context *ctx, const KernelRoute &r, Data &d) {
                if (ctx != nullptr)
                  f(ctx, d);
                else
                  f(r, d);
              }};
}

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      both("ddot", TIMER_BLAS, &SolveStatistics::blasCalls, 1,
           [](auto k, Data &d) { d.scalar = blasDdot(k, N, d.x.data(), 1, d.y.data(), 1); }),
      both("dnrm2", TIMER_BLAS, &SolveStatistics::blasCalls, 1,
           [](auto k, Data &d) { d.scalar = blasDnrm2(k, N, d.x.data(), 1); }),
      both("daxpy", TIMER_BLAS, &SolveStatistics::blasCalls, 1,
           [](auto k, Data &d) { blasDaxpy(k, N, 0.3, d.x.data(), 1, d.y.data(), 1); }),
      both("dscal", TIMER_BLAS, &SolveStatistics::blasCalls, 1,
           [](auto k, Data &d) { blasDscal(k, N, 1.7, d.y.data(), 1); }),
      both("dcopy", TIMER_BLAS, &SolveStatistics::blasCalls, 1,
           [](auto k, Data &d) { blasDcopy(k, N, d.x.data(), 1, d.out.data(), 1); }),
      both("idamax", TIMER_BLAS, &SolveStatistics::blasCalls, 1,
           [](auto k, Data &d) { d.scalar = blasIdamax(k, N, d.x.data(), 1); }),
      both("fillInts", TIMER_BLAS, &SolveStatistics::blasCalls, 1,
           [](auto k, Data &d) { fillInts(k, N, d.ints.data(), 1, 7); }),
      both("sparseAbsSums", TIMER_BLAS, &SolveStatistics::blasCalls, 1,
           [](auto k, Data &d) { sparseAbsSums(k, 1000, N, d.x.data(), d.rows.data(), d.out.data()); }),
      both("cooMatVec", TIMER_AV_PRODUCT, &SolveStatistics::jacVecProducts, 1,
           [](auto k, Data &d) {
             cooMatVec(k, 1, N, 1000, N, d.x.data(), d.rows.data(), d.cols.data(), d.y.data(), d.out.data());
           }),
      both("cooMatTransVec", TIMER_ATV_PRODUCT, &SolveStatistics::jacTransVecProducts, 1,
           [](auto k, Data &d) {
             cooMatTransVec(k, 1, N, 1000, N, d.x.data(), d.rows.data(), d.cols.data(), d.y.data(), d.out.data());
           }),
      both("symCooMatVec", TIMER_HV_PRODUCT, &SolveStatistics::hessVecProducts, 1,
           [](auto k, Data &d) {
             // The column indices serve as rows too, so all entries lie on the diagonal of a
             // symmetric matrix of order N.
             symCooMatVec(k, 1, N, N, d.x.data(), d.cols.data(), d.cols.data(), d.y.data(), d.out.data());
           }),
  };
  return table;
}

struct Outcome {
  Data data;
  SolveStatistics stats;
  std::vector<int> movedSlots;
};

// Both call forms pass through here, so they start from the same state. The timer block is local,
// and the context's own pointer is put back before returning because the block dies with this
// call.
Outcome run(RouteContext &rc, const Case &c, bool viaRoute) {
  Outcome o;
  TimerBlock timers;
  memset(&timers, 0, sizeof timers);
  // A slot starts at -0: adding even a zero elapsed time (a kernel faster
  // than the clock's microsecond) makes it +0, so a timed slot always shows.
  for (float &total : timers.wallTotal) total = -0.0f;
  TimerBlock *saved = rc.ctx->timers;
  rc.ctx->timers = &timers;
  memset(&rc.ctx->stats, 0, sizeof rc.ctx->stats);
  // Taken after the timer swap and the clearing, so that anything the route reads from the context
  // is the state of this run.
  const KernelRoute route = kernelRoute(rc.ctx);
  c.kernel(viaRoute ? nullptr : rc.ctx, route, o.data);
  rc.ctx->timers = saved;
  o.stats = rc.ctx->stats;
  // An untouched slot is still -0, which equals 0 but has its sign bit set, so both conditions
  // fail. Slots are collected in ascending order.
  for (int s = 0; s < NUM_TIMER_SLOTS; s++)
    if (timers.wallTotal[s] != 0.0f || !std::signbit(timers.wallTotal[s])) o.movedSlots.push_back(s);
  return o;
}

TEST(KernelRoute, CountsTimesAndComputesAsTheContext) {
  RouteContext rc;
  // Without debug the counters and timers stay still, as the last test checks, and the comparisons
  // would have nothing to show.
  rc.ctx->blas.settings.debug = 1;
  for (int option : {ROUTE_OWN, ROUTE_CBLAS, ROUTE_LIBRARY}) {
    // The option is set before run() builds its route, so the route reflects it.
    rc.route(option);
    for (const Case &c : cases()) {
      const std::string what = std::string(c.name) + " blasoption " + std::to_string(option);
      const int libraryBefore = rc.libraryCalls();
      const Outcome byContext = run(rc, c, false);
      const int libraryByContext = rc.libraryCalls() - libraryBefore;
      const Outcome byRoute = run(rc, c, true);
      // libraryCalls() is a running total, so the context's share is taken off as well: totals of
      // 5, 6 and 7 give 1 call for each form.
      const int libraryByRoute = rc.libraryCalls() - libraryBefore - libraryByContext;

      EXPECT_EQ(byRoute.stats.*c.counter, c.calls) << what;
      // Covers the whole statistics record, so a count in some other field also fails the test.
      EXPECT_EQ(memcmp(&byRoute.stats, &byContext.stats, sizeof(SolveStatistics)), 0) << what;
      EXPECT_EQ(byRoute.movedSlots, byContext.movedSlots) << what;
      ASSERT_FALSE(byRoute.movedSlots.empty()) << what;
      // The case's slot must be the highest one that moved. Lower slots may move too, provided
      // both forms move the same ones.
      EXPECT_EQ(byRoute.movedSlots.back(), c.slot) << what;
      EXPECT_EQ(libraryByRoute, libraryByContext) << what;
      // Bit for bit the same results.
      EXPECT_EQ(memcmp(&byRoute.data.scalar, &byContext.data.scalar, sizeof(double)), 0) << what;
      // Arrays are compared for every case, including kernels that should leave them alone, so a
      // stray write by one form shows up.
      EXPECT_EQ(memcmp(byRoute.data.y.data(), byContext.data.y.data(), N * sizeof(double)), 0) << what;
      EXPECT_EQ(memcmp(byRoute.data.out.data(), byContext.data.out.data(), N * sizeof(double)), 0) << what;
      EXPECT_EQ(byRoute.data.ints, byContext.data.ints) << what;
    }
  }
}

// Only the route form is run here, on the route a new RouteContext starts with.
TEST(KernelRoute, NothingCountedOrTimedWithoutDebug) {
  RouteContext rc;
  rc.ctx->blas.settings.debug = 0;
  for (const Case &c : cases()) {
    const Outcome byRoute = run(rc, c, true);
    EXPECT_EQ(byRoute.stats.*c.counter, 0) << c.name;
    EXPECT_TRUE(byRoute.movedSlots.empty()) << c.name;
  }
}

}  // namespace
