/*
 * Solves the main LP and LP2 with Clp, each on its own model held in LpEngineState and reused from
 * call to call. A call cleans the data, makes the model if its slot is empty, sets limits and
 * tolerances, loads or changes the LP, solves, and copies the results out. Clp's exceptions arrive
 * as return codes: memory exhaustion goes to lpEngineOutOfMemory, while any other failure of a
 * solve replaces the model and is reported to the caller.
 */
#include "lpengine/lp_engine_clp.h"

#include "lpengine/clp_entry_points.h"
#include "lpengine/clp_model.h"
#include "lpengine/lp_data_cleaning.h"
#include "lpengine/lp_engine_failures.h"
#include "lpengine/lp_engine_limits.h"
#include "output/debug_files.h"

namespace {

// Clp's own codes.
enum ClpProblemStatus {
  CLP_OPTIMAL = 0,
  CLP_PRIMAL_INFEASIBLE = 1,
  CLP_DUAL_INFEASIBLE = 2,
  CLP_STOPPED_ON_LIMIT = 3,
  CLP_STOPPED_ON_ERRORS = 4,
};
enum ClpBasisCode {
  CLP_IS_FREE = 0,
  CLP_BASIC = 1,
  CLP_AT_UPPER = 2,
  CLP_AT_LOWER = 3,
  CLP_SUPERBASIC = 4,
  CLP_IS_FIXED = 5,
};

// A MINLP node's LP is solved tighter: its bounds decide the branching.
constexpr double NODE_PRIMAL_TOL = 1e-10;
constexpr double LP_PRIMAL_TOL = 1e-8;
constexpr double LP_DUAL_TOL = 1e-8;
// LP2's solution are the final multipliers: tighter still.
constexpr double LP2_TOL = 1e-10;
constexpr int CLP_SILENT = -1;

// Runs before every solve, because a newly made model has none of these settings and the iteration
// limit depends on the LP's size.
void setParameters(Clp_Simplex *m, int iterationLimit, double seconds, double primalTol, double dualTol) {
  Clp_setLogLevel(m, CLP_SILENT);
  Clp_setMaximumIterations(m, iterationLimit);
  Clp_setMaximumSeconds(m, seconds);
  Clp_setPrimalTolerance(m, primalTol);
  Clp_setDualTolerance(m, dualTol);
}

int mapProblemStatus(int clpStatus) {
  switch (clpStatus) {
    case CLP_OPTIMAL: return LP_OPTIMAL;
    case CLP_PRIMAL_INFEASIBLE: return LP_INFEASIBLE;
    case CLP_DUAL_INFEASIBLE: return LP_UNBOUNDED;
    case CLP_STOPPED_ON_LIMIT: return LP_LIMIT_REACHED;
    // CLP_STOPPED_ON_ERRORS and any code not listed above end up here.
    default: return LP_ERROR;
  }
}

int mapColumnStatus(int clpStatus) {
  switch (clpStatus) {
    case CLP_AT_UPPER: return BASIS_AT_UPPER;
    // A fixed column has equal bounds, so naming the lower one loses nothing.
    case CLP_AT_LOWER:
    case CLP_IS_FIXED: return BASIS_AT_LOWER;
    case CLP_SUPERBASIC: return BASIS_SUPERBASIC;
    default: return BASIS_BASIC;  // basic or free
  }
}

// Only two row codes come out: a row at its upper bound also reads BASIS_AT_LOWER, so the result
// does not tell which side of the row is active.
int mapRowStatus(int clpStatus) {
  return clpStatus == CLP_BASIC || clpStatus == CLP_IS_FREE || clpStatus == CLP_SUPERBASIC ? BASIS_BASIC
                                                                                         : BASIS_AT_LOWER;
}

// The crossover's basis as Clp's starting basis; columns start at the bound
// their status names.
void loadCrossoverBasis(Clp_Simplex *m, const LpData &lp, LpSolution &sol) {
  // Nonbasic columns have sol.primal overwritten with the exact bound, while basic ones keep the
  // value the caller supplied. A column with any other status keeps the status the load gave it.
  for (int j = 0; j < lp.numCols; j++) {
    switch (sol.basis[j]) {
      case BASIS_AT_UPPER:
        Clp_setColumnStatus(m, j, CLP_AT_UPPER);
        sol.primal[j] = lp.colUpper[j];
        break;
      case BASIS_BASIC: Clp_setColumnStatus(m, j, CLP_BASIC); break;
      case BASIS_AT_LOWER:
        Clp_setColumnStatus(m, j, CLP_AT_LOWER);
        sol.primal[j] = lp.colLower[j];
        break;
      default: break;
    }
  }
  // Passed only after the loop, so that Clp receives the bound values just written.
  Clp_setColSolution(m, sol.primal);
  for (int i = 0; i < lp.numRows; i++) {
    const int status = sol.basis[lp.numCols + i];
    if (status == BASIS_AT_UPPER) Clp_setRowStatus(m, i, CLP_AT_UPPER);
    if (status == BASIS_BASIC) Clp_setRowStatus(m, i, CLP_BASIC);
    if (status == BASIS_AT_LOWER) Clp_setRowStatus(m, i, CLP_AT_LOWER);
  }
}

// Mode 0: load, then the initial dual solve; an LP whose dual simplex finds
// it dual infeasible gets the primal simplex to tell unbounded.
int loadAndSolve(ODX_context *ctx, LpEngineState &engine, ClpModelHandle *model, const LpData &lp, LpSolution &sol) {
  Clp_Simplex *m = flatModel(model);
  if (clpLoadProblem(model, lp) != 0) lpEngineOutOfMemory(ctx);
  // The basis can only be set once the load has given the model its columns and rows. A failure
  // here other than memory exhaustion does not stop the call: the dual solve still runs.
  if (ctx->progress.crossoverActive) {
    const int result = clpGuarded([&] {
      loadCrossoverBasis(m, lp, sol);
      return 0;
    });
    if (result == CLP_OUT_OF_MEMORY) lpEngineOutOfMemory(ctx);
  }
  int result = clpInitialDualSolve(model);
  // The primal's status replaces the dual's in the model, and readResults reports that one. If the
  // dual ends with 2 and the primal with 0, the LP counts as optimal and lpUnbounded is not set.
  if (!clpFailed(result) && ctx->internal.isLP && Clp_status(m) == CLP_DUAL_INFEASIBLE) {
    result = clpPrimal(model);
    if (!clpFailed(result) && Clp_status(m) == CLP_DUAL_INFEASIBLE) engine.lpUnbounded = 1;
  }
  engine.lpReload = 0;
  return result;
}

// Modes 1 to 3: pass what changed, then the dual simplex from the basis.
int changeAndResolve(ODX_context *ctx, ClpModelHandle *model, const LpData &lp, int mode) {
  Clp_Simplex *m = flatModel(model);
  // The objective is passed in each of these modes; bounds and matrix follow only where the mode
  // names them. A caller that changed anything else must pick a wider mode, or Clp solves with the
  // old data.
  const int changed = clpGuarded([&] {
    Clp_chgObjCoefficients(m, lp.objective);
    if (mode == LP_CHANGE_ALL) {
      Clp_chgRowLower(m, lp.rowLower);
      Clp_chgRowUpper(m, lp.rowUpper);
    }
    if (mode == LP_CHANGE_OBJ_COLBOUNDS || mode == LP_CHANGE_ALL) {
      Clp_chgColumnLower(m, lp.colLower);
      Clp_chgColumnUpper(m, lp.colUpper);
    }
    return 0;
  });
  // Returned before the matrix is touched; solveLPclp sorts out the code.
  if (changed != 0) return changed;
  if (mode == LP_CHANGE_ALL && clpReplaceMatrix(model, lp) != 0) lpEngineOutOfMemory(ctx);
  return clpDual(model, 0);
}

void readResults(const ODX_context *ctx, FILE *log, Clp_Simplex *m, const LpData &lp, LpSolution &sol) {
  sol.status = mapProblemStatus(Clp_status(m));
  if (sol.status != LP_OPTIMAL)
    debugFileLine(ctx, log, "Error in LP solve: status=%d\n", sol.status);
  sol.iterations = Clp_numberIterations(m);
  sol.objective = Clp_objectiveValue(m);
  const double *primal = Clp_getColSolution(m);
  const double *reducedCosts = Clp_getReducedCost(m);
  const double *rowDuals = Clp_getRowPrice(m);
  for (int j = 0; j < lp.numCols; j++) {
    sol.primal[j] = primal[j];
    sol.reducedCosts[j] = reducedCosts[j];
    sol.basis[j] = mapColumnStatus(Clp_getColumnStatus(m, j));
  }
  for (int i = 0; i < lp.numRows; i++) {
    sol.rowDuals[i] = rowDuals[i];
    sol.basis[lp.numCols + i] = mapRowStatus(Clp_getRowStatus(m, i));
  }
}

// A model made at its first LP; a fresh one is loaded whole.  A model that
// cannot be made ends the solve as it did when the models were made at the
// start: the summary line and -501.
void makeModel(ODX_context *ctx, const LpEngineState &engine, ClpModelHandle **slot, int *mode) {
  // An existing model leaves the mode as the caller chose it. A new one overrides it, since an
  // empty model has no LP to change and no basis to start from.
  if (*slot != nullptr) return;
  *slot = clpNewModel();
  if (*slot == nullptr) {
    debugFileLine(ctx, engine.summaryLog, "\nCould not create CLP model.\n");
    lpEngineUnavailable(ctx);
  }
  *mode = LP_LOAD;
}

}  // namespace

// Cleaning changes the caller's lp itself, and it comes first so that both the load and the change
// path pass on the cleaned values.
void solveLPclp(ODX_context *ctx, LpEngineState &engine, LpData &lp, int mode, LpSolution &sol, FILE *log) {
  cleanLPData(lp, LP_CLEAN_TOL);
  makeModel(ctx, engine, &engine.clpModel, &mode);
  Clp_Simplex *m = flatModel(engine.clpModel);
  const double primalTol = ctx->header.isNodeSubsolver ? NODE_PRIMAL_TOL : LP_PRIMAL_TOL;
  setParameters(m, lpIterationLimit(ctx->options.simplex_maxit, lp.numCols), lpTimeLimit(ctx), primalTol,
                LP_DUAL_TOL);

  const int result = mode == LP_LOAD ? loadAndSolve(ctx, engine, engine.clpModel, lp, sol)
                                     : changeAndResolve(ctx, engine.clpModel, lp, mode);
  if (result == CLP_OUT_OF_MEMORY) lpEngineOutOfMemory(ctx);
  if (result == CLP_FAILURE) {
    // The slot may hold another model after this, so m must not be used any more; sol is filled
    // without reading Clp, and the call returns.
    replaceFailedClpModel(ctx, engine, &engine.clpModel);
    setFailedLpSolution(lp, sol);
    debugFileLine(ctx, log, "ERROR: Exception in LP solve.\n");
    return;
  }
  readResults(ctx, log, m, lp, sol);
}

// Differs from the main solve in that it takes no crossover basis and has no primal simplex to
// follow a dual infeasible result.
int solveLP2clp(ODX_context *ctx, LpEngineState &engine, LpData &lp, int numVars, double *solution, FILE *log) {
  cleanLPData(lp, LP_CLEAN_TOL);
  int loaded = LP_LOAD;  // LP2 is loaded whole every time
  makeModel(ctx, engine, &engine.clpModelLP2, &loaded);
  Clp_Simplex *m = flatModel(engine.clpModelLP2);
  setParameters(m, lp2IterationLimit(ctx->options.simplex_maxit, lp.numCols, numVars), lpTimeLimit(ctx), LP2_TOL,
                LP2_TOL);
  if (clpLoadProblem(engine.clpModelLP2, lp) != 0) lpEngineOutOfMemory(ctx);
  const int result = clpInitialDualSolve(engine.clpModelLP2);
  if (result == CLP_OUT_OF_MEMORY) lpEngineOutOfMemory(ctx);
  if (result == CLP_FAILURE) {
    replaceFailedClpModel(ctx, engine, &engine.clpModelLP2);
    debugFileLine(ctx, log, "ERROR: Exception in LP2 solve.\n");
    return -1;
  }
  // A non-optimal end is only logged: the column values are still copied and 0 is returned, so the
  // return value alone does not show that LP2 was solved to optimality.
  if (Clp_status(m) != CLP_OPTIMAL)
    debugFileLine(ctx, log, "Error in LP2 solve: status=%d\n", Clp_status(m));
  const double *primal = Clp_getColSolution(m);
  for (int j = 0; j < lp.numCols; j++) solution[j] = primal[j];
  return 0;
}
