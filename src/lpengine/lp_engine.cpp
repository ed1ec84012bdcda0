/*
 * Passes each LP to the engine that act_lpsolver names, and converts a basis between separate
 * column and row status arrays and one joint array.
 */
#include "lpengine/lp_engine.h"

#include <float.h>

#include "lpengine/lp_engine_clp.h"
#include "lpengine/lp_engine_vltr.h"

namespace {

// What the engines other than Clp take for an infinite bound.
constexpr double LP_INFINITY = 1e20;

}  // namespace

double lpInfiniteBound(int engine) { return engine == LP_ENGINE_CLP ? DBL_MAX : LP_INFINITY; }

void statusesToLpBasis(int numCols, int numRows, const int *xStatus, const int *cStatus, int *basis) {
  // The codes are copied unchanged; with numCols 3, the status of row 1 lands in basis[4].
  for (int j = 0; j < numCols; j++) basis[j] = xStatus[j];
  for (int i = 0; i < numRows; i++) basis[numCols + i] = cStatus[i];
}

void lpBasisToStatuses(int numCols, int numRows, const int *basis, int *xStatus, int *cStatus) {
  for (int j = 0; j < numCols; j++) xStatus[j] = basis[j];
  for (int i = 0; i < numRows; i++) cStatus[i] = basis[numCols + i];
}

int lpEngineSolve(ODX_context *ctx, LpEngineState &engine, LpData &lp, int mode, LpSolution &sol, int numVarCols,
                  bool sqpMode, FILE *log) {
  switch (ctx->options.act_lpsolver) {
    case LP_ENGINE_CLP: solveLPclp(ctx, engine, lp, mode, sol, log); return 1;
    case LP_ENGINE_VELTRA: solveLPveltra(ctx, engine, lp, mode, sol, numVarCols, sqpMode); return 1;
    // No engine has run here, so sol keeps whatever the caller had in it.
    default: return 0;
  }
}

int lpEngineSolveLP2(ODX_context *ctx, LpEngineState &engine, LpData &lp, int numVars, double *solution,
                     FILE *log) {
  // Only Clp's result is passed on; any other setting goes to solveLP2veltra and reports 0
  // whatever status that solve ended with.
  if (ctx->options.act_lpsolver == LP_ENGINE_CLP) return solveLP2clp(ctx, engine, lp, numVars, solution, log);
  solveLP2veltra(ctx, engine, lp, numVars, solution, log);
  return 0;
}
