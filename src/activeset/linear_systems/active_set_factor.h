// What the active-set AUG and KKT systems share: the regularization value,
// the factorization with its one regularized retry of a singular matrix,
// and the solve with iterative refinement.  Unlike the barrier systems the
// analysis runs before every factorization, the negative-pivot limit is
// the order plus one and MA57 keeps its pivoting as set.
#pragma once

#include "core/context.h"

enum ActiveSetSystem : int {
  AS_AUG = 0,
  AS_KKT = 1,
};

// The system's workspace in the active-set state.
LinsolverWorkspace *activeSetWorkspace(AsSystems &systems, ActiveSetSystem system);

// The regularization delta of the next assembly: while the system's retry
// counter is above 2 or its retry flag is set, min(1e-8 max(feasibility
// error, optimality error), 1e-8), or 1e-8 at iteration 0 when that
// product is at most 1e-15; otherwise 0.  Kept as the workspace's
// regularization value.
double activeSetRegularization(ODX_context *ctx, ActiveSetSystem system);

// Re-assembles the system for a retry (the retry flag is set around it).
struct Reassembly {
  void (*fill)(ODX_context *ctx, void *data);
  void *data;
};

// Analyses and factors the workspace's matrix (order and entries as set);
// a singular result, while the retry counter is at most 2, is
// re-assembled regularized and factored once more.  The KKT call stores
// the negative eigenvalues in kktNegEigen.  No result: callers read INFO.
void factorActiveSetSystem(ODX_context *ctx, ActiveSetSystem system, const Reassembly &reassembly);

// Solves the system in place for rhs (its order entries) with up to
// maxRefine refinement passes (0: one plain solve).  Refinement stops at a
// relative residual of 1e-6; when it never gets there the iterate with the
// smallest residual is returned.  Non-finite entries of every solve become 0.
void solveActiveSetSystem(ODX_context *ctx, ActiveSetSystem system, double *rhs, int maxRefine);
