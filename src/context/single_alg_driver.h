// The single-algorithm driver: one solve of a context with one algorithm.
#pragma once

#include "context/context.h"

// 0 when the solve ran (its outcome is in returnCode); -1 for an input
// error or a fatal end.
int singleAlgSolve(ODX_context *ctx, double *x, double *lambda, int evalStatus, double *obj, double *c,
                   double *objGrad, double *jac, double *hess, double *hessVector);
