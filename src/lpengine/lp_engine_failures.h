// What an LP engine does when it fails, and where its developer lines go.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "core/fields/lp_engine_state.h"
#include "lpengine/lp_problem.h"

// A line to standard error, where the engines report the optimizer
// library's failures.  printf-checked; user text only as an argument.
void engineErrorLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The LP engine cannot be had: ends the solve with -501 and unwinds to the
// recovery point (the caller has logged why).
[[noreturn]] void lpEngineUnavailable(ODX_context *ctx);

// The engine ran out of memory: logs "Not enough memory (LP solver).",
// ends the solve with -503 and unwinds to the recovery point.
[[noreturn]] void lpEngineOutOfMemory(ODX_context *ctx);

// After a Clp failure: a fresh model replaces the one in *slot (running out
// of memory on the way unwinds with -503) and the next LP loads whole.
void replaceFailedClpModel(ODX_context *ctx, LpEngineState &engine, ClpModelHandle **slot);

// The result of a failed solve: status 3, no iterations, objective 0 and a
// zero primal (numCols + numRows + 1 entries).
void setFailedLpSolution(const LpData &lp, LpSolution &sol);
