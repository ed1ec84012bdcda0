// The node record: bounds, finishing, propagation, path queries, the tree's
// active list and the node callback.
#include <gtest/gtest.h>

#include "minlp/mip_problem.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/tree/search_tree.h"

namespace {
// Checks the node functions on a hand-built tree of a root and two children, then the search
// tree's active list and the handling of a node callback's result. Most tests build their own
// Nodes, change bounds or statuses through the NODE functions, and read back what reached the
// parent. The parent must be initialised before its children, and the links from parent to child
// are set separately afterwards. The context is the first member, so it outlives the nodes created
// from it.
struct Nodes {
  P1Context p;
  MINLPnode *root;
  MINLPnode *down;
  MINLPnode *up;
  explicit Nodes(int goal = ODX_OBJGOAL_MINIMIZE) {
    root = NODEcreate(p.ctx(), -1, 0, nullptr, 0);
    down = NODEcreate(p.ctx(), 0, 0, nullptr, 0);
    up = NODEcreate(p.ctx(), 1, 0, nullptr, 0);
    NODEinitChild(root, nullptr, goal, 0);
    NODEinitChild(down, root, goal, 0);
    NODEinitChild(up, root, goal, 0);
    NODEsetChild1(down, root);
    NODEsetChild2(up, root);
  }
  ~Nodes() {
    // Children go before the root they refer to.
    NODEfree(up, 1);
    NODEfree(down, 1);
    NODEfree(root, 1);
  }
};

// An open node starts with the bound that excludes nothing, -1e20 when minimizing, and the worst
// bound is the opposite end, 1e20. Maximizing swaps the signs.
TEST(MipNode, BoundsBySense) {
  struct Case {
    int goal;
    double open;
    double worst;
  };
  for (const Case &k : {Case{ODX_OBJGOAL_MINIMIZE, -1e20, 1e20}, Case{ODX_OBJGOAL_MAXIMIZE, 1e20, -1e20}}) {
    Nodes t(k.goal);
    EXPECT_EQ(NODEgetBound(t.root), k.open);
    // The relaxed objective starts at the end opposite to the bound.
    EXPECT_EQ(NODEgetRelaxedObj(t.root), -k.open);
    NODEsetWorstBound(t.down);
    EXPECT_EQ(NODEgetBound(t.down), k.worst);
    NODEsetBound(t.up, 5.0);
    EXPECT_EQ(NODEgetBound(t.up), 5.0);
  }
  Nodes t;
  EXPECT_EQ(NODEgetLevel(t.root), 0);
  EXPECT_EQ(NODEgetLevel(t.down), 1);
  EXPECT_EQ(NODEisRoot(t.root), 1);
  EXPECT_EQ(NODEisRoot(t.up), 0);
}

// A final status copies the child's status and bound into the parent, clears the parent's link and
// marks the child unused. NODE_BRANCHED leaves the link alone, because the child is still in the
// tree.
TEST(MipNode, FinishReportsToTheParentAndReturnsTheChildToThePool) {
  Nodes t;
  NODEsetBound(t.down, 3.0);
  NODEfinish(NODE_BRANCHED, t.down);  // status 1 only stores the status
  EXPECT_EQ(NODEgetStatus(t.down), NODE_BRANCHED);
  EXPECT_EQ(NODEgetChild1(t.root), t.down);
  NODEfinish(NODE_INFEASIBLE, t.down);
  EXPECT_EQ(NODEgetChild1(t.root), nullptr);
  // The parent's copies stay readable after the link is gone.
  EXPECT_EQ(t.root->child1Status, NODE_INFEASIBLE);
  EXPECT_EQ(t.root->child1Bound, 3.0);
  // The record itself is not freed here: it is still read, keeps its id 0, and is released by the
  // destructor of Nodes.
  EXPECT_EQ(NODEisUnused(t.down), 1);
  EXPECT_EQ(NODEgetId(t.down), 0);
  // The root has no parent to report to, so it is not marked unused.
  NODEfinish(NODE_INTEGER_FEASIBLE, t.root);  // the root only stores it
  EXPECT_EQ(NODEgetStatus(t.root), NODE_INTEGER_FEASIBLE);
  EXPECT_EQ(NODEisUnused(t.root), 0);
}

TEST(MipNode, PropagationWaitsForAnOpenSibling) {
  Nodes t;
  NODEsetBound(t.root, 1.0);
  NODEsetBound(t.down, 4.0);
  NODEfinish(NODE_INFEASIBLE, t.down);
  NODEpropagateBound(t.up);
  // The up child is open without a bound: -1e20, so the root stays.
  EXPECT_EQ(NODEgetBound(t.root), 1.0);
  // Now both children have bounds, 4.0 and 2.5. The weaker one, 2.5, holds for the whole subtree
  // and raises the root from 1.0.
  NODEsetBound(t.up, 2.5);
  NODEpropagateBound(t.up);
  EXPECT_EQ(NODEgetBound(t.root), 2.5);
}

// The same stored entry is tried twice: ignored at first, then applied once nBranchDecType is set.
TEST(MipNode, DecisionTypeZeroImposesNothing) {
  Nodes t;
  t.down->numBounds = 1;
  // Must match the length of the three arrays allocated below.
  t.down->boundsCapacity = 8;
  t.down->boundVars = static_cast<int *>(calloc(8, sizeof(int)));
  t.down->boundTypes = static_cast<int *>(calloc(8, sizeof(int)));
  t.down->boundValues = static_cast<double *>(calloc(8, sizeof(double)));
  // The entry limits variable 1 to at most 1.0, so when it counts, up[1] drops from 5.0 to 1.0.
  t.down->boundVars[0] = 1;
  t.down->boundTypes[0] = 2;
  t.down->boundValues[0] = 1.0;
  EXPECT_EQ(NODEconstrainsVar(t.down, 1), 0);
  double lo[2] = {0.0, 0.0}, up[2] = {3.0, 5.0};
  NODEtightenBounds(t.down, 2, lo, up);
  EXPECT_EQ(up[1], 5.0);
  t.down->nBranchDecType = BRANCH_NO_DECISION;
  EXPECT_EQ(NODEconstrainsVar(t.down, 1), 1);
  NODEtightenBounds(t.down, 2, lo, up);
  EXPECT_EQ(up[1], 1.0);
  EXPECT_EQ(lo[1], 0.0);  // an upper bound never changes a lower one
}

// The root has id -1 and can be looked up by it, while slotsUsed is still -1 with no other node
// created.
TEST(SearchTree, RootAndActiveList) {
  P1Context p;
  MINLPtree *tree = TREEcreate(p.ctx(), 2, 0, nullptr, ODX_OBJGOAL_MINIMIZE, 0, 0, 0);
  MINLPnode *root = TREEgetRoot(tree);
  EXPECT_EQ(NODEgetId(root), -1);
  EXPECT_EQ(TREEgetNode(tree, -1), root);
  EXPECT_EQ(tree->slotsUsed, -1);
  // One more than TREE_ACTIVE_GROWTH, so the last addition forces the list to grow. Adding the
  // same node again is not filtered out.
  for (int i = 0; i < TREE_ACTIVE_GROWTH + 1; i++) TREEaddActive(root, tree);
  EXPECT_EQ(TREEgetNumActive(tree), TREE_ACTIVE_GROWTH + 1);
  EXPECT_EQ(tree->activeCapacity, 2 * TREE_ACTIVE_GROWTH);
  // The first entry past the original capacity holds the root's id, so the list stores ids and
  // growth lost nothing.
  EXPECT_EQ(tree->activeList[TREE_ACTIVE_GROWTH], -1);
  TREEfree(tree);
}

// result is what the callback returns, rc what mipCallNodeCallback makes of it, and log the exact
// text expected.
struct CallbackCase {
  const char *name;
  int result;
  int rc;
  const char *log;
};

class NodeCallback : public ::testing::TestWithParam<CallbackCase> {};

// Set by each case before its call, as the plain function below has no other source for its
// result.
int NODE_CALLBACK_RESULT = 0;
int nodeCallback(int request, int, int, int, int, const double *, const double *, double *, double *, double *,
                 double *, double *, double *, void *) {
  EXPECT_EQ(request, ODX_NODEDONE);
  return NODE_CALLBACK_RESULT;
}

TEST_P(NodeCallback, ResultAndMessage) {
  const CallbackCase &k = GetParam();
  Nodes t;
  ODX_set_mip_node_callback(t.p.ctx(), nodeCallback);
  NODE_CALLBACK_RESULT = k.result;
  // Drops what building the context and nodes may have logged, since the log is compared as a
  // whole.
  t.p.captured.lines.clear();
  EXPECT_EQ(mipCallNodeCallback(t.p.ctx(), t.root, &t.p), k.rc);
  EXPECT_EQ(t.p.log(), k.log);
  // A nonzero code must also be stored in the context and end the solve.
  if (k.rc != 0) {
    EXPECT_EQ(t.p.ctx()->returnCode, k.rc);
    EXPECT_EQ(t.p.ctx()->solveStatus, SOLVE_STATUS_DONE);
  }
}

// A positive result such as 3 lets the search go on, -504 is passed through as the user's stop,
// and another negative value such as -7 becomes -500.
INSTANTIATE_TEST_SUITE_P(
    Table, NodeCallback,
    ::testing::Values(CallbackCase{"GoesOn", 3, 0, ""},
                      CallbackCase{"UserStop", -504, -504, "\nEXIT: User routine for node_callback returned -504.\n"},
                      CallbackCase{"Failure", -7, -500,
                                   "\nERROR: User routine for node_callback returned -7.\n"
                                   "       User's node operation apparently failed.\n"}),
    [](const ::testing::TestParamInfo<CallbackCase> &info) { return std::string(info.param.name); });

// Without an installed callback the call must count as success, so that the search goes on.
TEST(NodeCallbackAbsent, ReturnsZero) {
  Nodes t;
  EXPECT_EQ(mipCallNodeCallback(t.p.ctx(), t.root, &t.p), 0);
}
}  // namespace
