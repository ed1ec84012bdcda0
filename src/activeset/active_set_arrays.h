// Release of the active-set and SQP methods' per-solve data.
#pragma once

#include "core/context.h"

// The work arrays and the linear-solver data (sparse systems and dense QR).
void freeActiveSetArrays(ODX_context *ctx);

// The LP engine's objects (the internal engine's models, or the problem
// objects of a loaded optimizer library).
void releaseLpEngineObjects(ODX_context *ctx);
