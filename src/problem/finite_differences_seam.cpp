// Stand-in for the finite-difference gradient until it lands: the
// evaluation layer already calls it by its real name.  It ends the solve
// with the internal-error code rather than hand back a made-up gradient.
#include "core/log_writer.h"
#include "core/unavailable.h"
#include "problem/finite_differences.h"

int findiffGradient(ODX_context *ctx, double *, double *, double *, double *, double *, double *, void *) {
  printMessage(ctx, "ERROR: Finite-difference gradients (gradopt %d) are not available yet.\n",
               ctx->options.gradopt);
  ctx->returnCode = ODX_RC_INTERNAL_ERROR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return 0;
}

// Stand-in for the perturbed point of a finite-difference Hessian-vector
// product: the caller sees the internal-error code, never a product.
void findiffHessVecPoint(ODX_context *ctx, int, const double *, const double *, double *, double *h) {
  *h = 0.0;
  endWithUnavailable(ctx, "The finite-difference Hessian-vector product (hessopt 4)");
}
