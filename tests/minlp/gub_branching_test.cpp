// GUB branching: which GUB a node is split on, how its free members are
// divided, the rows a GUB decision adds to a node subproblem, and a whole
// solve with the GUB rule.
#include <gtest/gtest.h>

#include "driver/context_lifecycle.h"
#include "driver/thread_setup.h"
#include "minlp/search/branching.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/gub_sets.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/gub_models.h"
#include "minlp/mip_models.h"
#include "minlp/mip_problem.h"
#include "minlp/basics/mip_services.h"
#include "minlp/search/node_builders.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/tree/search_tree.h"

namespace {
constexpr double OPT_TOL = 1e-4;

// A driver record over a model of GUB rows, with its GUB set and a tree.
struct GubBench {
  MipRun r;
  MINLPdriver drv{};
  std::vector<double> lower, upper;
  explicit GubBench(MipModel model) : r(std::move(model)) {
    r.set("mip_gub_branch", 1);
    lower = r.model.xLo;
    upper = r.model.xUp;
    const std::vector<double> jac(r.model.jacVars.size(), 1.0);
    drv.ctx = r.ctx();
    drv.gubs = GUBcreate(r.ctx(), jac.data());
    drv.tree = TREEcreate(r.ctx(), 1, 0, nullptr, ODX_OBJGOAL_MINIMIZE, 0, 0, 0);
    drv.lowerBounds = lower.data();
    drv.upperBounds = upper.data();
  }
  ~GubBench() {
    TREEfree(drv.tree);
    GUBfree(drv.gubs);
  }
  // A child of the root that fixes the given variables to 0.
  MINLPnode *fixAtZero(const std::vector<int> &vars) {
    MINLPnode *root = TREEgetRoot(drv.tree);
    if (vars.empty()) return root;
    MINLPnode *node = TREEnewNode(drv.tree, root);
    NODEsetNoBranch(node);
    for (int v : vars) {
      NODEaddBound(node, r.ctx(), v, 1, 0.0);
      NODEaddBound(node, r.ctx(), v, 2, 0.0);
    }
    return node;
  }
};

std::vector<int> listOf(int count, const int *vars) { return std::vector<int>(vars, vars + count); }

struct GubChoiceCase {
  const char *name;
  std::vector<int> sizes;
  std::vector<bool> equality;
  std::vector<double> x;
  std::vector<int> fixedAtZero;  // at the node's parent
  int gub;                       // the GUB split, -1: a variable is branched on
  std::vector<int> zeroFirst;    // zero list of the child explored first (empty: not checked)
  std::vector<int> oneFirst;
};

class GubChoice : public ::testing::TestWithParam<GubChoiceCase> {};

TEST_P(GubChoice, SplitOrVariable) {
  const GubChoiceCase &k = GetParam();
  GubBench b(modelGubRows(k.sizes, k.equality));
  ASSERT_EQ(GUBgetNumber(b.drv.gubs), (int)k.sizes.size());
  MINLPnode *node = b.fixAtZero(k.fixedAtZero);
  BRANCHselect(&b.drv, k.x.data(), node);
  MINLPnode *first = NODEgetChild1(node), *second = NODEgetChild2(node);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The child appended last is explored first by depth first.
  EXPECT_EQ(TREEselect(nullptr, b.drv.tree, 1e20), first);
  if (k.gub < 0) {
    EXPECT_EQ(first->nBranchDecType, BRANCH_VARIABLE);
    return;
  }
  ASSERT_EQ(first->nBranchDecType, BRANCH_GUB);
  ASSERT_EQ(second->nBranchDecType, BRANCH_GUB);
  EXPECT_EQ(first->gubIndex, k.gub);
  EXPECT_EQ(first->gubConstraint, k.gub);
  // The two children swap the sides.
  EXPECT_EQ(listOf(first->numGubZero, first->gubZeroVars), listOf(second->numGubOne, second->gubOneVars));
  EXPECT_EQ(listOf(first->numGubOne, first->gubOneVars), listOf(second->numGubZero, second->gubZeroVars));
  if (!k.zeroFirst.empty()) {
    EXPECT_EQ(listOf(first->numGubZero, first->gubZeroVars), k.zeroFirst);
    EXPECT_EQ(listOf(first->numGubOne, first->gubOneVars), k.oneFirst);
  }
}

const std::vector<double> TWO_FRACTIONAL_THEN_THREE = {0.5, 0.5, 0, 0, 0, 0, 0.3, 0, 0.3, 0, 0.4, 0};
const std::vector<double> THREE_FRACTIONAL_THEN_TWO = {0.3, 0.3, 0.4, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 0};
const std::vector<double> TWO_FRACTIONAL = {0.5, 0.5, 0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, GubChoice,
    ::testing::Values(
        // Equal lengths: the more fractional GUB; the first and the second
        // fractional members start the two sides, the rest by balance.
        GubChoiceCase{"MoreFractionalOfEqualLengths", {6, 6}, {true, true}, TWO_FRACTIONAL_THEN_THREE, {}, 1,
                      {6, 9, 10}, {7, 8, 11}},
        GubChoiceCase{"LongerOfEquallyFractional", {4, 6}, {true, true}, {0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0, 0}, {},
                      1, {}, {}},
        GubChoiceCase{"InequalityNeverChosen", {6, 6}, {false, true}, THREE_FRACTIONAL_THEN_TWO, {}, 1, {}, {}},
        GubChoiceCase{"OnlyAnInequality", {6}, {false}, TWO_FRACTIONAL, {}, -1, {}, {}},
        GubChoiceCase{"ThreeFreeMembers", {6}, {true}, TWO_FRACTIONAL, {3, 4, 5}, -1, {}, {}},
        GubChoiceCase{"FourFreeMembers", {6}, {true}, TWO_FRACTIONAL, {4, 5}, 0, {0, 2}, {1, 3}},
        GubChoiceCase{"OneFractionalMember", {6}, {true}, {1, 0.5, 0, 0, 0, 0}, {}, -1, {}, {}}),
    [](const ::testing::TestParamInfo<GubChoiceCase> &info) { return std::string(info.param.name); });

TEST(GubChoice, SwitchedOffBranchesOnAVariable) {
  GubBench b(modelGubRows({6}, {true}));
  b.r.set("mip_gub_branch", 0);
  BRANCHselect(&b.drv, TWO_FRACTIONAL.data(), TREEgetRoot(b.drv.tree));
  ASSERT_NE(NODEgetChild1(TREEgetRoot(b.drv.tree)), nullptr);
  EXPECT_EQ(NODEgetChild1(TREEgetRoot(b.drv.tree))->nBranchDecType, BRANCH_VARIABLE);
}

// A reset frees the GUB lists it holds whatever their counts say (the
// leak checker of the sanitizer build sees a list freed by count).
TEST(GubDecision, ResetFreesTheListsByPointer) {
  P1Context p;
  MINLPnode *node = NODEcreate(p.ctx(), 0, 0, nullptr, 0);
  NODEinitChild(node, nullptr, ODX_OBJGOAL_MINIMIZE, 0);
  const int zero[2] = {0, 1}, one[1] = {1};
  NODEsetGubBranch(node, p.ctx(), 0, 0, 2, zero, 1, one);
  node->numGubZero = 0;
  node->numGubOne = 0;
  NODEreset(node, 1);
  EXPECT_EQ(node->gubZeroVars, nullptr);
  EXPECT_EQ(node->gubOneVars, nullptr);
  EXPECT_EQ(node->id, 0);
  NODEfree(node, 1);
}

const MipServices SERVICES{createSubsolverContext, setupThreads};

// A node two GUB decisions below the root, over two GUB rows of three
// binaries, with three cut rows: the relaxation's two GUB rows per
// decision (nearest first) replace the branched rows, which are blanked.
TEST(GubSubproblem, RowsOfTwoDecisionsAndTheBlankedConstraints) {
  MipRun r(modelGubRows({3, 3}, {true, true}));
  ODX_context *ctx = r.ctx();
  ctx->driverResults.mipServices = &SERVICES;
  MINLPlinearCons *cuts = CUTScreate(6, ctx);
  const double lo[3] = {-ODX_INFBOUND, -ODX_INFBOUND, -ODX_INFBOUND}, up[3] = {1, 1, 1};
  const int rows[3] = {0, 1, 2}, cols[3] = {0, 2, 4};
  const double values[3] = {1, 1, 1};
  CUTSaddRows(3, lo, up, 3, rows, cols, values, cuts);
  MINLPnode *root = NODEcreate(ctx, -1, 0, nullptr, 0);
  NODEinitChild(root, nullptr, ODX_OBJGOAL_MINIMIZE, 0);
  MINLPnode *upper = NODEcreate(ctx, 0, 0, nullptr, 0);
  NODEinitChild(upper, root, ODX_OBJGOAL_MINIMIZE, 0);
  const int zeroA[1] = {0}, oneA[2] = {1, 2};
  NODEsetGubBranch(upper, ctx, 0, 0, 1, zeroA, 2, oneA);
  MINLPnode *node = NODEcreate(ctx, 1, 0, nullptr, 0);
  NODEinitChild(node, upper, ODX_OBJGOAL_MINIMIZE, 0);
  const int zeroB[2] = {3, 4}, oneB[1] = {5};
  NODEsetGubBranch(node, ctx, 1, 1, 2, zeroB, 1, oneB);
  {
    int gubRows = 0, gubEntries = 0;
    NODEcountGubRows(node, &gubRows, &gubEntries);
    EXPECT_EQ(gubRows, 4);
    EXPECT_EQ(gubEntries, 6);
    ASSERT_EQ(NODEinitAppRelaxation(ctx, cuts, ctx->problem.xLoBnds, ctx->problem.xUpBnds, node), 1);
    NODEsubproblem *d = node->subproblem;
    const ProblemData &sub = node->solver->problem;
    const int m = 2, nnzJ = 6;
    ASSERT_EQ(d->mSub, m + 4 + 3);
    EXPECT_EQ(d->nnzJSub, nnzJ + 6 + 3);
    for (int i = 0; i < m; i++) {
      EXPECT_EQ(sub.cLoBnds[i], 0.0) << i;
      EXPECT_EQ(sub.cUpBnds[i], 0.0) << i;
    }
    const double rowLo[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(sub.cLoBnds[m + k], rowLo[k]) << k;
      EXPECT_EQ(sub.cUpBnds[m + k], rowLo[k]) << k;
    }
    EXPECT_EQ(sub.cUpBnds[m + 4], 1.0);  // the first cut row follows
    d->userParams = &r;
    const double x[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    const double lambda[15] = {};
    double obj = 0.0, c[9];
    ASSERT_EQ(nodeForwardFunc(ODX_EVALFC, 6, 9, 15, 6, x, lambda, &obj, c, nullptr, nullptr, nullptr, nullptr, d), 0);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_DOUBLE_EQ(c[m], 0.4 + 0.5);      // the nearer decision's zero side
    EXPECT_DOUBLE_EQ(c[m + 1], 0.6);        // and its one side
    EXPECT_DOUBLE_EQ(c[m + 2], 0.1);        // the upper decision's zero side
    EXPECT_DOUBLE_EQ(c[m + 3], 0.2 + 0.3);  // and its one side
    EXPECT_DOUBLE_EQ(c[m + 4], 0.1);        // cut rows
    EXPECT_DOUBLE_EQ(c[m + 6], 0.5);
    double objGrad[6], jac[15];
    for (double &v : jac) v = -7.0;
    ASSERT_EQ(nodeForwardGrad(ODX_EVALGA, 6, 9, 15, 6, x, lambda, &obj, c, objGrad, jac, nullptr, nullptr, d), 0);
    for (int e = 0; e < nnzJ; e++) EXPECT_EQ(jac[e], 0.0) << e;  // both rows are branched
    for (int e = nnzJ; e < nnzJ + 6; e++) {
      EXPECT_EQ(jac[e], 1.0) << e;
      EXPECT_GE(sub.jacIndexCons[e], m) << e;
    }
    EXPECT_EQ(sub.jacIndexVars[nnzJ], 3);
    EXPECT_EQ(sub.jacIndexVars[nnzJ + 3], 0);
  }
  NODEfree(node, 1);
  NODEfree(upper, 1);
  NODEfree(root, 1);
  CUTSfree(cuts);
}

// P8's six binaries form one equality GUB: splitting it reaches the optimum
// of variable branching, and the debug log shows the split.
TEST(GubBranching, P8SameOptimumAsVariableBranching) {
  TempDir dir;
  double optimum[2] = {0, 0};
  for (int gub : {0, 1}) {
    MipRun r(modelP8());
    r.set("mip_gub_branch", gub);
    r.set("mip_debug", 1);
    ASSERT_EQ(ODX_set_char_param_by_name(r.ctx(), "outdir", dir.path.c_str()), 0);
    const int rc = r.solve();
    ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << r.log();
    optimum[gub] = r.obj;
    EXPECT_EQ(r.x[0], 1.0) << gub;
    for (int i = 1; i < 6; i++) EXPECT_EQ(r.x[i], 0.0) << gub << " " << i;
    const std::string log = readFile(dir.file("odbg_mip.log"));
    EXPECT_EQ(contains(log, "Added two new child nodes using GUB rule.\n"), gub == 1) << log;
    EXPECT_EQ(contains(log, "  Branching on GUB 0 (constraint 0)\n"), gub == 1);
    if (gub == 0) EXPECT_TRUE(contains(log, "Added two new child nodes.\n"));
  }
  EXPECT_NEAR(optimum[1], 3.56, OPT_TOL);
  EXPECT_NEAR(optimum[0], optimum[1], OPT_TOL);
}
}  // namespace
