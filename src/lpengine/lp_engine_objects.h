// The LP engine's objects: created when an active-set solve starts,
// released with the solve state.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "core/fields/lp_engine_state.h"

// Creates in engine the objects act_lpsolver asks for, for a main LP of
// numLpCols columns and numLpRows rows: for Clp none yet (its two models
// are made at their first LP, the next main LP loading whole), or the
// optimizer library (loaded once per context, then initialized) with its
// two problems and buffers.  A problem without constraints and bounds gets
// none.  Returns 1, or 0 after a failure with returnCode -501 and the solve
// ended (a Clp failure says so in summaryLog; the caller closes its debug
// files).  An engine that cannot be loaded at all (CPLEX, a missing
// library) unwinds with -501.
int createLpEngineObjects(ODX_context *ctx, LpEngineState &engine, int numLpCols, int numLpRows, FILE *summaryLog);

// Releases the engine's models, problems and buffers; the optimizer
// library's table stays loaded.
void releaseLpEngineObjects(LpEngineState &engine);

// CPLEX has no binding on this platform: logs so and unwinds with -501.
[[noreturn]] void loadCplexLibrary(ODX_context *ctx, const LpEngineState &engine);
