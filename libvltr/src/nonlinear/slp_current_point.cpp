// The current point of a nonlinear problem: forgetting the last solve,
// taking the point as the initial values, and the linearization around it.
#include "records/api_guard.h"
#include "slp_model.h"

using namespace vltr;

namespace vltr {

std::vector<double> slpCurrentPoint(const vslp_problem_s &slp) {
  const int n = slp.prob->data.ncols;
  if (static_cast<int>(slp.x.size()) == n) return slp.x;
  std::vector<double> x(n, 0.0);
  for (const auto &v : slp.vars)
    if (v.first < n) x[v.first] = v.second.initvalue;
  return x;
}

}  // namespace vltr

extern "C" {

// Back to the state before the first solve: no solution, status 0, the SLP
// variables at their initial values.
int VSLPreinitialize(VSLPprob slp) {
  return slpCall(slp, "VSLPreinitialize", [&] {
    slp->status = kSlpStatusUnstarted;
    slp->returnCode = 0;
    slp->iterations = 0;
    slp->objective = 0.0;
    slp->hasSolution = false;
    slp->x.clear();
    slp->slack.clear();
    slp->dual.clear();
    slp->dj.clear();
    for (auto &entry : slp->vars) {
      SlpVariable &v = entry.second;
      v.value = v.initvalue;
      v.converged = 0;
      v.history = 0;
    }
    return 0;
  });
}

// Every column's value at the current point becomes its initial value (each
// column an SLP variable), where the next solve starts.
int VSLPsetcurrentiv(VSLPprob slp) {
  const char *fn = "VSLPsetcurrentiv";
  return slpCall(slp, fn, [&] {
    const int n = slp->prob->data.ncols;
    if (static_cast<int>(slp->x.size()) != n)
      return slpFail(slp, kErrState, "%s: no current point (solve or cascade first)", fn);
    for (int j = 0; j < n; ++j) slp->vars[j].initvalue = slp->x[j];
    slpChanged(*slp);
    return 0;
  });
}

// Evaluates every row and its first derivatives at the current point; a
// user function failing there fires coefevalerror and fails the call.
int VSLPupdatelinearization(VSLPprob slp) {
  const char *fn = "VSLPupdatelinearization";
  return slpCall(slp, fn, [&] {
    SlpModel m;
    if (int rc = buildModelFor(slp, fn, &m)) return rc;
    const std::vector<double> x = slpCurrentPoint(*slp);
    SlpEvaluator eval{slp, &m, "", -1, -1};
    std::vector<double> activity(slp->prob->data.nrows), objGrad(m.n), jac(m.jacVars.size());
    double obj = 0.0;
    if (!eval.values(x.data(), &obj, activity.data(), true) || !eval.gradients(x.data(), objGrad.data(), jac.data())) {
      fireCoefEvalError(*slp, eval.failRow, eval.failCol);
      return slpFail(slp, VLTR_ERR_INTERNAL, "%s: %s", fn, eval.failure.c_str());
    }
    return 0;
  });
}

// Builds and checks the model: libondrix scales the problem in each solve.
int VSLPscaling(VSLPprob slp) {
  return slpCall(slp, "VSLPscaling", [&] {
    SlpModel m;
    return buildModelFor(slp, "VSLPscaling", &m);
  });
}

// The rows go to libondrix as they are, without penalty columns: there is
// nothing to fix, and the status is 0.
int VSLPfixpenalties(VSLPprob slp, int *status) {
  return slpCall(slp, "VSLPfixpenalties", [&] {
    if (status) *status = 0;
    return 0;
  });
}

}  // extern "C"
