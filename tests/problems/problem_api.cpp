// The test problems through the public API: the evaluation callback, the
// load and the solve.
#include <string.h>

#include <vector>

#include "problem_set.h"

namespace odx_problems {

namespace {

// The product of the symmetric matrix whose upper triangle is (rows, cols,
// values) with v, written over v.
void upperTriangleTimes(const TestProblem &p, const std::vector<double> &values, double *v) {
  // The result needs its own storage, because every v[j] must keep its input value until the last
  // entry has been used.
  std::vector<double> product(p.n, 0.0);
  for (int k = 0; k < p.nnzH(); k++) {
    const int i = p.hessRows[k], j = p.hessCols[k];
    product[i] += values[k] * v[j];
    // An off-diagonal entry stands for its mirror image as well, while a diagonal one counts once.
    // With (0,0) = 2, (0,1) = 3 and v = (1, 4) the product is (2 + 12, 3) = (14, 3).
    if (i != j) product[j] += values[k] * v[i];
  }
  for (int i = 0; i < p.n; i++) v[i] = product[i];
}

}  // namespace

// Serves as the context's output function; text is dropped, with a return of 0, when the params
// carry no puts.
int forwardPuts(const char *str, void *userParams) {
  const auto *params = static_cast<const CallbackParams *>(userParams);
  return params != nullptr && params->puts != nullptr ? params->puts(str, params->putsParams) : 0;
}

int evaluateProblem(const int evalRequestCode, const int n, const int m, const int nnzJ, const int nnzH,
                    const double *x, const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                    double *hess, double *hessVector, void *userParams) {
  const auto *params = static_cast<const CallbackParams *>(userParams);
  const TestProblem *p = params != nullptr ? params->problem : nullptr;
  // A callback handed another problem's sizes would write out of bounds.
  // The Hessian count matters only to the requests that write Hessian
  // values: with a quasi-Newton Hessian or the user's products the library
  // reports its own count.
  const bool hessianRequest = evalRequestCode == ODX_EVALH || evalRequestCode == ODX_EVALH_NO_F;
  if (p == nullptr || n != p->n || m != p->m || nnzJ != p->nnzJ() || (hessianRequest && nnzH != p->nnzH()))
    return ODX_RC_CALLBACK_ERR;
  switch (evalRequestCode) {
    case ODX_EVALFC:
      p->eval.plain(x, obj, c);
      return 0;
    case ODX_EVALGA:
      objectiveGradient(*p, x, objGrad);
      jacobianValues(*p, x, jac);
      return 0;
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      lagrangianHessian(*p, x, evalRequestCode == ODX_EVALH ? 1.0 : 0.0, lambda, hess);
      return 0;
    case ODX_EVALHV:
    // The product is formed from the full Hessian computed here, sized by the problem's own count,
    // so nnzH is not needed. hessVector holds the vector on entry and the product on return.
    case ODX_EVALHV_NO_F: {
      std::vector<double> values(p->nnzH());
      lagrangianHessian(*p, x, evalRequestCode == ODX_EVALHV ? 1.0 : 0.0, lambda, values.data());
      upperTriangleTimes(*p, values, hessVector);
      return 0;
    }
    default:
      return ODX_RC_CALLBACK_ERR;
  }
}

// The callbacks are set only after a successful load. A caller that wants others, such as a null
// gradient callback for finite differences, must replace them after this returns.
int loadProblem(ODX_context *ctx, const TestProblem &p) {
  const int status = ODX_init_problem(ctx, p.n, p.objGoal, p.objType, p.xLo.data(), p.xUp.data(), p.m,
                                      p.cType.data(), p.cLo.data(), p.cUp.data(), p.nnzJ(), p.jacVars.data(),
                                      p.jacCons.data(), p.nnzH(), p.hessRows.data(), p.hessCols.data(),
                                      p.x0.data(), nullptr);
  if (status != 0) return status;
  ODX_set_func_callback(ctx, evaluateProblem);
  ODX_set_grad_callback(ctx, evaluateProblem);
  ODX_set_hess_callback(ctx, evaluateProblem);
  return 0;
}

// The arrays are sized from params->problem, so it must have the dimensions of the problem loaded
// in ctx. lambda holds the m constraint multipliers first, then one per variable.
SolveOutcome solveLoadedProblem(ODX_context *ctx, CallbackParams *params) {
  SolveOutcome out;
  out.x.assign(params->problem->n, 0.0);
  out.lambda.assign(params->problem->m + params->problem->n, 0.0);
  out.code = ODX_solve(ctx, out.x.data(), out.lambda.data(), 0, &out.f, nullptr, nullptr, nullptr, nullptr, nullptr,
                       params);
  return out;
}

SolveOutcome solveProblem(const TestProblem &p, ODX_puts *puts, void *putsParams) {
  // The context keeps a pointer to params for its output, so params has to outlive the ODX_free
  // below.
  CallbackParams params{&p, puts, putsParams};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  SolveOutcome out;
  if (ctx == nullptr) {
    out.code = ODX_RC_OUT_OF_MEMORY;
    return out;
  }
  out.code = loadProblem(ctx, p);
  if (out.code == 0) out = solveLoadedProblem(ctx, &params);
  ODX_free(&ctx);
  return out;
}

namespace {
int collectLog(const char *str, void *userParams) {
  static_cast<std::string *>(userParams)->append(str);
  return (int)strlen(str);
}
}  // namespace

// setup runs before the load, for options; afterLoad runs after it, so callbacks set there are not
// overwritten by loadProblem. Either may be empty, and afterLoad is called even if the load
// failed.
LoggedSolve solveLogged(const TestProblem &p, const std::function<void(ODX_context *)> &setup,
                        const std::function<void(ODX_context *)> &afterLoad) {
  LoggedSolve s;
  CallbackParams params{&p, collectLog, &s.log};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  if (ctx == nullptr) return s;
  if (setup) setup(ctx);
  s.out.code = loadProblem(ctx, p);
  if (afterLoad) afterLoad(ctx);
  if (s.out.code == 0) s.out = solveLoadedProblem(ctx, &params);
  // The counters are read from the context, so this must come before ODX_free.
  s.iters = ODX_get_number_iters(ctx);
  s.fcEvals = ODX_get_number_FC_evals(ctx);
  ODX_free(&ctx);
  return s;
}

}  // namespace odx_problems
