// The least-squares side of the evaluation layer: residuals and their
// Jacobian through the per-residual or the all-at-once forms, the
// objective 0.5 * sum r_i^2, its gradient J^T r and the Gauss-Newton
// Hessian J^T J.
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/jtj_product.h"
#include "core/log_writer.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_support.h"

// Either form is enough. findiffGradient also asks this, together with numRes > 0, to decide
// between differencing residuals and constraints.
bool hasResidualForm(const ODX_context *ctx) {
  return ctx->callbacks.lsqResNvecCallback != nullptr || ctx->callbacks.lsqResCallback != nullptr;
}

bool hasJacobianForm(const ODX_context *ctx) {
  return ctx->callbacks.lsqJacNvecCallback != nullptr || ctx->callbacks.lsqJacCallback != nullptr;
}

int evaluateResiduals(ODX_context *ctx, const double *x, double *res, double *obj, void *userParams) {
  const ProblemData &p = ctx->problem;
  const LeastSquaresData &l = p.lsq;
  int result = 0;
  // The per-residual form wins when both are installed. The other branch calls its callback
  // without a null test, so callers must have made sure that hasResidualForm holds.
  if (ctx->callbacks.lsqResNvecCallback != nullptr) {
    // An earlier failure must not be hidden by a later residual's success.
    for (int i = 0; i < l.numRes && result >= 0; i++)
      result = ctx->callbacks.lsqResNvecCallback(ODX_EVALFC, p.n, l.numRes, l.resNnzJ, x, &res[i], nullptr, i,
                                                 nullptr, userParams);
  } else {
    result = ctx->callbacks.lsqResCallback(p.n, l.numRes, l.resNnzJ, x, res, nullptr, userParams);
  }
  // Residuals 3 and 4 give 0.5 * (9 + 16) = 12.5, and no residuals give 0. After a failed call the
  // sum includes whatever res held for the residuals not reached, so check the result before using
  // *obj.
  double sum = 0.0;
  for (int i = 0; i < l.numRes; i++) sum += res[i] * res[i];
  *obj = 0.5 * sum;
  return result;
}

int evaluateResidualJacobian(ODX_context *ctx, const double *x, double *res, double *resJac, double *objGrad,
                             void *userParams) {
  const ProblemData &p = ctx->problem;
  const LeastSquaresData &l = p.lsq;
  // Starts as a success code, so a per-residual loop over no residuals returns 1.
  int result = 1;
  if (ctx->callbacks.lsqJacNvecCallback != nullptr) {
    // One position lives across all the calls, and each call sees what the one before left in it.
    // The calls must therefore stay sequential and in order of i.
    int position = 0;
    for (int i = 0; i < l.numRes && result >= 0; i++)
      result = ctx->callbacks.lsqJacNvecCallback(ODX_EVALGA, p.n, l.numRes, l.resNnzJ, x, res, resJac, i, &position,
                                                 userParams);
  } else {
    result = ctx->callbacks.lsqJacCallback(p.n, l.numRes, l.resNnzJ, x, res, resJac, userParams);
  }
  // The factor 2 from differentiating r^2 cancels the 0.5 of the objective, leaving J^T r. The
  // residuals are not evaluated here: res must already hold those at x. With J = (2, 1)^T and r =
  // (3, 4) the gradient is 2*3 + 1*4 = 10.
  cooMatTransVec(ctx, 0, p.n, l.numRes, l.resNnzJ, resJac, l.resJacIndexRes, l.resJacIndexVars, res, objGrad);
  return result;
}

bool gaussNewtonHessian(ODX_context *ctx, double *hess) {
  ProblemData &p = ctx->problem;
  LeastSquaresData &l = p.lsq;
  // On false hess is left untouched, so the caller must get its Hessian another way.
  if (ctx->header.isLeastSquares != 1 || l.resJacCsrRowStarts == nullptr || l.jtjCsrRowStarts == nullptr)
    return false;
  // The product goes into the problem's own J^T J arrays first, since its pattern is separate from
  // the Hessian's. jtjNnz is passed by address here and read by the extraction below, so the order
  // matters.
  computeJtJ(ctx, l.numRes, p.n, l.resNnzJ, &l.jtjNnz, l.resJacCsrValues, l.resJac, l.resJacIndexRes,
             l.resJacIndexVars, l.resJacCsrCols, l.resJacCsrRowStarts, l.jtjCsrValues, l.jtjValues, l.jtjCsrCols,
             l.jtjCsrRowStarts, l.jtjRows, l.jtjCols, 1);
  extractTriangle(ctx, l.jtjValues, l.jtjRows, l.jtjCols, hess, p.hessIndexRows, p.hessIndexCols, l.jtjNnz,
                  &p.nnzH);
  return true;
}

int callbackForNLSR(ODX_context *ctx, const double *x, double *res, double *resJac, void *userParams,
                    EvalFailure *failure) {
  (void)resJac;
  if (ctx->lateOptions.debug == 2) printMessage(ctx, "--- Debug: calling back, requesting callbackForNLSR\n");
  const ProblemData &p = ctx->problem;
  // Only the all-at-once form serves here; an installed per-residual callback does not prevent
  // this error.
  if (ctx->callbacks.lsqResCallback == nullptr) {
    printMessage(ctx, "ERROR: User routine for vectorial nls residuals undefined.\n");
    recordCallbackFailure(ctx, failure);
    return ODX_RC_CALLBACK_ERR;
  }
  // The inner scope destroys the timer right after the callback, which keeps counting and result
  // checks out of the measured time.
  int result;
  {
    EvalTimer timer(ctx, TIMER_EVAL_FC);
    result = ctx->callbacks.lsqResCallback(p.n, p.lsq.numRes, p.lsq.resNnzJ, x, res, nullptr, userParams);
  }
  countFunctionEvaluation(ctx);
  // No objective is formed from the residuals here, so a constant 0 takes its place in the shared
  // result handling.
  const double noObjective = 0.0;
  return finishFunctionEvaluation(ctx, &noObjective, res, result, failure);
}

int callbackForNLSJ(ODX_context *ctx, const double *x, double *res, double *resJac, void *userParams,
                    EvalFailure *failure) {
  const ProblemData &p = ctx->problem;
  if (ctx->callbacks.lsqJacCallback == nullptr) {
    printMessage(ctx, "ERROR: User routine for nonlinear least-squares jacobian not defined.\n");
    recordCallbackFailure(ctx, failure);
    // Failure is 0 here, matching finishDerivativeEvaluation, whereas callbackForNLSR returns a
    // negative code.
    return 0;
  }
  int result;
  {
    EvalTimer timer(ctx, TIMER_EVAL_GA);
    result = ctx->callbacks.lsqJacCallback(p.n, p.lsq.numRes, p.lsq.resNnzJ, x, res, resJac, userParams);
  }
  countGradientEvaluation(ctx);
  return finishDerivativeEvaluation(ctx, result, false, failure);
}
