// The options stay read-only while the node solves of a mixed-integer solve
// run: every barrier and active-set run of the nested node contexts (and
// of MISQP's SQP solve on the MIP's own context) leaves the options and
// resolved options of its context byte for byte as it found them
// (tests/option_guard.h).  Between node solves the node set-up writes the
// nested contexts' options on purpose, and the MIP's own set-up resolves
// its AUTO values in the user's record: both lie outside the runs.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "minlp/mip_models.h"
#include "minlp/mip_problem.h"
#include "option_guard.h"
#include "options/option_table.h"

namespace {

int countOf(const std::string &text, const std::string &part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// The names of the options whose values differ between two copies of the
// user's record, through the option table.
std::vector<std::string> changedOptions(const OptionFields &a, const OptionFields &b) {
  std::vector<std::string> names;
  const ptrdiff_t start = offsetof(ODX_context, options);
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &d = OPTION_TABLE[i];
    const ptrdiff_t at = d.offset - start;
    if (d.name == nullptr || at < 0 || at >= (ptrdiff_t)sizeof(OptionFields)) continue;
    const size_t size = d.type == OPTION_DOUBLE ? sizeof(double) : d.type == OPTION_INT ? sizeof(int) : sizeof(char *);
    if (memcmp(reinterpret_cast<const char *>(&a) + at, reinterpret_cast<const char *>(&b) + at, size) != 0)
      names.push_back(d.name);
  }
  return names;
}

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

// A mixed-integer solve leaves the user's options byte for byte as they
// were set, with one exception the user reads back on purpose: the MISQP
// method's solve keeps the MIP time limits in maxtime_cpu and maxtime_real.
// The cases reach the switches that solve makes for itself: presolve off
// for the branch-and-bound tree (its node subproblems presolve for
// themselves) and for a MISQP start point whose derivatives cannot be
// evaluated, and the SQP algorithm without a derivative check for the MISQP
// method's solve.  Every AUTO value is set, so neither the MIP's set-up nor
// the continuous set-up of the MISQP method's solve (xtol_iters, resolved in
// the option itself) has anything to resolve.
TEST(NodeOptionGuard, MixedIntegerSolveLeavesTheUserOptions) {
  struct Case {
    const char *name;
    int method;
    int gradientResult;
    bool presolveOff;
    int derivcheck;  // the derivative checks expected: one in the MIP's set-up, none after
    const char *expectedLine;
  };
  const Case cases[] = {
      {"branch and bound", 1, 0, true, 1, "Ondrix solving root node relaxation\n"},
      {"MISQP", 3, 0, false, 1, "Ondrix MIP using mixed-integer SQP (MISQP) method\n"},
      {"MISQP, derivatives fail at the start", 3, -1, true, 0, "WARNING: Evaluation error in Ondrix presolver.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    P1Context p;
    for (const char *name : {"mip_rootalg", "mip_lpalg", "mip_branchrule", "mip_selectrule", "mip_rounding",
                             "mip_heuristic", "mip_pseudoinit"})
      p.set(name, 1);
    p.set("mip_method", c.method);
    p.set("mip_knapsack", 0);
    p.set("algorithm", 1);
    p.set("presolve", 1);
    p.set("derivcheck", c.derivcheck);
    p.set("xtol_iters", 2);
    ASSERT_EQ(ODX_set_double_param_by_name(p.ctx(), "maxtime_cpu", 1000.0), 0);
    ASSERT_EQ(ODX_set_double_param_by_name(p.ctx(), "mip_maxtime_cpu", 500.0), 0);
    p.model.gradientResult = c.gradientResult;
    OptionFields expected = p.ctx()->options;
    const LateOptionFields late = p.ctx()->lateOptions;
    if (c.method == 3) {
      expected.maxtime_cpu = expected.mip_maxtime_cpu;
      expected.maxtime_real = expected.mip_maxtime_real;
    }
    p.solve();
    EXPECT_TRUE(contains(p.log(), c.expectedLine)) << p.log();
    EXPECT_EQ(p.ctx()->header.presolveOff, c.presolveOff ? 1 : 0);
    EXPECT_EQ(p.ctx()->header.misqpSolveAlgorithm, 0);
    // The user's derivative check runs once, in the MIP's own set-up.
    EXPECT_EQ(countOf(p.log(), "Ondrix Derivative Check Information"), c.derivcheck) << p.log();
    EXPECT_EQ(changedOptions(expected, p.ctx()->options), std::vector<std::string>());
    EXPECT_EQ(memcmp(&expected, &p.ctx()->options, sizeof expected), 0);
    EXPECT_EQ(memcmp(&late, &p.ctx()->lateOptions, sizeof late), 0);
    int presolve = -1, algorithm = -1;
    ASSERT_EQ(ODX_get_int_param(p.ctx(), ODX_PARAM_PRESOLVE, &presolve), 0);
    ASSERT_EQ(ODX_get_int_param(p.ctx(), ODX_PARAM_ALGORITHM, &algorithm), 0);
    EXPECT_EQ(presolve, 1);
    EXPECT_EQ(algorithm, 1);
  }
}

}  // namespace
