// The mixed-integer test problems of the branch-and-bound tests, each with
// exact first and second derivatives, and a context that solves one with
// its output captured.
//   P2: min (y - 2.4)^2 + (x - 1)^2, x + y <= 10, x in [0, 2], y in [0, 5]
//       integer; optimum 0.16 at y = 2.
//   P3 (synthes1): optimum 6.009759 at y = (0, 1, 0) (mip_p3_p4.h).
//   P4 (Yuan): optimum 4.579582 at y = (1, 1, 0, 1) (mip_p3_p4.h).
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
#include "minlp/mip_p3_p4.h"
#include "test_support.h"

// Holds small mixed-integer problems as plain data plus evaluation functions, and runs one of them
// through a solver context. A model function fills the sizes, bounds, sparsity patterns, start and
// callbacks; the MipRun constructor then loads that data and installs static callbacks. During a
// solve these turn the user pointer back into the MipRun and forward to the model's functions, so
// point, multipliers, objective, log and call counts all end up in that one object. Its switches
// let a test make evaluations fail or choose the node callback's result.
struct MipModel {
  int n = 0;
  int m = 0;
  int goal = ODX_OBJGOAL_MINIMIZE;
  int objType = ODX_OBJTYPE_GENERAL;
  std::vector<int> xType;
  std::vector<double> xLo, xUp;
  std::vector<int> cType;
  std::vector<double> cLo, cUp;
  // Entry e of the Jacobian lies in row jacCons[e] and column jacVars[e]; ga must write jac in
  // this same order.
  std::vector<int> jacVars, jacCons;
  // One triangle of the Hessian of the Lagrangian, in the order h writes it; both stay empty for a
  // linear model.
  std::vector<int> hessRows, hessCols;
  std::vector<double> start;
  // f and c; a negative result is the callback's.
  std::function<int(const double *x, double *obj, double *c)> fc;
  // The gradient is dense with n entries, while jac has one value per pattern entry.
  std::function<void(const double *x, double *grad, double *jac)> ga;
  // sigma * Hessian of f plus lambda-weighted Hessians of c.
  std::function<void(const double *x, const double *lambda, double sigma, double *hess)> h;
};

// The row never binds, since x + y is at most 2 + 5 = 7, so only integrality moves the optimum: y
// = 2 costs 0.16 and y = 3 costs 0.36, both with x = 1.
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
  // The only row is linear, so the multipliers add nothing and both diagonal entries are 2 sigma.
  k.h = [](const double *, const double *, double s, double *h) { h[0] = h[1] = 2 * s; };
  return k;
}

// The data of P3 and P4 (mip_p3_p4.h) with their callbacks.
inline MipModel modelFromData(const SmallMipData &d) {
  MipModel k;
  // n and m come from the type vectors, so the bounds and the start must have matching lengths.
  k.n = (int)d.xType.size();
  k.m = (int)d.cType.size();
  k.goal = d.goal;
  k.objType = d.objType;
  k.xType = d.xType;
  k.xLo = d.xLo;
  k.xUp = d.xUp;
  k.cType = d.cType;
  k.cLo = d.cLo;
  k.cUp = d.cUp;
  k.jacVars = d.jacVars;
  k.jacCons = d.jacCons;
  k.hessRows = d.hessRows;
  k.hessCols = d.hessCols;
  k.start = d.start;
  return k;
}

inline MipModel modelP3() {
  MipModel k = modelFromData(p3Data());
  k.fc = [](const double *x, double *obj, double *c) {
    // A point inside the bounds can still be undefined: x1 = 0, x2 = 1 gives ln(0 - 1 + 1). The
    // error code is returned before the formula takes the logarithm.
    if (!p3Defined(x)) return ODX_RC_EVAL_ERR;
    p3Formula(x, obj, c);
    return 0;
  };
  // These divide by the logarithms' arguments and return no code, so they need a point where
  // p3Defined holds.
  k.ga = p3Derivatives;
  k.h = p3Hessian;
  return k;
}

inline MipModel modelP4() {
  MipModel k = modelFromData(p4Data());
  k.fc = [](const double *x, double *obj, double *c) {
    // The bounds keep y4 at 0 or more, so this stops only points that lie outside them by 1 or
    // more.
    if (!p4Defined(x)) return ODX_RC_EVAL_ERR;
    p4Formula(x, obj, c);
    return 0;
  };
  k.ga = p4Derivatives;
  k.h = p4Hessian;
  return k;
}

// At (1, 1, 0) the rows give 5, 5 and 7 against 5, 11 and 8, and the objective is 5 + 4 = 9.
// Adding the third variable would lift the first row to 6, above its limit.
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
  // Stored row by row, the same order as jacCons and jacVars, so A[e] is also Jacobian entry e.
  // Being static, it outlives this function and the lambdas can use it without a capture.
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

// With all x at 0 the objective would be 0.16 * 21 = 3.36. Setting x_i to 1 replaces 0.16 i by
// 0.36 i and so adds 0.2 i, least for i = 1: 3.56.
inline MipModel modelP8() {
  MipModel k;
  k.n = 6;
  k.m = 1;
  k.objType = ODX_OBJTYPE_QUADRATIC;
  k.xType = std::vector<int>(6, ODX_VARTYPE_BINARY);
  k.xLo = std::vector<double>(6, 0.0);
  k.xUp = std::vector<double>(6, 1.0);
  k.cType = {ODX_CONTYPE_LINEAR};
  // Equal lower and upper limits make the row an equality.
  k.cLo = {1};
  k.cUp = {1};
  for (int i = 0; i < 6; i++) {
    k.jacCons.push_back(0);
    k.jacVars.push_back(i);
    k.hessRows.push_back(i);
    k.hessCols.push_back(i);
  }
  // The start is fractional and breaks the row, as its sum is 3.
  k.start = std::vector<double>(6, 0.5);
  k.fc = [](const double *x, double *obj, double *c) {
    *obj = 0;
    // Both results are summed up in the loop, so they must be cleared on each call.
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

  // Valid only because the constructor and solve() both pass this MipRun as the user pointer.
  static MipRun *of(void *user) { return static_cast<MipRun *>(user); }
  static int collect(const char *text, void *user) { return CapturedLog::collect(text, &of(user)->captured); }
  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *user) {
    MipRun *r = of(user);
    // Counted before the failure switch, so failed calls are included.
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
    // With ODX_EVALH_NO_F the objective's part is dropped by sigma = 0, which leaves the rows'
    // weighted Hessians.
    const double sigma = request == ODX_EVALH_NO_F ? 0.0 : 1.0;
    of(user)->model.h(x, lambda, sigma, hess);
    return 0;
  }
  static int node(int request, int, int, int, int, const double *, const double *, double *, double *, double *,
                  double *, double *, double *, void *user) {
    MipRun *r = of(user);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return an int.
    EXPECT_EQ(request, ODX_NODEDONE);
    r->nodeCalls++;
    // Fires once: evaluations after the first node return failCode, while those up to it succeed.
    if (r->failAfterFirstNode) {
      r->failFunctions = true;
      r->failAfterFirstNode = false;
    }
    return r->nodeResult;
  }

  // The argument is moved into the member, so the body must read model and not k.
  explicit MipRun(MipModel k) : model(std::move(k)) {
    handle = ODX_new_puts(collect, this);
    const int mm = model.m;
    x.assign(model.n, 0.0);
    // One multiplier for each variable and one for each row.
    lambda.assign(model.n + mm, 0.0);
    std::vector<int> cFnType(mm, ODX_FNTYPE_CONVEX);
    // All functions are declared convex, and an empty Hessian pattern is passed as null pointers.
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
  // The body runs before the members are destroyed, so captured still exists for output written
  // while the context is freed.
  ~MipRun() { ODX_free(&handle); }
  // The context keeps this object's address for its output, so a copy would share the handle and
  // free it twice.
  MipRun(const MipRun &) = delete;
  MipRun &operator=(const MipRun &) = delete;
  ODX_context *ctx() { return handle; }
  std::string log() const { return captured.all(); }
  // A failed ASSERT leaves only this function; the caller goes on with the test marked as failed.
  void set(const char *name, int value) { ASSERT_EQ(ODX_set_int_param_by_name(handle, name, value), 0) << name; }
  void setDouble(const char *name, double value) {
    ASSERT_EQ(ODX_set_double_param_by_name(handle, name, value), 0) << name;
  }
  // Not done by the constructor: a test that wants nodeCalls or nodeResult to matter must call
  // this before solve().
  void installNodeCallback() { ODX_set_mip_node_callback(handle, node); }
  // Results go into the members x, lambda and obj, where the test reads them afterwards.
  int solve() {
    return ODX_mip_solve(handle, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                         this);
  }
};
