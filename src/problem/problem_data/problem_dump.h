// The user's problem as loaded, written to the log for presolve debugging.
#pragma once

#include "core/context.h"

// Objective, variables with their bounds, rows with their types and bounds,
// the derivative counts and the complementarity pairs, in the user's
// numbering and with the user's names when given.  The presolve calls it
// first when presolve_dbg is 2.
void printProblemDefinition(ODX_context *ctx);
