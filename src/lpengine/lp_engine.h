// The one interface of the LP engines: create and release the engine's
// objects (lp_engine_objects.h), load or modify the LP and solve it from
// the previous basis, and read back the solution, its basis, status,
// objective and iteration count.  act_lpsolver chooses the engine; the
// caller holds the engine's state (LpEngineState) and hands it over.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "core/fields/lp_engine_state.h"
#include "lpengine/lp_engine_objects.h"
#include "lpengine/lp_problem.h"

// The LP's infinity: Clp takes the largest finite double, the other
// engines 1e20.
double lpInfiniteBound(int engine);

// The problem's variable and constraint statuses as the LP's starting
// basis (columns then rows), and back.
void statusesToLpBasis(int numCols, int numRows, const int *xStatus, const int *cStatus, int *basis);
void lpBasisToStatuses(int numCols, int numRows, const int *basis, int *xStatus, int *cStatus);

// Solves the main LP on the engine of act_lpsolver: mode LP_LOAD loads it
// whole, the other LpWarmStartMode values change what they name and
// re-solve from the previous basis.  numVarCols is n' (the columns whose
// bounds the optimizer library is told); sqpMode loads every LP afresh on
// the optimizer library.  Fills sol (status, objective, iterations,
// primal, duals and basis); developer lines go to log.  Returns 1, or 0
// for CPLEX, which solves nothing (the set-up has ended the solve).
int lpEngineSolve(ODX_context *ctx, LpEngineState &engine, LpData &lp, int mode, LpSolution &sol, int numVarCols,
                   bool sqpMode, FILE *log);

// Loads and solves LP2 (the final multipliers' LP) on its own engine
// object; its column solution goes to solution (lp.numCols).  Returns 0,
// or -1 after a Clp failure (solution untouched).
int lpEngineSolveLP2(ODX_context *ctx, LpEngineState &engine, LpData &lp, int numVars, double *solution,
                     FILE *log);
