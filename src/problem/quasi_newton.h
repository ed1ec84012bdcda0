// Quasi-Newton Hessian approximations (hessopt 2 BFGS, 3 SR1, 6 L-BFGS).
#pragma once

#include "core/context.h"

// Updates the approximation from the stored step and gradient differences.
void updateQuasiNewton(ODX_context *ctx);
// out := B v over the n internal variables for the L-BFGS approximation B.
void lbfgsHessVec(ODX_context *ctx, int n, const double *v, double *out);
