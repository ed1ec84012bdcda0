// The public MIP setters and getters: state checks, messages and what
// they store.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "minlp/mip_problem.h"

namespace {
// Calls the public MIP setters and getters directly and checks return codes, log text and the
// fields they leave in the problem data. No test here runs a solve: states such as "solving" or a
// latched error are written into the context header by hand. The P1 fixture has two variables, a
// continuous one at index 0 and an integer one at index 1, and many expected values follow from
// that. References to the problem data are taken once and show the effect of later calls.
struct StrategyCase {
  const char *name;
  int index;
  int strategy;
  int rc;
  const char *line;  // the log must hold it
};

class IntvarStrategy : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(IntvarStrategy, CodeAndMessage) {
  const StrategyCase &k = GetParam();
  P1Context p;
  EXPECT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), k.index, k.strategy), k.rc);
  EXPECT_TRUE(contains(p.log(), k.line)) << p.log();
  const ProblemData &pd = p.ctx()->problem;
  // Refused calls are judged by their code and message alone, since the array need not exist and
  // the index may be out of range.
  if (k.rc == 0) {
    // Nothing is stored for a continuous variable; the array exists.
    ASSERT_NE(pd.intvarStrategy, nullptr);
    // -1 marks a variable without a strategy of its own, as distinct from a stored 0.
    EXPECT_EQ(pd.intvarStrategy[k.index], k.index == 1 ? k.strategy : -1);
  }
}

// Each row checks one piece of log text, so the same call can appear twice, as with the two rows
// for index 2, the first index past the end.
INSTANTIATE_TEST_SUITE_P(
    Table, IntvarStrategy,
    ::testing::Values(
        StrategyCase{"IndexN", 2, 1, ODX_RC_ILLEGAL_CALL, "       xIndex=2 (must be less than 2).\n"},
        StrategyCase{"IndexN_Header", 2, 1, ODX_RC_ILLEGAL_CALL,
                     "ERROR: Variable index passed to ODX_mip_set_intvar_strategy is out of bounds\n"},
        StrategyCase{"Negative", -1, 1, ODX_RC_ILLEGAL_CALL,
                     "ERROR: A negative variable index was passed to ODX_mip_set_intvar_strategy.\n"},
        StrategyCase{"Strategy3", 1, 3, ODX_RC_ILLEGAL_CALL,
                     "ERROR: Invalid strategy value passed to ODX_mip_set_intvar_strategy.\n"},
        StrategyCase{"StrategyMinus1", 1, -1, ODX_RC_ILLEGAL_CALL, "       xStrategy=-1.\n"},
        StrategyCase{"Continuous", 0, 1, 0,
                     "WARNING: Index 0 passed to ODX_mip_set_intvar_strategy does not\n"
                     "         correspond to an integer variable, ignoring.\n"},
        StrategyCase{"Integer", 1, 2, 0, ""}),
    [](const ::testing::TestParamInfo<StrategyCase> &info) { return std::string(info.param.name); });

// The counters add up calls and are not lowered when a strategy is replaced: after 1, 2 and 0 both
// stand at 1, although the variable now holds 0.
TEST(IntvarStrategyCounts, EachStoringCallCounts) {
  P1Context p;
  ASSERT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 1, 1), 0);
  ASSERT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 1, 2), 0);
  ASSERT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 1, 0), 0);
  const ProblemData &pd = p.ctx()->problem;
  EXPECT_EQ(pd.numIntvarStrategyRelax, 1);
  EXPECT_EQ(pd.numIntvarStrategyMpec, 1);
  EXPECT_EQ(pd.intvarStrategy[1], 0);
}

TEST(MipSetters, RefusedBeforeLoading) {
  CapturedContext cc;
  const int priorities[2] = {1, 1};
  EXPECT_EQ(ODX_mip_set_branching_priorities(cc.ctx, priorities), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_mip_set_intvar_strategy(cc.ctx, 0, 1), ODX_RC_ILLEGAL_CALL);
  // Compared as a whole: one line per refused call and nothing else.
  EXPECT_EQ(cc.log.all(),
            "ERROR: Cannot call ODX_mip_set_branching_priorities before ODX_mip_init_problem.\n"
            "ERROR: Cannot call ODX_mip_set_intvar_strategy before ODX_mip_init_problem.\n");
}

TEST(MipSetters, RefusedWhileSolvingAndLatched) {
  P1Context p;
  // Set by hand to imitate a call made during a solve, for example from a callback.
  p.ctx()->header.solving = 1;
  EXPECT_EQ(ODX_mip_set_branching_priorities(p.ctx(), nullptr), ODX_RC_ILLEGAL_CALL);
  EXPECT_TRUE(contains(p.log(), "ERROR: Cannot call ODX_mip_set_branching_priorities while solving.\n"));
  EXPECT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 1, 1), ODX_RC_ILLEGAL_CALL);
  EXPECT_TRUE(contains(p.log(), "ERROR: Cannot call ODX_mip_set_intvar_strategy while solving.\n"));
  // Cleared so that the latched error alone causes the next two refusals.
  p.ctx()->header.solving = 0;
  p.ctx()->header.errorLatched = 1;
  EXPECT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 1, 1), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_mip_set_branching_priorities(p.ctx(), nullptr), ODX_RC_ILLEGAL_CALL);
}

TEST(BranchingPriorities, ContinuousAndBelowOneStoredAsZero) {
  P1Context p;
  const ProblemData &pd = p.ctx()->problem;
  // The 7 belongs to the continuous variable and is stored as 0, so only the 3 counts.
  const int given[2] = {7, 3};
  ASSERT_EQ(ODX_mip_set_branching_priorities(p.ctx(), given), 0);
  EXPECT_EQ(pd.branchPriorities[0], 0);  // continuous
  EXPECT_EQ(pd.branchPriorities[1], 3);
  EXPECT_EQ(pd.numBranchPriorities, 1);
  const int low[2] = {1, 0};
  ASSERT_EQ(ODX_mip_set_branching_priorities(p.ctx(), low), 0);
  EXPECT_EQ(pd.branchPriorities[1], 0);
  EXPECT_EQ(pd.numBranchPriorities, 0);
  // Stored again so that the null call after it has something to remove.
  ASSERT_EQ(ODX_mip_set_branching_priorities(p.ctx(), given), 0);
  // Null is a valid argument that drops all priorities: the array goes and the count returns to 0.
  ASSERT_EQ(ODX_mip_set_branching_priorities(p.ctx(), nullptr), 0);
  EXPECT_EQ(pd.branchPriorities, nullptr);
  EXPECT_EQ(pd.numBranchPriorities, 0);
}

TEST(MipSetters, OutOfMemoryKeepsWhatWasSetAndFreesTheLock) {
  P1Context p;
  const ProblemData &pd = p.ctx()->problem;
  const int given[2] = {0, 4};
  ASSERT_EQ(ODX_mip_set_branching_priorities(p.ctx(), given), 0);
  const int other[2] = {0, 9};
  // A countdown of 1 makes the very next allocation fail; 0 turns the failures off again.
  setAllocationFailureCountdown(1);
  EXPECT_EQ(ODX_mip_set_branching_priorities(p.ctx(), other), ODX_RC_OUT_OF_MEMORY);
  setAllocationFailureCountdown(0);
  // The old 4 and not the new 9: a failed call must leave the earlier priorities and their count
  // intact.
  EXPECT_EQ(pd.branchPriorities[1], 4);
  EXPECT_EQ(pd.numBranchPriorities, 1);

  setAllocationFailureCountdown(1);
  EXPECT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 1, 1), ODX_RC_OUT_OF_MEMORY);
  setAllocationFailureCountdown(0);
  // No strategy was stored before, so the failed call must leave neither an array nor a raised
  // counter.
  EXPECT_EQ(pd.intvarStrategy, nullptr);
  EXPECT_EQ(pd.numIntvarStrategyRelax, 0);
  // The mutex was released: the next call goes through.
  EXPECT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 1, 1), 0);
  EXPECT_EQ(pd.intvarStrategy[1], 1);
}

TEST(MipGetters, BadContextAndNullOutput) {
  ODX_context *none = nullptr;
  EXPECT_EQ(ODX_get_mip_num_nodes(none), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(ODX_get_mip_num_solves(none), ODX_RC_BAD_CONTEXT);
  // These getters return a double and have no separate code, so the error comes back as the value
  // itself.
  for (double (*getter)(ODX_context *) : {ODX_get_mip_abs_gap, ODX_get_mip_rel_gap, ODX_get_mip_incumbent_obj,
                                          ODX_get_mip_relaxation_bnd, ODX_get_mip_lastnode_obj})
    EXPECT_EQ(getter(none), -516.0);
  double x[2];
  EXPECT_EQ(ODX_get_mip_incumbent_x(none, x), ODX_RC_BAD_CONTEXT);
  P1Context p;
  EXPECT_EQ(ODX_get_mip_incumbent_x(p.ctx(), nullptr), ODX_RC_NULL_POINTER);
  // Loaded, not solved: no incumbent, x untouched.
  x[0] = x[1] = 42.0;
  // Here 0 means "no incumbent" rather than success with data; the 42 placed in x beforehand
  // proves nothing was written.
  EXPECT_EQ(ODX_get_mip_incumbent_x(p.ctx(), x), 0);
  EXPECT_EQ(x[0], 42.0);
  // Before a solve both gaps read 1e20 rather than 0, which would look like a closed gap.
  EXPECT_EQ(ODX_get_mip_abs_gap(p.ctx()), 1e20);
  EXPECT_EQ(ODX_get_mip_rel_gap(p.ctx()), 1e20);
}
}  // namespace
