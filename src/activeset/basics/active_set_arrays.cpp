/*
 * Sizes and releases the memory that the active-set state owns. The lengths come from the
 * dimension counts in the state and the internal problem, so those must be current before
 * allocation. Most arrays are sized for the larger of several uses, because the same storage
 * serves the first LP and LP2, or data by row and by variable. The solver choice then decides
 * between one dense QR factor and sparse triplet storage, and the release goes through the groups
 * whichever of them were allocated.
 */
#include "activeset/basics/active_set_arrays.h"

#include "lpengine/nested_qp.h"

#include <initializer_list>

#include "core/memory.h"
#include "core/resolved_options.h"
#include "linalg/dense/dense_qr.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "lpengine/lp_engine_objects.h"
#include "output/debug_files.h"
#include "problem/quasi_newton/quasi_newton.h"

namespace {

// Raises zero and negative lengths to 1, so a problem without constraints still requests one
// element for its row arrays.
uint64_t count(int64_t length) { return length > 0 ? (uint64_t)length : 1; }
int64_t larger(int64_t a, int64_t b) { return a > b ? a : b; }

// The matrix arrays of one system (rows, columns, values).
void allocateMatrix(ODX_context *ctx, LinsolverWorkspace *ws, int capacity) {
  resizeInts(ctx, &ws->rows, count(capacity));
  resizeInts(ctx, &ws->cols, count(capacity));
  resizeDoubles(ctx, &ws->values, count(capacity));
}

}  // namespace

void allocateActiveSetArrays(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  // Held in 64 bits so that sums such as 3 * n + entries below are formed without 32-bit overflow.
  const int64_t n = ip.numVars, m = ip.numCons, rows = a.dims.numRows, nEq = a.dims.numEqRows;
  const int64_t entries = a.dims.numRowEntries, lpCols = a.dims.numLpCols;
  // Columns and entries of the elastic LP: the variables plus one column per row and a second one
  // per equality row, each such column adding one entry. With 3 rows, 2 variables, 1 equality and
  // 4 matrix entries, H is 6 and Y is 8.
  const int64_t H = rows + n + nEq, Y = rows + nEq + entries;
  const int64_t rowsOrVars = larger(rows, n);

  for (int **slot : {&a.workingSet.varBoundState, &a.eqp.eqpBoundHit, &a.rows.varEntryCount, &a.iterate.varGradFlag,
                     &a.lp.lpBoxState})
    resizeInts(ctx, slot, count(n));
  for (int **slot : {&a.workingSet.rowWorkingPos, &a.rows.rowEntryCount}) resizeInts(ctx, slot, count(rows));
  resizeInts(ctx, &a.rows.conRowIndex, count(m));
  resizeInts(ctx, &a.rows.rowMatRow, count(entries));
  resizeInts(ctx, &a.rows.rowMatCol, count(entries));
  // The extra element holds the end of the last variable's group, which countRowEntries writes at
  // index n.
  resizeInts(ctx, &a.rows.varEntryStart, count(n + 1));
  // Needs n elements at least, since buildRowMatrix clears and advances one fill counter per
  // variable.
  resizeInts(ctx, &a.rows.varFill, count(rowsOrVars));
  resizeInts(ctx, &a.lp.lpBasisStatus, count(lpCols + rows));
  resizeInts(ctx, &a.lp.lpBasisSaved, count(lpCols + rows));
  // Takes the larger of the two LPs' column counts. With 3 rows, 2 variables and 1 equality that
  // is max(6, 12) = 12.
  resizeInts(ctx, &a.lp.lpColCount, count(larger(H, rows + 3 * n + 3)));
  resizeInts(ctx, &a.lp.lpColFill, count(larger(H, 3 * n + rows)));
  // Start positions take one element more than the column counts, for the end of the last column.
  resizeInts(ctx, &a.lp.lpColStart, count(larger(H + 1, rows + 3 * n + 4)));
  resizeInts(ctx, &a.lp.lpEntryRow, count(larger(Y, 3 * n + entries)));
  resizeInts(ctx, &a.lp.lpEntryCol, count(larger(Y, 3 * n + entries)));
  // Room for every entry of the row matrix plus one per variable.
  resizeInts(ctx, &a.workingSet.wsRows, count(a.dims.wsMaxEntries));
  resizeInts(ctx, &a.workingSet.wsCols, count(a.dims.wsMaxEntries));

  resizeDoubles(ctx, &a.rows.rowMatVal, count(entries));
  resizeDoubles(ctx, &a.workingSet.wsVals, count(a.dims.wsMaxEntries));
  for (double **slot : {&a.rows.rowResidual, &a.rows.rowAbsNorm, &a.cauchy.segRowBase, &a.cauchy.segRowDir,
                        &a.lp.lpLinRows, &a.step.rTrial})
    resizeDoubles(ctx, slot, count(rows));
  for (double **slot :
       {&a.iterate.xCur, &a.iterate.xPrev, &a.eqp.eqpStep, &a.iterate.objGradCur, &a.cauchy.modelGradient,
        &a.cauchy.cauchyStep, &a.cauchy.segmentDir, &a.eqp.dN, &a.eqp.dSOC, &a.step.xTrial})
    resizeDoubles(ctx, slot, count(n));
  // One value per variable and per row. A range constraint counts twice here, unlike in lpLambda
  // below, which has one place per constraint.
  for (double **slot : {&a.eqp.eqpMultipliers, &a.iterate.asLambda}) resizeDoubles(ctx, slot, count(n + rows));
  resizeDoubles(ctx, &a.workingSet.wsMultipliers, count(rowsOrVars));
  resizeDoubles(ctx, &a.systems.augRefineRhs, count(larger(rows + lpCols + 1, 2 * n)));
  for (double **slot : {&a.systems.augRefineResid, &a.systems.augRefineBest, &a.eqp.eqpRhs})
    resizeDoubles(ctx, slot, count(2 * n));
  // The largest system order, 2 * n + numRows, bounds the right-hand side of the sparse systems.
  resizeDoubles(ctx, &a.systems.systemRhs, count(a.dims.maxSysOrder));
  // The LP's arrays also hold LP2 (numRows + 3n' columns, n' rows).
  for (double **slot : {&a.lp.lpCost, &a.lp.lpColLower, &a.lp.lpColUpper})
    resizeDoubles(ctx, slot, count(larger(H, rows + 3 * n + 3)));
  resizeDoubles(ctx, &a.lp.lpEntryVal, count(larger(Y, 3 * n + entries)));
  for (double **slot : {&a.lp.lpRowLower, &a.lp.lpRowUpper}) resizeDoubles(ctx, slot, count(rowsOrVars));
  resizeDoubles(ctx, &a.lp.dLP, count(lpCols + rows + 1));
  resizeDoubles(ctx, &a.lp.lpRowDuals, count(rows + 1));
  // LP2's reduced costs too.
  resizeDoubles(ctx, &a.lp.lpReducedCosts, count(larger(rows + lpCols + 1, larger(H, rows + 3 * n + 3))));
  resizeDoubles(ctx, &a.lp.lpSavedStep, count(n));
  resizeDoubles(ctx, &a.lp.lpLinRows, count(rows));
  resizeDoubles(ctx, &a.step.activeSetStep, count(n));
  resizeDoubles(ctx, &a.termination.lpLambda, count(n + m));
  // The previous gradient and Jacobian have the internal problem's own lengths: nnzJ counts a
  // range constraint's entry once, whereas the row matrix stores it twice.
  if (quasiNewtonHessian(ctx->options.hessopt)) {
    for (double **slot : {&a.hessian.qnWorkY, &a.hessian.qnWorkBs, &a.hessian.qnWorkR})
      resizeDoubles(ctx, slot, count(n));
    resizeDoubles(ctx, &a.hessian.qnPrevGrad, count(n));
    resizeDoubles(ctx, &a.hessian.qnPrevJac, count(ip.nnzJ));
  }

  // With qr the triplet arrays of both sparse systems are not sized at all; the dense factor takes
  // n and the larger of n and the row count.
  const bool qr = ctx->resolved.linsolver == LINSOLVER_QR;
  if (qr) {
    sizeDenseQRFactor(ctx, &a.systems.qrFactor, (int)n, (int)rowsOrVars);
  } else {
    allocateMatrix(ctx, &a.systems.augSystem, a.dims.augMaxEntries);
    // The KKT system is sized for SQP alone; the other algorithms get only the AUG arrays.
    if (ctx->resolved.algorithm == ALGORITHM_SQP) allocateMatrix(ctx, &a.systems.kktSystem, a.dims.kktMaxEntries);
  }
  // The incumbent is sized by the dimensions of ctx->problem, not by those of the internal problem
  // used for the arrays above.
  if (ctx->header.isMipProblem != 0 && ctx->resolved.algorithm == ALGORITHM_SQP) {
    resizeDoubles(ctx, &a.misqp.misqpBestX, count(ctx->problem.n));
    resizeDoubles(ctx, &a.misqp.misqpBestC, count(ctx->problem.m));
  }
}

void releaseActiveSetState(ActiveSetState &a, bool keepEngines) {
  freeDoubles(&a.iterate.multipliers);
  // Cleared together with its array, so the count does not describe memory that is gone.
  a.iterate.numMultipliers = 0;
  freeDoubles(&a.step.activeSetStep);
  freeDoubles(&a.termination.lpLambda);
  freeDoubles(&a.hessian.qnWorkY);
  freeDoubles(&a.hessian.qnWorkBs);
  freeDoubles(&a.hessian.qnWorkR);
  freeDoubles(&a.misqp.misqpBestX);
  freeDoubles(&a.misqp.misqpBestC);
  // Also covers hessDiagMissing, which is allocated while the dimensions are computed and not by
  // allocateActiveSetArrays.
  for (int **slot : {&a.workingSet.varBoundState, &a.workingSet.rowWorkingPos, &a.rows.conRowIndex, &a.rows.rowMatRow,
                     &a.rows.rowMatCol, &a.rows.varEntryCount, &a.rows.varEntryStart, &a.rows.rowEntryCount,
                     &a.eqp.eqpBoundHit, &a.hessian.hessDiagMissing, &a.lp.lpBasisStatus, &a.lp.lpBasisSaved,
                     &a.lp.lpColCount, &a.lp.lpColFill, &a.lp.lpColStart, &a.lp.lpEntryRow, &a.lp.lpEntryCol,
                     &a.workingSet.wsRows, &a.workingSet.wsCols, &a.rows.varFill, &a.iterate.varGradFlag,
                     &a.lp.lpBoxState})
    freeInts(slot);
  for (double **slot : {&a.rows.rowMatVal, &a.rows.rowResidual, &a.rows.rowAbsNorm, &a.workingSet.wsVals,
                        &a.iterate.xCur, &a.iterate.xPrev, &a.eqp.eqpStep, &a.eqp.eqpMultipliers,
                        &a.workingSet.wsMultipliers, &a.iterate.asLambda, &a.systems.augRefineRhs,
                        &a.systems.augRefineResid, &a.systems.augRefineBest, &a.iterate.objGradCur,
                        &a.cauchy.modelGradient, &a.cauchy.cauchyStep, &a.cauchy.segmentDir, &a.eqp.eqpRhs,
                        &a.cauchy.segRowBase, &a.cauchy.segRowDir, &a.systems.systemRhs, &a.hessian.qnPrevGrad,
                        &a.hessian.qnPrevJac, &a.lp.lpCost, &a.lp.lpColLower, &a.lp.lpColUpper, &a.lp.lpEntryVal,
                        &a.lp.lpRowLower, &a.lp.lpRowUpper, &a.lp.dLP, &a.lp.lpRowDuals, &a.lp.lpReducedCosts,
                        &a.lp.lpLinRows, &a.lp.lpSavedStep, &a.eqp.dN, &a.eqp.dSOC, &a.step.xTrial, &a.step.rTrial})
    freeDoubles(slot);
  // Both sparse workspaces are released whatever the solver was, so a change of linsolver between
  // solves does not leave the earlier one's arrays behind. Only these two calls depend on
  // keepEngines.
  freeLinsolverWorkspace(&a.systems.augSystem, keepEngines);
  freeLinsolverWorkspace(&a.systems.kktSystem, keepEngines);
  releaseNestedQP(a.lpEngine);
  freeDenseQRFactor(&a.systems.qrFactor);
  releaseLpEngineObjects(a.lpEngine);
  // A run that ended without its exit leaves its debug set: no report.
  releaseASDebugFiles(&a.stats.fpdebug);
}
