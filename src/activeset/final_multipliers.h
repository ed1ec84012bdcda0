// The termination test of an iteration with its multiplier retries: when
// the test stops on -100, -101 or -102 the final multipliers are
// recomputed, once from refreshed gradients and once per iteration from
// LP2, and the point is tested again.  A crossover that fails gives back
// the barrier's point and code.
#pragma once

#include "core/context.h"

void finalMultipliersAndTest(ODX_context *ctx);

// With a dense symmetric n-by-n quasi-Newton matrix h (hessopt 2 or 3, else
// 0 at once): when its largest |entry| a exceeds t = s/n and t > 1e-8,
// every entry is multiplied by t/a and 1 is returned, else 0.
int rescaleDenseHessian(ODX_context *ctx, int n, double *h, double s);
