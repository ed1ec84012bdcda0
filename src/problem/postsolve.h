// The postsolve: multipliers of the rows and bounds the presolve removed.
#pragma once

#include "core/context.h"

// Called after the solve's result was mapped back to the user's arrays,
// when the presolve is on.
void postsolve(ODX_context *ctx);
