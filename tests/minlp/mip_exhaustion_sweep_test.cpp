// Memory running out at every allocation of a small mixed-integer solve
// that branches: each failure ends the MIP solve with -503, whichever
// context it met (the MIP's own, a node's nested context while it is made
// or solving, the buffers of an evaluation relayed from a nested solve, a
// heuristic's or a rounding's subproblem), and the same context solves to
// the optimum after a restart.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "minlp/mip_catalogue.h"

namespace {
using mip_catalogue::MipRun;

constexpr double TOL = 1e-6;
constexpr double P2_OPTIMUM = 0.16;
// Far more than any run of P2 makes: a run that completes ends the sweep
// long before.
constexpr long MAX_ALLOCATIONS = 20000;
// The restarted solve after a failure is tried at every this many: the
// sweep stays short under the sanitizers.
constexpr long RESOLVE_STRIDE = 8;

struct SweepCase {
  const char *name;
  std::vector<std::pair<const char *, int>> options;
};

class MipExhaustion : public ::testing::TestWithParam<SweepCase> {};

void prepare(MipRun &r, const SweepCase &tc) {
  // The dense linear solver keeps each of the many runs short.
  r.set("linsolver", 3);
  for (const auto &option : tc.options) r.set(option.first, option.second);
}

TEST_P(MipExhaustion, EveryFailedAllocationEndsWithOutOfMemory) {
  const SweepCase &tc = GetParam();
  long completedAt = 0;
  for (long k = 1; k <= MAX_ALLOCATIONS && completedAt == 0; k++) {
    MipRun r(mip_catalogue::p2());
    prepare(r, tc);
    setAllocationFailureCountdown(k);
    const int rc = r.solve();
    const bool hit = allocationFailureCountdown() == 0;
    setAllocationFailureCountdown(0);
    const std::string at = "k=" + std::to_string(k);
    if (!hit) {
      completedAt = k;
      ASSERT_EQ(rc, 0) << at << "\n" << r.log();
      EXPECT_NEAR(r.obj, P2_OPTIMUM, TOL) << at;
      break;
    }
    ASSERT_EQ(rc, ODX_RC_OUT_OF_MEMORY) << at << "\n" << r.log();
    EXPECT_EQ(r.ctx->driverResults.mipDriver, nullptr) << at;
    if (k % RESOLVE_STRIDE != 1) continue;
    // The same context, the hook off: the restart lets it solve again.
    ASSERT_EQ(ODX_restart(r.ctx, mip_catalogue::p2().start.data(), nullptr), 0) << at;
    ASSERT_EQ(r.solve(), 0) << at << "\n" << r.log();
    EXPECT_NEAR(r.obj, P2_OPTIMUM, TOL) << at;
    EXPECT_EQ(r.x[1], 2.0) << at;
    EXPECT_NEAR(r.x[0], 1.0, TOL) << at;
  }
  // The solve branches, runs the heuristic and nested solves: many
  // allocations, every one of them tried.
  EXPECT_GT(completedAt, 100);
}

// Branch and bound with the feasibility pump and the rounding heuristic
// (the defaults) and relays that evaluate into buffers of their own.
INSTANTIATE_TEST_SUITE_P(Methods, MipExhaustion,
                         ::testing::Values(SweepCase{"BranchAndBound", {{"mip_method", 1}, {"par_concurrent_evals", 1}}}),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });
}  // namespace
