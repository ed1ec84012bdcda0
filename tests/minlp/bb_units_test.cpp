// The pieces of branch and bound one by one: variable branching, the tree's
// pool and select rules, pseudo-costs, GUB detection, and how a node whose
// relaxation reports infeasibility is treated.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "minlp/basics/gub_sets.h"
#include "minlp/mip_models.h"
#include "minlp/mip_problem.h"
#include "minlp/search/branching.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/tree/pseudo_costs.h"
#include "minlp/tree/search_tree.h"

namespace {
// A tree and a driver record over P1's two variables, the integer one
// with the global bounds [lo, up].
struct BranchBench {
  P1Context p;
  MINLPdriver drv{};
  double lower[2] = {0, 0};
  double upper[2] = {3, 10};
  explicit BranchBench(int selectRule = 1, int goal = ODX_OBJGOAL_MINIMIZE) {
    drv.ctx = p.ctx();
    drv.tree = TREEcreate(p.ctx(), selectRule, 0, nullptr, goal, 0, 0, 0);
    drv.lowerBounds = lower;
    drv.upperBounds = upper;
  }
  ~BranchBench() { TREEfree(drv.tree); }
  MINLPnode *root() { return TREEgetRoot(drv.tree); }
};

struct SplitCase {
  double x;
  double downUp;  // the down child's upper bound
  double upLo;    // the up child's lower bound
};

TEST(Branching, VariableSplitsItsNodeBounds) {
  for (const SplitCase &k : {SplitCase{2.5, 2, 3}, SplitCase{3, 3, 4}, SplitCase{10, 9, 10}, SplitCase{0, 0, 1},
                             // A point beyond the node's bounds still splits them.
                             SplitCase{15, 9, 10}, SplitCase{-4, 0, 1}}) {
    BranchBench b;
    const double x[2] = {1.0, k.x};
    BRANCHonVariable(&b.drv, 1, x, b.root());
    MINLPnode *down = NODEgetChild1(b.root()), *up = NODEgetChild2(b.root());
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(NODEpathLowerBound(down, b.lower, 1), 0.0) << k.x;
    EXPECT_EQ(NODEpathUpperBound(down, b.upper, 1), k.downUp) << k.x;
    EXPECT_EQ(NODEpathLowerBound(up, b.lower, 1), k.upLo) << k.x;
    EXPECT_EQ(NODEpathUpperBound(up, b.upper, 1), 10.0) << k.x;
    EXPECT_EQ(NODEgetBranchDir(down), BRANCH_DOWN);
    EXPECT_EQ(NODEgetBranchDir(up), BRANCH_UP);
    // The down child is appended last: depth first takes it first.
    EXPECT_EQ(TREEselect(nullptr, b.drv.tree, 1e20), down);
  }
}

TEST(Branching, FixedVariableMakesNoChildren) {
  BranchBench b;
  b.lower[1] = b.upper[1] = 4;
  const double x[2] = {1.0, 4.5};
  BRANCHonVariable(&b.drv, 1, x, b.root());
  EXPECT_EQ(NODEgetChild1(b.root()), nullptr);
  EXPECT_EQ(TREEgetNumActive(b.drv.tree), 0);
}

TEST(SearchTree, PoolGrowsAHundredNodesAtATime) {
  BranchBench b;
  MINLPnode *last = nullptr;
  for (int k = 0; k < 101; k++) last = TREEnewNode(b.drv.tree, b.root());
  EXPECT_EQ(NODEgetId(last), 100);
  EXPECT_EQ(b.drv.tree->slotsUsed, 200);
  EXPECT_EQ(NODEisUnused(TREEgetNode(b.drv.tree, 199)), 1);
  EXPECT_EQ(NODEgetParent(last), b.root());
  // A node returned to the pool is handed out again before a new one.
  MINLPnode *child = TREEgetNode(b.drv.tree, 7);
  NODEsetChild1(child, b.root());
  NODEfinish(NODE_INFEASIBLE, child);
  EXPECT_EQ(TREEnewNode(b.drv.tree, b.root()), child);
}

TEST(SearchTree, FullNodeTableUnwindsWithOutOfMemory) {
  BranchBench b;
  MINLPtree *tree = b.drv.tree;
  for (int k = 0; k < TREE_MAX_BLOCKS; k++)
    resizeBlock(b.p.ctx(), reinterpret_cast<void **>(&tree->blocks[k]), sizeof(MINLPnode *) * TREE_BLOCK_SLOTS);
  tree->numBlocks = TREE_MAX_BLOCKS;
  tree->slotsUsed = TREE_BLOCK_SLOTS;
  int code = 0;
  try {
    TREEnewNode(tree, b.root());
  } catch (const SolverAbort &abort) {
    code = abort.code;
  }
  EXPECT_EQ(code, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(b.p.ctx()->returnCode, ODX_RC_OUT_OF_MEMORY);
  EXPECT_TRUE(contains(b.p.log(), "ERROR: Too many nodes created, maximum number is 1000000.\n")) << b.p.log();
}

// Two children of the root on the active list with the given bounds.
struct SelectBench : BranchBench {
  MINLPnode *first;
  MINLPnode *second;
  SelectBench(int rule, double b1, double b2) : BranchBench(rule) {
    NODEsetBound(root(), 0.0);
    first = TREEnewNode(drv.tree, root());
    second = TREEnewNode(drv.tree, root());
    NODEsetBound(first, b1);
    NODEsetBound(second, b2);
    TREEaddActive(first, drv.tree);
    TREEaddActive(second, drv.tree);
  }
};

TEST(SearchTree, BestBoundTiesReturnTheLaterEntry) {
  SelectBench s(2, 0.0, 0.0);
  NODEsetBound(s.root(), -1.0);  // the children's own bounds count
  EXPECT_EQ(TREEselect(nullptr, s.drv.tree, 1e20), s.second);
  EXPECT_EQ(TREEgetNumActive(s.drv.tree), 1);
}

TEST(SearchTree, BestBoundNotBeatingTheIncumbentEndsTheSearch) {
  SelectBench s(2, 12.0, 11.0);
  NODEsetBound(s.root(), 20.0);
  EXPECT_EQ(TREEselect(nullptr, s.drv.tree, 10.0), nullptr);
  EXPECT_EQ(TREEgetNumActive(s.drv.tree), 2);
}

TEST(SearchTree, DepthFirstPrunesWhatCannotBeatTheIncumbent) {
  SelectBench s(1, 9.999, 10.0);
  NODEsetBound(s.root(), 10.0);
  EXPECT_EQ(TREEselect(nullptr, s.drv.tree, 10.0), s.first);
  EXPECT_EQ(TREEgetNumActive(s.drv.tree), 0);
}

// The combination rule: best bound once both children of the previous
// node's parent are branched, else the last entry as in depth first.
struct CombinationCase {
  bool withPrevious;
  int downStatus, upStatus;
  bool upAttached;
  bool bestBound;
};

TEST(SearchTree, CombinationRuleByThePreviousNodesSiblings) {
  for (const CombinationCase &k : {CombinationCase{true, NODE_BRANCHED, NODE_BRANCHED, true, true},
                                   CombinationCase{true, NODE_BRANCHED, NODE_NOT_FINISHED, true, false},
                                   CombinationCase{true, NODE_NOT_FINISHED, NODE_BRANCHED, true, false},
                                   CombinationCase{true, NODE_BRANCHED, NODE_BRANCHED, false, false},
                                   CombinationCase{false, NODE_BRANCHED, NODE_BRANCHED, true, false}}) {
    // Bounds 1 (first entry) and 5 (last entry) under a root at 10.
    SelectBench s(3, 1.0, 5.0);
    NODEsetBound(s.root(), 10.0);
    MINLPnode *parent = TREEnewNode(s.drv.tree, s.root());
    MINLPnode *down = TREEnewNode(s.drv.tree, parent);
    MINLPnode *up = TREEnewNode(s.drv.tree, parent);
    NODEsetChild1(down, parent);
    if (k.upAttached) NODEsetChild2(up, parent);
    NODEfinish(k.downStatus, down);
    NODEfinish(k.upStatus, up);
    MINLPnode *chosen = TREEselect(k.withPrevious ? up : nullptr, s.drv.tree, 1e20);
    EXPECT_EQ(chosen, k.bestBound ? s.first : s.second) << k.withPrevious << k.downStatus << k.upStatus << k.upAttached;
    EXPECT_EQ(TREEgetNumActive(s.drv.tree), 1);
  }
}

TEST(SearchTree, UnsolvedChildStandsForItsParentsBound) {
  BranchBench b;
  NODEsetBound(b.root(), 5.0);
  MINLPnode *child = TREEnewNode(b.drv.tree, b.root());
  EXPECT_EQ(TREEeffectiveBound(child), 5.0);
  NODEsetBound(child, 7.0);
  EXPECT_EQ(TREEeffectiveBound(child), 5.0);  // the lesser when minimizing
  NODEsetBound(child, 3.0);
  EXPECT_EQ(TREEeffectiveBound(child), 3.0);
}

TEST(PseudoCosts, InitialScoreAndRefresh) {
  MipRun r(modelP6());  // three binaries
  MINLPpseudoCosts *pc = PSEUDOcreate(r.ctx());
  const double grad[3] = {3, -4, 0};
  PSEUDOinit(grad, pc);
  EXPECT_EQ(pc->downValues[1], 4.0);
  EXPECT_EQ(pc->upValues[1], 4.0);
  EXPECT_DOUBLE_EQ(PSEUDOscore(pc, 1, 0.5, 0.5), 6.0);
  EXPECT_EQ(pc->average, -1.0);
  // One observation replaces every unobserved direction by the average.
  PSEUDOupdate(r.ctx(), 0, BRANCH_DOWN, pc, 2.0);
  EXPECT_EQ(pc->downValues[0], 2.0);
  EXPECT_EQ(pc->upValues[0], 2.0);
  EXPECT_EQ(pc->downValues[1], 2.0);
  EXPECT_EQ(PSEUDOgetCount(pc, 0, BRANCH_DOWN), 1);
  PSEUDOupdate(r.ctx(), 0, BRANCH_DOWN, pc, 4.0);
  EXPECT_EQ(pc->downValues[0], 3.0);
  PSEUDOfree(pc);
}

TEST(PseudoCosts, ContinuousVariablesStayUnset) {
  MipRun r(modelP2());  // x continuous, y integer
  MINLPpseudoCosts *pc = PSEUDOcreate(r.ctx());
  const double grad[2] = {3, -4};
  PSEUDOinit(grad, pc);
  PSEUDOupdate(r.ctx(), 1, BRANCH_UP, pc, 1.5);
  EXPECT_EQ(pc->downValues[0], -1.0);
  EXPECT_EQ(pc->upValues[0], -1.0);
  EXPECT_EQ(pc->downValues[1], 1.5);
  PSEUDOfree(pc);
}

// One linear row over binaries, detected at the start point x = 0.
struct GubCase {
  const char *name;
  std::vector<double> coefficients;
  double lo, up;
  double constant;  // added to c(x)
  int count;
  int kind;
};

class GubDetection : public ::testing::TestWithParam<GubCase> {};

TEST_P(GubDetection, RowIsOrIsNotAGub) {
  const GubCase &k = GetParam();
  MipModel m = modelP8();
  m.cLo = {k.lo};
  m.cUp = {k.up};
  const std::vector<double> a = k.coefficients;
  const double constant = k.constant;
  m.n = (int)a.size();
  m.xType.assign(m.n, ODX_VARTYPE_BINARY);
  m.xLo.assign(m.n, 0.0);
  m.xUp.assign(m.n, 1.0);
  m.start.assign(m.n, 0.0);
  m.jacCons.assign(m.n, 0);
  m.jacVars.clear();
  for (int i = 0; i < m.n; i++) m.jacVars.push_back(i);
  m.hessRows = m.hessCols = m.jacVars;
  m.fc = [a, constant](const double *x, double *obj, double *c) {
    *obj = 0;
    c[0] = constant;
    for (size_t i = 0; i < a.size(); i++) c[0] += a[i] * x[i];
    return 0;
  };
  m.ga = [a](const double *, double *g, double *j) {
    for (size_t i = 0; i < a.size(); i++) {
      g[i] = 0;
      j[i] = a[i];
    }
  };
  m.h = [](const double *, const double *, double, double *h) {
    for (int i = 0; i < 2; i++) h[i] = 0;
  };
  MipRun r(m);
  r.ctx()->header.solving = 1;
  double c = 0;
  ASSERT_EQ(m.fc(r.model.start.data(), &r.obj, &c), 0);
  double *&rowConst = r.ctx()->internal.presolve.rowConst;
  resizeDoubles(r.ctx(), &rowConst, 1);
  rowConst[0] = k.constant;
  std::vector<double> jac(a);
  MINLPgubSet *set = GUBcreate(r.ctx(), jac.data());
  EXPECT_EQ(GUBgetNumber(set), k.count);
  if (k.count == 1) {
    EXPECT_EQ(GUBisEquality(set, 0), k.kind == GUB_EQ ? 1 : 0);
    EXPECT_EQ(GUBgetConstraint(set, 0), 0);
    int pos = -1, members = 0;
    while (GUBnextMember(set, 0, &pos) >= 0) members++;
    EXPECT_EQ(members, m.n);
  }
  GUBfree(set);
  r.ctx()->header.solving = 0;
}

const double INF = ODX_INFBOUND;
INSTANTIATE_TEST_SUITE_P(
    Table, GubDetection,
    ::testing::Values(GubCase{"AtMostOne", {1, 1}, -INF, 1, 0, 1, GUB_INEQ},
                      GubCase{"AtMostOneFromZero", {1, 1}, 0, 1, 0, 1, GUB_INEQ},
                      GubCase{"ExactlyOne", {1, 1}, 1, 1, 0, 1, GUB_EQ},
                      GubCase{"NegatedAtMostOne", {-1, -1}, -1, INF, 0, 1, GUB_INEQ},
                      GubCase{"NegatedExactlyOne", {-1, -1}, -1, -1, 0, 1, GUB_EQ},
                      GubCase{"ConstantMovesIntoTheBounds", {1, 1}, -INF, 4, 3, 1, GUB_INEQ},
                      GubCase{"OneMember", {1}, -INF, 1, 0, 0, 0},
                      GubCase{"CoefficientTwo", {1, 2}, -INF, 1, 0, 0, 0},
                      GubCase{"CoefficientNearlyOne", {1, 0.999999}, -INF, 1, 0, 0, 0},
                      GubCase{"MixedSigns", {1, -1}, -INF, 1, 0, 0, 0},
                      GubCase{"AtLeastOne", {1, 1}, 1, INF, 0, 0, 0}),
    [](const ::testing::TestParamInfo<GubCase> &info) { return std::string(info.param.name); });

TEST(GubDetection, NonBinaryMemberRejectsTheRow) {
  MipRun r(modelP2());  // x continuous, y integer: x + y <= 10 is no GUB
  const double jac[2] = {1, 1};
  MINLPgubSet *set = GUBcreate(r.ctx(), jac);
  EXPECT_EQ(GUBgetNumber(set), 0);
  EXPECT_EQ(set->order, nullptr);
  GUBfree(set);
}

TEST(GubDetection, OrderedByDecreasingSize) {
  // Rows of sizes 2, 2, 3 over seven binaries: x0+x1, x2+x3, x4+x5+x6 <= 1.
  MipModel m = modelP8();
  m.n = 7;
  m.m = 3;
  m.xType.assign(7, ODX_VARTYPE_BINARY);
  m.xLo.assign(7, 0.0);
  m.xUp.assign(7, 1.0);
  m.start.assign(7, 0.0);
  m.cType.assign(3, ODX_CONTYPE_LINEAR);
  m.cLo.assign(3, -INF);
  m.cUp.assign(3, 1.0);
  m.jacCons = {0, 0, 1, 1, 2, 2, 2};
  m.jacVars = {0, 1, 2, 3, 4, 5, 6};
  m.hessRows = m.hessCols = m.jacVars;
  MipRun r(m);
  const double jac[7] = {1, 1, 1, 1, 1, 1, 1};
  MINLPgubSet *set = GUBcreate(r.ctx(), jac);
  ASSERT_EQ(GUBgetNumber(set), 3);
  std::vector<int> order;
  int pos = -1;
  for (int g = GUBnextOrdered(set, &pos); g >= 0; g = GUBnextOrdered(set, &pos)) order.push_back(g);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  pos = -1;
  EXPECT_EQ(GUBnextContaining(set, 3, &pos), 1);
  EXPECT_EQ(GUBnextContaining(set, 3, &pos), -1);
  EXPECT_EQ(pos, 3);
  GUBfree(set);
}

// P2 with the integer variable y restricted by x + y <= limit and x >= 1:
// the root's y = limit - 1 is fractional, and the up child y >= 3 misses
// the row by 4 - limit.
MipModel tightP2(double limit) {
  MipModel k = modelP2();
  k.xLo = {1, 0};
  k.cUp = {limit};
  k.fc = [](const double *x, double *obj, double *c) {
    *obj = (x[1] - 3.5) * (x[1] - 3.5) + (x[0] - 1) * (x[0] - 1);
    c[0] = x[0] + x[1];
    return 0;
  };
  k.ga = [](const double *x, double *g, double *j) {
    g[0] = 2 * (x[0] - 1);
    g[1] = 2 * (x[1] - 3.5);
    j[0] = j[1] = 1;
  };
  k.start = {1, 0.5};
  return k;
}

struct InfeasibleChildCase {
  const char *name;
  double limit;
  const char *line;  // the infeasible child's line ends so
  int nodes;
};

class InfeasibleChild : public ::testing::TestWithParam<InfeasibleChildCase> {};

TEST_P(InfeasibleChild, NearlyFeasibleIsBranchedElseFathomed) {
  const InfeasibleChildCase &k = GetParam();
  MipRun r(tightP2(k.limit));
  r.set("mip_branchrule", 1);
  r.set("mip_selectrule", 1);
  r.set("mip_outlevel", 1);
  r.set("mip_outinterval", 1);
  const int rc = r.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << r.log();
  EXPECT_NEAR(r.obj, 2.25, 1e-6);  // y = 2, x = 1
  EXPECT_TRUE(contains(r.log(), k.line)) << r.log();
  // The untrusted child's own children are fathomed in turn.
  EXPECT_EQ(ODX_get_mip_num_nodes(r.ctx()), k.nodes) << r.log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, InfeasibleChild,
    ::testing::Values(InfeasibleChildCase{"Untrusted", 4 - 5e-5, "   INFEASIBLE     ", 5},
                      InfeasibleChildCase{"Fathomed", 4 - 2e-4, "   INFEASIBLE  pr  ", 3}),
    [](const ::testing::TestParamInfo<InfeasibleChildCase> &info) { return std::string(info.param.name); });

// Bounds that hold no integer (set after loading, so not tightened) give
// nodes that cannot be split: the search ends with every node explored.
TEST(BranchAndBound, NonIntegralBoundsOfAnIntegerVariableEndTheSearch) {
  MipRun r(modelP2());
  r.set("mip_branchrule", 1);
  const double lo[2] = {0, 2.5}, up[2] = {2, 2.9};
  // No integer lies in [2.5, 2.9]: the change says so, and keeps the
  // bounds, which the search then finds infeasible.
  ASSERT_EQ(ODX_chgvarbnds(r.ctx(), lo, up), ODX_RC_INFEAS_VAR_BOUNDS);
  EXPECT_TRUE(contains(r.log(), "       upper bound =     2.00000000000000e+00 is less than\n"
                                "       lower bound =     3.00000000000000e+00\n"))
      << r.log();
  EXPECT_EQ(r.solve(), ODX_RC_MIP_EXH_INFEAS) << r.log();
  EXPECT_TRUE(contains(r.log(), "EXIT: All nodes have been explored. No integer feasible point found.\n"));
  EXPECT_EQ(ODX_get_mip_num_nodes(r.ctx()), 3);
}
}  // namespace

namespace {
// P8's six binaries in one equality GUB, with a node chain under the root.
struct ImplicationBench {
  MipRun r{modelP8()};
  MINLPgubSet *gubs = nullptr;
  MINLPtree *tree = nullptr;
  double lower[6] = {0, 0, 0, 0, 0, 0};
  double upper[6] = {1, 1, 1, 1, 1, 1};
  explicit ImplicationBench(int implications) {
    r.set("mip_implications", implications);
    const double jac[6] = {1, 1, 1, 1, 1, 1};
    gubs = GUBcreate(r.ctx(), jac);
    tree = TREEcreate(r.ctx(), 1, 0, nullptr, ODX_OBJGOAL_MINIMIZE, 0, 0, 0);
  }
  ~ImplicationBench() {
    TREEfree(tree);
    GUBfree(gubs);
  }
  MINLPnode *fix(MINLPnode *parent, int var, double value) {
    MINLPnode *child = TREEnewNode(tree, parent);
    NODEsetVarBranch(child, r.ctx(), var, value == 0 ? BRANCH_DOWN : BRANCH_UP, lower, upper, value, value, gubs);
    return child;
  }
};

TEST(Implications, FixingOneMemberToOneFixesTheOthersToZero) {
  ImplicationBench b(1);
  ASSERT_EQ(GUBgetNumber(b.gubs), 1);
  ASSERT_EQ(GUBisEquality(b.gubs, 0), 1);
  MINLPnode *child = b.fix(TREEgetRoot(b.tree), 2, 1.0);
  EXPECT_EQ(child->numFixed, 5);
  for (int j = 0; j < 6; j++) {
    EXPECT_EQ(NODEisFixedOnPath(child, j), 1) << j;
    EXPECT_EQ(NODEpathUpperBound(child, b.upper, j), j == 2 ? 1.0 : 0.0) << j;
  }
}

TEST(Implications, SwitchedOffAddNothing) {
  ImplicationBench b(0);
  MINLPnode *child = b.fix(TREEgetRoot(b.tree), 2, 1.0);
  EXPECT_EQ(child->numFixed, 0);
  EXPECT_EQ(NODEisFixedOnPath(child, 3), 0);
}

TEST(Implications, LastFreeMemberOfAnEqualityGubCarriesTheOne) {
  ImplicationBench b(1);
  MINLPnode *node = TREEgetRoot(b.tree);
  // Members fixed to 0 one after another: while two or more others are
  // free nothing follows; with one left, it is fixed to 1.
  for (int var = 0; var < 4; var++) {
    node = b.fix(node, var, 0.0);
    EXPECT_EQ(node->numFixed, 0) << var;
  }
  node = b.fix(node, 4, 0.0);
  ASSERT_EQ(node->numFixed, 1);
  EXPECT_EQ(node->fixedVars[0], 5);
  EXPECT_EQ(node->fixedValues[0], 1.0);
}

TEST(NodeDecisions, FixingListGrowsByEight) {
  BranchBench b;
  MINLPnode *child = TREEnewNode(b.drv.tree, b.root());
  NODEsetNoBranch(child);
  for (int k = 0; k < 8; k++) NODEaddFixing(child, b.p.ctx(), 1, 2.0);
  EXPECT_EQ(child->fixedCapacity, 8);
  NODEaddFixing(child, b.p.ctx(), 1, 2.0);
  EXPECT_EQ(child->fixedCapacity, 16);
  EXPECT_EQ(NODEisFixedOnPath(child, 1), 1);
  // Bounds meeting only through two different nodes do not fix.
  MINLPnode *a = TREEnewNode(b.drv.tree, b.root());
  NODEsetNoBranch(a);
  NODEaddBound(a, b.p.ctx(), 1, 1, 4.0);
  MINLPnode *c = TREEnewNode(b.drv.tree, a);
  NODEsetNoBranch(c);
  NODEaddBound(c, b.p.ctx(), 1, 2, 4.0);
  EXPECT_EQ(NODEpathLowerBound(c, b.lower, 1), 4.0);
  EXPECT_EQ(NODEpathUpperBound(c, b.upper, 1), 4.0);
  EXPECT_EQ(NODEisFixedOnPath(c, 1), 0);
}

TEST(NodeDecisions, GubSideOfTheNearestDecision) {
  BranchBench b;
  MINLPnode *child = TREEnewNode(b.drv.tree, b.root());
  const int zero[2] = {0, 3}, one[1] = {5};
  NODEsetGubBranch(child, b.p.ctx(), 0, 7, 2, zero, 1, one);
  EXPECT_EQ(NODEgubSide(child, 0, 3), 0);
  EXPECT_EQ(NODEgubSide(child, 0, 5), 1);
  EXPECT_EQ(NODEgubSide(child, 0, 4), -1);
  EXPECT_EQ(NODEgubSide(child, 1, 3), -1);
  EXPECT_EQ(NODEgetBranchVar(child), -1);
  EXPECT_EQ(NODEgetBranchLo(child), -1e20);
}
}  // namespace
