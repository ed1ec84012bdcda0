// Multiplier estimates of the barrier method: the least-squares estimate
// from the factored AUG system (or the dense QR), and the three rules that
// make the multipliers of inequality and bound rows usable at an interior
// point.
#pragma once

#include "core/context.h"

// Least-squares estimate into lambdaTrial with small inequality and pair
// multipliers replaced by mu/s (and the start clamps before the first
// minor iteration).
void replaceNegByPrimal(ODX_context *ctx);

// True at the first step of the start-point shift: replaceNegByPrimal
// makes no estimate there and keeps the shifted multipliers.
bool shiftStepKeepsMultipliers(const ODX_context *ctx);

// The least-squares estimate y minimizing ||barGrad - J^T y|| (numRows
// entries) at the current point, from the AUG factored there (factoraug),
// or under linsolver qr from the dense QR factor the gradient evaluation
// left.
void leastSquaresMultipliers(ODX_context *ctx, double *y);

// Clips the inequality and pair multipliers of y at zero (a range row by
// the sum with its pair).
void replaceNegByZero(ODX_context *ctx, double *y);

// Moves y toward the central values mu/s just far enough that every
// inequality and pair multiplier is >= 0 (the same step for all of them;
// equality and fixed rows are copied); the result goes to out, which may
// be y itself.
void blendMultipliers(ODX_context *ctx, double mu, const double *primal, const double *y, double *out);
