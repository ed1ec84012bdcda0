// Start points: the default start point of a solve, the early-termination
// test at a point, and the shift of a start point away from its bounds.
#pragma once

#include "context/context.h"

// Start point modes of computeDefaultStartPoint.
constexpr int START_MODE_PLAIN = 1;
constexpr int START_MODE_NEAR_ZERO = 2;
constexpr int START_MODE_PLAIN_WIDE = 3;

// Writes n start values into x from the bounds, drawing one random number
// per variable from *randomState.
void computeDefaultStartPoint(ODX_context *ctx, int *randomState, int mode, const double *lo, const double *hi,
                              double *x);

// 1 when the solve stops at the current point: the fstopval test or the
// evaluation limit (with their EXIT lines when print is set).
int checkEarlyTermination(ODX_context *ctx, int print);

// Moves start components away from their bounds; returns how many moved.
int shiftStartPoint(ODX_context *ctx, int count, double *x, const double *lo, const double *hi, const int *kinds);
