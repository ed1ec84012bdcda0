// The postsolve: gives the rows and bounds the presolve removed
// multipliers consistent with the user's point, so that the returned
// multipliers make the user's Lagrangian gradient vanish.
#pragma once

#include "core/context.h"

// Called after the solve's result was mapped back to the user's arrays,
// when the presolve is on.  Undoes fixed variables (equal bounds, bounds
// met by singleton rows), singleton rows and redundant rows, then clips the
// bound multipliers.  Returns 0; or, when a reduction it cannot undo yet
// was recorded (forcing rows, doubleton rows, column singletons), logs what
// is missing, sets returnCode to -600, changes no multiplier and returns
// -600.  The presolve's records are left in place: the user-internal maps
// keep reading them until the next presolve.
int postsolve(ODX_context *ctx);
