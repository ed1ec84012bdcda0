// Finite-difference first derivatives (gradopt 2 forward, 3 central).
#pragma once

#include "core/context.h"

// Fills objGrad and the Jacobian values at x by differences of function
// values (for a least-squares problem the residual Jacobian of the problem
// and objGrad).  The best-point triple (bestX, bestObj, bestC) may be
// absent.  1, or 0 after a failed evaluation with solveStatus 5.
int findiffGradient(ODX_context *ctx, double *x, double *objGrad, double *jac, double *bestX, double *bestObj,
                    double *bestC, void *userParams);

// The point x + h v (n entries into xOut) of a finite-difference
// Hessian-vector product, with h = (||x||_2 + 1) 1e-7 into *h.
void findiffHessVecPoint(ODX_context *ctx, int n, const double *x, const double *v, double *xOut, double *h);
