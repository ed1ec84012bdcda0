// Allocation and release of the active-set and SQP methods' memory.
#pragma once

#include "core/context.h"

// Every work array of the group in the lengths its dimensions give
// (computeActiveSetDimensions first), the quasi-Newton copies when a
// quasi-Newton Hessian is in use, the AUG arrays unless linsolver is qr,
// the KKT arrays for SQP (not for qr), the dense QR factor for qr and the
// mixed-integer incumbent in misqpMode.  Arrays only grow; new entries
// are zero.
void allocateActiveSetArrays(ODX_context *ctx);

// Everything ActiveSetState owns: the work arrays, the linear-solver data
// (sparse systems and dense QR) and the LP engine's objects.  Scalars are
// left as they are; the caller resets the group when it wants a fresh one.
// keepEngines: the sparse engines' instances stay for the next solve.
void releaseActiveSetState(ActiveSetState &a, bool keepEngines);
