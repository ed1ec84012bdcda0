// Feasibility-pump and MPEC subproblems: their layouts, their added terms
// and the Hessian relay that weighs the problem's objective out of the
// pump's Hessian.
#include <gtest/gtest.h>

#include <vector>

#include "driver/context_lifecycle.h"
#include "driver/thread_setup.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/mip_services.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/search/node_builders.h"
#include "test_support.h"

namespace {
const MipServices SERVICES{createSubsolverContext, setupThreads};
constexpr double INF = ODX_INFBOUND;

// What the Hessian callback saw.
struct Seen {
  std::vector<double> lambda;
  int calls = 0;
};

// Variables x0 continuous, then the given integer types; objective
// x0^2 + sum x_k^2 (or linear x0 when `linear`); row 0 x0^2 + x1 <= 4
// (quadratic), row 1 x0 + x1 >= 0 (linear).  Hessian: the diagonal
// 2 + 2 lambda0 at x0, 2 elsewhere (objective part only without f).
struct MixedProblem {
  CapturedContext cc;
  Seen seen;
  int n;
  bool linear;
  static int func(int, int n, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *user) {
    const MixedProblem *p = static_cast<MixedProblem *>(user);
    double f = p->linear ? x[0] : 0.0;
    if (!p->linear)
      for (int i = 0; i < n; i++) f += x[i] * x[i];
    *obj = f;
    c[0] = x[0] * x[0] + x[1];
    c[1] = x[0] + x[1];
    return 0;
  }
  static int hess(int request, int n, int, int, int, const double *, const double *lambda, double *, double *,
                  double *, double *, double *hess, double *hessVector, void *user) {
    MixedProblem *p = static_cast<MixedProblem *>(user);
    p->seen.lambda.assign(lambda, lambda + 2);
    p->seen.calls++;
    const double f = request == ODX_EVALH_NO_F || request == ODX_EVALHV_NO_F || p->linear ? 0.0 : 2.0;
    for (int i = 0; i < n; i++) {
      const double h = f + (i == 0 ? 2.0 * lambda[0] : 0.0);
      if (request == ODX_EVALH || request == ODX_EVALH_NO_F)
        hess[i] = h;
      else
        hessVector[i] *= h;
    }
    return 0;
  }
  MixedProblem(const std::vector<int> &intTypes, int goal = ODX_OBJGOAL_MINIMIZE, bool linearObjective = false)
      : n(1 + (int)intTypes.size()), linear(linearObjective) {
    std::vector<int> types = {ODX_VARTYPE_CONTINUOUS};
    types.insert(types.end(), intTypes.begin(), intTypes.end());
    std::vector<double> lo(n, 0.0), up(n, 3.0);
    for (int i = 1; i < n; i++)
      if (types[i] == ODX_VARTYPE_BINARY) up[i] = 1.0;
    const int cType[2] = {ODX_CONTYPE_QUADRATIC, ODX_CONTYPE_LINEAR}, cFn[2] = {ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX};
    const double cLo[2] = {-INF, 0.0}, cUp[2] = {4.0, INF};
    const int jv[4] = {0, 1, 0, 1}, jc[4] = {0, 0, 1, 1};
    std::vector<int> hr(n), hc(n);
    for (int i = 0; i < n; i++) hr[i] = hc[i] = i;
    std::vector<double> x0(n, 0.5);
    EXPECT_EQ(ODX_mip_init_problem(cc.ctx, n, goal, linear ? ODX_OBJTYPE_LINEAR : ODX_OBJTYPE_QUADRATIC,
                                   ODX_FNTYPE_CONVEX, types.data(), lo.data(), up.data(), 2, cType, cFn, cLo, cUp, 4,
                                   jv, jc, n, hr.data(), hc.data(), x0.data(), nullptr),
              0);
    ODX_set_func_callback(cc.ctx, func);
    ODX_set_hess_callback(cc.ctx, hess);
    cc.ctx->driverResults.mipServices = &SERVICES;
    cc.ctx->callbacks.userParams = this;
  }
};

// A node without parent with the problem's empty cut set.
struct HeuristicNode {
  ODX_context *ctx;
  MINLPlinearCons *cuts;
  MINLPnode *node;
  explicit HeuristicNode(ODX_context *c) : ctx(c) {
    cuts = CUTScreate(ctx->problem.n, ctx);
    node = NODEcreate(ctx, -1, 0, nullptr, 0);
    NODEinitChild(node, nullptr, ctx->problem.objGoal, 0);
  }
  ~HeuristicNode() {
    NODEfree(node, 1);
    CUTSfree(cuts);
  }
  int pump(const std::vector<double> &target) {
    return NODEinitFeasPump(ctx, cuts, ctx->problem.xLoBnds, ctx->problem.xUpBnds, target.data(), node);
  }
  int mpec() { return NODEinitMPEC(ctx, cuts, ctx->problem.xLoBnds, ctx->problem.xUpBnds, node); }
  NODEsubproblem *d() { return node->subproblem; }
  const ProblemData &sub() { return node->solver->problem; }
};

TEST(PumpSubproblem, LayoutAndBounds) {
  // x1 binary at target 0, x2 binary at target 1, x3 integer at 2.
  MixedProblem p({ODX_VARTYPE_BINARY, ODX_VARTYPE_BINARY, ODX_VARTYPE_INTEGER});
  HeuristicNode h(p.cc.ctx);
  ASSERT_EQ(h.pump({0.3, 0.0, 1.0, 2.0}), 1);
  const ProblemData &s = h.sub();
  ASSERT_EQ(s.n, 4 + 6);
  ASSERT_EQ(s.m, 2 + 3);
  EXPECT_EQ(s.objGoal, ODX_OBJGOAL_MINIMIZE);
  EXPECT_EQ(s.objType, ODX_OBJTYPE_LINEAR);
  EXPECT_EQ(h.node->isFeasPump, 1);
  EXPECT_EQ(h.node->solver->options.ms_enable, 0);
  EXPECT_EQ(h.node->solver->options.honorbnds, 1);
  // The binary at its lower bound is free, its d- at most 1, d+ fixed at 0.
  EXPECT_EQ(s.xLoBnds[1], -INF);
  EXPECT_EQ(s.xUpBnds[1], INF);
  EXPECT_EQ(s.xUpBnds[4], 1.0);
  EXPECT_EQ(s.xUpBnds[5], 0.0);
  // At its upper bound the other way round.
  EXPECT_EQ(s.xUpBnds[6], 0.0);
  EXPECT_EQ(s.xUpBnds[7], 1.0);
  // The general integer keeps its bounds; its distances are free above.
  EXPECT_EQ(s.xLoBnds[3], 0.0);
  EXPECT_EQ(s.xUpBnds[3], 3.0);
  EXPECT_EQ(s.xUpBnds[8], INF);
  EXPECT_EQ(s.xUpBnds[9], INF);
  EXPECT_EQ(s.cLoBnds[4], 2.0);
  EXPECT_EQ(s.cUpBnds[4], 2.0);
  EXPECT_EQ(s.jacIndexCons[4], 2);
  EXPECT_EQ(s.jacIndexVars[4], 1);
  EXPECT_EQ(s.jacIndexVars[5], 4);
  EXPECT_EQ(s.jacIndexVars[6], 5);

  // The added terms: distance sum and rows; gradient 0 on x, 1 on d.
  std::vector<double> x = {0.0, 0.25, 1.0, 2.5, 0.25, 0.0, 0.0, 0.0, 0.0, 0.5};
  std::vector<double> c(5, -1.0), grad(10, -1.0), jac(4 + 9, 0.0);
  double obj = 0.0;
  NODEpumpFuncTerms(h.d(), x.data(), &obj, c.data());
  EXPECT_EQ(obj, 0.75);
  EXPECT_EQ(c[2], 0.0);
  EXPECT_EQ(c[3], 1.0);
  EXPECT_EQ(c[4], 3.0);
  NODEpumpGradTerms(h.d(), grad.data(), jac.data());
  EXPECT_EQ(grad[3], 0.0);
  EXPECT_EQ(grad[4], 1.0);
  EXPECT_EQ(std::vector<double>(jac.begin() + 4, jac.end()),
            (std::vector<double>{1, -1, 1, 1, -1, 1, 1, -1, 1}));
}

struct HessianCase {
  const char *name;
  double multiplier;   // of the quadratic row 0
  int request;
  bool linearObjective;
  std::vector<double> expected;  // the subproblem's Hessian (diagonal) or product
};

class PumpHessianRelay : public ::testing::TestWithParam<HessianCase> {};

TEST_P(PumpHessianRelay, ObjectiveWeighedOut) {
  const HessianCase &k = GetParam();
  MixedProblem p({ODX_VARTYPE_BINARY}, ODX_OBJGOAL_MINIMIZE, k.linearObjective);
  // Serial relays map into the node's buffers, where the multipliers are
  // seen afterwards.
  ASSERT_EQ(ODX_set_int_param_by_name(p.cc.ctx, "par_concurrent_evals", 0), 0);
  HeuristicNode h(p.cc.ctx);
  ASSERT_EQ(h.pump({0.0, 1.0}), 1);
  NODEsubproblem *d = h.d();
  d->userParams = &p;
  const int nSub = d->nSub, mSub = d->mSub;
  ASSERT_EQ(nSub, 4);
  std::vector<double> x(nSub, 0.5), lambda(mSub + nSub, 0.0), hess(d->nnzHSub, -1.0), hv(nSub, 1.0);
  lambda[0] = k.multiplier;
  lambda[1] = 3.0;  // a linear row's multiplier does not count
  double obj = 0.0;
  ASSERT_EQ(nodeForwardHess(k.request, nSub, mSub, d->nnzJSub, d->nnzHSub, x.data(), lambda.data(), &obj, nullptr,
                            nullptr, nullptr, hess.data(), hv.data(), d),
            0);
  ASSERT_EQ(p.seen.calls, 1);
  const bool scaled = k.multiplier != 0.0 && !k.linearObjective;
  EXPECT_EQ(p.seen.lambda[0], scaled ? k.multiplier * 1e20 : k.multiplier);
  EXPECT_NEAR(h.node->lambdaOrig[0], k.multiplier, 1e-15);
  const std::vector<double> &result = k.request == ODX_EVALH ? hess : hv;
  ASSERT_EQ(result.size(), k.expected.size());
  for (size_t i = 0; i < result.size(); i++) EXPECT_NEAR(result[i], k.expected[i], 1e-12) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PumpHessianRelay,
    ::testing::Values(
        // The row's curvature 2 * 2e20 at x0 over 1e20; the objective's 2
        // vanishes beside it.
        HessianCase{"ScaledHessian", 2.0, ODX_EVALH, false, {4.0, 0.0}},
        HessianCase{"ZeroMultipliersZeroHessian", 0.0, ODX_EVALH, false, {0.0, 0.0}},
        // Product entries of the distance variables are 0, not the input.
        HessianCase{"ScaledProduct", 2.0, ODX_EVALHV, false, {4.0, 0.0, 0.0, 0.0}},
        HessianCase{"ZeroProduct", 0.0, ODX_EVALHV, false, {0.0, 0.0, 0.0, 0.0}},
        // A linear objective leaves the problem's Hessian as it is.
        HessianCase{"LinearObjectiveUnchanged", 2.0, ODX_EVALHV, true, {4.0, 0.0, 0.0, 0.0}}),
    [](const ::testing::TestParamInfo<HessianCase> &info) { return std::string(info.param.name); });

TEST(MpecSubproblem, MaximisationKeepsItsGoalAndObjective) {
  MixedProblem p({ODX_VARTYPE_BINARY}, ODX_OBJGOAL_MAXIMIZE);
  HeuristicNode h(p.cc.ctx);
  ASSERT_EQ(h.mpec(), 1);
  EXPECT_EQ(h.sub().objGoal, ODX_OBJGOAL_MAXIMIZE);
  EXPECT_EQ(h.sub().objType, ODX_OBJTYPE_QUADRATIC);
  EXPECT_EQ(h.node->isMPEC, 1);
  EXPECT_EQ(h.node->solver->options.bar_penaltycons, 1);
  EXPECT_EQ(h.node->solver->options.ms_enable, 1);
}

TEST(MpecSubproblem, BinariesGetPartnersRowsAndPairs) {
  MixedProblem p({ODX_VARTYPE_BINARY, ODX_VARTYPE_INTEGER, ODX_VARTYPE_BINARY, ODX_VARTYPE_INTEGER,
                  ODX_VARTYPE_BINARY});
  HeuristicNode h(p.cc.ctx);
  ASSERT_EQ(h.mpec(), 1);
  const ProblemData &s = h.sub();
  EXPECT_EQ(s.n, 6 + 3);
  EXPECT_EQ(s.m, 2 + 3);
  EXPECT_EQ(s.numCompCons, 3);
  EXPECT_EQ(s.cLoBnds[3], 1.0);
  EXPECT_EQ(s.cUpBnds[3], 1.0);
  EXPECT_EQ(s.xLoBnds[7], 0.0);
  EXPECT_EQ(s.xUpBnds[7], 1.0);
  std::vector<double> x = {0, 1.0, 0, 0.25, 0, 0.5, 0.0, 0.75, 0.5};
  std::vector<double> c(5, -1.0), jac(4 + 6, 0.0);
  NODEmpecFuncTerms(h.d(), x.data(), c.data());
  EXPECT_EQ(c[2], 1.0);
  EXPECT_EQ(c[3], 1.0);
  EXPECT_EQ(c[4], 1.0);
  NODEmpecGradTerms(h.d(), jac.data());
  EXPECT_EQ(std::vector<double>(jac.begin() + 4, jac.end()), (std::vector<double>(6, 1.0)));
  // The problem's product entries only: y's stay 0.
  NODEsubproblem *d = h.d();
  d->userParams = &p;
  std::vector<double> lambda(d->mSub + d->nSub, 0.0), hv(d->nSub, 1.0);
  double obj;
  ASSERT_EQ(nodeForwardHess(ODX_EVALHV, d->nSub, d->mSub, d->nnzJSub, d->nnzHSub, x.data(), lambda.data(), &obj,
                            nullptr, nullptr, nullptr, nullptr, hv.data(), d),
            0);
  EXPECT_EQ(hv[0], 2.0);
  for (int i = 6; i < 9; i++) EXPECT_EQ(hv[i], 0.0) << i;
}

TEST(FixedIntegerBuilder, RefusesAFractionalMarker) {
  MixedProblem p({ODX_VARTYPE_INTEGER});
  HeuristicNode h(p.cc.ctx);
  const double fixings[2] = {0, MINLP_FRACTIONAL};
  EXPECT_EQ(NODEinitAppFixedInt(p.cc.ctx, h.cuts, p.cc.ctx->problem.xLoBnds, p.cc.ctx->problem.xUpBnds, fixings,
                                h.node),
            ODX_RC_INTERNAL_ERROR);
  EXPECT_EQ(h.node->solver, nullptr);
}
}  // namespace
