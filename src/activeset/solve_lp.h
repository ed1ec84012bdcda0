// The main LP of an iteration on the LP engine, from ActiveSetState's
// arrays into its results (dLP, row duals, reduced costs, basis).
#pragma once

#include "core/context.h"

// Objective by lpPhase (the feasibility LP's or g and nu), then the solve
// in the warm-start mode the steering state gives.  Returns 0.
int solveLP(ODX_context *ctx);
