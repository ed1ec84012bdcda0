// The derivative checker of a solve: first derivatives and, on request,
// the Hessian or Hessian-vector products against finite differences.
#include "problem/deriv_check/deriv_check.h"

#include <math.h>

#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "linalg/blas/blas.h"
#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_support.h"
#include "problem/evaluation/finite_differences.h"
#include "problem/problem_data/deriv_check_state.h"

namespace {

constexpr int CHECK_FORWARD = 1;
constexpr const char *RULE_73 = "-------------------------------------------------------------------------\n";

// What a failed evaluation leaves: the layer's code, or -502 for a
// function evaluation error, for which the layer stores none.
int evaluateFunctions(ODX_context *ctx, const double *x, double *obj, double *values, void *userParams) {
  // The problem's own gradient and the Jacobian array from derivCheckSizes fill the derivative
  // arguments, so the analytic values held in the scratch arrays are not passed to this call.
  ProblemData &p = ctx->problem;
  const DerivCheckSizes s = derivCheckSizes(ctx);
  const int result = callbackForEVALFC(ctx, x, nullptr, obj, values, p.objGrad, s.jacValues, nullptr, nullptr,
                                       userParams);
  return result < 0 ? result : 0;
}

int evaluateDerivatives(ODX_context *ctx, const double *x, double *obj, double *values, double *grad, double *jac,
                        void *userParams) {
  // Success is 1 here, while evaluateFunctions signals failure by a negative result; both are
  // mapped to 0 for success. The fallback code keeps a failure from looking like success when
  // returnCode is not negative.
  if (callbackForEVALGA(ctx, x, nullptr, obj, values, grad, jac, nullptr, nullptr, userParams) == 1) return 0;
  return ctx->returnCode < 0 ? ctx->returnCode : ODX_RC_CALLBACK_ERR;
}

int evaluateAll(ODX_context *ctx, const double *x, double *obj, double *values, double *grad, double *jac,
                void *userParams) {
  // Functions come first and derivatives follow at the same x; a failed function evaluation skips
  // the derivatives.
  const int code = evaluateFunctions(ctx, x, obj, values, userParams);
  return code != 0 ? code : evaluateDerivatives(ctx, x, obj, values, grad, jac, userParams);
}

// A point inside the bounds from a generator that starts at 0, the same in
// every run.
void randomCheckPoint(const ProblemData &p, int n, double *x) {
  int state = 0;
  for (int i = 0; i < n; i++) {
    const double l = p.xLoBnds[i], u = p.xUpBnds[i];
    // A fixed variable takes its bound and draws no number, so the draws of the variables after it
    // do not depend on its value.
    if (finiteLower(l) && finiteUpper(u) && nearlyEqual(l, u, BOUND_EQUAL_TOL)) {
      x[i] = u;
      continue;
    }
    // With r = 0.25, bounds 2 and 6 give 3, a lone lower bound of 5 gives 5.25 and a lone upper
    // bound of -2 gives -2.25. A one-sided bound that r already satisfies leaves r as it is.
    const double r = nextRandom(&state);
    if (finiteLower(l) && finiteUpper(u))
      x[i] = l + (u - l) * r;
    else if (finiteLower(l))
      x[i] = l < r ? r : l + r;
    else if (finiteUpper(u))
      x[i] = r < u ? r : u - r;
    else
      x[i] = r;
  }
}

// The gradient of the Lagrangian at x: objGrad plus the Jacobian entries
// times their rows' multipliers.
struct LagrangianWork {
  // A reference, so the sizes must outlive this struct.
  const DerivCheckSizes &sizes;
  // Indexed by constraint row; entries beyond the rows that jacRows names are not read here.
  const double *lambda;
  // This array, grad and jac are overwritten by each evaluation, which is why the gradient is
  // built in a separate g.
  double *values;
  double *grad;
  double *jac;
  void *userParams;
};

int lagrangianGradient(ODX_context *ctx, LagrangianWork &w, const double *x, double *g) {
  double obj = 0.0;
  const int code = evaluateAll(ctx, x, &obj, w.values, w.grad, w.jac, w.userParams);
  if (code != 0) return code;
  for (int i = 0; i < w.sizes.numVars; i++) g[i] = w.grad[i];
  // Entries are added one by one, so several in the same column accumulate: gradient 1, Jacobian
  // entry 2 and multiplier 3 give 7. In residual form comparedNnz is 0 and g stays the plain
  // objective gradient.
  for (int k = 0; k < w.sizes.comparedNnz; k++) g[w.sizes.jacVars[k]] += w.jac[k] * w.lambda[w.sizes.jacRows[k]];
  return 0;
}

// The Hessian part: 1 when an entry was reported, 0 when none, -1 when
// skipped, or the failure code.
int checkSecondDerivs(ODX_context *ctx, double *point, const double *userLambda, int type, double relTol,
                      double *maxDiff, void *userParams) {
  const int hessopt = ctx->options.hessopt;
  // Only these two modes have a user Hessian to compare with. derivCheck treats the -1 as neither
  // a failure nor a discrepancy, so a skipped check can still end as passed.
  if (hessopt != HESSOPT_EXACT && hessopt != HESSOPT_PRODUCT) {
    printMessage(ctx, "\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n");
    printMessage(ctx, "         Skipping the Hessian derivative check.\n");
    return -1;
  }
  const ProblemData &p = ctx->problem;
  const DerivCheckSizes s = derivCheckSizes(ctx);
  const int n = s.numVars;
  ScratchBlock<double> lambdaBlock(ctx, (uint64_t)s.numMultipliers);
  const double *lambda = userLambda;
  if (ctx->header.noUserMultipliers == 1 || lambda == nullptr) {
    int state = 0;
    // The offset of 1 keeps a draw near 0 from nearly cancelling a constraint's part of the
    // Hessian and hiding errors in it.
    for (int k = 0; k < s.numMultipliers; k++) lambdaBlock.get()[k] = 1.0 + nextRandom(&state);
    lambda = lambdaBlock.get();
  }
  ScratchBlock<double> hess(ctx, (uint64_t)p.nnzH), product(ctx, (uint64_t)n), direction(ctx, (uint64_t)n);
  const int request = hessopt == HESSOPT_EXACT ? ODX_EVALH : ODX_EVALHV;
  if (request == ODX_EVALHV) {
    int state = 0;
    for (int i = 0; i < n; i++) direction.get()[i] = nextRandom(&state);
    // The callback receives the direction in product, the array that is later compared. direction
    // keeps its own copy because the shifted points are built from it.
    blasDcopy(ctx, n, direction.get(), 1, product.get(), 1);
  }
  // The user's second derivatives are taken once, at the unshifted point, before any differencing.
  if (callbackForEVALH(ctx, request, point, lambda, nullptr, nullptr, nullptr, nullptr, hess.get(), product.get(),
                       userParams) != 1)
    return ctx->returnCode;

  ScratchBlock<double> values(ctx, (uint64_t)s.numRows), grad(ctx, (uint64_t)n), jac(ctx, (uint64_t)s.nnz);
  // Borrows the scratch blocks declared above, which must stay alive for as long as w is used.
  LagrangianWork w{s, lambda, values.get(), grad.get(), jac.get(), userParams};
  ScratchBlock<double> g1(ctx, (uint64_t)n), g2(ctx, (uint64_t)n), shifted(ctx, (uint64_t)n);
  const bool forward = type == CHECK_FORWARD;
  int reported = 0, code = 0;
  if (request == ODX_EVALHV) {
    // One step serves the whole vector, scaled by the norm of the point: a norm of 3 gives 4 times
    // the base step. The 1 keeps the step nonzero at the origin.
    const double h = (blasDnrm2(ctx, n, point, 1) + 1.0) * (forward ? FINDIFF_FORWARD_STEP : FINDIFF_CENTRAL_STEP);
    // The shifted points have arrays of their own: the check point stays.
    for (int i = 0; i < n; i++) shifted.get()[i] = point[i] + h * direction.get()[i];
    // Forward takes g1 at the point and g2 at point + h d; central takes g1 at point + h d and g2
    // at point - h d. Their difference over the divisor approximates the Hessian times d.
    code = lagrangianGradient(ctx, w, forward ? point : shifted.get(), g1.get());
    if (code == 0) {
      if (!forward)
        for (int i = 0; i < n; i++) shifted.get()[i] = point[i] - h * direction.get()[i];
      code = lagrangianGradient(ctx, w, shifted.get(), g2.get());
    }
    if (code != 0) return code;
    // A single comparison covers the whole product, so there is no loop over variables and the
    // index is 0.
    return reportHessianDiscrepancy(ctx, 0, request, g1.get(), g2.get(), product.get(), relTol,
                                    forward ? h : -2.0 * h, maxDiff);
  }
  // The base gradient is evaluated once and reused for every column. Forward thus needs n + 1
  // gradient evaluations and central 2n, for example 11 against 20 when n is 10.
  if (forward && (code = lagrangianGradient(ctx, w, point, g1.get())) != 0) return code;
  for (int i = 0; i < n; i++) {
    const double xi = point[i];
    const double h = derivCheckStep(type, xi);
    point[i] = xi + h;
    // The gradient at x_i + h is the second point of a forward difference but the first of a
    // central one.
    code = lagrangianGradient(ctx, w, point, forward ? g2.get() : g1.get());
    if (code == 0 && !forward) {
      point[i] = xi - h;
      code = lagrangianGradient(ctx, w, point, g2.get());
    }
    // Restored before the failure test, so the point is intact on every exit. Assigning the saved
    // value avoids the rounding that subtracting h could leave.
    point[i] = xi;
    if (code != 0) return code;
    // Accumulated instead of returned at once, so one bad column does not hide those after it and
    // maxDiff covers them all.
    reported |= reportHessianDiscrepancy(ctx, i, request, g1.get(), g2.get(), hess.get(), relTol,
                                         forward ? h : -2.0 * h, maxDiff);
  }
  return reported;
}

void printCheckHeader(ODX_context *ctx, const double *x, int type, double relTol) {
  const int which = ctx->options.derivcheck;
  const char *method = type == CHECK_FORWARD ? "forward" : "central";
  printMessage(ctx, "%s", RULE_73);
  printMessage(ctx, "Ondrix Derivative Check Information\n\n");
  if (which == 1)
    printMessage(ctx, "Checking 1st derivatives with %s finite differences.\n", method);
  else if (which == 2)
    printMessage(ctx, "Checking 2nd derivatives (Hessian) with %s finite differences.\n", method);
  else
    printMessage(ctx, "Checking all derivatives with %s finite differences.\n", method);
  if (x != nullptr)
    printMessage(ctx, "Derivative check performed at user-supplied initial 'x' point.\n");
  else
    printMessage(ctx, "Derivative check performed at randomly generated 'x' point.\n");
  // Multipliers enter only the Hessian check, so their origin is not mentioned for a
  // first-derivative check.
  if (which == 2 || which == 3) {
    if (ctx->header.noUserMultipliers == 1)
      printMessage(ctx, "Derivative check performed at randomly generated 'lambda'.\n");
    else
      printMessage(ctx, "Derivative check performed at user-supplied initial 'lambda'.\n");
  }
  printMessage(ctx, "Printing relative differences > %12.4e.\n", relTol);
}

}  // namespace

DerivCheckSizes derivCheckSizes(const ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  // Zeroed first: the residual branch relies on comparedNnz being 0 and on the Jacobian index
  // arrays being null.
  DerivCheckSizes s{};
  // For a least-squares problem the rows are residuals and the Jacobian is theirs, so the
  // first-derivative check tests the residual Jacobian.
  if (hasResidualForm(ctx) && p.lsq.numRes > 0) {
    s.numVars = p.n;
    s.numRows = p.lsq.numRes;
    s.numMultipliers = p.n;
    s.nnz = p.lsq.resNnzJ;
    s.values = p.lsq.res;
    s.jacValues = p.lsq.resJac;
    return s;  // the general part has no constraints: no Jacobian compared
  }
  s.numVars = p.n;
  s.numRows = p.m;
  // Room for one multiplier per constraint and one per variable: 3 constraints and 5 variables
  // make 8.
  s.numMultipliers = p.n + p.m;
  s.nnz = p.nnzJ;
  s.jacVars = p.jacIndexVars;
  s.jacRows = p.jacIndexCons;
  s.comparedNnz = p.nnzJ;
  s.values = p.c;
  s.jacValues = p.jac;
  return s;
}

void sizeDerivCheckScratch(ODX_context *ctx, const DerivCheckSizes &sizes) {
  DerivCheckState &st = ctx->derivCheck;
  // At least one entry each, so that an empty problem still has arrays.
  resizeDoubles(ctx, &st.scratchRows, (uint64_t)(sizes.numRows > 0 ? sizes.numRows : 1));
  resizeDoubles(ctx, &st.scratchVars, (uint64_t)(sizes.numVars > 0 ? sizes.numVars : 1));
  resizeDoubles(ctx, &st.scratchNnz, (uint64_t)(sizes.nnz > 0 ? sizes.nnz : 1));
}

// Shared by the callback check and the reverse-communication pass, so both use the same step for
// the same coordinate and method.
double derivCheckStep(int type, double xj) {
  return scaledStep(type == CHECK_FORWARD ? FINDIFF_FORWARD_STEP : FINDIFF_CENTRAL_STEP, xj);
}

// The scratch arrays must have been sized with sizeDerivCheckScratch before this call. Returns
// nonzero if a discrepancy was reported, 0 if none, or the code of the failed evaluation.
int checkFirstDerivs(ODX_context *ctx, double *x, int type, int absTest, double *maxGradDiff, double *maxJacDiff,
                     double absTol, double relTol, void *userParams) {
  DerivCheckState &st = ctx->derivCheck;
  const DerivCheckSizes s = derivCheckSizes(ctx);
  double f0 = 0.0;
  // The analytic derivatives and the base values stay in the scratch arrays for the whole loop,
  // which evaluates functions only.
  int code = evaluateAll(ctx, x, &f0, st.scratchRows, st.scratchVars, st.scratchNnz, userParams);
  if (code != 0) return code;
  ScratchBlock<double> firstValues(ctx, (uint64_t)s.numRows), secondValues(ctx, (uint64_t)s.numRows);
  const bool forward = type == CHECK_FORWARD;
  int reported = 0;
  for (int j = 0; j < s.numVars; j++) {
    const double xj = x[j];
    const double h = derivCheckStep(type, xj);
    // Set up for forward differences, where the base point comes first; the central branch
    // replaces first with the values at x_j + h.
    PointValues first{f0, st.scratchRows}, second{0.0, secondValues.get()};
    x[j] = xj + h;
    if (forward) {
      code = evaluateFunctions(ctx, x, &second.obj, secondValues.get(), userParams);
    } else {
      first.values = firstValues.get();
      code = evaluateFunctions(ctx, x, &first.obj, firstValues.get(), userParams);
      if (code == 0) {
        x[j] = xj - h;
        code = evaluateFunctions(ctx, x, &second.obj, secondValues.get(), userParams);
      }
    }
    // Restored on every path: x may be the caller's own array.
    x[j] = xj;
    if (code != 0) return code;
    // For x^2 at 3 with h = 0.5, forward gives (12.25 - 9) / 0.5 = 6.5 and central (6.25 - 12.25)
    // / -1 = 6. The loop goes on after a discrepancy so that every variable is checked.
    reported |= reportFirstDerDiscrepancy(ctx, j, absTest, st.scratchVars, first, second, absTol, relTol,
                                          forward ? h : -2.0 * h, st.scratchNnz, maxGradDiff, maxJacDiff);
  }
  return reported;
}

int derivCheck(ODX_context *ctx, const double *x, const double *lambda, int type, void *userParams, double absTol,
               double relTol) {
  // Without exact user gradients there is nothing to compare; the check returns as if passed, with
  // no header printed.
  if (ctx->options.gradopt != GRADOPT_EXACT) return 0;
  const int which = ctx->options.derivcheck;
  printCheckHeader(ctx, x, type, relTol);
  const DerivCheckSizes sizes = derivCheckSizes(ctx);
  // Must come before checkFirstDerivs, which writes to these arrays without sizing them.
  sizeDerivCheckScratch(ctx, sizes);
  const ProblemData &p = ctx->problem;

  // The check works on a point of its own, so the caller's x never moves.
  ScratchBlock<double> point(ctx, (uint64_t)sizes.numVars);
  if (x != nullptr)
    blasDcopy(ctx, sizes.numVars, x, 1, point.get(), 1);
  else
    randomCheckPoint(p, sizes.numVars, point.get());

  double maxGrad = 0.0, maxJac = 0.0, maxHess = 0.0;
  int firstResult = 0, hessResult = 0;
  if (which == 1 || which == 3)
    firstResult = checkFirstDerivs(ctx, point.get(), type, 0, &maxGrad, &maxJac, absTol, relTol, userParams);
  // No more evaluations after a failed one: the user may have asked to stop.
  if ((which == 2 || which == 3) && firstResult >= 0)
    hessResult = checkSecondDerivs(ctx, point.get(), lambda, type, relTol, &maxHess, userParams);
  // The -1 of a skipped check is not a failure; only codes below it count as one.
  const bool hessFailed = hessResult < -1;

  // The maxima are left out after a failed evaluation, since they would cover only the variables
  // reached before it.
  if ((which == 1 || which == 3) && firstResult >= 0) {
    printMessage(ctx, "\nMaximum relative difference in the objective gradient = %12.4e.\n", maxGrad);
    if (p.m > 0) printMessage(ctx, "Maximum relative difference in the Jacobian           = %12.4e.\n", maxJac);
  }
  if ((which == 2 || which == 3) && hessResult >= 0) {
    if (which == 2) printMessage(ctx, "\n");
    if (ctx->options.hessopt == HESSOPT_EXACT)
      printMessage(ctx, "Maximum relative difference in the Hessian            = %12.4e.\n", maxHess);
    else
      printMessage(ctx, "Maximum relative difference in the Hessian product    = %12.4e.\n", maxHess);
  }

  int result;
  // A reported discrepancy outranks a failed evaluation: if the first derivatives disagree and the
  // Hessian evaluation then fails, the result is still 1.
  if (hessResult == 1 || firstResult > 0) {
    ctx->returnCode = ODX_RC_DERIV_CHECK_FAILED;
    printMessage(ctx, "Derivative check failed.\n");
    result = 1;
  } else if (firstResult < 0 || hessFailed) {
    // The evaluation's own code goes back to the caller, with neither a passed nor a failed
    // message.
    result = firstResult < 0 ? firstResult : hessResult;
  } else {
    printMessage(ctx, "Derivative check passed.\n");
    result = 0;
  }
  printMessage(ctx, "%s\n", RULE_73);
  releaseDerivCheckState(ctx->derivCheck);
  return result;
}

namespace {
// Functions and first derivatives must come as a pair from the same interface: general, residual
// vector, or single residual. One half from each of two interfaces does not count.
bool hasDerivativeCallbacks(const CallbackTable &cb) {
  return (cb.funcCallback != nullptr && cb.gradCallback != nullptr) ||
         (cb.lsqResNvecCallback != nullptr && cb.lsqJacNvecCallback != nullptr) ||
         (cb.lsqResCallback != nullptr && cb.lsqJacCallback != nullptr);
}
}  // namespace

int runSolveDerivativeCheck(ODX_context *ctx) {
  const CallbackTable &cb = ctx->callbacks;
  // A missing callback only skips the check: the warning is printed and 0 lets the solve go on.
  if (!hasDerivativeCallbacks(cb)) {
    printMessage(ctx, "WARNING: Ondrix derivative checker enabled, but no callback routine\n");
    if (cb.funcCallback != nullptr)
      printMessage(ctx, "         was provided for gradient (first derivative) evaluations.\n");
    else
      printMessage(ctx, "         was provided for function evaluations.\n");
    printMessage(ctx, "         Skipping the derivative check.\n");
    return 0;
  }
  ProblemData &p = ctx->problem;
  // A null x makes derivCheck draw a random point, so p.x is passed only if the user gave a start
  // point.
  int result = derivCheck(ctx, ctx->header.noUserStartPoint == 1 ? nullptr : p.x, p.lambda,
                          ctx->options.derivcheck_type, cb.userParams, 1e-6, ctx->options.derivcheck_tol);
  // Returned at once, without the exit message and with solveStatus left untouched.
  if (result == ODX_RC_INTERNAL_ERROR) return result;
  // Discrepancies and failed evaluations end alike here: the result 1 and an evaluation code such
  // as -502 both become ODX_RC_DERIV_CHECK_FAILED.
  if (result != 0) {
    printMessage(ctx, "EXIT: Derivative check failed.\n");
    ctx->returnCode = ODX_RC_DERIV_CHECK_FAILED;
  } else if (ctx->options.derivcheck_terminate == 2) {
    // The check found nothing wrong, but the option asks to stop after it, so the solve ends with
    // a code of its own.
    printMessage(ctx, "EXIT: Derivative check finished.\n");
    ctx->returnCode = ODX_RC_DERIV_CHECK_TERMINATE;
  } else {
    return 0;
  }
  // Reached by both stopping branches; a passed check without the stop option has already returned
  // 0 and leaves the status alone.
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return ctx->returnCode;
}

