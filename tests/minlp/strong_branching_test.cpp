// Strong branching: the optima it reaches, what its trial children teach the
// pseudo-costs, the bounds an infeasible trial child leaves on its node, and
// the user's stop inside a trial.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "minlp/mip_models.h"
#include "minlp/mip_problem.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/search/strong_branching.h"
#include "minlp/tree/pseudo_costs.h"
#include "minlp/tree/search_tree.h"

namespace {
constexpr double OPT_TOL = 1e-4;

using Options = std::vector<std::pair<const char *, int>>;

struct StrongCase {
  const char *name;
  MipModel (*model)();
  double optimum;
  Options options;
};

class StrongOptimum : public ::testing::TestWithParam<StrongCase> {};

TEST_P(StrongOptimum, SameOptimumWithTrialsSolved) {
  const StrongCase &k = GetParam();
  int solves[2] = {0, 0};
  // Without candidates (mip_strong_candlim 0) no trial is solved: the
  // difference in subproblem solves shows the trials ran.
  for (int candlim : {0, 10}) {
    MipRun r(k.model());
    for (const auto &o : k.options) r.set(o.first, o.second);
    r.set("mip_strong_candlim", candlim);
    const int rc = r.solve();
    ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << r.log();
    EXPECT_NEAR(r.obj, k.optimum, OPT_TOL) << candlim;
    solves[candlim == 0 ? 0 : 1] = ODX_get_mip_num_solves(r.ctx());
  }
  EXPECT_GT(solves[1], solves[0]);
}

const Options STRONG = {{"mip_branchrule", 3}};
const Options PSEUDO_STRONG_INIT = {{"mip_branchrule", 2}, {"mip_pseudoinit", 2}};

INSTANTIATE_TEST_SUITE_P(Table, StrongOptimum,
                         ::testing::Values(StrongCase{"P3Strong", modelP3, 6.009759, STRONG},
                                           StrongCase{"P3PseudoStrongInit", modelP3, 6.009759, PSEUDO_STRONG_INIT},
                                           StrongCase{"P4Strong", modelP4, 4.579582, STRONG},
                                           StrongCase{"P4PseudoStrongInit", modelP4, 4.579582, PSEUDO_STRONG_INIT}),
                         [](const ::testing::TestParamInfo<StrongCase> &info) { return std::string(info.param.name); });

// The combination select rule reaches the optima of best bound.
struct CombinationCase {
  const char *name;
  MipModel (*model)();
  double optimum;
};

class CombinationOptimum : public ::testing::TestWithParam<CombinationCase> {};

TEST_P(CombinationOptimum, SameAsBestBound) {
  const CombinationCase &k = GetParam();
  MipRun r(k.model());
  r.set("mip_selectrule", 3);
  const int rc = r.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << r.log();
  EXPECT_NEAR(r.obj, k.optimum, OPT_TOL);
}

INSTANTIATE_TEST_SUITE_P(Table, CombinationOptimum,
                         ::testing::Values(CombinationCase{"P3", modelP3, 6.009759},
                                           CombinationCase{"P4", modelP4, 4.579582},
                                           CombinationCase{"P8", modelP8, 3.56}),
                         [](const ::testing::TestParamInfo<CombinationCase> &info) {
                           return std::string(info.param.name);
                         });

// P2 (root y = 2.4) with the row c = y in [lo, up] in place of x + y <= 10.
MipModel windowP2(double lo, double up) {
  MipModel k = modelP2();
  k.jacVars = {1};
  k.jacCons = {0};
  k.cLo = {lo};
  k.cUp = {up};
  k.fc = [](const double *x, double *obj, double *c) {
    *obj = (x[1] - 2.4) * (x[1] - 2.4) + (x[0] - 1) * (x[0] - 1);
    c[0] = x[1];
    return 0;
  };
  k.ga = [](const double *x, double *g, double *j) {
    g[0] = 2 * (x[0] - 1);
    g[1] = 2 * (x[1] - 2.4);
    j[0] = 1;
  };
  return k;
}

// What the root holds when the first node callback sees it.
struct RootSeen {
  int calls = 0;
  int decisionType = -1;
  int numBounds = 0;
  int boundType = 0;
  double boundValue = 0.0;
  int downCount = -1, upCount = -1;
  double upValue = 0.0;
};
RootSeen seen;

int watchRoot(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *,
              double *, double *, void *user) {
  MipRun *r = static_cast<MipRun *>(user);
  const MINLPdriver *drv = r->ctx()->driverResults.mipDriver;
  if (seen.calls++ > 0) return 0;
  const MINLPnode *root = TREEgetRoot(drv->tree);
  seen.decisionType = root->nBranchDecType;
  seen.numBounds = root->numBounds;
  if (root->numBounds > 0) {
    seen.boundType = root->boundTypes[0];
    seen.boundValue = root->boundValues[0];
  }
  seen.downCount = PSEUDOgetCount(drv->pseudoCosts, 1, BRANCH_DOWN);
  seen.upCount = PSEUDOgetCount(drv->pseudoCosts, 1, BRANCH_UP);
  seen.upValue = drv->pseudoCosts->upValues[1];
  return 0;
}

TEST(StrongBranching, InfeasibleDownTrialRaisesTheNodesLowerBound) {
  // y <= 2 misses the row y >= 2.1; y >= 3 is solved at (1, 3), 0.36.
  MipRun r(windowP2(2.1, 10));
  r.set("mip_branchrule", 3);
  seen = RootSeen{};
  ODX_set_mip_node_callback(r.ctx(), watchRoot);
  ASSERT_EQ(r.solve(), 0) << r.log();
  EXPECT_NEAR(r.obj, 0.36, 1e-6);
  EXPECT_EQ(r.x[1], 3.0);
  // The root went back on the active list with y >= 3 of its own, and was
  // solved again instead of branched.
  EXPECT_EQ(seen.decisionType, BRANCH_NO_DECISION);
  ASSERT_EQ(seen.numBounds, 1);
  EXPECT_EQ(seen.boundType, 1);
  EXPECT_EQ(seen.boundValue, 3.0);
  // The solved up trial is an observation |0.36 - 0| / 0.6; the infeasible
  // down trial is none.
  EXPECT_EQ(seen.upCount, 1);
  EXPECT_EQ(seen.downCount, 0);
  EXPECT_NEAR(seen.upValue, 0.6, 1e-5);
}

TEST(StrongBranching, BothTrialsInfeasibleFathomTheNode) {
  MipRun r(windowP2(2.1, 2.9));
  r.set("mip_branchrule", 3);
  r.set("mip_outlevel", 1);
  r.set("mip_outinterval", 1);
  EXPECT_EQ(r.solve(), ODX_RC_MIP_EXH_INFEAS) << r.log();
  EXPECT_TRUE(contains(r.log(), "   INFEASIBLE  pr  ")) << r.log();
  // The root and its two trials; no child was made.
  EXPECT_EQ(ODX_get_mip_num_solves(r.ctx()), 3);
}

// A relaxation solution of P2 as the node's own, without a solve.
void storePoint(ODX_context *ctx, MINLPnode *node, double x0, double x1) {
  if (node->relaxedX == nullptr) resizeDoubles(ctx, &node->relaxedX, 2);
  node->relaxedX[0] = x0;
  node->relaxedX[1] = x1;
  node->numStoredVars = 2;
  node->relaxedObj = 0.0;
  node->hasRelaxedSolution = 1;
}

// A node of P2 holding the relaxation solution (1, 2.4) and the strong
// branching record to set up its candidates.
struct CandidateBench {
  MipRun r{modelP2()};
  MINLPtree *tree = nullptr;
  MINLPpseudoCosts *pc = nullptr;
  MINLPstrongBranch *sb = nullptr;
  explicit CandidateBench(int rule) {
    r.set("mip_branchrule", rule);
    tree = TREEcreate(r.ctx(), 2, 0, nullptr, ODX_OBJGOAL_MINIMIZE, 0, 0, 0);
    pc = PSEUDOcreate(r.ctx());
    const double grad[2] = {0, 1};
    PSEUDOinit(grad, pc);
    sb = SBcreate(r.ctx(), 0, nullptr);
    storePoint(r.ctx(), TREEgetRoot(tree), 1, 2.4);
  }
  ~CandidateBench() {
    SBfree(sb);
    PSEUDOfree(pc);
    TREEfree(tree);
  }
  void init() { ASSERT_EQ(SBinit(pc, TREEgetRoot(tree), sb), 1); }
};

struct CandidateCase {
  int rule;
  bool observeDown, observeUp;
  bool downTried, upTried;
};

TEST(StrongBranching, CandidatesByRuleAndObservations) {
  for (const CandidateCase &k :
       {CandidateCase{3, false, false, true, true}, CandidateCase{3, true, true, true, true},
        CandidateCase{2, false, false, true, true}, CandidateCase{2, true, false, false, true},
        CandidateCase{2, true, true, false, false}}) {
    CandidateBench b(k.rule);
    if (k.observeDown) PSEUDOupdate(b.r.ctx(), 1, BRANCH_DOWN, b.pc, 1.0);
    if (k.observeUp) PSEUDOupdate(b.r.ctx(), 1, BRANCH_UP, b.pc, 1.0);
    b.init();
    // The continuous x is never a candidate.
    EXPECT_EQ(b.sb->scores[0], -1.0);
    EXPECT_EQ(b.sb->scores[1], -1.0);
    EXPECT_EQ(b.sb->scores[2] > 0.0, k.downTried) << k.rule << k.observeDown << k.observeUp;
    EXPECT_EQ(b.sb->scores[3] > 0.0, k.upTried) << k.rule << k.observeDown << k.observeUp;
    // Trials go from the highest score down.
    const int best = b.sb->order[b.sb->position];
    EXPECT_EQ(b.sb->scores[best], std::max(b.sb->scores[2], b.sb->scores[3]));
  }
}

TEST(StrongBranching, IntegralValueIsNoCandidate) {
  CandidateBench b(3);
  storePoint(b.r.ctx(), TREEgetRoot(b.tree), 1, 2.00005);
  b.init();
  EXPECT_EQ(b.sb->scores[2], -1.0);
  EXPECT_EQ(b.sb->scores[3], -1.0);
}

// The function callback stops the solve from the first trial on (the
// root's relaxation is the first subproblem solve, the trial the second).
int stopInTrial(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                double *, double *, double *, void *user) {
  MipRun *r = static_cast<MipRun *>(user);
  const MINLPdriver *drv = r->ctx()->driverResults.mipDriver;
  if (drv != nullptr && drv->numSolves >= 2) return ODX_RC_USER_TERMINATION;
  return r->model.fc(x, obj, c);
}

TEST(StrongBranching, UserStopInATrialEndsTheSolve) {
  MipRun r(modelP2());
  r.set("mip_branchrule", 3);
  ODX_set_func_callback(r.ctx(), stopInTrial);
  EXPECT_EQ(r.solve(), ODX_RC_USER_TERMINATION) << r.log();
  EXPECT_TRUE(contains(r.log(), "EXIT: Termination by user.\n")) << r.log();
  EXPECT_EQ(ODX_get_mip_num_solves(r.ctx()), 2);
}
}  // namespace
