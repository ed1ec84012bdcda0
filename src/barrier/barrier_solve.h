// Entry of the interior-point method (algorithms 1 Interior/Direct and
// 2 Interior/CG) on the internal problem.
#pragma once

#include "core/context.h"

// Runs or continues the barrier method: ends with solveStatus 5 and its
// code in returnCode, or leaves solveStatus 4 to be called again, and may
// set reSolveRequested to have the driver free the iteration arrays and
// call it again.
void barrierSolve(ODX_context *ctx);
