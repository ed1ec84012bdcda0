// A solve whose barrier run is barrierInit followed by a test's own body:
// the body sees the barrier state built on a real internal problem and
// calls the routines under test on it.
#pragma once

#include <functional>
#include <vector>

#include "barrier/barrier_init.h"
#include "driver/single_alg_driver.h"
#include "problem/problem_fixtures.h"

// Two problems: the linear one, minimize (or maximize) x0 + x1 subject to
// x0 + x1 >= 1 with free variables, and the 4-variable problem, minimize
// x1 x4 (x1 + x2 + x3) + x3 subject to x1 x2 x3 x4 >= 25,
// x1^2 + x2^2 + x3^2 + x4^2 = 40, 1 <= x <= 5.
// In the linear problem the row is left out when m is 0 and variables
// beyond the first two have no cost.
struct RunModel {
  CapturedLog log;
  int gradCalls = 0;
  bool linear = false;

  static RunModel *of(void *p) { return static_cast<RunModel *>(p); }
  static int func(int, int, int m, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *p) {
    if (of(p)->linear) {
      *obj = x[0] + x[1];
      if (m > 0) c[0] = x[0] + x[1];
      return 0;
    }
    *obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return 0;
  }
  static int grad(int, int n, int m, int, int, const double *x, const double *, double *, double *, double *g,
                  double *jac, double *, double *, void *p) {
    of(p)->gradCalls++;
    if (of(p)->linear) {
      for (int i = 0; i < n; i++) g[i] = i < 2 ? 1.0 : 0.0;
      if (m > 0) jac[0] = jac[1] = 1.0;
      return 0;
    }
    g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
    jac[0] = x[1] * x[2] * x[3];
    jac[1] = x[0] * x[2] * x[3];
    jac[2] = x[0] * x[1] * x[3];
    jac[3] = x[0] * x[1] * x[2];
    for (int i = 0; i < 4; i++) jac[4 + i] = 2 * x[i];
    return 0;
  }
  static int hess(int, int, int, int, int, const double *, const double *, double *, double *, double *,
                  double *, double *, double *, void *) {
    return 0;
  }
};

inline ProblemDef linearRunProblem(std::vector<double> x0, int goal = 0) {
  ProblemDef s;
  s.n = 2;
  s.goal = goal;
  s.xLo = {-INF, -INF};
  s.xUp = {INF, INF};
  s.x0 = std::move(x0);
  s.cType = {ODX_CONTYPE_LINEAR};
  s.cLo = {1};
  s.cUp = {INF};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  return s;
}

inline ProblemDef fourVariableRunProblem() {
  ProblemDef s;
  s.n = 4;
  s.xLo = {1, 1, 1, 1};
  s.xUp = {5, 5, 5, 5};
  s.cType = {ODX_CONTYPE_GENERAL, ODX_CONTYPE_QUADRATIC};
  s.cLo = {25, 40};
  s.cUp = {INF, 40};
  s.jacCons = {0, 0, 0, 0, 1, 1, 1, 1};
  s.jacVars = {0, 1, 2, 3, 0, 1, 2, 3};
  s.x0 = {1, 5, 5, 1};
  return s;
}

struct BarrierRun : ::testing::Test {
  RunModel model;
  OwnedContext<RunModel> owned{&model};
  ODX_context *ctx = owned.ctx;
  bool bodyRan = false;

  static inline std::function<void(ODX_context *)> body;
  static void runBody(ODX_context *c) {
    if (barrierInit(c) == 0 && body) body(c);
    c->solveStatus = SOLVE_STATUS_DONE;
  }

  void SetUp() override {
    setAlgorithmFakes(runBody, nullptr);
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
    ODX_set_int_param(ctx, ODX_PARAM_SCALE, 0);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
    ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
    ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, 0);
    ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXCROSSIT, 0);
  }
  void TearDown() override {
    setAlgorithmFakes(nullptr, nullptr);
    body = nullptr;
  }
  // Loads the problem, then solves with f as the barrier run's body.
  void run(const ProblemDef &def, const std::function<void(ODX_context *)> &f) {
    model.linear = def.n == 2;
    ASSERT_EQ(loadProblem(ctx, def), 0);
    ASSERT_EQ(ODX_set_func_callback(ctx, RunModel::func), 0);
    ASSERT_EQ(ODX_set_grad_callback(ctx, RunModel::grad), 0);
    ASSERT_EQ(ODX_set_hess_callback(ctx, RunModel::hess), 0);
    body = [this, f](ODX_context *c) {
      bodyRan = true;
      f(c);
    };
    const ProblemData &p = ctx->problem;
    std::vector<double> x(p.n), lambda(p.n + p.m);
    double obj = 0;
    ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &model);
    ASSERT_TRUE(bodyRan) << model.log.all();
  }
};
