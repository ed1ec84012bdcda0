/*
 * Sizes and frees the work arrays that the active-set and SQP methods keep in ctx->activeSet.
 * Allocation reads row, column and entry counts already stored there and in the internal problem,
 * so those dimensions must be computed first. The resolved linear solver and algorithm and the
 * Hessian option then decide which optional arrays are added. Release frees the arrays whatever
 * those options were, then the solver workspaces, the nested QP, the dense QR factor, the LP
 * engine's objects and the debug files.
 */
#include "activeset/active_set_arrays.h"

#include "activeset/qp_subproblem.h"

#include <initializer_list>

#include "core/memory.h"
#include "core/resolved_options.h"
#include "linalg/linsolver_control.h"
#include "lpengine/lp_engine_objects.h"
#include "output/debug_files.h"
#include "problem/quasi_newton.h"

namespace {

// A zero or negative length becomes 1, so a problem without constraints still requests one element
// per row array.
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
  // The int counts are widened here so that sums such as rows + 3 * n + 3 are formed in 64 bits.
  const int64_t n = ip.numVars, m = ip.numCons, rows = a.numRows, nEq = a.numEqRows;
  const int64_t entries = a.numRowEntries, lpCols = a.numLpCols;
  // H and Y are the columns and entries of the LP with its extra columns: one per row and a second
  // per equality row. With n = 4, rows = 3, nEq = 1 and 6 entries, H is 8 and Y is 10. For a
  // problem that is itself an LP, lpCols is only n, so H is then an upper bound.
  const int64_t H = rows + n + nEq, Y = rows + nEq + entries;
  const int64_t rowsOrVars = larger(rows, n);

  for (int **slot : {&a.varBoundState, &a.eqpBoundHit, &a.varEntryCount, &a.varGradFlag, &a.lpBoxState})
    resizeInts(ctx, slot, count(n));
  for (int **slot : {&a.rowWorkingPos, &a.rowEntryCount}) resizeInts(ctx, slot, count(rows));
  resizeInts(ctx, &a.conRowIndex, count(m));
  resizeInts(ctx, &a.rowMatRow, count(entries));
  resizeInts(ctx, &a.rowMatCol, count(entries));
  resizeInts(ctx, &a.varEntryStart, count(n + 1));
  // Sized for either rows or variables, whichever are more.
  resizeInts(ctx, &a.varFill, count(rowsOrVars));
  resizeInts(ctx, &a.lpBasisStatus, count(lpCols + rows));
  resizeInts(ctx, &a.lpBasisSaved, count(lpCols + rows));
  // The column arrays serve two LPs, so the larger size wins: with n = 4, rows = 3 and nEq = 1 it
  // is max(8, 18) = 18. The start array below needs one element more in both cases, giving 19.
  resizeInts(ctx, &a.lpColCount, count(larger(H, rows + 3 * n + 3)));
  resizeInts(ctx, &a.lpColFill, count(larger(H, 3 * n + rows)));
  resizeInts(ctx, &a.lpColStart, count(larger(H + 1, rows + 3 * n + 4)));
  resizeInts(ctx, &a.lpEntryRow, count(larger(Y, 3 * n + entries)));
  resizeInts(ctx, &a.lpEntryCol, count(larger(Y, 3 * n + entries)));
  resizeInts(ctx, &a.wsRows, count(a.wsMaxEntries));
  resizeInts(ctx, &a.wsCols, count(a.wsMaxEntries));

  resizeDoubles(ctx, &a.rowMatVal, count(entries));
  resizeDoubles(ctx, &a.wsVals, count(a.wsMaxEntries));
  for (double **slot : {&a.rowResidual, &a.rowAbsNorm, &a.segRowBase, &a.segRowDir, &a.lpLinRows, &a.rTrial})
    resizeDoubles(ctx, slot, count(rows));
  for (double **slot : {&a.xCur, &a.xPrev, &a.eqpStep, &a.objGradCur, &a.modelGradient, &a.cauchyStep, &a.segmentDir,
                        &a.dN, &a.dSOC, &a.xTrial})
    resizeDoubles(ctx, slot, count(n));
  for (double **slot : {&a.eqpMultipliers, &a.asLambda}) resizeDoubles(ctx, slot, count(n + rows));
  resizeDoubles(ctx, &a.wsMultipliers, count(rowsOrVars));
  // Either size can win. With n = 4, rows = 3 and lpCols = 8 it is max(12, 8) = 12; with n =
  // lpCols = 10 and rows = 2 it is max(13, 20) = 20.
  resizeDoubles(ctx, &a.augRefineRhs, count(larger(rows + lpCols + 1, 2 * n)));
  for (double **slot : {&a.augRefineResid, &a.augRefineBest, &a.eqpRhs}) resizeDoubles(ctx, slot, count(2 * n));
  resizeDoubles(ctx, &a.systemRhs, count(a.maxSysOrder));
  // The LP's arrays also hold LP2 (numRows + 3n' columns, n' rows).
  for (double **slot : {&a.lpCost, &a.lpColLower, &a.lpColUpper})
    resizeDoubles(ctx, slot, count(larger(H, rows + 3 * n + 3)));
  resizeDoubles(ctx, &a.lpEntryVal, count(larger(Y, 3 * n + entries)));
  for (double **slot : {&a.lpRowLower, &a.lpRowUpper}) resizeDoubles(ctx, slot, count(rowsOrVars));
  resizeDoubles(ctx, &a.dLP, count(lpCols + rows + 1));
  resizeDoubles(ctx, &a.lpRowDuals, count(rows + 1));
  // LP2's reduced costs too.
  resizeDoubles(ctx, &a.lpReducedCosts, count(larger(rows + lpCols + 1, larger(H, rows + 3 * n + 3))));
  resizeDoubles(ctx, &a.lpSavedStep, count(n));
  resizeDoubles(ctx, &a.lpLinRows, count(rows));
  resizeDoubles(ctx, &a.activeSetStep, count(n));
  // Sized by constraints, not by rows, unlike asLambda: a range constraint has two rows but counts
  // once in m.
  resizeDoubles(ctx, &a.lpLambda, count(n + m));
  // These hold data only a quasi-Newton Hessian needs; qnPrevJac has one value per Jacobian entry.
  if (quasiNewtonHessian(ctx->options.hessopt)) {
    for (double **slot : {&a.qnWorkY, &a.qnWorkBs, &a.qnWorkR}) resizeDoubles(ctx, slot, count(n));
    resizeDoubles(ctx, &a.qnPrevGrad, count(n));
    resizeDoubles(ctx, &a.qnPrevJac, count(ip.nnzJ));
  }

  // Dense QR replaces the sparse systems entirely. Otherwise the augmented system's arrays are
  // needed by each algorithm, and the KKT system's by SQP alone.
  const bool qr = ctx->resolved.linsolver == LINSOLVER_QR;
  if (qr) {
    sizeDenseQRFactor(ctx, &a.qrFactor, (int)n, (int)rowsOrVars);
  } else {
    allocateMatrix(ctx, &a.augSystem, a.augMaxEntries);
    if (ctx->resolved.algorithm == ALGORITHM_SQP) allocateMatrix(ctx, &a.kktSystem, a.kktMaxEntries);
  }
  if (ctx->header.isMipProblem != 0 && ctx->resolved.algorithm == ALGORITHM_SQP) {
    // The incumbent is sized by the user's problem, not by the internal one that sizes the other
    // arrays.
    resizeDoubles(ctx, &a.misqpBestX, count(ctx->problem.n));
    resizeDoubles(ctx, &a.misqpBestC, count(ctx->problem.m));
  }
}

void releaseActiveSetState(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  freeDoubles(&a.multipliers);
  // The count is cleared with its array so that it does not describe freed memory.
  a.numMultipliers = 0;
  freeDoubles(&a.activeSetStep);
  freeDoubles(&a.lpLambda);
  freeDoubles(&a.qnWorkY);
  freeDoubles(&a.qnWorkBs);
  freeDoubles(&a.qnWorkR);
  freeDoubles(&a.misqpBestX);
  freeDoubles(&a.misqpBestC);
  // This list also covers hessDiagMissing, which is allocated while the dimensions are computed
  // and not in allocateActiveSetArrays. A new array in the state must be added to one of these
  // lists.
  for (int **slot : {&a.varBoundState, &a.rowWorkingPos, &a.conRowIndex, &a.rowMatRow, &a.rowMatCol,
                     &a.varEntryCount, &a.varEntryStart, &a.rowEntryCount, &a.eqpBoundHit, &a.hessDiagMissing,
                     &a.lpBasisStatus, &a.lpBasisSaved, &a.lpColCount, &a.lpColFill, &a.lpColStart, &a.lpEntryRow,
                     &a.lpEntryCol, &a.wsRows, &a.wsCols, &a.varFill, &a.varGradFlag, &a.lpBoxState})
    freeInts(slot);
  for (double **slot : {&a.rowMatVal, &a.rowResidual, &a.rowAbsNorm, &a.wsVals, &a.xCur, &a.xPrev, &a.eqpStep,
                        &a.eqpMultipliers, &a.wsMultipliers, &a.asLambda, &a.augRefineRhs, &a.augRefineResid,
                        &a.augRefineBest, &a.objGradCur, &a.modelGradient, &a.cauchyStep, &a.segmentDir, &a.eqpRhs,
                        &a.segRowBase, &a.segRowDir, &a.systemRhs, &a.qnPrevGrad, &a.qnPrevJac, &a.lpCost,
                        &a.lpColLower, &a.lpColUpper, &a.lpEntryVal, &a.lpRowLower, &a.lpRowUpper, &a.dLP,
                        &a.lpRowDuals, &a.lpReducedCosts, &a.lpLinRows, &a.lpSavedStep, &a.dN, &a.dSOC, &a.xTrial,
                        &a.rTrial})
    freeDoubles(slot);
  const bool keepEngines = ctx->header.keepEngines != 0;
  freeLinsolverWorkspace(&a.augSystem, keepEngines);
  freeLinsolverWorkspace(&a.kktSystem, keepEngines);
  releaseNestedQP(ctx);
  freeDenseQRFactor(&a.qrFactor);
  // The engine objects belong to the context held in a.lpEngine, so that one is passed and not
  // ctx.
  releaseLpEngineObjects(a.lpEngine);
  // A run that ended without its exit leaves its debug set: no report.
  releaseASDebugFiles(&a.fpdebug);
}
