// The start point of a single-algorithm solve: moved into or away from its
// bounds, eliminated variables set, evaluated and checked.
#pragma once

#include "core/context.h"

// What the driver does after the start point was prepared.
enum StartPointOutcome {
  START_RUN = 0,     // go on to the algorithm
  START_STOPPED = 1,  // the solve ended at the start point (returnCode holds why)
  START_FATAL = -1,   // an evaluation failure that ends the solve as an input error
};

// Moves the user's x into its bounds (active-set algorithms) or away from
// them (honoured bounds, MPEC), sets the variables the presolve fixed,
// evaluates what is still due, reports undefined values (derivatives
// included), measures the feasibility and tests for an early end.  x and obj are the caller's.
int prepareStartPoint(ODX_context *ctx, double *x, double *obj);

// True, after the message naming the first undefined entry, when the start
// point's objective and constraint values are defined but a derivative
// evaluated there is not: the solve then ends with ODX_RC_EVAL_ERR.
bool startDerivativesUndefined(ODX_context *ctx);
