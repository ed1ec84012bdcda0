// Release of the barrier method's memory.
#pragma once

#include "core/context.h"

// The per-iteration arrays: step and work vectors, the complementarity and
// limited-memory correction arrays, the AUG and KKT systems and the dense
// QR factor (a linear system's release ends its solver engine, PARDISO's
// release phase included).  The debug files stay: a re-entry of the
// barrier keeps them.
void freeBarrierIterationArrays(ODX_context *ctx);

// Everything BarrierState owns: the iteration arrays and the debug files.
// Scalars are left as they are; the caller resets the group when it wants
// a fresh one.
void releaseBarrierState(ODX_context *ctx);
