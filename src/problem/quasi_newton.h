// Quasi-Newton Hessian approximations (hessopt 2 BFGS, 3 SR1, 6 L-BFGS).
#pragma once

#include "core/context.h"
#include "options/derivative_modes.h"

// The Hessian is a quasi-Newton approximation: BFGS, SR1 or L-BFGS.
inline bool quasiNewtonHessian(int hessopt) {
  return hessopt == HESSOPT_BFGS || hessopt == HESSOPT_SR1 || hessopt == HESSOPT_LBFGS;
}

// Updates the approximation from the stored step and gradient differences.
void updateQuasiNewton(ODX_context *ctx);
// out := B v over the n internal variables for the L-BFGS approximation B.
void lbfgsHessVec(ODX_context *ctx, int n, const double *v, double *out);
