/*
 * Evaluates the model of f + nu h along a step with nu passed in, so a step can be measured under
 * another penalty without changing the state. The Hessian product stays in scratch memory.
 */
#include "activeset/model_along_step.h"

#include "activeset/linearized_rows.h"
#include "activeset/trial_point.h"
#include "core/memory.h"
#include "linalg/blas.h"

int modelAlongStep(ODX_context *ctx, double nu, const double *d, double *linOut, ModelValues *out) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  ScratchBlock<double> product(ctx, (uint64_t)n);
  const StoredHessian hess{ip.nnzH, ip.hess, ip.hessIndexRows, ip.hessIndexCols};
  // On failure, *out and linOut remain as the caller passed them.
  if (activeSetHessVec(ctx, ODX_EVALHV, n, hess, a.xCur, a.asLambda, d, product.get()) != 0) return 1;
  out->infeasLin = linearizeRows(ctx, d, linOut);
  out->qLin = nu * out->infeasLin + blasDdot(ctx, n, a.objGradCur, 1, d, 1);
  out->qQuad = out->qLin + 0.5 * blasDdot(ctx, n, d, 1, product.get(), 1);
  return 0;
}
