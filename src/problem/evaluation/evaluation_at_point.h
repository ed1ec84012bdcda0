// Evaluations at a point of the internal problem that the algorithms
// share: the point is copied into the internal problem, mapped to the
// user, evaluated, and the results mapped back.
#pragma once

#include "core/context.h"

// Objective and constraint (or residual) values at the n' variables x.
// Returns the result of the function callback (0 or a negative code).
int evaluateFunctionsAt(ODX_context *ctx, const double *x);

// Objective gradient and Jacobian at x: finite differences for gradopt 2
// and 3, which take the context's function values as those at x (and
// record a better point in the best-point triple when one is given), else
// the user's callback.  1 when the evaluation failed (a failed callback
// does not count in a crossover), else 0.
int evaluateDerivativesAt(ODX_context *ctx, const double *x, double *bestX, double *bestObj, double *bestC);

// The part of evaluateDerivativesAt after the point is mapped: at the
// user's x, into the user's arrays, nothing mapped back; counted in
// derivativeEvals.  1 when the evaluation failed, else 0.
int evaluateUserDerivatives(ODX_context *ctx, double *bestX, double *bestObj, double *bestC);

// True when the first derivatives depend on x alone, so that an
// evaluation at a point gives what an earlier one there gave: the user's
// gradient callback.  The library's finite differences also read the
// function values at x, and a least-squares gradient the residuals, of the
// last function evaluation; the model of an SQP step's QP sub-solve changes
// during the solve (its Hessian shift, applied at new points).
bool derivativesReadOnlyX(const ODX_context *ctx);

// The gradient and Jacobian at the perturbed point x of a finite-difference
// Hessian-vector product.  Forward differences take their base values from
// the functions at the point they differentiate at, so these are evaluated
// there first; the caller restores the function values.  1 when an
// evaluation failed, else 0.
int evaluateDerivativesAtPerturbedPoint(ODX_context *ctx, const double *x);

// Functions (when evalFunctions is 1) and first derivatives at the
// context's x into the context's arrays; *status becomes 2 on success.
// 0, -1 on failure, -2 when the function evaluation gave -502.
int evaluateFCGA(ODX_context *ctx, int *status, int evalFunctions);
