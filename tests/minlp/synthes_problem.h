// P3 (synthes1), the small convex MINLP of the mixed-integer SQP and
// integer-variable strategy tests:
//   minimize 5 y1 + 6 y2 + 8 y3 + 10 x1 - 7 x3 - 18 ln(x2 + 1)
//            - 19.2 ln(x1 - x2 + 1) + 10
//   subject to 0.8 ln(x2 + 1) + 0.96 ln(x1 - x2 + 1) - 0.8 x3 >= 0
//              ln(x2 + 1) + 1.2 ln(x1 - x2 + 1) - x3 - 2 y3 >= -2
//              x2 - x1 <= 0,  x2 - 2 y1 <= 0,  x1 - x2 - 2 y2 <= 0
//              y1 + y2 <= 1
//   x in [0, 2] x [0, 2] x [0, 1], y binary.
// Variables in the order x1, x2, x3, y1, y2, y3.  The integer optimum is
// 6.009759 at y = (0, 1, 0); the continuous relaxation's is 0.759284.
#pragma once

#include <math.h>

#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "test_support.h"

constexpr double P3_OPTIMUM = 6.009759;
constexpr double P3_RELAXED_OPTIMUM = 0.759284;

struct P3Model {
  int funcCalls = 0;
  int funcResultFrom = 0;  // from this call on (1-based) the function returns funcResult; 0: never
  int funcResult = 0;
  int hvCalls = 0;
  std::vector<double> firstX;  // the first point the function was asked for
};

struct P3Context;
P3Model *p3Model(void *user);

// The logs of x2 + 1 and x1 - x2 + 1, or false where one is undefined.
inline bool p3Logs(const double *x, double *a, double *b) {
  *a = x[1] + 1.0;
  *b = x[0] - x[1] + 1.0;
  return *a > 0.0 && *b > 0.0;
}

inline int p3Func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
                  double *, double *, void *user) {
  P3Model *model = p3Model(user);
  model->funcCalls++;
  if (model->firstX.empty()) model->firstX.assign(x, x + 6);
  if (model->funcResultFrom > 0 && model->funcCalls >= model->funcResultFrom) return model->funcResult;
  double a, b;
  if (!p3Logs(x, &a, &b)) return ODX_RC_EVAL_ERR;
  *obj = 5 * x[3] + 6 * x[4] + 8 * x[5] + 10 * x[0] - 7 * x[2] - 18 * log(a) - 19.2 * log(b) + 10;
  c[0] = 0.8 * log(a) + 0.96 * log(b) - 0.8 * x[2];
  c[1] = log(a) + 1.2 * log(b) - x[2] - 2 * x[5];
  c[2] = x[1] - x[0];
  c[3] = x[1] - 2 * x[3];
  c[4] = x[0] - x[1] - 2 * x[4];
  c[5] = x[3] + x[4];
  return 0;
}

inline int p3Grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
                  double *j, double *, double *, void *) {
  double a, b;
  if (!p3Logs(x, &a, &b)) return ODX_RC_EVAL_ERR;
  g[0] = 10 - 19.2 / b;
  g[1] = -18 / a + 19.2 / b;
  g[2] = -7;
  g[3] = 5;
  g[4] = 6;
  g[5] = 8;
  const double jac[16] = {0.96 / b, 0.8 / a - 0.96 / b, -0.8,              // row 0
                          1.2 / b,  1.0 / a - 1.2 / b,  -1.0, -2.0,        // row 1
                          -1.0,     1.0,                                   // row 2
                          1.0,      -2.0,                                  // row 3
                          1.0,      -1.0,               -2.0,              // row 4
                          1.0,      1.0};                                  // row 5
  for (int k = 0; k < 16; k++) j[k] = jac[k];
  return 0;
}

// The Hessian of the Lagrangian touches x1 and x2 alone.
inline void p3HessianBlock(int request, const double *x, const double *lambda, double *h11, double *h12,
                           double *h22) {
  const double a = x[1] + 1.0, b = x[0] - x[1] + 1.0;
  const double f = request == ODX_EVALH_NO_F || request == ODX_EVALHV_NO_F ? 0.0 : 1.0;
  const double l0 = lambda[0], l1 = lambda[1];
  const double bb = 1.0 / (b * b), aa = 1.0 / (a * a);
  *h11 = f * 19.2 * bb - l0 * 0.96 * bb - l1 * 1.2 * bb;
  *h12 = -*h11;
  *h22 = f * (18 * aa + 19.2 * bb) - l0 * (0.8 * aa + 0.96 * bb) - l1 * (aa + 1.2 * bb);
}

inline int p3Hess(int request, int, int, int, int, const double *x, const double *lambda, double *, double *,
                  double *, double *, double *hess, double *hv, void *user) {
  double a, b;
  if (!p3Logs(x, &a, &b)) return ODX_RC_EVAL_ERR;
  double h11, h12, h22;
  p3HessianBlock(request, x, lambda, &h11, &h12, &h22);
  if (request == ODX_EVALH || request == ODX_EVALH_NO_F) {
    hess[0] = h11;
    hess[1] = h12;
    hess[2] = h22;
    return 0;
  }
  p3Model(user)->hvCalls++;
  const double v0 = hv[0], v1 = hv[1];
  hv[0] = h11 * v0 + h12 * v1;
  hv[1] = h12 * v0 + h22 * v1;
  for (int i = 2; i < 6; i++) hv[i] = 0.0;
  return 0;
}

struct P3Options {
  std::vector<double> start = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  std::vector<std::pair<const char *, int>> beforeLoad;  // options read at loading (hessopt)
  bool callbacks = true;
};

// A context with P3 loaded, its output captured.
struct P3Context {
  CapturedLog captured;
  ODX_context *handle = nullptr;
  P3Model model;
  std::vector<double> x = std::vector<double>(6, 0.0), lambda = std::vector<double>(12, 0.0);
  double obj = 0.0;
  int loadResult = 0;

  static int collect(const char *text, void *user) {
    return CapturedLog::collect(text, &static_cast<P3Context *>(user)->captured);
  }
  explicit P3Context(const P3Options &o = {}) {
    handle = ODX_new_puts(collect, this);
    for (const auto &option : o.beforeLoad) set(option.first, option.second);
    const int bin = ODX_VARTYPE_BINARY, cont = ODX_VARTYPE_CONTINUOUS;
    const int xType[6] = {cont, cont, cont, bin, bin, bin};
    const double xLo[6] = {0, 0, 0, 0, 0, 0}, xUp[6] = {2, 2, 1, 1, 1, 1};
    const int cType[6] = {ODX_CONTYPE_GENERAL, ODX_CONTYPE_GENERAL, ODX_CONTYPE_LINEAR,
                          ODX_CONTYPE_LINEAR,  ODX_CONTYPE_LINEAR,  ODX_CONTYPE_LINEAR};
    const int cFnType[6] = {ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX,
                            ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX};
    const double inf = ODX_INFBOUND;
    const double cLo[6] = {0, -2, -inf, -inf, -inf, -inf}, cUp[6] = {inf, inf, 0, 0, 0, 1};
    const int jacCons[16] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5};
    const int jacVars[16] = {0, 1, 2, 0, 1, 2, 5, 0, 1, 1, 3, 0, 1, 4, 3, 4};
    const int hessRows[3] = {0, 0, 1}, hessCols[3] = {0, 1, 1};
    loadResult = ODX_mip_init_problem(handle, 6, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, ODX_FNTYPE_CONVEX,
                                      xType, xLo, xUp, 6, cType, cFnType, cLo, cUp, 16, jacVars, jacCons, 3,
                                      hessRows, hessCols, o.start.empty() ? nullptr : o.start.data(), nullptr);
    if (o.callbacks) installCallbacks();
  }
  void installCallbacks() {
    ODX_set_func_callback(handle, p3Func);
    ODX_set_grad_callback(handle, p3Grad);
    ODX_set_hess_callback(handle, p3Hess);
  }
  ~P3Context() {
    if (handle != nullptr) ODX_free(&handle);
  }
  P3Context(const P3Context &) = delete;
  P3Context &operator=(const P3Context &) = delete;
  ODX_context *ctx() { return handle; }
  std::string log() const { return captured.all(); }
  void set(const char *name, int value) { ASSERT_EQ(ODX_set_int_param_by_name(ctx(), name, value), 0) << name; }
  void set(const char *name, double value) {
    ASSERT_EQ(ODX_set_double_param_by_name(ctx(), name, value), 0) << name;
  }
  int solve() {
    return ODX_mip_solve(ctx(), x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                         this);
  }
};

inline P3Model *p3Model(void *user) { return &static_cast<P3Context *>(user)->model; }
