// The two linear systems of the barrier method.
//
// AUG, the augmented system of the step computations and multiplier
// estimates:   [ I  A^T ]
//              [ A  -D  ]
// KKT, the full system of the Direct step:
//              [ H + pertH I  A^T ]
//              [ A            -D  ]
// A is the barrier Jacobian with its slack columns eliminated and D a
// diagonal of slack terms and regularization.  Both systems keep a fixed
// pattern per solve (bucket = smaller index, 1-based, one triangle) in
// their LinsolverWorkspace of BarrierState; each factorization only
// refills the values.  The retry counters and pertH are
// ctx->progress.linsolverRetry.
#pragma once

#include "core/context.h"
#include "linalg/linsolver_control.h"

// Order, entry count, controls and the arrays of one barrier system, with
// the analysis pending; the caller places the pattern.
void readyBarrierSystem(ODX_context *ctx, LinsolverWorkspace *ws, int system, int order, int entries);

// Readies the AUG system from the dimensions barrierInit computed: solver
// controls, order, entry count and the pattern.  Not called with linsolver
// qr.
void initaug(ODX_context *ctx);

// Fills the AUG values; regularize != 0 computes the regularization first.
void assembleaug(ODX_context *ctx, int regularize);

// Assembles with regularization requested, analyses when pending and
// factors, with the singularity retries.  Nothing without constraint rows
// or with linsolver qr.
void factoraug(ODX_context *ctx);

// Solves K_A [x; y] = [bx; by] in the barrier problem's unknowns (x:
// numPrimal entries, y: numRows) with up to refineCount refinement passes
// (the best iterate is kept).  w, residual, best and correction are work
// vectors of at least numPrimal + numRows entries.  Non-finite entries of
// a solution become 0.  Under linsolver qr there are no sparse factors: the
// call ends the solve with -600 and returns zeros.
void solveaug(ODX_context *ctx, double *x, double *y, const double *bx, const double *by, double *w,
              double *residual, double *best, double *correction, int refineCount);

// The same for the KKT system; called only under Direct, after initaug.
void barrierKKTinit(ODX_context *ctx);

// Fills the KKT values with the Hessian shift pertH of linsolverRetry;
// regularize != 0 computes the regularization (and pertH floor) first.
void barrierKKTassemble(ODX_context *ctx, int regularize);

// Analysis when pending, factorization and the singularity retries of the
// KKT system, whose matrix the caller assembled; afterwards
// kktSystem.inertia holds the counts of the factorization.
void barrierKKTfactor(ODX_context *ctx, int64_t expectedNegative);

// Solves K [x; y] = [b_x; b_y] for b given in rhsSol (numPrimal + numRows
// entries): dx = x (numPrimal entries, slacks included), dy = -y (numRows)
// and rhsSol holds [x; y] afterwards.  savedRhs, reducedRhs, best and
// solveVec are work vectors of numPrimal + numRows entries.  skipLbfgs 1
// leaves out the limited-memory correction.
void barrierKKTsolve(ODX_context *ctx, double *savedRhs, double *dx, double *dy, double *rhsSol, double *reducedRhs,
                     double *best, double *solveVec, int refineCount, int skipLbfgs);

// The rules one factorization of a barrier system reads, from the state
// of the method: mu, the larger of the absolute feasibility and
// optimality errors, the first-minor-iteration and feasible-mode flags,
// the problem's shape, the expected inertia and the debug stream.
FactorRules barrierFactorRules(const ODX_context *ctx, int64_t expectedNegative);
