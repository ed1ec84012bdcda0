// Solves of small models whose barrier run is a test body: the driver
// builds the internal problem, the body runs in place of barrierSolve
// (usually barrierInit first) and inspects the barrier state before the
// per-solve release frees it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "barrier/four_variable_problem.h"
#include "driver/single_alg_driver.h"
#include "problem/problem_fixtures.h"

// The 4-variable problem (four_variable_problem.h), or its LP variant.
struct Model {
  CapturedLog log;
  int gradCalls = 0;
  bool linear = false;  // the LP variant: minimize sum x with sum x >= 1

  static Model *of(void *p) { return static_cast<Model *>(p); }
  static int func(int, int, int m, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *p) {
    if (of(p)->linear) {
      *obj = x[0] + x[1];
      if (m > 0) c[0] = x[0] + x[1];
      return 0;
    }
    fourVariableValues(m, x, obj, c);
    return 0;
  }
  static int hess(int, int, int, int, int, const double *, const double *, double *, double *, double *,
                  double *, double *, double *, void *) {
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
    fourVariableDerivatives(m, x, g, jac);
    return 0;
  }
};

// n variables with the given bounds, minimize x0 + x1 subject to
// x0 + x1 >= 1 (no row when withRow is false), start at x0.
inline ProblemDef linearProblem(int n, std::vector<double> xLo, std::vector<double> xUp, std::vector<double> x0,
                         bool withRow = true) {
  ProblemDef s;
  s.n = n;
  s.xLo = std::move(xLo);
  s.xUp = std::move(xUp);
  s.x0 = std::move(x0);
  if (withRow) {
    s.cType = {ODX_CONTYPE_LINEAR};
    s.cLo = {1};
    s.cUp = {INF};
    s.jacVars = {0, 1};
    s.jacCons = {0, 0};
  }
  return s;
}

// withRows false: the objective under the bounds alone.
inline ProblemDef fourVariableProblem(bool withRows = true) {
  ProblemDef s;
  s.n = 4;
  s.xLo = {1, 1, 1, 1};
  s.xUp = {5, 5, 5, 5};
  s.x0 = {1, 5, 5, 1};
  if (!withRows) return s;
  s.cType = {ODX_CONTYPE_GENERAL, ODX_CONTYPE_QUADRATIC};
  s.cLo = {25, 40};
  s.cUp = {INF, 40};
  s.jacCons = {0, 0, 0, 0, 1, 1, 1, 1};
  s.jacVars = {0, 1, 2, 3, 0, 1, 2, 3};
  return s;
}

// The body of the next barrier run; the run ends the solve afterwards.
inline std::function<void(ODX_context *)> barrierBody;

inline void runBarrierBody(ODX_context *ctx) {
  if (barrierBody) barrierBody(ctx);
  ctx->solveStatus = SOLVE_STATUS_DONE;
}

// A solve of one of the models above whose barrier run is barrierBody.
struct BarrierRun : ::testing::Test {
  Model model;
  OwnedContext<Model> owned{&model};
  ODX_context *ctx = owned.ctx;

  void SetUp() override {
    barrierBody = nullptr;
    setAlgorithmFakes(runBarrierBody, nullptr);
    settings();
  }
  virtual void settings() {
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
    ODX_set_int_param(ctx, ODX_PARAM_SCALE, 0);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  }
  // A second run starts from a new context.
  void renew() {
    ODX_free(&owned.ctx);
    owned.ctx = ctx = ODX_new_puts(&OwnedContext<Model>::collect, &model);
    settings();
  }
  void TearDown() override {
    setAlgorithmFakes(nullptr, nullptr);
    barrierBody = nullptr;
  }
  void load(const ProblemDef &def) {
    ASSERT_EQ(loadProblem(ctx, def), 0);
    ASSERT_EQ(ODX_set_func_callback(ctx, Model::func), 0);
    ASSERT_EQ(ODX_set_grad_callback(ctx, Model::grad), 0);
    // Never called: the bodies evaluate no Hessian.
    ASSERT_EQ(ODX_set_hess_callback(ctx, Model::hess), 0);
  }
  int solve() {
    const ProblemData &p = ctx->problem;
    std::vector<double> x(p.n), lambda(p.n + p.m);
    double obj = 0;
    return ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &model);
  }
};
