/*
 * Evaluates functions or derivatives at a trial point and derives the active-set rows from them.
 * Undefined function values only clear the success flag, while a callback that did not run returns
 * 1.
 */
#include "activeset/evaluation/trial_point.h"

#include <math.h>

#include "activeset/basics/active_set_rows.h"
#include "core/return_codes.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem/evaluation/evaluation_support.h"

int evaluateTrialPoint(ODX_context *ctx, const double *xTrial, double *objOut, double *residualOut) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  setEvalSucceeded(ctx, 1);
  ctx->solveStatus = ODX_EVALFC;
  const int result = evaluateFunctionsAt(ctx, xTrial);
  // Evaluation errors and reached limits still count as run, so the outputs are filled; other
  // nonzero codes leave them untouched.
  const bool ran = result == 0 || result == ODX_RC_EVAL_ERR || result == ODX_RC_FEVAL_LIMIT_FEAS ||
                   result == ODX_RC_FEVAL_LIMIT_INFEAS;
  if (!ran) return 1;
  *objOut = ip.obj;
  if (!isfinite(ip.obj)) setEvalSucceeded(ctx, 0);
  const RowSource src{ip.numCons, ip.c, ip.cLo, ip.cUp, ip.cBndClass, ip.x};
  // A nonnegative result is the index of an undefined constraint.
  if (computeRowResiduals(ctx, src, a.dims.numEqRows, a.rows.conRowIndex, residualOut) >= 0) setEvalSucceeded(ctx, 0);
  return 0;
}

int evaluateGradients(ODX_context *ctx, const double *xTrial) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  ctx->solveStatus = ODX_EVALGA;
  // An LP's derivatives do not change.
  if (ip.isLP != 0 && a.iterate.lpGradientEvaluated != 0) return 0;
  // Only mixed-integer SQP hands its incumbent arrays to the derivative evaluation.
  const bool incumbent = a.misqp.misqpMode != 0;
  if (evaluateDerivativesAt(ctx, xTrial, incumbent ? a.misqp.misqpBestX : nullptr,
                            incumbent ? &a.misqp.misqpBestObj : nullptr, incumbent ? a.misqp.misqpBestC : nullptr) != 0)
    return 1;
  if (ctx->returnCode < 0) return 1;
  ctx->returnCode = buildRowMatrix(ctx, ip.objGrad, ip.jac, ip.x);
  if (ctx->returnCode < 0) return 1;
  // Set only once the row matrix is built, so a failed attempt is repeated at the next call.
  if (ip.isLP != 0) a.iterate.lpGradientEvaluated = 1;
  return 0;
}
