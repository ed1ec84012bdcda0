// The options stay read-only while the node solves of a mixed-integer solve
// run: every barrier and active-set run of the nested node contexts (and
// of MISQP's SQP solve on the MIP's own context) leaves the options and
// resolved options of its context byte for byte as it found them
// (tests/option_guard.h).  Between node solves the node set-up writes the
// nested contexts' options on purpose, and the MIP's own set-up resolves
// its AUTO values in the user's record: both lie outside the runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minlp/mip_models.h"
#include "minlp/mip_problem.h"
#include "option_guard.h"

namespace {

TEST(NodeOptionGuard, BranchAndBoundNodeSolvesLeaveTheirOptions) {
  option_guard::Installed guard;
  MipRun r(modelP3());
  ASSERT_EQ(ODX_reset_params_to_defaults(r.ctx()), 0);
  const int rc = r.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << r.log();
  EXPECT_NEAR(r.obj, 6.009759, 1e-4);
  const OptionGuardTally t = guard.result();
  EXPECT_EQ(t.changed, std::vector<std::string>());
  // The root and at least one node below it.
  EXPECT_GE(t.barrierRuns + t.activeSetRuns, 2) << r.log();
}

TEST(NodeOptionGuard, MisqpSolveLeavesItsOptions) {
  option_guard::Installed guard;
  P1Context p;
  p.set("mip_relaxable", 0);
  p.set("mip_knapsack", 0);
  const int rc = p.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << p.log();
  EXPECT_TRUE(contains(p.log(), "Ondrix MIP using mixed-integer SQP (MISQP) method\n")) << p.log();
  const OptionGuardTally t = guard.result();
  EXPECT_EQ(t.changed, std::vector<std::string>());
  EXPECT_GE(t.activeSetRuns, 1) << p.log();
}

}  // namespace

namespace {

// The user's options read back as they were set after a mixed-integer
// solve whose set-up switched presolve off for itself: the branch-and-bound
// tree (its node subproblems presolve for themselves) and a MISQP start
// point whose derivatives cannot be evaluated.  The solve still runs
// without presolve: the switch lives in the solve, not in the option.
TEST(NodeOptionGuard, PresolveSwitchLeavesTheUserOption) {
  struct Case {
    const char *name;
    int method;
    int gradientResult;
    const char *expectedLine;
  };
  const Case cases[] = {
      {"branch and bound", 1, 0, "Ondrix solving root node relaxation\n"},
      {"MISQP, derivatives fail at the start", 3, -1, "WARNING: Evaluation error in Ondrix presolver.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    P1Context p;
    p.set("mip_method", c.method);
    p.set("mip_knapsack", 0);
    p.set("presolve", 1);
    p.model.gradientResult = c.gradientResult;
    p.solve();
    EXPECT_TRUE(contains(p.log(), c.expectedLine)) << p.log();
    // Set-up switched presolve off for this solve only.
    EXPECT_EQ(p.ctx()->header.presolveOff, 1);
    int presolve = -1;
    ASSERT_EQ(ODX_get_int_param(p.ctx(), ODX_PARAM_PRESOLVE, &presolve), 0);
    EXPECT_EQ(presolve, 1);
  }
}

}  // namespace
