// The ends of an active-set iteration: a trial point that becomes the
// current one, the solution stored in the internal problem, and the common
// exit of the method.
#pragma once

#include "core/context.h"
#include "linalg/blas/kernel_route.h"

// xTrial, its rows, constraint values and objective become current; the
// penalty counters of an accepted step; a second-order correction joins d.
void acceptTrialPoint(const KernelRoute &route, ActiveSetState &a, InternalProblem &ip);

// The current point's x and saved constraint values in the user's arrays.
void currentPointToUser(ODX_context *ctx);

// The current point as the solution: objective, saved constraint values,
// the group's multipliers and xCur in the internal problem, and the
// objective, x and constraint values in the user's arrays, so that what a
// solve returns belongs to one point however it ends.
void storeActiveSetSolution(ODX_context *ctx);

// Mixed-integer SQP falls back to a better incumbent; then the debug files
// close and the solve status becomes 5.
void activeSetExit(ODX_context *ctx);
