// Stand-ins for the quasi-Newton approximations until they land: the
// algorithms already call them by their real names, and they end the solve
// with the internal-error code rather than hand back a made-up Hessian.
#include "core/unavailable.h"
#include "problem/quasi_newton.h"

void updateQuasiNewton(ODX_context *ctx) {
  endWithUnavailable(ctx, "The quasi-Newton Hessian update (hessopt 2, 3 and 6)");
}

void lbfgsHessVec(ODX_context *ctx, int, const double *, double *) {
  endWithUnavailable(ctx, "The L-BFGS Hessian-vector product (hessopt 6)");
}
