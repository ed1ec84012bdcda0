// The derivative checker of a solve.
#pragma once

#include "core/context.h"

// 0 when nothing failed, 1 when the check found errors, or the failure
// code of an evaluation.
int derivCheck(ODX_context *ctx, const double *x, const double *lambda, int type, void *userParams, double absTol,
               double relTol);
