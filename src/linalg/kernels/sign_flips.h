// Sign changes of a maximization: the internal problem minimizes -f.
// Negation flips the sign bit, so applying a flip twice restores every
// value exactly (zeros, infinities and NaNs included).
#pragma once

#include "core/context.h"

// Negates the objective value and the n gradient entries; then the nnzH
// Hessian values when hessopt is 1 or 7 and solveStatus holds EVALH or
// EVALH_NO_F, or the n Hessian-vector entries when hessopt is 5 and
// solveStatus holds EVALHV or EVALHV_NO_F; last the m + n multipliers.
void flipObjectiveSign(ODX_context *ctx, int m, int n, double *obj, double *objGrad, int nnzH, double *hess,
                       double *lambda, int hessopt, double *hessVector);

// Negates the m + n multipliers.
void flipMultiplierSign(ODX_context *ctx, int m, int n, double *lambda);
