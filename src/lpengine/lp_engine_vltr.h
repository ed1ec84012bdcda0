// The LP engine on the optimizer library libvltr: the main LP.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "core/fields/lp_engine_state.h"
#include "lpengine/lp_problem.h"

// Solves the main LP on the engine's main library problem, loading it
// (mode LP_LOAD) or changing what the mode names; numVarCols columns (n')
// are the variables, whose bounds modes 1 and 3 change.  In SQP mode every
// load leaves the reload flag set.  The library's failures are reported to
// standard error (debug 1, outlev > 0) and otherwise passed over.
void solveLPveltra(ODX_context *ctx, LpEngineState &engine, LpData &lp, int mode, LpSolution &sol, int numVarCols,
                   bool sqpMode);

// LP2 on the library's second problem: rows all equalities; the primal
// solution goes to solution (lp.numCols).
void solveLP2veltra(ODX_context *ctx, LpEngineState &engine, LpData &lp, int numVars, double *solution, FILE *log);
