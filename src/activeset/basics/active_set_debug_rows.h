// The active-set debug tables' values, gathered from the method's state
// (the tables' layout is the output's).
#pragma once

#include "core/context.h"
#include "output/debug_tables.h"

// The headings with the start point's rows (iteration count, objective,
// feasibility error and nu of the current state); written only with debug
// 1 and outlev 2 or more, and not in a crossover.
void writeActiveSetDebugHeaders(ODX_context *ctx);
// One row per table after an iteration; written only with debug 1.
void writeActiveSetDebugLine(ODX_context *ctx);

// The values those two write.
ASDebugStart activeSetDebugStart(const ActiveSetState &a, int iteration, double feasError);
ASDebugRow activeSetDebugRow(ODX_context *ctx);
