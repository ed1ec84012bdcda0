// The mixed-integer test problems of the branch-and-bound tests, each with
// exact first and second derivatives, and a context that solves one with
// its output captured.
//   P2: min (y - 2.4)^2 + (x - 1)^2, x + y <= 10, x in [0, 2], y in [0, 5]
//       integer; optimum 0.16 at y = 2.
//   P3 (synthes1): optimum 6.009759 at y = (0, 1, 0).
//   P4 (Yuan): optimum 4.579582 at y = (1, 1, 0, 1).
//   P6: a binary knapsack-like LP, max 9 at (1, 1, 0).
//   P8: min sum_i i (x_i - 0.4)^2 over six binaries, sum x = 1; 3.56 at
//       x1 = 1.
#pragma once

#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "test_support.h"

struct MipModel {
  int n = 0;
  int m = 0;
  int goal = ODX_OBJGOAL_MINIMIZE;
  int objType = ODX_OBJTYPE_GENERAL;
  std::vector<int> xType;
  std::vector<double> xLo, xUp;
  std::vector<int> cType;
  std::vector<double> cLo, cUp;
  std::vector<int> jacVars, jacCons;
  std::vector<int> hessRows, hessCols;
  std::vector<double> start;
  // f and c; a negative result is the callback's.
  std::function<int(const double *x, double *obj, double *c)> fc;
  std::function<void(const double *x, double *grad, double *jac)> ga;
  // sigma * Hessian of f plus lambda-weighted Hessians of c.
  std::function<void(const double *x, const double *lambda, double sigma, double *hess)> h;
};

inline MipModel modelP2() {
  MipModel k;
  k.n = 2;
  k.m = 1;
  k.objType = ODX_OBJTYPE_QUADRATIC;
  k.xType = {ODX_VARTYPE_CONTINUOUS, ODX_VARTYPE_INTEGER};
  k.xLo = {0, 0};
  k.xUp = {2, 5};
  k.cType = {ODX_CONTYPE_LINEAR};
  k.cLo = {-ODX_INFBOUND};
  k.cUp = {10};
  k.jacVars = {0, 1};
  k.jacCons = {0, 0};
  k.hessRows = {0, 1};
  k.hessCols = {0, 1};
  k.start = {0.5, 0.5};
  k.fc = [](const double *x, double *obj, double *c) {
    *obj = (x[1] - 2.4) * (x[1] - 2.4) + (x[0] - 1) * (x[0] - 1);
    c[0] = x[0] + x[1];
    return 0;
  };
  k.ga = [](const double *x, double *g, double *j) {
    g[0] = 2 * (x[0] - 1);
    g[1] = 2 * (x[1] - 2.4);
    j[0] = j[1] = 1;
  };
  k.h = [](const double *, const double *, double s, double *h) { h[0] = h[1] = 2 * s; };
  return k;
}

// Variables x1, x2, x3, y1, y2, y3.
inline MipModel modelP3() {
  MipModel k;
  k.n = 6;
  k.m = 6;
  const int B = ODX_VARTYPE_BINARY, C = ODX_VARTYPE_CONTINUOUS;
  k.xType = {C, C, C, B, B, B};
  k.xLo = {0, 0, 0, 0, 0, 0};
  k.xUp = {2, 2, 1, 1, 1, 1};
  const int Q = ODX_CONTYPE_GENERAL, L = ODX_CONTYPE_LINEAR;
  k.cType = {Q, Q, L, L, L, L};
  const double I = ODX_INFBOUND;
  k.cLo = {0, -2, -I, -I, -I, -I};
  k.cUp = {I, I, 0, 0, 0, 1};
  // c0: x1 x2 x3; c1: x1 x2 x3 y3; c2: x1 x2; c3: x2 y1; c4: x1 x2 y2; c5: y1 y2
  k.jacCons = {0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5};
  k.jacVars = {0, 1, 2, 0, 1, 2, 5, 0, 1, 1, 3, 0, 1, 4, 3, 4};
  k.hessRows = {0, 0, 1};
  k.hessCols = {0, 1, 1};
  k.start = {0, 0, 0, 0.5, 0.5, 0.5};
  k.fc = [](const double *x, double *obj, double *c) {
    const double a = x[1] + 1, b = x[0] - x[1] + 1;
    if (a <= 0 || b <= 0) return ODX_RC_EVAL_ERR;
    *obj = 5 * x[3] + 6 * x[4] + 8 * x[5] + 10 * x[0] - 7 * x[2] - 18 * log(a) - 19.2 * log(b) + 10;
    c[0] = 0.8 * log(a) + 0.96 * log(b) - 0.8 * x[2];
    c[1] = log(a) + 1.2 * log(b) - x[2] - 2 * x[5];
    c[2] = x[1] - x[0];
    c[3] = x[1] - 2 * x[3];
    c[4] = x[0] - x[1] - 2 * x[4];
    c[5] = x[3] + x[4];
    return 0;
  };
  k.ga = [](const double *x, double *g, double *j) {
    const double a = x[1] + 1, b = x[0] - x[1] + 1;
    g[0] = 10 - 19.2 / b;
    g[1] = -18 / a + 19.2 / b;
    g[2] = -7;
    g[3] = 5;
    g[4] = 6;
    g[5] = 8;
    const double v[16] = {0.96 / b, 0.8 / a - 0.96 / b, -0.8, 1.2 / b, 1 / a - 1.2 / b, -1, -2, -1, 1, 1, -2,
                          1,        -1,                -2,   1,       1};
    for (int e = 0; e < 16; e++) j[e] = v[e];
  };
  k.h = [](const double *x, const double *l, double s, double *h) {
    const double a = x[1] + 1, b = x[0] - x[1] + 1;
    const double wb = (19.2 * s - 0.96 * l[0] - 1.2 * l[1]) / (b * b);
    const double wa = (18 * s - 0.8 * l[0] - l[1]) / (a * a);
    h[0] = wb;
    h[1] = -wb;
    h[2] = wb + wa;
  };
  return k;
}

// Variables y1, y2, y3, y4, x1, x2, x3.
inline MipModel modelP4() {
  MipModel k;
  k.n = 7;
  k.m = 9;
  const int B = ODX_VARTYPE_BINARY, C = ODX_VARTYPE_CONTINUOUS;
  k.xType = {B, B, B, B, C, C, C};
  k.xLo = std::vector<double>(7, 0.0);
  k.xUp = {1, 1, 1, 1, 10, 10, 10};
  const int Q = ODX_CONTYPE_QUADRATIC, L = ODX_CONTYPE_LINEAR;
  k.cType = {L, Q, L, L, L, L, Q, Q, Q};
  k.cLo = std::vector<double>(9, -ODX_INFBOUND);
  k.cUp = {5, 5.5, 1.2, 1.8, 2.5, 1.2, 1.64, 4.25, 4.64};
  k.jacCons = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
  k.jacVars = {0, 1, 2, 4, 5, 6, 2, 4, 5, 6, 0, 4, 1, 5, 2, 6, 3, 4, 1, 5, 2, 6, 1, 6};
  for (int i = 0; i < 7; i++) {
    k.hessRows.push_back(i);
    k.hessCols.push_back(i);
  }
  k.start = {0.5, 0.5, 0.5, 0.5, 0, 0, 0};
  k.fc = [](const double *v, double *obj, double *c) {
    const double y1 = v[0], y2 = v[1], y3 = v[2], y4 = v[3], x1 = v[4], x2 = v[5], x3 = v[6];
    if (y4 + 1 <= 0) return ODX_RC_EVAL_ERR;
    *obj = (y1 - 1) * (y1 - 1) + (y2 - 2) * (y2 - 2) + (y3 - 1) * (y3 - 1) - log(y4 + 1) + (x1 - 1) * (x1 - 1) +
           (x2 - 2) * (x2 - 2) + (x3 - 3) * (x3 - 3);
    c[0] = y1 + y2 + y3 + x1 + x2 + x3;
    c[1] = y3 * y3 + x1 * x1 + x2 * x2 + x3 * x3;
    c[2] = y1 + x1;
    c[3] = y2 + x2;
    c[4] = y3 + x3;
    c[5] = y4 + x1;
    c[6] = y2 * y2 + x2 * x2;
    c[7] = y3 * y3 + x3 * x3;
    c[8] = y2 * y2 + x3 * x3;
    return 0;
  };
  k.ga = [](const double *v, double *g, double *j) {
    const double y1 = v[0], y2 = v[1], y3 = v[2], y4 = v[3], x1 = v[4], x2 = v[5], x3 = v[6];
    g[0] = 2 * (y1 - 1);
    g[1] = 2 * (y2 - 2);
    g[2] = 2 * (y3 - 1);
    g[3] = -1 / (y4 + 1);
    g[4] = 2 * (x1 - 1);
    g[5] = 2 * (x2 - 2);
    g[6] = 2 * (x3 - 3);
    const double e[24] = {1, 1, 1, 1, 1, 1, 2 * y3, 2 * x1, 2 * x2, 2 * x3, 1, 1, 1, 1, 1, 1, 1, 1,
                          2 * y2, 2 * x2, 2 * y3, 2 * x3, 2 * y2, 2 * x3};
    for (int k2 = 0; k2 < 24; k2++) j[k2] = e[k2];
  };
  k.h = [](const double *v, const double *l, double s, double *h) {
    h[0] = 2 * s;
    h[1] = 2 * s + 2 * l[6] + 2 * l[8];
    h[2] = 2 * s + 2 * l[1] + 2 * l[7];
    h[3] = s / ((v[3] + 1) * (v[3] + 1));
    h[4] = 2 * s + 2 * l[1];
    h[5] = 2 * s + 2 * l[1] + 2 * l[6];
    h[6] = 2 * s + 2 * l[1] + 2 * l[7] + 2 * l[8];
  };
  return k;
}

inline MipModel modelP6() {
  MipModel k;
  k.n = 3;
  k.m = 3;
  k.goal = ODX_OBJGOAL_MAXIMIZE;
  k.objType = ODX_OBJTYPE_LINEAR;
  k.xType = std::vector<int>(3, ODX_VARTYPE_BINARY);
  k.xLo = {0, 0, 0};
  k.xUp = {1, 1, 1};
  k.cType = std::vector<int>(3, ODX_CONTYPE_LINEAR);
  k.cLo = std::vector<double>(3, -ODX_INFBOUND);
  k.cUp = {5, 11, 8};
  k.jacCons = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  k.jacVars = {0, 1, 2, 0, 1, 2, 0, 1, 2};
  k.start = {0, 0, 0};
  static const double A[9] = {2, 3, 1, 4, 1, 2, 3, 4, 2};
  k.fc = [](const double *x, double *obj, double *c) {
    *obj = 5 * x[0] + 4 * x[1] + 3 * x[2];
    for (int i = 0; i < 3; i++) c[i] = A[3 * i] * x[0] + A[3 * i + 1] * x[1] + A[3 * i + 2] * x[2];
    return 0;
  };
  k.ga = [](const double *, double *g, double *j) {
    g[0] = 5;
    g[1] = 4;
    g[2] = 3;
    for (int e = 0; e < 9; e++) j[e] = A[e];
  };
  k.h = [](const double *, const double *, double, double *) {};
  return k;
}

inline MipModel modelP8() {
  MipModel k;
  k.n = 6;
  k.m = 1;
  k.objType = ODX_OBJTYPE_QUADRATIC;
  k.xType = std::vector<int>(6, ODX_VARTYPE_BINARY);
  k.xLo = std::vector<double>(6, 0.0);
  k.xUp = std::vector<double>(6, 1.0);
  k.cType = {ODX_CONTYPE_LINEAR};
  k.cLo = {1};
  k.cUp = {1};
  for (int i = 0; i < 6; i++) {
    k.jacCons.push_back(0);
    k.jacVars.push_back(i);
    k.hessRows.push_back(i);
    k.hessCols.push_back(i);
  }
  k.start = std::vector<double>(6, 0.5);
  k.fc = [](const double *x, double *obj, double *c) {
    *obj = 0;
    c[0] = 0;
    for (int i = 0; i < 6; i++) {
      *obj += (i + 1) * (x[i] - 0.4) * (x[i] - 0.4);
      c[0] += x[i];
    }
    return 0;
  };
  k.ga = [](const double *x, double *g, double *j) {
    for (int i = 0; i < 6; i++) {
      g[i] = 2 * (i + 1) * (x[i] - 0.4);
      j[i] = 1;
    }
  };
  k.h = [](const double *, const double *, double s, double *h) {
    for (int i = 0; i < 6; i++) h[i] = 2 * (i + 1) * s;
  };
  return k;
}

// A context with one model loaded and its evaluation callbacks installed.
struct MipRun {
  CapturedLog captured;
  ODX_context *handle = nullptr;
  MipModel model;
  std::vector<double> x, lambda;
  double obj = 0.0;
  int funcCalls = 0;
  bool failFunctions = false;  // from now on the function callback returns failCode
  int failCode = 0;
  int nodeCalls = 0;
  int nodeResult = 0;          // what the node callback returns
  bool failAfterFirstNode = false;  // the first node callback arms failFunctions

  static MipRun *of(void *user) { return static_cast<MipRun *>(user); }
  static int collect(const char *text, void *user) { return CapturedLog::collect(text, &of(user)->captured); }
  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *user) {
    MipRun *r = of(user);
    r->funcCalls++;
    if (r->failFunctions) return r->failCode;
    return r->model.fc(x, obj, c);
  }
  static int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *user) {
    of(user)->model.ga(x, objGrad, jac);
    return 0;
  }
  static int hess(int request, int, int, int, int, const double *x, const double *lambda, double *, double *,
                  double *, double *, double *hess, double *, void *user) {
    const double sigma = request == ODX_EVALH_NO_F ? 0.0 : 1.0;
    of(user)->model.h(x, lambda, sigma, hess);
    return 0;
  }
  static int node(int request, int, int, int, int, const double *, const double *, double *, double *, double *,
                  double *, double *, double *, void *user) {
    MipRun *r = of(user);
    EXPECT_EQ(request, ODX_NODEDONE);
    r->nodeCalls++;
    if (r->failAfterFirstNode) {
      r->failFunctions = true;
      r->failAfterFirstNode = false;
    }
    return r->nodeResult;
  }

  explicit MipRun(MipModel k) : model(std::move(k)) {
    handle = ODX_new_puts(collect, this);
    const int mm = model.m;
    x.assign(model.n, 0.0);
    lambda.assign(model.n + mm, 0.0);
    std::vector<int> cFnType(mm, ODX_FNTYPE_CONVEX);
    const int rc = ODX_mip_init_problem(
        handle, model.n, model.goal, model.objType, ODX_FNTYPE_CONVEX, model.xType.data(), model.xLo.data(),
        model.xUp.data(), mm, model.cType.data(), cFnType.data(), model.cLo.data(), model.cUp.data(),
        (int)model.jacVars.size(), model.jacVars.data(), model.jacCons.data(), (int)model.hessRows.size(),
        model.hessRows.empty() ? nullptr : model.hessRows.data(),
        model.hessCols.empty() ? nullptr : model.hessCols.data(), model.start.data(), nullptr);
    EXPECT_EQ(rc, 0);
    ODX_set_func_callback(handle, func);
    ODX_set_grad_callback(handle, grad);
    ODX_set_hess_callback(handle, hess);
    // What every branch-and-bound run of the tests sets.
    set("mip_heuristic", 1);
    set("mip_rounding", 1);
    set("mip_knapsack", 0);
  }
  ~MipRun() { ODX_free(&handle); }
  MipRun(const MipRun &) = delete;
  MipRun &operator=(const MipRun &) = delete;
  ODX_context *ctx() { return handle; }
  std::string log() const { return captured.all(); }
  void set(const char *name, int value) { ASSERT_EQ(ODX_set_int_param_by_name(handle, name, value), 0) << name; }
  void setDouble(const char *name, double value) {
    ASSERT_EQ(ODX_set_double_param_by_name(handle, name, value), 0) << name;
  }
  void installNodeCallback() { ODX_set_mip_node_callback(handle, node); }
  int solve() {
    return ODX_mip_solve(handle, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                         this);
  }
};
