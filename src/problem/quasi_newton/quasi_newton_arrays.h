// Allocation and release of the quasi-Newton arrays of a solve.
#pragma once

#include "core/context.h"

// Allocates the arrays for the sizes set in SolveProgress: with
// nonlinearHessianArrays, the saved gradient, the two Lagrangian gradients
// (n' each), the saved Jacobian values (nnzJ') and the dense approximation
// (its order squared); for hessopt 6 also the limited-memory pairs
// (lmsize x n' each) and the middle matrix (its leading dimension squared).
void allocateQuasiNewtonArrays(ODX_context *ctx);

// Releases every quasi-Newton array that exists; the counters are left as
// they are.
void releaseQuasiNewtonState(QuasiNewtonState &q);
