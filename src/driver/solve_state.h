// Release of what a solve allocated.
#pragma once

#include "core/context.h"

// The per-iteration arrays of the algorithms: the barrier's vectors, its
// linear systems and dense QR factor, and every sparse solver engine
// (PARDISO's release phase included).  Called before a barrier re-run,
// before a crossover and with the rest of the solve state.
void freeIterationArrays(ODX_context *ctx);

// Everything the groups of one algorithm run own: the quasi-Newton arrays,
// the barrier state (its debug files included), the barrier's restart
// record (its saved points; the record starts over) and the active-set
// state (its LP engine objects included), each through its group's
// release function.  The other groups' scalars are left as they are.
void releaseAlgorithmGroups(ODX_context *ctx);

// All per-solve state: the algorithm groups, the derivative checker's
// scratch rows, and ondrix.log (kept open across a restart and for a
// running multistart).  Every release is null-safe, so it may run at any
// time.
void freeSolveState(ODX_context *ctx);
