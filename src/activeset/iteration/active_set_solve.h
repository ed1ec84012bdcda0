// Entry of the active-set (algorithm 3) and SQP (algorithm 4) methods on
// the internal problem, also run as the crossover after the barrier method.
#pragma once

#include "core/context.h"

// Runs or continues the method; ends with solveStatus 5 and its code in
// returnCode.
void activeSetSolve(ODX_context *ctx);
