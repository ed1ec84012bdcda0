// The active-set rows linearized along a step and their l1 infeasibility.
#pragma once

#include "core/context.h"

// Sum of |v_i| over the leading numEqRows rows plus sum of max(0, -v_i)
// over the others; 0 without rows.
double rowsL1Infeasibility(int numRows, int numEqRows, const double *v);

// out = r + A d over the rows of the state (r = rowResidual); returns the
// l1 infeasibility of out.
double linearizeRows(ODX_context *ctx, const double *d, double *out);
