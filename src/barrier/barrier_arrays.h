// Release of the barrier method's arrays.
#pragma once

#include "core/context.h"

// The per-iteration arrays: step and work vectors, the complementarity and
// limited-memory correction arrays.  The linear systems are released by
// the caller.
void freeBarrierIterationArrays(ODX_context *ctx);
