// Small mixed-integer problems with known optima, written once as formulas
// over hyper-dual numbers: values, gradients, Jacobians and Hessians of
// the Lagrangian all come from the one formula.  A MipRun loads one into a
// context with its output captured and its callbacks installed.
//   P2: min (y - 2.4)^2 + (x - 1)^2, x + y <= 10, x in [0, 2], y in [0, 5]
//       integer; optimum 0.16 at y = 2.
//   P3 (synthes1): optimum 6.009759 at y = (0, 1, 0).
//   P4 (Yuan): optimum 4.579582 at y = (1, 1, 0, 1).
//   P6: max 5x1 + 4x2 + 3x3 under three knapsack rows, x binary; optimum 9
//       at (1, 1, 0).
//   P7: min (y - 0.2)^2, y integer in [0.5, 3.7]; optimum 0.64 at y = 1.
//       The loader would tighten such bounds: P7 is loaded with [0, 4] and
//       given its bounds by ODX_chgvarbnds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "minlp/mip_p3_p4.h"
#include "problems/hyper_dual.h"
#include "test_support.h"

namespace mip_catalogue {
using odx_problems::HyperDual;
using odx_problems::log;
constexpr double INF = ODX_INFBOUND;

struct MipProblem {
  int goal = ODX_OBJGOAL_MINIMIZE;
  int objType = ODX_OBJTYPE_GENERAL;
  std::vector<int> xType;
  std::vector<double> xLo, xUp, start;
  std::vector<int> cType;
  std::vector<double> cLo, cUp;
  // f and c at x, on hyper-dual numbers.
  std::function<void(const HyperDual *x, HyperDual *f, HyperDual *c)> formula;
  // Function types as declared to the solver; convex when left empty.
  int objFnType = ODX_FNTYPE_CONVEX;
  std::vector<int> cFnType;
  int n() const { return (int)xType.size(); }
  int m() const { return (int)cType.size(); }
};

inline MipProblem p2() {
  MipProblem p;
  p.objType = ODX_OBJTYPE_QUADRATIC;
  p.xType = {ODX_VARTYPE_CONTINUOUS, ODX_VARTYPE_INTEGER};
  p.xLo = {0, 0};
  p.xUp = {2, 5};
  p.start = {0.5, 0.5};
  p.cType = {ODX_CONTYPE_LINEAR};
  p.cLo = {-INF};
  p.cUp = {10};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = (x[1] - 2.4) * (x[1] - 2.4) + (x[0] - 1.0) * (x[0] - 1.0);
    c[0] = x[0] + x[1];
  };
  return p;
}

// P3 and P4 from their one definition (mip_p3_p4.h), derivatives from
// the formula.
inline MipProblem fromData(const SmallMipData &d) {
  MipProblem p;
  p.goal = d.goal;
  p.objType = d.objType;
  p.xType = d.xType;
  p.xLo = d.xLo;
  p.xUp = d.xUp;
  p.start = d.start;
  p.cType = d.cType;
  p.cLo = d.cLo;
  p.cUp = d.cUp;
  return p;
}

inline MipProblem p3() {
  MipProblem p = fromData(p3Data());
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) { p3Formula(x, f, c); };
  return p;
}

inline MipProblem p4() {
  MipProblem p = fromData(p4Data());
  p.formula = [](const HyperDual *v, HyperDual *f, HyperDual *c) { p4Formula(v, f, c); };
  return p;
}

inline MipProblem p6() {
  MipProblem p;
  p.goal = ODX_OBJGOAL_MAXIMIZE;
  p.objType = ODX_OBJTYPE_LINEAR;
  p.xType = std::vector<int>(3, ODX_VARTYPE_BINARY);
  p.xLo = {0, 0, 0};
  p.xUp = {1, 1, 1};
  p.start = {0, 0, 0};
  p.cType = std::vector<int>(3, ODX_CONTYPE_LINEAR);
  p.cLo = {-INF, -INF, -INF};
  p.cUp = {5, 11, 8};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = 5.0 * x[0] + 4.0 * x[1] + 3.0 * x[2];
    c[0] = 2.0 * x[0] + 3.0 * x[1] + x[2];
    c[1] = 4.0 * x[0] + x[1] + 2.0 * x[2];
    c[2] = 3.0 * x[0] + 4.0 * x[1] + 2.0 * x[2];
  };
  return p;
}

inline MipProblem p7() {
  MipProblem p;
  p.objType = ODX_OBJTYPE_QUADRATIC;
  p.xType = {ODX_VARTYPE_INTEGER};
  p.xLo = {0.0};
  p.xUp = {4.0};
  p.start = {2.5};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *) { *f = (x[0] - 0.2) * (x[0] - 0.2); };
  return p;
}

// n binaries without rows, min sum x: every rounded point is feasible.
inline MipProblem freeBinaries(int n) {
  MipProblem p;
  p.objType = ODX_OBJTYPE_LINEAR;
  p.xType.assign(n, ODX_VARTYPE_BINARY);
  p.xLo.assign(n, 0.0);
  p.xUp.assign(n, 1.0);
  p.start.assign(n, 0.5);
  p.formula = [n](const HyperDual *x, HyperDual *f, HyperDual *) {
    *f = 0.0;
    for (int j = 0; j < n; j++) *f += x[j];
  };
  return p;
}

// A problem loaded into a context: the run is the user data of every
// callback, the output callback's included.
struct MipRun {
  MipProblem problem;
  CapturedLog captured;
  ODX_context *ctx = nullptr;
  std::vector<int> jacVars, jacCons, hessRows, hessCols;
  std::vector<double> x, lambda;
  double obj = 0.0;
  int funcCalls = 0;
  int failFrom = 0;  // from this function call on (1-based) it returns failCode; 0: never
  int failCode = 0;
  // Called by every node callback with the incumbent state.
  std::function<void(ODX_context *)> onNode;

  static MipRun *of(void *user) { return static_cast<MipRun *>(user); }
  static int collect(const char *text, void *user) { return CapturedLog::collect(text, &of(user)->captured); }

  // f, c and, with a seed pair (j, k), the derivatives along it.
  void evaluate(const double *xv, int j, int k, HyperDual *f, std::vector<HyperDual> &c) const {
    std::vector<HyperDual> h(problem.n());
    for (int i = 0; i < problem.n(); i++) h[i] = HyperDual(xv[i], i == j ? 1.0 : 0.0, i == k ? 1.0 : 0.0, 0.0);
    c.assign(problem.m(), HyperDual());
    problem.formula(h.data(), f, c.data());
  }

  static int func(int, int, int, int, int, const double *xv, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *user) {
    MipRun *r = of(user);
    r->funcCalls++;
    if (r->failFrom > 0 && r->funcCalls >= r->failFrom) return r->failCode;
    HyperDual f;
    std::vector<HyperDual> cv;
    r->evaluate(xv, -1, -1, &f, cv);
    *obj = f.a;
    for (int i = 0; i < r->problem.m(); i++) c[i] = cv[i].a;
    return 0;
  }
  static int grad(int, int, int, int, int, const double *xv, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *user) {
    MipRun *r = of(user);
    const int n = r->problem.n();
    std::vector<std::vector<double>> dc(n);
    for (int j = 0; j < n; j++) {
      HyperDual f;
      std::vector<HyperDual> cv;
      r->evaluate(xv, j, -1, &f, cv);
      objGrad[j] = f.b;
      for (const HyperDual &ci : cv) dc[j].push_back(ci.b);
    }
    for (size_t e = 0; e < r->jacVars.size(); e++) jac[e] = dc[r->jacVars[e]][r->jacCons[e]];
    return 0;
  }
  static int hess(int request, int, int, int, int, const double *xv, const double *lambda, double *, double *,
                  double *, double *, double *hess, double *hessVector, void *user) {
    MipRun *r = of(user);
    const int n = r->problem.n();
    const double sigma = request == ODX_EVALH_NO_F || request == ODX_EVALHV_NO_F ? 0.0 : 1.0;
    std::vector<double> H(n * n);
    for (int j = 0; j < n; j++) {
      for (int k = 0; k <= j; k++) {
        HyperDual f;
        std::vector<HyperDual> cv;
        r->evaluate(xv, j, k, &f, cv);
        double v = sigma * f.d;
        for (int i = 0; i < r->problem.m(); i++) v += lambda[i] * cv[i].d;
        H[j * n + k] = H[k * n + j] = v;
      }
    }
    if (request == ODX_EVALH || request == ODX_EVALH_NO_F) {
      for (size_t e = 0; e < r->hessRows.size(); e++) hess[e] = H[r->hessRows[e] * n + r->hessCols[e]];
    } else {
      std::vector<double> v(hessVector, hessVector + n);
      for (int j = 0; j < n; j++) {
        hessVector[j] = 0.0;
        for (int k = 0; k < n; k++) hessVector[j] += H[j * n + k] * v[k];
      }
    }
    return 0;
  }
  static int node(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *,
                  double *, double *, void *user) {
    MipRun *r = of(user);
    if (r->onNode) r->onNode(r->ctx);
    return 0;
  }

  int loadCode = 0;  // of ODX_mip_init_problem

  // mustLoad: the load is expected to succeed.
  explicit MipRun(MipProblem p, bool mustLoad = true) : problem(std::move(p)) {
    ctx = ODX_new_puts(collect, this);
    const int n = problem.n(), m = problem.m();
    // The Jacobian pattern: the entries nonzero at either of two points.
    for (double t : {0.37, 0.61}) {
      std::vector<double> pt(n);
      for (int j = 0; j < n; j++) pt[j] = problem.xLo[j] + t * (problem.xUp[j] - problem.xLo[j]);
      for (int j = 0; j < n; j++) {
        HyperDual f;
        std::vector<HyperDual> cv;
        evaluate(pt.data(), j, -1, &f, cv);
        for (int i = 0; i < m; i++) {
          bool known = false;
          for (size_t e = 0; e < jacVars.size(); e++) known = known || (jacVars[e] == j && jacCons[e] == i);
          if (cv[i].b != 0.0 && !known) {
            jacVars.push_back(j);
            jacCons.push_back(i);
          }
        }
      }
    }
    for (int j = 0; j < n; j++)
      for (int k = j; k < n; k++) {
        hessRows.push_back(j);
        hessCols.push_back(k);
      }
    std::vector<int> cFn = problem.cFnType.empty() ? std::vector<int>(m, ODX_FNTYPE_CONVEX) : problem.cFnType;
    const int rc = ODX_mip_init_problem(ctx, n, problem.goal, problem.objType, problem.objFnType,
                                        problem.xType.data(), problem.xLo.data(), problem.xUp.data(), m,
                                        problem.cType.data(), cFn.data(), problem.cLo.data(), problem.cUp.data(),
                                        (int)jacVars.size(), jacVars.data(), jacCons.data(), (int)hessRows.size(),
                                        hessRows.data(), hessCols.data(), problem.start.data(), nullptr);
    loadCode = rc;
    if (mustLoad) EXPECT_EQ(rc, 0);
    ODX_set_func_callback(ctx, func);
    ODX_set_grad_callback(ctx, grad);
    ODX_set_hess_callback(ctx, hess);
    x.assign(n, 0.0);
    lambda.assign(n + m, 0.0);
  }
  ~MipRun() { ODX_free(&ctx); }
  MipRun(const MipRun &) = delete;
  MipRun &operator=(const MipRun &) = delete;

  // Bounds as given, integral or not.
  void rebound(std::vector<double> lo, std::vector<double> up) {
    ASSERT_EQ(ODX_chgvarbnds(ctx, lo.data(), up.data()), 0);
  }
  void set(const char *name, int value) { ASSERT_EQ(ODX_set_int_param_by_name(ctx, name, value), 0) << name; }
  void setDouble(const char *name, double value) {
    ASSERT_EQ(ODX_set_double_param_by_name(ctx, name, value), 0) << name;
  }
  void watchNodes(std::function<void(ODX_context *)> f) {
    onNode = std::move(f);
    ODX_set_mip_node_callback(ctx, node);
  }
  int solve() {
    return ODX_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, this);
  }
  std::string log() const { return captured.all(); }
  bool logs(const std::string &part) const { return log().find(part) != std::string::npos; }
};
}  // namespace mip_catalogue

#include "driver/context_lifecycle.h"
#include "driver/thread_setup.h"
#include "minlp/basics/mip_services.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/search/minlp_driver.h"
#include "problem/evaluation/evaluation.h"

namespace mip_catalogue {
// A driver over a loaded problem, as a method sees it between requests:
// the nested solvers can be created, the MIP clocks run, a node without
// parent is at hand, and the driver's arrays evaluate through the
// problem's callbacks.
struct DriverBench {
  static const MipServices *services() {
    static const MipServices s{createSubsolverContext, setupThreads};
    return &s;
  }
  MipRun run;
  MINLPdriver *drv;
  MINLPnode *node;
  std::vector<double> x, lambda, c, grad, jac, hess, hv;
  double obj = 0.0;
  PointErrors errors{};
  explicit DriverBench(MipProblem p) : run(std::move(p)) {
    ODX_context *ctx = run.ctx;
    ctx->driverResults.mipServices = services();
    ctx->callbacks.userParams = &run;
    startCpuTimer(ctx->timers, CPU_TIMER_MIP);
    startWallTimer(ctx->timers, TIMER_MIP_TOTAL);
    drv = MINLPcreate(ctx, 0, 1);
    drv->cuts = CUTScreate(ctx->problem.n, ctx);
    node = NODEcreate(ctx, 7, 0, nullptr, 0);
    NODEinitChild(node, nullptr, ctx->problem.objGoal, 0);
    const ProblemData &pd = ctx->problem;
    x.assign(pd.n, 0.0);
    lambda.assign(pd.n + pd.m, 0.0);
    c.assign(pd.m + 1, 0.0);
    grad.assign(pd.n, 0.0);
    jac.assign(pd.nnzJ + 1, 0.0);
    hess.assign(pd.nnzH + 1, 0.0);
    hv.assign(pd.n, 0.0);
  }
  ~DriverBench() {
    NODEfree(node, 1);
    MINLPfree(drv);
  }
  ODX_context *ctx() { return run.ctx; }
  // Answers request 1 or 2 at x as the MIP solve does; the function
  // evaluation's result (-502 clears the evaluation flag).
  int answer(int request) {
    ODX_context *ctx = run.ctx;
    if (request == ODX_EVALFC)
      return callbackForEVALFC(ctx, x.data(), lambda.data(), &obj, c.data(), nullptr, nullptr, nullptr, nullptr, &run);
    return callbackForEVALGA(ctx, x.data(), lambda.data(), &obj, c.data(), grad.data(), jac.data(), nullptr, nullptr,
                             &run) == 1
               ? 0
               : -1;
  }
};
}  // namespace mip_catalogue
