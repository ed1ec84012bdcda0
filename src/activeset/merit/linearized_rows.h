// The active-set rows linearized along a step and their l1 infeasibility.
#pragma once

#include "core/context.h"
#include "linalg/blas/kernel_route.h"

// out = r + A d over the rows of the state (r = rowResidual); returns the
// l1 infeasibility of out.
double linearizeRows(const KernelRoute &route, const ActiveSetState &a, int numVars, const double *d, double *out);
