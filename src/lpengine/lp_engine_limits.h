// The iteration and time limits every LP solve passes to its engine.
#pragma once

#include "core/context.h"

// simplex_maxit when set, else max(1000, 10 * columns).
int lpIterationLimit(int simplexMaxit, int numCols);
// LP2: simplex_maxit when set, else max(100, 2 * max(columns, variables)).
int lp2IterationLimit(int simplexMaxit, int numCols, int numVars);
// CPU seconds left of min(maxtime_real, maxtime_cpu), at least 0.01.
double lpTimeLimit(const ODX_context *ctx);
// The optimizer library's whole seconds left of maxtime_real (wall clock,
// rounded to the nearest second), as its time control wants it: -r when r
// seconds are left, -1 when none are.
int veltraTimeLimit(const ODX_context *ctx);
