// The Direct step under linsolver qr: the reduced Hessian Z^T H Z on the
// null space of the barrier Jacobian (Z: the columns of the dense QR
// factor's Q beyond the rank), shifted until its Cholesky factorization
// succeeds.  The step itself is solved by barrierKKTnullSpaceSolve.
#pragma once

#include "core/context.h"

// out := Z^T H Z (order columns of Z, each numPrimal long; out with leading
// dimension ld), H the barrier problem's Hessian without shift.  Z null
// stands for the identity (no rows): out is then the dense Hessian.  1 when
// a Hessian product could not be formed.
int reducedHessian(ODX_context *ctx, const double *Z, int order, double *out, int ld);

// Adds value to the diagonal of the order x order matrix.
void shiftDiagonal(int order, double *matrix, int ld, double value);

// Cholesky factorization in place (upper triangle): 0, or > 0 when the
// matrix is not positive definite.
int factorReducedHessian(int order, double *matrix, int ld);

// The inertia control of the Direct step on the qr route: attempt 0 forms
// the reduced Hessian and factors it unshifted, attempts 1 to budget factor
// it with the growing shifts of directPerturbation.  The first success sets
// lastPertH and inertiaOk and returns true; the factor is left in
// reducedHessFactor with pertH in linsolverRetry.  With hessopt 6 the
// reduced Hessian is that of K0 (theta I on the variables) and a
// successful attempt also builds the L-BFGS correction on its factor.
bool factorReducedHessianWithShifts(ODX_context *ctx, int budget);
