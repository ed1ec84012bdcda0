/*
 * Negates in place the values whose sign differs between maximizing f and minimizing -f; at most
 * one of the Hessian values and the Hessian-vector product is flipped per call, as hessopt and the
 * solve status request.
 */
#include "linalg/kernels/sign_flips.h"

#include "options/derivative_modes.h"

namespace {
void negate(int count, double *v) {
  for (int i = 0; i < count; i++) v[i] = -v[i];
}
}  // namespace

void flipObjectiveSign(ODX_context *ctx, int m, int n, double *obj, double *objGrad, int nnzH, double *hess,
                       double *lambda, int hessopt, double *hessVector) {
  *obj = -*obj;
  negate(n, objGrad);
  if (hessianRequested(hessopt, ctx->solveStatus)) {
    negate(nnzH, hess);
  } else if (productRequested(hessopt, ctx->solveStatus)) {
    negate(n, hessVector);
  }
  negate(m + n, lambda);
}

void flipMultiplierSign(ODX_context *, int m, int n, double *lambda) { negate(m + n, lambda); }
