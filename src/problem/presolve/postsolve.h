// The postsolve: gives the rows and bounds the presolve removed
// multipliers consistent with the user's point, so that the returned
// multipliers make the user's Lagrangian gradient vanish.
#pragma once

#include "core/context.h"

// Called after the solve's result was mapped back to the user's arrays,
// when the presolve is on.  Undoes, last first, doubleton rows, forcing
// and redundant rows, variables fixed by rows or by equal bounds and
// singleton rows, then clips the bound multipliers.  The presolve's
// records are left in place: the user-internal maps keep reading them
// until the next presolve.
void postsolve(ODX_context *ctx);
