// A small separable model for solve tests: objective sum g_i x_i +
// 0.5 sum q_i x_i^2 and linear rows c = A x (A given on the Jacobian
// pattern), with the three evaluation callbacks.  The model object is the
// context's user-data slot and also collects the log.
#pragma once

#include <vector>

#include "problem_fixtures.h"

struct QuadModel {
  CapturedLog log;
  std::vector<double> g, q;   // per variable
  std::vector<double> coef;   // one per Jacobian entry of the problem
  std::vector<int> jacVars, jacCons;
  int funcCalls = 0;

  static QuadModel *of(void *userParams) { return static_cast<QuadModel *>(userParams); }

  static int func(int, int n, int m, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *userParams) {
    QuadModel *model = of(userParams);
    model->funcCalls++;
    double f = 0;
    for (int i = 0; i < n; i++) f += model->g[i] * x[i] + 0.5 * model->q[i] * x[i] * x[i];
    *obj = f;
    for (int j = 0; j < m; j++) c[j] = 0;
    for (size_t k = 0; k < model->coef.size(); k++) c[model->jacCons[k]] += model->coef[k] * x[model->jacVars[k]];
    return 0;
  }
  static int grad(int, int n, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *userParams) {
    QuadModel *model = of(userParams);
    for (int i = 0; i < n; i++) objGrad[i] = model->g[i] + model->q[i] * x[i];
    for (size_t k = 0; k < model->coef.size(); k++) jac[k] = model->coef[k];
    return 0;
  }
  // Diagonal Hessian, one entry per variable on the pattern (i, i).
  static int hess(int req, int n, int, int, int, const double *, const double *, double *, double *, double *,
                  double *, double *hessValues, double *, void *userParams) {
    const double sigma = req == ODX_EVALH_NO_F ? 0.0 : 1.0;
    for (int i = 0; i < n; i++) hessValues[i] = sigma * of(userParams)->q[i];
    return 0;
  }

  // Loads the problem (diagonal Hessian pattern added) and installs callbacks.
  int load(ODX_context *ctx, ProblemDef def) {
    jacVars = def.jacVars;
    jacCons = def.jacCons;
    def.hessRows.clear();
    def.hessCols.clear();
    for (int i = 0; i < def.n; i++) {
      def.hessRows.push_back(i);
      def.hessCols.push_back(i);
    }
    if (g.empty()) g.assign(def.n, 0.0);
    if (q.empty()) q.assign(def.n, 0.0);
    int rc = loadProblem(ctx, def);
    ODX_set_func_callback(ctx, func);
    ODX_set_grad_callback(ctx, grad);
    ODX_set_hess_callback(ctx, hess);
    return rc;
  }
};

// A context whose log and evaluations go to one QuadModel.
struct ModelContext {
  QuadModel model;
  OwnedContext<QuadModel> owned{&model};
  ODX_context *ctx() { return owned.ctx; }
  std::vector<double> x, lambda;
  double obj = 0;
  int solve() {
    const ProblemData &p = owned.ctx->problem;
    x.assign(p.n, 0.0);
    lambda.assign(p.n + p.m, 0.0);
    return ODX_solve(owned.ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &model);
  }
};

// minimize x0 + x1 over 0 <= x <= 10 with the linear row x0 + x1 >= 1,
// start (2, 2).
inline ProblemDef boxWithRow() {
  ProblemDef s;
  s.n = 2;
  s.xLo = {0, 0};
  s.xUp = {10, 10};
  s.cType = {ODX_CONTYPE_LINEAR};
  s.cLo = {1};
  s.cUp = {INF};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.x0 = {2, 2};
  return s;
}

// Loads boxWithRow with the model's objective and row into m.
inline int loadBoxWithRow(ModelContext &m, int objType = ODX_OBJTYPE_GENERAL) {
  m.model.g = {1, 1};
  m.model.coef = {1, 1};
  ProblemDef s = boxWithRow();
  s.objType = objType;
  return m.model.load(m.ctx(), s);
}

// Loads boxWithRow into m as a mixed-integer problem (x0 integer) with the
// objective x0 + x1 + (x0^2 + x1^2)/2.
inline int loadIntegerBoxWithRow(ModelContext &m) {
  m.model.g = {1, 1};
  m.model.q = {1, 1};
  m.model.coef = {1, 1};
  const ProblemDef s = boxWithRow();
  m.model.jacVars = s.jacVars;
  m.model.jacCons = s.jacCons;
  const int xType[2] = {ODX_VARTYPE_INTEGER, ODX_VARTYPE_CONTINUOUS};
  const int cFnType[1] = {ODX_FNTYPE_CONVEX};
  const int hessRows[2] = {0, 1}, hessCols[2] = {0, 1};
  const int rc = ODX_mip_init_problem(m.ctx(), s.n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, ODX_FNTYPE_CONVEX, xType,
                                      s.xLo.data(), s.xUp.data(), 1, s.cType.data(), cFnType, s.cLo.data(),
                                      s.cUp.data(), 2, s.jacVars.data(), s.jacCons.data(), 2, hessRows, hessCols,
                                      s.x0.data(), nullptr);
  ODX_set_func_callback(m.ctx(), QuadModel::func);
  ODX_set_grad_callback(m.ctx(), QuadModel::grad);
  ODX_set_hess_callback(m.ctx(), QuadModel::hess);
  return rc;
}

// Loads boxWithRow into ctx for a model of a QuadModel kind whose own
// function callback (a test's variation) replaces QuadModel::func.
inline int loadBoxWithFunc(QuadModel &model, ODX_context *ctx, ODX_callback *func) {
  model.g = {1, 1};
  model.coef = {1, 1};
  int rc = model.load(ctx, boxWithRow());
  ODX_set_func_callback(ctx, func);
  return rc;
}
