// The dimensions of the active-set state: the factor kind of its linear
// systems, the row and entry counts, the largest system sizes and the
// initial lengths of the HSL-shaped solver arrays.
#pragma once

#include "core/context.h"

// The kind of the active-set systems: a resolved mklpardiso becomes hybrid
// (the resolved option stays as it is); hybrid takes ma27 up to 9999
// variables and ma57 beyond; internal behaves as ma27.  Stored in
// asFactorKind and returned.  linsolver: the resolved option.
int resolveActiveSetFactorKind(AsSystems &systems, int linsolver, int numVars);

// Every dimension of the group from the internal problem, the resolved
// algorithm and hessopt; for SQP with hessopt 1, 6 or 7 also the missing
// Hessian diagonal (hessDiagMissing, allocated here).
void computeActiveSetDimensions(ODX_context *ctx);

// The initial lengths of the keep, work and factor arrays of the AUG and
// KKT workspaces by asFactorKind, with the growth divisor of the solve.
void sizeActiveSetSolverArrays(AsSystems &systems, const AsDimensions &dims, int growthDivisor);
