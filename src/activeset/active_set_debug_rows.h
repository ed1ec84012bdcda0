// The active-set debug tables' values, gathered from the method's state.
#pragma once

#include "core/context.h"

// The headings with the start point's row (iteration count, objective,
// l1 infeasibility and nu of the current state).
void writeActiveSetDebugHeaders(ODX_context *ctx);
// One row per table after an iteration.
void writeActiveSetDebugLine(ODX_context *ctx);
