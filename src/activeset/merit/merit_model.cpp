/*
 * Evaluates the merit model at one step with the penalty nu held in the state. The value without
 * curvature is formed first, and the quadratic value adds half of d'H d to it.
 */
#include "activeset/merit/merit_model.h"

#include "activeset/evaluation/trial_point.h"
#include "activeset/merit/linearized_rows.h"
#include "core/resolved_options.h"
#include "linalg/blas/blas.h"

int modelAlongStep(ODX_context *ctx, const double *d, double *hd, double *linOut, ModelValues *out) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  const StoredHessian hess{ip.nnzH, ip.hess, ip.hessIndexRows, ip.hessIndexCols};
  // A failure returns before *out or linOut is written, so check the result first.
  if (activeSetHessVec(ctx, ODX_EVALHV, n, hess, a.iterate.xCur, a.iterate.asLambda, d, hd) != 0) return 1;
  const double gd = blasDdot(ctx, n, a.iterate.objGradCur, 1, d, 1);
  const double dhd = blasDdot(ctx, n, d, 1, hd, 1);
  out->infeasLin = linearizeRows(kernelRoute(ctx), ctx->activeSet, ctx->internal.numVars, d, linOut);
  out->qLin = ctx->activeSet.modes.nu * out->infeasLin + gd;
  out->qQuad = out->qLin + 0.5 * dhd;
  return 0;
}
