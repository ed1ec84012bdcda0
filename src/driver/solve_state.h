// Release of what a solve allocated.
#pragma once

#include "core/context.h"

// The per-iteration arrays of the algorithms: the barrier's vectors, its
// linear systems and dense QR factor, and every sparse solver engine
// (PARDISO's release phase included).  Called before a barrier re-run,
// before a crossover and by freeSolveState.
void freeIterationArrays(ODX_context *ctx);

// All per-solve state: the quasi-Newton arrays, the iteration arrays, the
// active-set data and LP engine objects, the derivative checker's scratch
// rows, and ondrix.log (kept open across a restart and for a running
// multistart).  Every release is null-safe, so it may run at any time.
void freeSolveState(ODX_context *ctx);
