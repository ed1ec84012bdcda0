// P3 (synthes1, defined in mip_p3_p4.h) in a context of its own for the
// mixed-integer SQP and integer-variable strategy tests, with counters of
// the callbacks and a function callback that can be made to fail.
#pragma once

#include <math.h>

#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "minlp/mip_p3_p4.h"
#include "test_support.h"

// Loads a problem of six variables and six rows into a solver context and answers the solver's
// evaluation requests through three callbacks. The P3Context constructor applies the early
// options, loads the problem and installs the callbacks, after which solve() can run. solve()
// hands the context itself over as user data, and p3Func and p3Hess follow that pointer through
// p3Model to the shared counters.
constexpr double P3_OPTIMUM = 6.009759;
constexpr double P3_RELAXED_OPTIMUM = 0.759284;

struct P3Model {
  int funcCalls = 0;
  int funcResultFrom = 0;  // from this call on (1-based) the function returns funcResult; 0: never
  int funcResult = 0;
  int hvCalls = 0;
  std::vector<double> firstX;  // the first point the function was asked for
};

// Declared ahead because the callbacks need p3Model, whose body must wait until P3Context is
// complete.
struct P3Context;
P3Model *p3Model(void *user);

inline int p3Func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
                  double *, double *, void *user) {
  P3Model *model = p3Model(user);
  model->funcCalls++;
  if (model->firstX.empty()) model->firstX.assign(x, x + 6);
  // The call is already counted here, so funcResultFrom = 3 lets calls 1 and 2 evaluate and makes
  // the third and later ones return funcResult with obj and c unwritten.
  if (model->funcResultFrom > 0 && model->funcCalls >= model->funcResultFrom) return model->funcResult;
  if (!p3Defined(x)) return ODX_RC_EVAL_ERR;
  p3Formula(x, obj, c);
  return 0;
}

inline int p3Grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
                  double *j, double *, double *, void *) {
  if (!p3Defined(x)) return ODX_RC_EVAL_ERR;
  p3Derivatives(x, g, j);
  return 0;
}

inline int p3Hess(int request, int, int, int, int, const double *x, const double *lambda, double *, double *,
                  double *, double *, double *hess, double *hv, void *user) {
  if (!p3Defined(x)) return ODX_RC_EVAL_ERR;
  // Weight of the objective's part of the Hessian; the NO_F requests set it to 0 so that only the
  // constraint terms remain.
  const double sigma = request == ODX_EVALH_NO_F || request == ODX_EVALHV_NO_F ? 0.0 : 1.0;
  if (request == ODX_EVALH || request == ODX_EVALH_NO_F) {
    p3Hessian(x, lambda, sigma, hess);
    return 0;
  }
  // The product with the 2 x 2 block of x1 and x2, the rest zero.
  double h[3];
  p3Hessian(x, lambda, sigma, h);
  p3Model(user)->hvCalls++;
  // hv brings the vector in and takes the product out, so both entries are saved before the first
  // is overwritten. With h = {2, 1, 3} and v = (1, 2) the result is (4, 7).
  const double v0 = hv[0], v1 = hv[1];
  hv[0] = h[0] * v0 + h[1] * v1;
  hv[1] = h[1] * v0 + h[2] * v1;
  for (int i = 2; i < 6; i++) hv[i] = 0.0;
  return 0;
}

struct P3Options {
  // An empty vector makes the constructor pass a null start.
  std::vector<double> start = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  std::vector<std::pair<const char *, int>> beforeLoad;  // options read at loading (hessopt)
  bool callbacks = true;
};

// A context with P3 loaded, its output captured.
struct P3Context {
  CapturedLog captured;
  ODX_context *handle = nullptr;
  P3Model model;
  // lambda has room for 6 variables plus 6 rows.
  std::vector<double> x = std::vector<double>(6, 0.0), lambda = std::vector<double>(12, 0.0);
  double obj = 0.0;
  int loadResult = 0;

  static int collect(const char *text, void *user) {
    return CapturedLog::collect(text, &static_cast<P3Context *>(user)->captured);
  }
  // A failed load does not stop construction; the code stays in loadResult for the test to check.
  explicit P3Context(const P3Options &o = {}) {
    handle = ODX_new_puts(collect, this);
    for (const auto &option : o.beforeLoad) set(option.first, option.second);
    const SmallMipData d = p3Data();
    const std::vector<int> cFnType(6, ODX_FNTYPE_CONVEX);
    loadResult = ODX_mip_init_problem(handle, 6, d.goal, d.objType, ODX_FNTYPE_CONVEX, d.xType.data(), d.xLo.data(),
                                      d.xUp.data(), 6, d.cType.data(), cFnType.data(), d.cLo.data(), d.cUp.data(),
                                      (int)d.jacVars.size(), d.jacVars.data(), d.jacCons.data(),
                                      (int)d.hessRows.size(), d.hessRows.data(), d.hessCols.data(),
                                      o.start.empty() ? nullptr : o.start.data(), nullptr);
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
  // The handle holds this object's address for its output and is freed by the destructor, so a
  // copy would free it twice.
  P3Context(const P3Context &) = delete;
  P3Context &operator=(const P3Context &) = delete;
  ODX_context *ctx() { return handle; }
  std::string log() const { return captured.all(); }
  // The literal's type picks the overload: 1 sets an integer parameter, 1.0 a double one. A failed
  // ASSERT_EQ leaves only this function, and the test goes on.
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
