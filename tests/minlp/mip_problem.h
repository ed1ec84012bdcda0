// P1, the small convex mixed-integer problem of the MIP tests:
//   minimize (x - 1)^2 + (y - 2)^2
//   subject to x + y <= 10 (and, optionally, x + y >= 10: infeasible),
//   x in [0, 3] continuous, y in [0, 5] integer.
// Its optimum 0 at (1, 2) is the root relaxation's, so the root is
// integral.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "test_support.h"

// The user data of every callback of a P1 solve, the output callback's
// included (a solve stores its userParams in the one user-data slot).
struct P1Context;
struct P1Model {
  int calls = 0;       // function evaluations so far
  int failFrom = 0;    // from this call on (1-based) the function returns failCode; 0: never
  int failCode = 0;
  bool wrongGradient = false;
  int gradientResult = 0;  // what the gradient callback returns
};

P1Model *p1Model(void *user);

inline int p1Func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
                  double *, double *, void *user) {
  P1Model *m = p1Model(user);
  m->calls++;
  if (m->failFrom > 0 && m->calls >= m->failFrom) return m->failCode;
  *obj = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
  c[0] = x[0] + x[1];
  return 0;
}

inline int p1Grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *user) {
  P1Model *m = p1Model(user);
  objGrad[0] = 2.0 * (x[0] - 1.0) + (m->wrongGradient ? 5.0 : 0.0);
  objGrad[1] = 2.0 * (x[1] - 2.0);
  jac[0] = 1.0;
  jac[1] = 1.0;
  return m->gradientResult;
}

inline int p1Hess(int request, int, int, int, int, const double *, const double *, double *, double *, double *,
                  double *, double *hess, double *hessVector, void *) {
  const double f = request == ODX_EVALH_NO_F || request == ODX_EVALHV_NO_F ? 0.0 : 2.0;
  if (request == ODX_EVALH || request == ODX_EVALH_NO_F) {
    hess[0] = f;
    hess[1] = f;
  } else {
    hessVector[0] *= f;
    hessVector[1] *= f;
  }
  return 0;
}

struct P1Options {
  bool infeasibleRow = false;
  bool integer = true;        // y integer (else both continuous)
  bool callbacks = true;
  std::vector<double> start = {0.5, 0.5};
  std::vector<double> lambda;  // start multipliers, m + n (none when empty)
  // Options that must be set before loading (gradopt, hessopt).
  std::vector<std::pair<const char *, int>> beforeLoad;
};

// A context with P1 loaded, its output captured.
struct P1Context {
  CapturedLog captured;
  ODX_context *handle = nullptr;
  P1Model model;
  int m = 1;
  std::vector<double> x = std::vector<double>(2, 0.0), lambda;
  double obj = 0.0;

  static int collect(const char *text, void *user) {
    return CapturedLog::collect(text, &static_cast<P1Context *>(user)->captured);
  }
  explicit P1Context(const P1Options &o = {}) {
    handle = ODX_new_puts(collect, this);
    for (const auto &option : o.beforeLoad) set(option.first, option.second);
    m = o.infeasibleRow ? 2 : 1;
    lambda.assign(2 + m, 0.0);
    const int xType[2] = {ODX_VARTYPE_CONTINUOUS, o.integer ? ODX_VARTYPE_INTEGER : ODX_VARTYPE_CONTINUOUS};
    const double xLo[2] = {0.0, 0.0}, xUp[2] = {3.0, 5.0};
    const int cType[2] = {ODX_CONTYPE_LINEAR, ODX_CONTYPE_LINEAR};
    const int cFnType[2] = {ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX};
    const double cLo[2] = {-ODX_INFBOUND, 10.0}, cUp[2] = {10.0, ODX_INFBOUND};
    const int jacVars[4] = {0, 1, 0, 1}, jacCons[4] = {0, 0, 1, 1};
    const int hessRows[2] = {0, 1}, hessCols[2] = {0, 1};
    const int rc = ODX_mip_init_problem(ctx(), 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, ODX_FNTYPE_CONVEX,
                                        xType, xLo, xUp, m, cType, cFnType, cLo, cUp, 2 * m, jacVars, jacCons, 2,
                                        hessRows, hessCols, o.start.empty() ? nullptr : o.start.data(),
                                        o.lambda.empty() ? nullptr : o.lambda.data());
    EXPECT_EQ(rc, 0);
    if (o.callbacks) installCallbacks();
  }
  ~P1Context() { ODX_free(&handle); }
  P1Context(const P1Context &) = delete;
  P1Context &operator=(const P1Context &) = delete;
  ODX_context *ctx() { return handle; }
  std::string log() const { return captured.all(); }
  void installCallbacks() {
    ODX_set_func_callback(ctx(), p1Func);
    ODX_set_grad_callback(ctx(), p1Grad);
    ODX_set_hess_callback(ctx(), p1Hess);
  }
  void set(const char *name, int value) { ASSERT_EQ(ODX_set_int_param_by_name(ctx(), name, value), 0) << name; }
  // Plain settings: no knapsack covers, the first heuristic and rounding
  // rules, most-fractional branching.
  void buildableOptions() {
    set("mip_knapsack", 0);
    set("mip_heuristic", 1);
    set("mip_rounding", 1);
    set("mip_branchrule", 1);
  }
  int solve() {
    return ODX_mip_solve(ctx(), x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                         this);
  }
};

inline P1Model *p1Model(void *user) { return &static_cast<P1Context *>(user)->model; }

inline bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}
