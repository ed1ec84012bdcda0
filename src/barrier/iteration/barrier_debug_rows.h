// The values of the interior-point debug tables, gathered from the
// barrier state (the tables' layout is the output's).
#pragma once

#include "core/context.h"
#include "output/debug_tables.h"

// The start rows at the current point (barrier initialization).
IPDebugStart ipDebugStart(ODX_context *ctx);

// The rows of the step just decided (main loop, after the iteration line).
IPDebugRow ipDebugRow(ODX_context *ctx);
