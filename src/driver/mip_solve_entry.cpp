// ODX_mip_solve: the mixed-integer solve, given the driver floor's nested
// contexts and thread set-up.
#include "driver/context_lifecycle.h"
#include "driver/thread_setup.h"
#include "minlp/entry/mip_solve.h"

extern "C" int ODX_mip_solve(ODX_context *ctx, double *const x, double *const lambda, const int evalStatus,
                             double *const obj, double *const c, double *const objGrad, double *const jac,
                             double *const hess, double *const hessVector, void *const userParams) {
  // The table is static and const, so each call hands mipSolve the same two functions and no state
  // passes between solves through it, while the EvalExchange is built afresh from the caller's
  // arguments.
  static const MipServices services{createSubsolverContext, setupThreads};
  return mipSolve(ctx, &services,
                  EvalExchange{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams});
}
