// The active-set augmented and KKT systems on the working set W (its rows
// of the row matrix A and its active variable bounds, in the working-set
// matrix wsRows / wsCols / wsVals):
//   AUG = [ I  A_W^T ; A_W  -delta_A I ]       projections, least-squares multipliers
//   KKT = [ H + s I  A_W^T ; A_W  -delta_K I ]  the direct EQP step
// Both are stored as one triangle (row <= column) in their workspaces.
// Under linsolver qr A_W^T is factored densely instead.
#pragma once

#include "core/context.h"

// Writes AUG (nothing under qr) and sets augOrder and augEntries.  With
// dropIntegers in misqpMode on a problem with integer or binary variables
// the variable block holds the continuous variables only.
void activeSetAugAssemble(ODX_context *ctx, int dropIntegers);
// Analyses and factors AUG (with one regularized retry when singular), or
// factors A_W^T densely under qr.
void activeSetAugFactor(ODX_context *ctx, int dropIntegers);
// Solves AUG x = rhs in place (augOrder entries) with up to maxRefine
// refinement passes; under qr from the dense factor (delta_A 0).
void activeSetAugSolve(ODX_context *ctx, double *rhs, int maxRefine);

// Writes KKT (nothing under qr) and sets kktOrder and kktEntries: the
// Hessian of the internal problem with shift on its diagonal (and on the
// missing diagonal entries for hessopt 1 and 7), then, unless hessianOnly,
// the working-set block.  Indices are 0-based with zeroBased, else 1-based.
void activeSetKKTassemble(ODX_context *ctx, int hessianOnly, int zeroBased, double shift);
// Analyses and factors KKT (a singular one is re-assembled with the shift
// eqpReg) and sets kktNegEigen; under qr factors A_W^T densely.
void activeSetKKTfactor(ODX_context *ctx);
// Solves KKT x = rhs in place (kktOrder entries).
void activeSetKKTsolve(ODX_context *ctx, double *rhs, int maxRefine);

// Dense QR of A_W^T (n' x workingSetSize) with the rank tolerance
// min(1e-8, 1e-8 max(feasibility error, optimality error)); an empty
// working set has rank 0.
void activeSetQRfactor(ODX_context *ctx);

// Least-squares multipliers of the working set for gradient (n' entries)
// into multOut (rows, then variables: n' + numRows entries) from AUG (or
// the dense QR): rows and bounds outside the working set get 0, inequality
// rows and one-signed bounds whose value is below -opttol get 0.  Returns
// the largest absolute multiplier, also kept as multEstimate.
double activeSetLSMultipliers(ODX_context *ctx, const double *gradient, double *multOut);
