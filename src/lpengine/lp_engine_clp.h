// The LP engine on Clp: the main LP of an iteration and LP2.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "core/fields/lp_engine_state.h"
#include "lpengine/lp_problem.h"

// Solves the main LP on the engine's main Clp model, loading it whole
// (mode LP_LOAD) or changing what the mode names and re-solving from the
// previous basis.  Fills sol; a Clp failure gives status LP_ERROR and a
// fresh model, running out of memory unwinds with -503.
void solveLPclp(ODX_context *ctx, LpEngineState &engine, LpData &lp, int mode, LpSolution &sol, FILE *log);

// Loads and solves LP2 on its own model; the column solution goes to
// solution (lp.numCols).  Returns 0, or -1 after a Clp failure (a fresh
// model, the next main LP reloads; solution untouched).
int solveLP2clp(ODX_context *ctx, LpEngineState &engine, LpData &lp, int numVars, double *solution, FILE *log);
