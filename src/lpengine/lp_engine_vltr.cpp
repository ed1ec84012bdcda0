/*
 * Solves the main LP and LP2 through the function table in the engine state, each on a library
 * problem of its own. The main LP is loaded whole or patched in place, then optimized, and its
 * status and basis are translated into the system's codes. The change modes need an earlier load,
 * because row senses, controls and the matrix pattern stay in the library's problem between calls.
 * A library return code does not stop a solve: it is at most reported, and the next step runs.
 */
#include "lpengine/lp_engine_vltr.h"

#include "core/log_writer.h"
#include "core/memory.h"
#include "lpengine/lp_engine_failures.h"
#include "lpengine/lp_engine_limits.h"
#include "lpengine/vltr_library.h"
#include "output/debug_files.h"

namespace {

constexpr double VELTRA_TOLERANCE = 1e-8;  // feasibility and optimality

// Reports go to standard error only for the developer (debug 1, outlev > 0).
bool reporting(const ODX_context *ctx) { return ctx->lateOptions.debug == 1 && ctx->options.outlev > 0; }

// The controls set before a load: quiet, the dual simplex, and for the main
// LP no presolve.
void setLoadControls(ODX_context *ctx, const LpEngineState &e, VltrProblem prob, int iterationLimit, bool presolveOff) {
  // Each control is set on its own, so one that is refused leaves the others in force. The checked
  // mode takes no problem argument, unlike the controls after it.
  const VeltraLibrary &lib = e.veltra;
  const bool report = reporting(ctx);
  int rc = lib.VLTRsetcheckedmode(0);
  if (rc != 0 && report) engineErrorLine("Failure to turn off data checking, error %d.\n", rc);
  rc = lib.VLTRsetintcontrol(prob, VELTRA_CONTROL_OUTPUTLOG, 0);
  if (rc != 0 && report) engineErrorLine("Failure to turn on screen indicator, error %d.\n", rc);
  // For LP2 the presolve control is not touched, so its problem keeps the setting it has.
  if (presolveOff) {
    rc = lib.VLTRsetintcontrol(prob, VELTRA_CONTROL_PRESOLVE, 0);
    if (rc != 0 && report) engineErrorLine("Failure to turn off presolve, error %d.\n", rc);
  }
  rc = lib.VLTRsetintcontrol(prob, VELTRA_CONTROL_DEFAULTALG, VELTRA_ALG_DUAL);
  if (rc != 0 && report) engineErrorLine("Failure to set LP algorithm %d.\n", rc);
  rc = lib.VLTRsetintcontrol(prob, VELTRA_CONTROL_LPITERLIMIT, iterationLimit);
  if (rc != 0 && report) engineErrorLine("Failure to set simplex iteration limit: %d.\n", rc);
  rc = lib.VLTRsetdblcontrol(prob, VELTRA_CONTROL_FEASTOL, VELTRA_TOLERANCE);
  if (rc != 0 && report) engineErrorLine("Failure to set feasibility tolerance: %d.\n", rc);
  rc = lib.VLTRsetdblcontrol(prob, VELTRA_CONTROL_OPTIMALITYTOL, VELTRA_TOLERANCE);
  if (rc != 0 && report) engineErrorLine("Failure to set optimality tolerance:  %d.\n", rc);
}

// The matrix goes in by columns, with rowLower as the right-hand side for both senses. rowUpper is
// not passed: an equality row is fixed at rowLower and a greater-or-equal row has no upper limit.
int loadProblem(const LpEngineState &e, VltrProblem prob, const char *name, const LpData &lp, const char *senses) {
  return e.veltra.VLTRloadlp(prob, name, lp.numCols, lp.numRows, senses, lp.rowLower, nullptr,
                                           lp.objective, lp.colStart, lp.colCount, lp.entryRow, lp.values,
                                           lp.colLower, lp.colUpper);
}

void loadMainLp(ODX_context *ctx, LpEngineState &e, const LpData &lp, bool sqpMode) {
  // With simplex_maxit unset, 50 columns give max(1000, 500) = 1000 pivots and 300 columns give
  // 3000. Later warm starts do not set the limit again.
  setLoadControls(ctx, e, e.veltraProb, lpIterationLimit(ctx->options.simplex_maxit, lp.numCols), true);
  // Equalities come first: with numEqRows 2 and numRows 5 the senses are E, E, G, G, G.
  for (int i = 0; i < lp.numRows; i++) e.veltraRowSense[i] = i < lp.numEqRows ? 'E' : 'G';
  if (sqpMode) printMessage(ctx, "Loading LP...\n");
  const int rc = loadProblem(e, e.veltraProb, "lp", lp, e.veltraRowSense);
  if (rc != 0 && reporting(ctx))
    engineErrorLine(sqpMode ? "Failed to load LP problem. %d\n" : "Failed to copy problem. %d\n", rc);
  // Only a problem that was loaded can be warm-started; an SQP run loads
  // every LP afresh.
  if (rc == 0 && !sqpMode) e.lpReload = 0;
}

void changeMainLp(ODX_context *ctx, const LpEngineState &e, const LpData &lp, int mode, int numVarCols) {
  const VeltraLibrary &lib = e.veltra;
  const bool report = reporting(ctx);
  // One identity list serves the objective, the right-hand sides and the bounds, so it must reach
  // the larger dimension: 5 columns and 8 rows need 0 to 7. The buffer was sized when the engine's
  // objects were created, so the LP must not outgrow those sizes.
  const int indexCount = lp.numCols > lp.numRows ? lp.numCols : lp.numRows;
  for (int i = 0; i < indexCount; i++) e.veltraIndex[i] = i;
  if (lib.VLTRchgobj(e.veltraProb, lp.numCols, e.veltraIndex, lp.objective) != 0 && report)
    engineErrorLine("Failed to change problem objective.\n");
  // Entries are addressed by row and column, so this replaces values within the loaded pattern.
  // Only right-hand sides are sent for the rows; their senses stay as loaded.
  if (mode == LP_CHANGE_ALL) {
    if (lib.VLTRchgmcoef(e.veltraProb, lp.numEntries, lp.entryRow, lp.entryCol, lp.values) != 0 && report)
      engineErrorLine("Failed to change matrix coefficients.\n");
    if (lib.VLTRchgrhs(e.veltraProb, lp.numRows, e.veltraIndex, lp.rowLower) != 0 && report)
      engineErrorLine("Failed to change rhs.\n");
  }
  if (mode == LP_CHANGE_OBJ_COLBOUNDS || mode == LP_CHANGE_ALL) {
    // The type array holds one letter per column, so lower and upper bounds take a pass each.
    // Columns from numVarCols on keep the bounds they were loaded with.
    for (int j = 0; j < numVarCols; j++) e.veltraBoundType[j] = 'L';
    if (lib.VLTRchgbounds(e.veltraProb, numVarCols, e.veltraIndex, e.veltraBoundType, lp.colLower) != 0 && report)
      engineErrorLine("Failed to change lower bound.\n");
    for (int j = 0; j < numVarCols; j++) e.veltraBoundType[j] = 'U';
    if (lib.VLTRchgbounds(e.veltraProb, numVarCols, e.veltraIndex, e.veltraBoundType, lp.colUpper) != 0 && report)
      engineErrorLine("Failed to change upper bound.\n");
  }
}

int mapLpStatus(const ODX_context *ctx, LpEngineState &e, int vltrStatus) {
  switch (vltrStatus) {
    case VELTRA_LP_OPTIMAL: return LP_OPTIMAL;
    case VELTRA_LP_INFEASIBLE: return LP_INFEASIBLE;
    case VELTRA_LP_UNBOUNDED:
      // Only when the problem itself is an LP does an unbounded LP say something about the
      // problem, so only then is the flag raised. Nothing here clears it.
      if (ctx->internal.isLP) e.lpUnbounded = 1;
      return LP_UNBOUNDED_VLTR;
    case VELTRA_LP_UNFINISHED: return LP_LIMIT_REACHED;
    default: return LP_ERROR;
  }
}

// Translates the codes in place. Each entry is read once and then overwritten, so it does not
// matter if the two code sets share numbers. A column code not listed stays as it is.
void mapBasis(const LpData &lp, int *basis) {
  for (int j = 0; j < lp.numCols; j++) {
    switch (basis[j]) {
      case VELTRA_BASIC: basis[j] = BASIS_BASIC; break;
      case VELTRA_AT_LOWER: basis[j] = BASIS_AT_LOWER; break;
      case VELTRA_AT_UPPER: basis[j] = BASIS_AT_UPPER; break;
      case VELTRA_SUPERBASIC: basis[j] = BASIS_SUPERBASIC; break;
      default: break;
    }
  }
  // Rows know only active and basic: a row nonbasic at either limit becomes BASIS_AT_LOWER, and a
  // superbasic row counts as basic.
  for (int i = lp.numCols; i < lp.numCols + lp.numRows; i++)
    basis[i] = basis[i] == VELTRA_BASIC || basis[i] == VELTRA_SUPERBASIC ? BASIS_BASIC : BASIS_AT_LOWER;
}

void optimizeAndRead(ODX_context *ctx, LpEngineState &e, const LpData &lp, LpSolution &sol) {
  const VeltraLibrary &lib = e.veltra;
  const bool report = reporting(ctx);
  // Set before each solve, warm starts included, because the time left shrinks: 12.4 seconds left
  // gives -12, and 0.3 seconds gives -1.
  int rc = lib.VLTRsetintcontrol(e.veltraProb, VELTRA_CONTROL_MAXTIME, veltraTimeLimit(ctx));
  if (rc != 0 && report) engineErrorLine("Failure to set max time limit, error %d.\n", rc);
  rc = lib.VLTRlpoptimize(e.veltraProb, "");
  if (rc != 0 && report) engineErrorLine("Failed to optimize LP (status = %d).\n", rc);
  int vltrStatus = 0;
  if (lib.VLTRgetintattrib(e.veltraProb, VELTRA_ATTRIB_LPSTATUS, &vltrStatus) != 0 && report)
    engineErrorLine("Failed to obtain LP solution status.\n");
  if (ctx->lateOptions.debug == 1 && vltrStatus != VELTRA_LP_OPTIMAL)
    printMessage(ctx, "VLTR LP/QP solution status = %d\n", vltrStatus);
  // Zeroed first so that a query that writes nothing does not leave the previous LP's objective.
  sol.objective = 0;
  if (lib.VLTRgetdblattrib(e.veltraProb, VELTRA_ATTRIB_OBJVAL, &sol.objective) != 0 && report)
    engineErrorLine("Failed to obtain LP objective.\n");
  // The slacks are fetched into scratch memory and dropped, as LpSolution has no place for them.
  ScratchBlock<double> slacks(ctx, (uint64_t)lp.numRows);
  rc = lib.VLTRgetlpsol(e.veltraProb, sol.primal, slacks.get(), sol.rowDuals, sol.reducedCosts);
  if (rc != 0 && report) engineErrorLine("Failed to obtain solution. (status=%d)\n", rc);
  if (rc != 0 && ctx->lateOptions.debug == 1) printMessage(ctx, "Failed to obtain solution. (status=%d)\n", rc);
  sol.status = mapLpStatus(ctx, e, vltrStatus);
  sol.iterations = 0;
  if (lib.VLTRgetintattrib(e.veltraProb, VELTRA_ATTRIB_SIMPLEXITER, &sol.iterations) != 0 && report)
    engineErrorLine("Failed to obtain LP iteration count.\n");
  // The library takes the row codes first, while sol.basis stores columns before rows, hence the
  // offset.
  rc = lib.VLTRgetbasis(e.veltraProb, sol.basis + lp.numCols, sol.basis);
  if (rc != 0 && report) engineErrorLine("Failed to obtain basis: status=%d\n", rc);
  mapBasis(lp, sol.basis);
}

}  // namespace

void solveLPveltra(ODX_context *ctx, LpEngineState &e, LpData &lp, int mode, LpSolution &sol, int numVarCols,
                   bool sqpMode) {
  if (mode == LP_LOAD)
    loadMainLp(ctx, e, lp, sqpMode);
  else
    changeMainLp(ctx, e, lp, mode, numVarCols);
  optimizeAndRead(ctx, e, lp, sol);
}

void solveLP2veltra(ODX_context *ctx, LpEngineState &e, LpData &lp, int numVars, double *solution, FILE *log) {
  const VeltraLibrary &lib = e.veltra;
  const bool report = reporting(ctx);
  // The limit follows the larger of columns and variables: 30 columns and 80 variables give
  // max(100, 160) = 160 when simplex_maxit is unset.
  setLoadControls(ctx, e, e.veltraProbLP2, lp2IterationLimit(ctx->options.simplex_maxit, lp.numCols, numVars), false);
  ScratchBlock<char> senses(ctx, (uint64_t)lp.numRows);
  // LP2 has its own senses, so the main LP's veltraRowSense is left alone; numEqRows plays no part
  // here.
  for (int i = 0; i < lp.numRows; i++) senses.get()[i] = 'E';
  int rc = loadProblem(e, e.veltraProbLP2, "lp2", lp, senses.get());
  if (rc != 0 && report) engineErrorLine("Failed to copy problem. %d\n", rc);
  if (lib.VLTRlpoptimize(e.veltraProbLP2, "") != 0 && report) engineErrorLine("Failed to optimize LP.\n");
  // The status is fetched only for this debug line; the caller receives nothing but solution.
  if (ctx->lateOptions.debug == 1 && ctx->options.outlev > 0) {
    int vltrStatus = 0;
    lib.VLTRgetintattrib(e.veltraProbLP2, VELTRA_ATTRIB_LPSTATUS, &vltrStatus);
    if (vltrStatus != VELTRA_LP_OPTIMAL)
      debugFileLine(ctx, log, "Error in LP2 solve: status=%d\n", vltrStatus);
  }
  // Only the primal is wanted, so the slacks, duals and reduced costs are passed as null.
  if (lib.VLTRgetlpsol(e.veltraProbLP2, solution, nullptr, nullptr, nullptr) != 0 && report)
    engineErrorLine("Failed to obtain solution.\n");
}
