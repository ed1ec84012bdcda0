// The termination test of the active-set and SQP methods: the errors of
// the current point in the user's space, the step-size and objective-change
// counters, and the decision with its return code.
#pragma once

#include "core/context.h"

// Pass 1 is the first test after an iteration (only it counts small steps
// and objective changes); later passes follow a multiplier retry.  Leaves
// the decision in returnCode and the converged flag, and returns returnCode.
int activeSetTermination(ODX_context *ctx, int pass);
