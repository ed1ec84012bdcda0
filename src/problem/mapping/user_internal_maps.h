// Maps between the user's arrays (ProblemData) and the internal problem:
// removed variables and rows, split rows, the sign of a maximization and
// the scaling.  The pending request (solveStatus) decides whether Hessian
// values or a Hessian-vector product travel with the point.
#pragma once

#include "core/context.h"
#include "core/objective_sense.h"

// After an evaluation at the user's x: the internal values, negated for a
// maximization and scaled (the factors computed on first use).  Without
// withJacobian (after an evaluation of the functions alone, whose
// Jacobian is the last one's) the internal Jacobian is kept as it is once
// it has been mapped: at 10^7 entries the copy and scaling of an unchanged
// Jacobian at every trial point cost more than the trial's functions.
void userToInternal(ODX_context *ctx, bool withJacobian = true);
// In place: unscales the internal point and multipliers, turns their sign
// back for a maximization and writes them (and a pending Hessian-vector
// product) into the user's arrays.
void internalToUser(ODX_context *ctx);

// The user's objective value of an internal one.
// The kept variables of userX (n) into internalX (numVars), scaled.
void varsUserToInternal(ODX_context *ctx, const double *userX, double *internalX);
// internalX unscaled into userX; removed variables take their presolved
// lower bound, except eliminated column singletons, which keep theirs.
void varsInternalToUser(ODX_context *ctx, const double *internalX, double *userX);
// The kept rows of internalC unscaled into userC; removed rows take the
// user's constraint values.  Returns 0.
int consInternalToUser(ODX_context *ctx, const double *internalC, double *userC);
// The user's Hessian values of kept variable pairs into the internal ones.
void hessianUserToInternal(ODX_context *ctx);
