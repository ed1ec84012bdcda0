// Release of the barrier method's memory.
#pragma once

#include "core/context.h"

// The per-iteration arrays: step and work vectors, the complementarity and
// limited-memory correction arrays, the AUG and KKT systems and the dense
// QR factor.  The debug files stay: a re-entry of the barrier keeps them.
// A PARDISO instance gets its release phase from the caller first
// (releaseSolverEngines), while its workspace still exists.
void freeBarrierIterationArrays(ODX_context *ctx);

// Everything BarrierState owns: the iteration arrays and the debug files.
// Scalars are left as they are; the caller resets the group when it wants
// a fresh one.
void releaseBarrierState(ODX_context *ctx);
