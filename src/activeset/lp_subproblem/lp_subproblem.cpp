/*
 * Lays out and fills the arrays of the iteration's LP, whose unknown is the step d from the
 * current point. The column structure comes first, from the row matrix; the set-up of an iteration
 * then writes the box, the row bounds, the costs and the matrix values into the same arrays. The
 * values carry no positions of their own, so fillLPMatrix needs the starts of buildLPPattern, the
 * same elastic flag and the same order of entries. mainLpData passes the arrays on as pointers, so
 * later writes by the builders show through an LpData made earlier.
 */
#include "activeset/lp_subproblem/lp_subproblem.h"

#include <math.h>

#include <algorithm>
#include <initializer_list>

#include "activeset/basics/project_into_bounds.h"
#include "activeset/lp_subproblem/lp_engine_calls.h"
#include "activeset/lp_subproblem/working_set.h"
#include "core/bound_types.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "lpengine/lp_engine.h"

namespace {

// No reduction is known before the feasibility LP has run.
constexpr double UNKNOWN_REDUCTION = 1e20;

LpRowMatrix rowMatrixOfState(const ActiveSetState &a, int numVars) {
  return {numVars,          a.dims.numRows,   a.dims.numEqRows, a.dims.numRowEntries,
          a.rows.rowMatRow, a.rows.rowMatCol, a.rows.rowMatVal, a.rows.varEntryCount};
}

// The initializer is positional: its order must match the fields of LpColumns, and likewise that
// of rowMatrixOfState the fields of LpRowMatrix.
LpColumns columnsOfState(ActiveSetState &a) {
  return {a.lp.lpColCount, a.lp.lpColStart, a.lp.lpColFill, a.lp.lpEntryRow, a.lp.lpEntryCol, a.lp.lpEntryVal};
}

// The variables' box alone: [lo - x, hi - x] on the sides that have a bound.
void boundsOnlyBox(const LpBoxInputs &in, int j, double inf, double *lower, double *upper) {
  const int cls = in.bndClass[j];
  *lower = cls == BOUND_FREE || cls == BOUND_UPPER ? -inf : in.lo[j] - in.x[j];
  *upper = cls == BOUND_FREE || cls == BOUND_LOWER ? inf : in.hi[j] - in.x[j];
}

// A slack column has a single entry, so the column's start is also the place of that entry. Its
// value follows in fillLPMatrix.
void placeSlackEntry(LpColumns &lp, int col, int row) {
  const int p = lp.colStart[col];
  lp.entryRow[p] = row;
  lp.entryCol[p] = col;
}

}  // namespace

void buildLPPattern(const LpRowMatrix &A, bool elastic, LpColumns &lp) {
  const int n = A.numVars, nEq = A.numEqRows;
  // With 2 variables, 3 rows and 1 equality row there are 2 + 3 + 1 = 6 columns: 0 and 1 are the
  // variables, 2 and 3 the two slacks of row 0, 4 and 5 the slacks of rows 1 and 2.
  const int numCols = elastic ? n + A.numRows + nEq : n;
  for (int j = 0; j < n; j++) lp.colCount[j] = A.varEntryCount[j];
  for (int j = n; j < numCols; j++) lp.colCount[j] = 1;
  lp.colStart[0] = 0;
  for (int j = 0; j < numCols; j++) {
    lp.colStart[j + 1] = lp.colStart[j] + lp.colCount[j];
    lp.colFill[j] = 0;
  }
  for (int k = 0; k < A.numEntries; k++) {
    const int j = A.cols[k] - 1;
    // colFill[j] counts the entries already placed in column j, so entries of one column land
    // behind each other in the order A lists them. The sum of varEntryCount must agree with the
    // entries, or columns would run into each other.
    const int p = lp.colStart[j] + lp.colFill[j]++;
    lp.entryRow[p] = A.rows[k] - 1;
    lp.entryCol[p] = j;
  }
  if (!elastic) return;
  // Equality row i has the slacks n + i and n + nEq + i; inequality row i
  // (counted from 0 over all rows) has n + nEq + i.
  for (int i = 0; i < A.numRows; i++) {
    if (i < nEq) placeSlackEntry(lp, n + i, i);
    placeSlackEntry(lp, n + nEq + i, i);
  }
}

void fillLPMatrix(const LpRowMatrix &A, bool elastic, LpColumns &lp) {
  const int n = A.numVars, nEq = A.numEqRows;
  // The counters still hold the column lengths from the last pass; without this reset the values
  // would be written past their columns.
  for (int j = 0; j < n; j++) lp.colFill[j] = 0;
  for (int k = 0; k < A.numEntries; k++) {
    const int j = A.cols[k] - 1;
    lp.values[lp.colStart[j] + lp.colFill[j]++] = A.vals[k];
  }
  if (!elastic) return;
  // The row reads r + A d - s1 + s2 = 0, so one slack takes up either sign of the violation: a
  // linearized value of 3 needs s1 = 3, a value of -3 needs s2 = 3.
  for (int i = 0; i < nEq; i++) {
    lp.values[lp.colStart[n + i]] = -1.0;
    lp.values[lp.colStart[n + nEq + i]] = 1.0;
  }
  for (int i = nEq; i < A.numRows; i++) lp.values[lp.colStart[n + nEq + i]] = 1.0;
}

void setLPBox(const LpBoxInputs &in, double *colLower, double *colUpper) {
  const double inf = lpInfiniteBound(in.engine);
  const bool clp = in.engine == LP_ENGINE_CLP;
  for (int j = 0; j < in.numVars; j++) {
    double lower, upper;
    if (in.boundsOnly) {
      boundsOnlyBox(in, j, inf, &lower, &upper);
    } else {
      const bool integer = isIntegerVariable(in.xType, j);
      const double R = in.integerQp && integer ? in.intRadius : in.radius;
      // The box is in terms of the step, not the point: with x = 3, bounds [0, 10] and R = 5 it
      // becomes [-3, 5].
      lower = std::max(-R, in.lo[j] - in.x[j]);
      upper = std::min(R, in.hi[j] - in.x[j]);
      if (clp) {
        lower = std::max(lower, -CLP_BOUND_LIMIT);
        upper = std::min(upper, CLP_BOUND_LIMIT);
      }
    }
    colLower[j] = lower;
    // The ends can cross when x lies outside its bounds. For x = 12, hi = 10, lo = 0 and R = 1
    // they come out as -1 and -2, and both end at -1. Below a lower bound the same rule can give a
    // step longer than R: x = -2 with lo = 0 and R = 1 is fixed at 2.
    colUpper[j] = std::max(upper, lower);
  }
  for (int j = in.numVars; j < in.numCols; j++) {
    colLower[j] = 0;
    colUpper[j] = inf;
  }
}

void setLPRowBounds(int numRows, int numEqRows, const double *r, int engine, double *rowLower, double *rowUpper) {
  const double inf = lpInfiniteBound(engine);
  for (int i = 0; i < numRows; i++) {
    // The residual moves to the right-hand side: r + A d >= 0 becomes A d >= -r.
    double lower = -r[i];
    if (engine == LP_ENGINE_CLP) lower = std::max(lower, -CLP_BOUND_LIMIT);
    rowLower[i] = lower;
    // An equality row takes its upper bound from the already limited lower one, so the two stay
    // identical even when the Clp limit has cut the value.
    rowUpper[i] = i < numEqRows ? lower : inf;
  }
}

void resetLPState(AsLpSubproblem &lp, const AsDimensions &dims) {
  // The statuses of the rows follow those of the numLpCols columns in one array, hence the summed
  // length.
  for (int k = 0; k < dims.numLpCols + dims.numRows; k++) lp.lpBasisStatus[k] = BASIS_AT_LOWER;
  for (int i = 0; i < dims.numRows + 1; i++) lp.lpRowDuals[i] = 0;
}

void buildLPPatternOfState(ActiveSetState &a, int numVars) {
  LpColumns lp = columnsOfState(a);
  buildLPPattern(rowMatrixOfState(a, numVars), a.lp.elasticMode != 0, lp);
}

void setLPBoxOfState(ActiveSetState &a, const InternalProblem &ip, int lpEngine, double radius) {
  LpBoxInputs in;
  in.numVars = ip.numVars;
  in.numCols = a.dims.numLpColsBuild;
  in.x = a.iterate.xCur;
  in.lo = ip.xLo;
  in.hi = ip.xUp;
  in.bndClass = ip.xBndClass;
  in.xType = ip.xType;
  // Without a trust region the radius argument has no effect, and the box changes only with the
  // point.
  in.boundsOnly = ip.isLP != 0 || (a.sqp.qpMode != 0 && a.misqp.misqpMode == 0);
  in.integerQp = a.sqp.qpMode != 0 && a.misqp.misqpMode != 0;
  // A MISQP QP keeps its continuous variables within the EQP radius.
  in.radius = in.integerQp ? a.trust.trustRadius : radius;
  in.intRadius = a.trust.DeltaI;
  in.engine = lpEngine;
  setLPBox(in, a.lp.lpColLower, a.lp.lpColUpper);
}

void setupLPSubproblem(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int lpEngine = ctx->options.act_lpsolver;
  a.lp.lpSolvesInLoop = 0;
  a.lp.lpIterationsInIter = 0;
  a.stats.lpCount = 0;
  a.stats.qpCount = 0;
  a.trust.lpTrialCount = 1;
  a.trust.lpRadiusChange = 1;
  // The resets down to the skip test run in every iteration, so an iteration without an LP step
  // also starts with fresh counters and steering state.
  a.lp.achievableReduction = UNKNOWN_REDUCTION;
  a.merit.steerOutcome = 0;
  a.lp.lpPhase = 1;
  a.lp.infeasUnreducible = 0;
  a.lp.infeasAtLpStart = a.iterate.l1Infeas;
  a.workingSet.multipleLpCount = 1;
  a.workingSet.multiLpWish = 1;
  // On a skip the box, row bounds, costs and values keep what the previous set-up wrote.
  if (a.workingSet.skipLpStep) return;

  setLPBoxOfState(a, ip, lpEngine, a.trust.lpTrustRadius);
  setLPRowBounds(a.dims.numRows, a.dims.numEqRows, a.rows.rowResidual, lpEngine, a.lp.lpRowLower, a.lp.lpRowUpper);
  // The LpData points at the state's own arrays, so setLpObjective writes straight into lpCost.
  LpData lp = mainLpData(a);
  setLpObjective(lp, ip.numVars, false, a.iterate.objGradCur, a.modes.nu);
  LpColumns columns = columnsOfState(a);
  fillLPMatrix(rowMatrixOfState(a, ip.numVars), a.lp.elasticMode != 0, columns);
  // The crossover's first LP starts from the barrier's active set, not
  // from the statuses the reset left.
  if (ctx->progress.crossoverActive != 0 && ctx->stats.lpSubproblems == 0) {
    // The hints read the column bounds that setLPBoxOfState has written above, so this step cannot
    // move ahead of it.
    const uint64_t n = (uint64_t)ip.numVars;
    ScratchBlock<double> lagGrad(ctx, n), ratio(ctx, n);
    ScratchBlock<int> order(ctx, n);
    lpBasisHints(a, ip, LpHintWork{lagGrad.get(), ratio.get(), order.get()});
  }
  a.trust.lpRadiusContinue = a.trust.lpRadiusSearch;
}

void saveLpStep(AsLpSubproblem &lp, const AsDimensions &dims, int numVars) {
  // Saving and restoring must use the same length, since the basis covers columns and rows
  // together and a partial copy would mix two bases.
  const int statuses = dims.numLpCols + dims.numRows;
  std::copy(lp.dLP, lp.dLP + numVars, lp.lpSavedStep);
  std::copy(lp.lpBasisStatus, lp.lpBasisStatus + statuses, lp.lpBasisSaved);
}

void restoreLpStep(AsLpSubproblem &lp, const AsDimensions &dims, int numVars) {
  const int statuses = dims.numLpCols + dims.numRows;
  std::copy(lp.lpSavedStep, lp.lpSavedStep + numVars, lp.dLP);
  std::copy(lp.lpBasisSaved, lp.lpBasisSaved + statuses, lp.lpBasisStatus);
}

void setLpStepNorms(const KernelRoute &route, AsLpSubproblem &lp, int numVars) {
  const int n = numVars;
  lp.lpStepNorm2 = blasDnrm2(route, n, lp.dLP, 1);
  // The index of the largest entry is used directly as a 0-based position. With no variables there
  // is no entry to read, so the norm is 0.
  lp.lpStepNormInf = n > 0 ? fabs(lp.dLP[blasIdamax(route, n, lp.dLP, 1)]) : 0.0;
}

LpData mainLpData(ActiveSetState &a) {
  LpData lp{};
  // The column count is numLpColsBuild, the same one the box is written for, while the basis
  // arrays are laid out by numLpCols.
  lp.numCols = a.dims.numLpColsBuild;
  lp.numRows = a.dims.numLpRows;
  lp.numEntries = a.dims.numLpEntries;
  lp.numEqRows = a.dims.numEqRows;
  lp.colStart = a.lp.lpColStart;
  lp.colCount = a.lp.lpColCount;
  lp.entryRow = a.lp.lpEntryRow;
  lp.entryCol = a.lp.lpEntryCol;
  lp.values = a.lp.lpEntryVal;
  lp.objective = a.lp.lpCost;
  lp.colLower = a.lp.lpColLower;
  lp.colUpper = a.lp.lpColUpper;
  lp.rowLower = a.lp.lpRowLower;
  lp.rowUpper = a.lp.lpRowUpper;
  return lp;
}
