// Branch and bound end to end on the test problems of mip_models.h: the
// optima, the counts of a small search, the limits, the node callback, the
// one-solver mode of linear problems and the GUB implications.
#include <gtest/gtest.h>

#include "minlp/mip_models.h"
#include "core/memory.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/mip_problem.h"

namespace {
// TOL serves the optima of P2 and P6; the wider OPT_TOL serves the tables, whose optima are
// written to six decimals, such as 6.009759.
constexpr double TOL = 1e-6;
constexpr double OPT_TOL = 1e-4;

// A search may end with its gap closed or with every node explored, depending on the rules in use.
// Tests that care only for the optimum accept both codes.
bool finishedWithPoint(int rc) { return rc == 0 || rc == ODX_RC_MIP_EXH_FEAS; }

TEST(BranchAndBound, P2SmallSearchCounts) {
  MipRun r(modelP2());
  // Most fractional branching and best bound selection are fixed here because the node and solve
  // counts below depend on the order of the search.
  r.set("mip_branchrule", 1);
  r.set("mip_selectrule", 2);
  ASSERT_EQ(r.solve(), 0) << r.log();
  EXPECT_NEAR(r.obj, 0.16, TOL);
  // The integer variable must be exactly 2.0 in the returned point, while the continuous one is
  // only compared within TOL.
  EXPECT_EQ(r.x[1], 2.0);
  EXPECT_NEAR(r.x[0], 1.0, TOL);
  EXPECT_NEAR(ODX_get_mip_incumbent_obj(r.ctx()), 0.16, TOL);
  // The up child's 0.36 raises the root's bound from 0 to the down
  // child's 0.16, which closes the gap.
  EXPECT_NEAR(ODX_get_mip_relaxation_bnd(r.ctx()), 0.16, TOL);
  // Three nodes are the root and its two children; the solves come to one more than the nodes.
  EXPECT_EQ(ODX_get_mip_num_nodes(r.ctx()), 3);
  EXPECT_EQ(ODX_get_mip_num_solves(r.ctx()), 4);
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "Ondrix MIP using Branch and Bound method\n")) << log;
  EXPECT_TRUE(contains(log, "Ondrix detected 0 GUB constraints\n"));
  EXPECT_TRUE(contains(log, "EXIT: Optimal solution found.\n"));
}

// One model appears in several rows with different options: the path through the tree may change,
// the optimum and its integers may not.
struct OptimumCase {
  const char *name;
  MipModel (*model)();
  double optimum;
  std::vector<int> integers;  // indices of the integer variables
  std::vector<double> values;  // their optimal values
  std::vector<std::pair<const char *, int>> options;
  bool priorities;
};

class Optimum : public ::testing::TestWithParam<OptimumCase> {};

TEST_P(Optimum, ReachedWithTheSameIntegers) {
  const OptimumCase &k = GetParam();
  MipRun r(k.model());
  for (const auto &o : k.options) r.set(o.first, o.second);
  if (k.priorities) {
    std::vector<int> prio(r.model.n, 0);
    // Priorities rise with the position in the list and the other variables keep 0: for P3, with
    // integers 3, 4 and 5, the entries 3, 4 and 5 become 1, 2 and 3.
    for (size_t j = 0; j < k.integers.size(); j++) prio[k.integers[j]] = (int)(j + 1);
    ASSERT_EQ(ODX_mip_set_branching_priorities(r.ctx(), prio.data()), 0);
  }
  const int rc = r.solve();
  // Stops the test here on any other code, since the values compared below mean something only
  // after a finished search.
  ASSERT_TRUE(finishedWithPoint(rc)) << rc << "\n" << r.log();
  EXPECT_NEAR(r.obj, k.optimum, OPT_TOL);
  for (size_t j = 0; j < k.integers.size(); j++) EXPECT_EQ(r.x[k.integers[j]], k.values[j]) << j;
  EXPECT_TRUE(contains(r.log(), "Ondrix MIP using Branch and Bound method\n")) << r.log();
}

const std::vector<std::pair<const char *, int>> DEPTH_FIRST_MOST_FRACTIONAL = {{"mip_selectrule", 1},
                                                                               {"mip_branchrule", 1}};

INSTANTIATE_TEST_SUITE_P(
    Table, Optimum,
    ::testing::Values(
        OptimumCase{"P3Default", modelP3, 6.009759, {3, 4, 5}, {0, 1, 0}, {}, false},
        OptimumCase{"P3DepthFirst", modelP3, 6.009759, {3, 4, 5}, {0, 1, 0}, DEPTH_FIRST_MOST_FRACTIONAL, false},
        OptimumCase{"P3Priorities", modelP3, 6.009759, {3, 4, 5}, {0, 1, 0}, DEPTH_FIRST_MOST_FRACTIONAL, true},
        OptimumCase{"P4Default", modelP4, 4.579582, {0, 1, 2, 3}, {1, 1, 0, 1}, {}, false},
        OptimumCase{"P4DepthFirst", modelP4, 4.579582, {0, 1, 2, 3}, {1, 1, 0, 1}, DEPTH_FIRST_MOST_FRACTIONAL,
                    false},
        OptimumCase{"P4Priorities", modelP4, 4.579582, {0, 1, 2, 3}, {1, 1, 0, 1}, DEPTH_FIRST_MOST_FRACTIONAL,
                    true}),
    [](const ::testing::TestParamInfo<OptimumCase> &info) { return std::string(info.param.name); });

// The value is a double so that one table can hold both integer and real options; the test
// converts it to int for the integer ones.
struct StopCase {
  const char *name;
  const char *option;
  double value;
  int rc;
  const char *line;
};

class P3Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(P3Stop, EndsWithItsCode) {
  const StopCase &k = GetParam();
  MipRun r(modelP3());
  // Index 4 is the first character after "mip_". The letter m lets mip_maxnodes through as well,
  // so the full comparison decides: only mip_maxtime_real is set as a double.
  if (k.option[4] == 'm' && std::string(k.option) == "mip_maxtime_real")
    r.setDouble(k.option, k.value);
  else
    r.set(k.option, (int)k.value);
  EXPECT_EQ(r.solve(), k.rc) << r.log();
  if (k.line[0] != '\0') EXPECT_TRUE(contains(r.log(), k.line)) << r.log();
  // An early stop has to clean up like a full search: the context must not keep a pointer to the
  // driver.
  EXPECT_EQ(r.ctx()->driverResults.mipDriver, nullptr);
}

// A limit of one node or of zero time ends the search before any integer point is found, hence the
// INFEAS codes; mip_terminate 1 stops with a point in hand, hence the FEAS code.
INSTANTIATE_TEST_SUITE_P(
    Table, P3Stop,
    ::testing::Values(
        StopCase{"NodeLimit", "mip_maxnodes", 1, ODX_RC_MIP_NODE_LIMIT_INFEAS,
                 "EXIT: Node limit reached. No integer feasible point found.\n"},
        StopCase{"FirstFeasible", "mip_terminate", 1, ODX_RC_MIP_TERM_FEAS,
                 "EXIT: Terminating at first integer feasible point.\n"},
        StopCase{"TimeLimit", "mip_maxtime_real", 0, ODX_RC_TIME_LIMIT_INFEAS,
                 "EXIT: Time limit reached. No integer feasible point found.\n"}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

TEST(BranchAndBound, NodeCallbackOncePerProcessedNode) {
  MipRun r(modelP3());
  r.installNodeCallback();
  ASSERT_TRUE(finishedWithPoint(r.solve())) << r.log();
  // This is a lower bound: more calls than counted nodes pass too, fewer do not.
  EXPECT_GE(r.nodeCalls, ODX_get_mip_num_nodes(r.ctx()));
  // With the root alone the comparison above would say nothing about calls at later nodes.
  EXPECT_GT(ODX_get_mip_num_nodes(r.ctx()), 1);
}

// Keeps what the callback returns apart from what the solve returns: user termination passes
// through unchanged, whereas -7 comes back as ODX_RC_CALLBACK_ERR and is named only in the log.
struct CallbackStopCase {
  const char *name;
  int result;
  int rc;
  std::vector<const char *> lines;
};

class NodeCallbackStop : public ::testing::TestWithParam<CallbackStopCase> {};

TEST_P(NodeCallbackStop, EndsTheSearch) {
  const CallbackStopCase &k = GetParam();
  MipRun r(modelP3());
  r.installNodeCallback();
  r.nodeResult = k.result;
  EXPECT_EQ(r.solve(), k.rc) << r.log();
  // The first nonzero result ends the search, so the callback is not asked again.
  EXPECT_EQ(r.nodeCalls, 1);
  for (const char *line : k.lines) EXPECT_TRUE(contains(r.log(), line)) << line << "\n" << r.log();
  EXPECT_EQ(r.ctx()->driverResults.mipDriver, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NodeCallbackStop,
    ::testing::Values(CallbackStopCase{"UserTermination",
                                       ODX_RC_USER_TERMINATION,
                                       ODX_RC_USER_TERMINATION,
                                       {"EXIT: User routine for node_callback returned -504.\n",
                                        "EXIT: Termination by user.\n"}},
                      CallbackStopCase{"OtherFailure",
                                       -7,
                                       ODX_RC_CALLBACK_ERR,
                                       {"ERROR: User routine for node_callback returned -7.\n",
                                        "       User's node operation apparently failed.\n",
                                        "EXIT: Callback function error.\n"}}),
    [](const ::testing::TestParamInfo<CallbackStopCase> &info) { return std::string(info.param.name); });

TEST(BranchAndBound, LinearProblemInOneSolverMode) {
  MipRun r(modelP6());
  const int rc = r.solve();
  ASSERT_TRUE(finishedWithPoint(rc)) << rc << "\n" << r.log();
  EXPECT_NEAR(r.obj, 9.0, TOL);
  EXPECT_EQ(r.x[0], 1.0);
  EXPECT_EQ(r.x[1], 1.0);
  EXPECT_EQ(r.x[2], 0.0);
  EXPECT_TRUE(contains(r.log(), "# of LP iterations")) << r.log();
  // The search must go beyond the root, or the one-solver mode would not be tried on a child node.
  EXPECT_GT(ODX_get_mip_num_nodes(r.ctx()), 1);
}

// The shared instance belongs to the root: a non-root node stopped by the
// user lets go of it, and the tree frees it once (the sanitizers check).
TEST(BranchAndBound, UserTerminationInANonRootNodeOfOneSolverMode) {
  MipRun r(modelP6());
  r.installNodeCallback();
  r.failAfterFirstNode = true;
  r.failCode = ODX_RC_USER_TERMINATION;
  EXPECT_EQ(r.solve(), ODX_RC_USER_TERMINATION) << r.log();
  EXPECT_EQ(r.nodeCalls, 1);
  EXPECT_TRUE(contains(r.log(), "EXIT: Termination by user.\n")) << r.log();
  EXPECT_EQ(r.ctx()->driverResults.mipDriver, nullptr);
}

// The parameter is the value of mip_implications. Implications only fix members that the GUB
// already forces, so the optimum must be the same with 0 and with 1.
class P8Gub : public ::testing::TestWithParam<int> {};

TEST_P(P8Gub, ReachesTheOptimum) {
  MipRun r(modelP8());
  r.set("mip_implications", GetParam());
  const int rc = r.solve();
  ASSERT_TRUE(finishedWithPoint(rc)) << rc << "\n" << r.log();
  EXPECT_TRUE(contains(r.log(), "Ondrix detected 1 GUB constraints\n")) << r.log();
  EXPECT_NEAR(r.obj, 3.56, OPT_TOL);
  // The GUB lets one of the six binaries be 1: with x[0] at 1, the other five must be exactly 0.
  EXPECT_EQ(r.x[0], 1.0);
  for (int i = 1; i < 6; i++) EXPECT_EQ(r.x[i], 0.0) << i;
}

INSTANTIATE_TEST_SUITE_P(Implications, P8Gub, ::testing::Values(0, 1));
}  // namespace

namespace {
// The node callback after the root fills the node table with empty blocks,
// so that the next branching needs the 1,000,001st node.
int fillNodeTable(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *,
                  double *, double *, void *user) {
  // The user pointer is the MipRun itself; the tree is reached through the context's driver, which
  // exists only while the search runs.
  MipRun *r = static_cast<MipRun *>(user);
  r->nodeCalls++;
  MINLPtree *tree = r->ctx()->driverResults.mipDriver->tree;
  // Starts after the blocks already in use, so the nodes in them stay reachable; the added blocks
  // get room for their pointers but no nodes.
  for (int b = tree->numBlocks; b < TREE_MAX_BLOCKS; b++)
    resizeBlock(r->ctx(), reinterpret_cast<void **>(&tree->blocks[b]), sizeof(MINLPnode *) * TREE_BLOCK_SLOTS);
  tree->numBlocks = TREE_MAX_BLOCKS;
  // Marks the last block as full. The next new node then needs another block, which the table has
  // no place for, without a million nodes having to be created.
  tree->slotsUsed = TREE_BLOCK_SLOTS;
  return 0;
}

TEST(BranchAndBound, TooManyNodesUnwindsWithOutOfMemory) {
  MipRun r(modelP8());
  r.set("mip_implications", 0);
  r.set("mip_branchrule", 1);
  ODX_set_mip_node_callback(r.ctx(), fillNodeTable);
  EXPECT_EQ(r.solve(), ODX_RC_OUT_OF_MEMORY) << r.log();
  // The callback ran once, so the failure came from the branching right after it and not from a
  // later node.
  EXPECT_EQ(r.nodeCalls, 1);
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "ERROR: Too many nodes created, maximum number is 1000000.\n")) << log;
  // Running out of nodes unwinds from the middle of the search, so the log ends with the error and
  // no EXIT line follows.
  EXPECT_FALSE(contains(log, "EXIT:")) << log;
  EXPECT_EQ(r.ctx()->solveStatus, 5);
  EXPECT_EQ(r.ctx()->driverResults.mipDriver, nullptr);
  // The context stays in status 5 after the failure, and a second solve returns that number
  // instead of a search result.
  EXPECT_EQ(r.solve(), 5);
}
}  // namespace

namespace {
// The rounding at fractional nodes, with no heuristic in front so that the
// first rounded point that is integer feasible becomes the incumbent.
struct RoundingCase {
  const char *name;
  MipModel (*model)();
  // The value of mip_rounding; the table runs 2, 3 and 4 on both models and expects the same
  // optimum from each.
  int rounding;
  double optimum;
};

class NodeRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(NodeRounding, OffersItsPointAndTheSearchGoesOn) {
  const RoundingCase &k = GetParam();
  MipRun r(k.model());
  r.set("mip_rounding", k.rounding);
  // Together these two options print a line for every node, so the rounded point's line cannot
  // fall between two printed ones.
  r.set("mip_outlevel", 1);
  r.set("mip_outinterval", 1);
  const int rc = r.solve();
  ASSERT_TRUE(finishedWithPoint(rc)) << rc << "\n" << r.log();
  // A rounded point may become the incumbent but must not end the search: stopping there with a
  // worse objective would miss the optimum.
  EXPECT_NEAR(r.obj, k.optimum, OPT_TOL);
  // The rounded point's node line: marked, with an "r" in the type column.
  EXPECT_TRUE(contains(r.log(), "  r  ")) << r.log();
}

INSTANTIATE_TEST_SUITE_P(Table, NodeRounding,
                         ::testing::Values(RoundingCase{"P3HeurOnly", modelP3, 2, 6.009759},
                                           RoundingCase{"P3NlpSometimes", modelP3, 3, 6.009759},
                                           RoundingCase{"P3NlpAlways", modelP3, 4, 6.009759},
                                           RoundingCase{"P4HeurOnly", modelP4, 2, 4.579582},
                                           RoundingCase{"P4NlpSometimes", modelP4, 3, 4.579582},
                                           RoundingCase{"P4NlpAlways", modelP4, 4, 4.579582}),
                         [](const ::testing::TestParamInfo<RoundingCase> &info) {
                           // The name becomes part of the test's name, so it may hold only
                           // letters, digits and underscores and must differ from the others in
                           // the table.
                           return std::string(info.param.name);
                         });

// The first rounded point ends the solve under mip_terminate 1.
TEST(BranchAndBound, RoundedPointEndsTheSolveAtTheFirstIntegerPoint) {
  MipRun r(modelP4());
  r.set("mip_rounding", 4);
  r.set("mip_terminate", 1);
  r.set("mip_outlevel", 1);
  r.set("mip_outinterval", 1);
  EXPECT_EQ(r.solve(), ODX_RC_MIP_TERM_FEAS) << r.log();
  EXPECT_TRUE(contains(r.log(), "EXIT: Terminating at first integer feasible point.\n")) << r.log();
  std::vector<double> x(r.model.n);
  // The return value is not an error code here: 1 tells that there is an incumbent and that x has
  // been filled.
  ASSERT_EQ(ODX_get_mip_incumbent_x(r.ctx(), x.data()), 1);
  // The first four variables are P4's integer ones, and rounding must leave them exactly integral,
  // not merely close.
  for (int j = 0; j < 4; j++) EXPECT_EQ(x[j], floor(x[j])) << j;
  // The first integer point need not be the best one, so its objective is only bounded from below
  // by the optimum, less the tolerance.
  EXPECT_GE(r.obj, 4.579582 - OPT_TOL);
  // The root is branched on as the driver solved it; the stop comes at
  // the first node the search solves, from its rounded point.
  EXPECT_EQ(ODX_get_mip_num_nodes(r.ctx()), 2);
  EXPECT_TRUE(contains(r.log(), "  r  ")) << r.log();
  EXPECT_FALSE(contains(r.log(), " f  ")) << r.log();
}
}  // namespace
