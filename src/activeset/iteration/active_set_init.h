// Initialization of the active-set and SQP methods (also at the start of a
// crossover): the state built from the internal problem, the start point
// checked and measured, and either the first termination test or, in a
// crossover, the working set guessed from the barrier's solution.
#pragma once

#include "core/context.h"
#include "linalg/blas/kernel_route.h"

// 1 when the iteration may start, or when the start point already ended
// the solve (solveStatus 5); 0 on failure with returnCode set, solveStatus
// 5 and the debug files closed.
int activeSetInit(ODX_context *ctx);

// The working set a crossover starts from: the equality rows, then the
// nearly active rows and bounds of xCur (or those with a sizeable
// multiplier), at most n' members.  Fills rowAbsNorm, rowWorkingPos,
// varBoundState and the four working-set counters.
void initialWorkingSet(const KernelRoute &route, ActiveSetState &a, const InternalProblem &ip);

// The first LP radius of a crossover: 0.9 of the distance to the nearest
// row or bound outside the working set, kept within [1e-10, 1e12] (any
// distance of 1e12 or more counts as 1e12), and never below 1.2 stepNorm.
double initialLpRadius(const ActiveSetState &a, const InternalProblem &ip);

// The crossover's first step from the guessed working set and LP radius:
// whether it keeps the working set (skipLpStep), the LP radius of a node
// sub-solver after an infeasible barrier end, and trustRadius.  A working
// set larger than n' with bar_maxcrossit below 2 ends the crossover as
// unable to improve.
void setCrossoverStartStep(ODX_context *ctx);
