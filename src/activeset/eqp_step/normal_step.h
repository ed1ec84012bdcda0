// Minimum-norm steps on the working set: the normal step, which moves the
// working-set rows and bounds towards zero residual inside a fraction of
// the trust radius, and the correction step after an EQP step.
#pragma once

#include "core/context.h"

// v (n') := the minimum-norm solution of A_W v = b, b the negated
// residuals of the working-set rows and the distances l - x or u - x to
// its bounds, cut to ratio * radius and, with boundsFlag, to the bounds
// around x.  *normOut = ||v||_2.
void normalStep(ODX_context *ctx, const double *x, double ratio, double radius, int boundsFlag, double *v,
                double *normOut);

// The correction v (n') at the trial point x, whose row residuals are
// `rows`: the same system with the residuals and bound distances at x
// (from the KKT with the model gradient at eqpStep when the direct EQP's
// segment stays in the bounds), cut so that x + v keeps to the bounds.
// In misqpMode integer and binary variables do not move.  1 when the
// Hessian-vector product failed.
int correctionStep(ODX_context *ctx, const double *x, const double *rows, double *v);
