// The general evaluation wrappers: function values, first and second
// derivatives, the new-point notification and the start-point evaluation.
#include "problem/evaluation/evaluation.h"

#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "core/log_writer.h"
#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation_support.h"

// The steps run in a fixed order: check the callbacks, set the success flag, make the timed call,
// count it, then let finishFunctionEvaluation turn the result into 0 or a negative code. A
// positive callback result comes back as 0.
int callbackForEVALFC(ODX_context *ctx, const double *x, const double *lambda, double *obj, double *c,
                      double *objGrad, double *jac, double *hess, double *hessVector, void *userParams,
                      EvalFailure *failure) {
  (void)lambda;
  (void)hess;
  (void)hessVector;
  if (ctx->lateOptions.debug == 2) printMessage(ctx, "--- Debug: calling back, requesting EVALFC\n");
  const CallbackTable &cb = ctx->callbacks;
  const ProblemData &p = ctx->problem;
  const bool residuals = hasResidualForm(ctx);
  bool callbacksBad = true;
  // Exactly one source of values may be set: func_callback or one of the two residual forms. The
  // later branches are reached with funcCallback null only when a residual form exists. Residuals
  // are written to c, which is why a null c is refused there but left to the user's routine in the
  // func_callback case.
  if (cb.funcCallback != nullptr && residuals)
    printMessage(ctx, "ERROR: User routine for func_callback and nlsres_callback both defined.\n");
  else if (cb.funcCallback == nullptr && !residuals)
    printMessage(ctx, "ERROR: User routine for func_callback and nlsres_callback undefined.\n");
  else if (cb.funcCallback == nullptr && cb.lsqResNvecCallback != nullptr && cb.lsqResCallback != nullptr)
    printMessage(ctx, "ERROR: User routine for nlsres_callback and vnlsres_callback both defined.\n");
  else if (cb.funcCallback == nullptr && c == nullptr)
    printMessage(ctx, "ERROR: Residual is not defined for nlsres_callback or vnlsres_callback.\n");
  else
    callbacksBad = false;
  if (callbacksBad) {
    recordCallbackFailure(ctx, failure);
    return ODX_RC_CALLBACK_ERR;
  }

  // Set before the call, since finishFunctionEvaluation only ever clears the flag. Without this a
  // failure at an earlier point would still show after a good evaluation.
  setEvalSucceeded(ctx, 1);
  int result;
  {
    // The inner block ends the timer before counting and reporting, so log output is not charged
    // to the user's routine.
    EvalTimer timer(ctx, TIMER_EVAL_FC);
    if (cb.funcCallback != nullptr)
      result = cb.funcCallback(ODX_EVALFC, p.n, p.m, p.nnzJ, p.nnzH, x, nullptr, obj, c, objGrad, jac, nullptr,
                               nullptr, userParams);
    else
      result = evaluateResiduals(ctx, x, c, obj, userParams);
  }
  // Must come before finishFunctionEvaluation, whose limit test reads this count. With maxfevals
  // 10 the tenth evaluation raises the count to 10 and itself returns the limit code.
  countFunctionEvaluation(ctx);
  return finishFunctionEvaluation(ctx, obj, c, result, failure);
}

// The return convention is the reverse of callbackForEVALFC: 0 is failure here and 1 success, so a
// test for a negative value would miss a failed gradient.
int callbackForEVALGA(ODX_context *ctx, const double *x, const double *lambda, double *obj, double *c,
                      double *objGrad, double *jac, double *hess, double *hessVector, void *userParams,
                      EvalFailure *failure) {
  (void)lambda;
  (void)hess;
  (void)hessVector;
  if (ctx->lateOptions.debug == 2) printMessage(ctx, "--- Debug: calling back, requesting EVALGA\n");
  const CallbackTable &cb = ctx->callbacks;
  const ProblemData &p = ctx->problem;
  const bool jacobians = hasJacobianForm(ctx);
  bool callbacksBad = true;
  // As for the functions, one source is allowed: grad_callback or one of the two Jacobian forms.
  // The clash between sources is tested first, so its message wins when several conditions hold.
  if (cb.gradCallback != nullptr && jacobians)
    printMessage(ctx,
                 "ERROR: User routine for grad_callback and nonlinear least-squares residuals jacobian both "
                 "defined.\n");
  else if (cb.gradCallback == nullptr && cb.lsqJacNvecCallback != nullptr && cb.lsqJacCallback != nullptr)
    printMessage(ctx, "ERROR: User routine for nonlinear least-squares jacobian defined twice.\n");
  else if (cb.gradCallback == nullptr && !jacobians)
    printMessage(ctx, "ERROR: User routine for grad_callback undefined.\n");
  else
    callbacksBad = false;
  if (callbacksBad) {
    recordCallbackFailure(ctx, failure);
    return 0;
  }

  int result;
  {
    EvalTimer timer(ctx, TIMER_EVAL_GA);
    if (cb.gradCallback != nullptr)
      result = cb.gradCallback(ODX_EVALGA, p.n, p.m, p.nnzJ, p.nnzH, x, nullptr, obj, c, objGrad, jac, nullptr,
                               nullptr, userParams);
    else
      result = evaluateResidualJacobian(ctx, x, c, jac, objGrad, userParams);
  }
  // Counted whatever the result, so a failed gradient call also adds to the statistics.
  countGradientEvaluation(ctx);
  return finishDerivativeEvaluation(ctx, result, false, failure);
}

int callbackForEVALFCGA(ODX_context *ctx, const double *x, const double *lambda, double *obj, double *c,
                        double *objGrad, double *jac, double *hess, double *hessVector, void *userParams) {
  // The two calls report differently, hence the test for a negative code here and the plain
  // hand-on of 1 or 0 below. No EvalFailure is passed, so failures are recorded in the shared
  // context; a worker's forwarding callback has to call the two wrappers itself.
  if (callbackForEVALFC(ctx, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams) < 0) return 0;
  return callbackForEVALGA(ctx, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
}

// The hessopt mode decides who does the work: the user's hess_callback for the exact and product
// modes, gaussNewtonHessian for Gauss-Newton. Other modes end in a recorded failure, so callers
// should come here only when one of these three is in force.
int callbackForEVALH(ODX_context *ctx, int request, const double *x, const double *lambda, double *obj, double *c,
                     double *objGrad, double *jac, double *hess, double *hessVector, void *userParams,
                     EvalFailure *failure) {
  if (ctx->lateOptions.debug == 2) {
    switch (request) {
      case ODX_EVALH:
        printMessage(ctx, "--- Debug: calling back, requesting EVALH\n");
        break;
      case ODX_EVALHV:
        printMessage(ctx, "--- Debug: calling back, requesting EVALHV\n");
        break;
      case ODX_EVALH_NO_F:
        printMessage(ctx, "--- Debug: calling back, requesting EVALH_NO_F\n");
        break;
      case ODX_EVALHV_NO_F:
        printMessage(ctx, "--- Debug: calling back, requesting EVALHV_NO_F\n");
        break;
      default:
        break;
    }
  }
  const int hessopt = ctx->options.hessopt;
  const bool userHessian = hessopt == HESSOPT_EXACT || hessopt == HESSOPT_PRODUCT;
  // Tested before the counters, so a missing routine adds no evaluation to the statistics.
  if (userHessian && ctx->callbacks.hessCallback == nullptr) {
    printMessage(ctx, "ERROR: User routine for hess_callback undefined.\n");
    recordCallbackFailure(ctx, failure);
    return 0;
  }

  // Counted before the call and for Gauss-Newton matrices as well; the _NO_F requests share the
  // counter of their full counterparts.
  if (request == ODX_EVALH || request == ODX_EVALH_NO_F) addToCount(&ctx->stats.hEvals, 1);
  if (request == ODX_EVALHV || request == ODX_EVALHV_NO_F) addToCount(&ctx->stats.hvEvals, 1);

  if (userHessian) {
    const ProblemData &p = ctx->problem;
    int result;
    {
      EvalTimer timer(ctx, TIMER_EVAL_H);
      result = ctx->callbacks.hessCallback(request, p.n, p.m, p.nnzJ, p.nnzH, x, lambda, obj, c, objGrad, jac, hess,
                                           hessVector, userParams);
    }
    return finishDerivativeEvaluation(ctx, result, true, failure);
  }
  if (hessopt == HESSOPT_GAUSS_NEWTON) {
    bool formed;
    {
      EvalTimer timer(ctx, TIMER_EVAL_H);
      // Gets neither x nor lambda: the matrix is formed from what the context holds, so that data
      // must already belong to the wanted point.
      formed = gaussNewtonHessian(ctx, hess);
    }
    // An unformed matrix falls through to the failure below and is recorded as a callback error.
    if (formed) return 1;
  }
  // No Hessian can be evaluated in this mode.
  return finishDerivativeEvaluation(ctx, ODX_RC_CALLBACK_ERR, true, failure);
}

int callbackForNEWPOINT(ODX_context *ctx, ODX_context *newptCtx, const double *x, const double *lambda, double obj,
                        const double *c, const double *objGrad, const double *jac, void *userParams,
                        EvalFailure *failure) {
  if (ctx->lateOptions.debug == 2) printMessage(ctx, "--- Debug: calling back, requesting user NEWPOINT routine\n");
  const CallbackTable &cb = ctx->callbacks;
  const ProblemData &p = ctx->problem;
  int result;
  // The newpt form takes precedence; when both forms are set, the general one is not called.
  if (cb.newptCallback != nullptr) {
    result = cb.newptCallback(newptCtx, p.n, p.m, p.nnzJ, x, lambda, obj, c, objGrad, jac, userParams);
  } else if (cb.newpointCallback != nullptr) {
    // The general form gets copies: the user cannot change the solver's
    // values through it.  The copy of c comes from the memory helpers, so
    // exhaustion unwinds with -503 before the user is called.
    double objCopy = obj;
    // The test for a positive m keeps a negative value from turning into a huge unsigned size.
    ScratchBlock<double> cCopy(ctx, (uint64_t)(p.m > 0 ? p.m : 0));
    blasDcopy(ctx, p.m, c, 1, cCopy.get(), 1);
    // The derivative arrays go in as null, so a routine of this form must not read them. What it
    // writes to the objective or constraint copies is dropped when the block ends.
    result = cb.newpointCallback(ODX_NEWPOINT, p.n, p.m, p.nnzJ, p.nnzH, x, lambda, &objCopy, cCopy.get(), nullptr,
                                 nullptr, nullptr, nullptr, userParams);
  } else {
    printMessage(ctx, "ERROR: User routine for newpt_callback undefined.\n");
    recordCallbackFailure(ctx, failure);
    return 0;
  }
  if (result >= 0) return 1;

  // A stop asked for by the user is not an error: it keeps its own code and prints only at debug
  // 1. Other negative results are reported and recorded as a callback error.
  if (result == ODX_RC_USER_TERMINATION) {
    if (ctx->lateOptions.debug == 1) printMessage(ctx, "\nEXIT: User routine for newpt_callback returned %d.\n", result);
    recordEvalFailure(ctx, failure, ODX_RC_USER_TERMINATION, true);
    return 0;
  }
  printMessage(ctx, "ERROR: User routine for newpt_callback returned %d.\n", result);
  printMessage(ctx, "       User's newpoint operation apparently failed.\n");
  recordCallbackFailure(ctx, failure);
  return 0;
}
