// Release of the active-set and SQP methods' memory.
#pragma once

#include "core/context.h"

// Everything ActiveSetState owns: the work arrays, the linear-solver data
// (sparse systems and dense QR) and the LP engine's objects.  Scalars are
// left as they are; the caller resets the group when it wants a fresh one.
void releaseActiveSetState(ODX_context *ctx);

// The LP engine's objects (the internal engine's models, or the problem
// objects of a loaded optimizer library); only those that exist.
void releaseLpEngineObjects(ODX_context *ctx);
