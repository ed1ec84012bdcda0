// The termination test of an iteration with its multiplier retries: when
// the test stops on -100, -101 or -102 the final multipliers are
// recomputed, once from refreshed gradients and once per iteration from
// LP2, and the point is tested again.  A crossover that fails gives back
// the barrier's point and code.
#pragma once

#include "core/context.h"

void finalMultipliersAndTest(ODX_context *ctx);
