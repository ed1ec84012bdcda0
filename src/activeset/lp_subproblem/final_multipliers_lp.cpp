/*
 * Estimates the final multipliers by an LP that fits the objective gradient with constraint and
 * bound multipliers, charging for any misfit and for multipliers on constraints that are not
 * active. buildLP2 lays out the columns in four blocks: row multipliers, one bound multiplier per
 * variable, then positive and negative misfit. solveLP2 builds, solves and copies the first two
 * blocks to lambda, dropping values of the wrong sign. varBoundState links the two steps, as it
 * records which bound each multiplier belongs to.
 */
#include "activeset/lp_subproblem/final_multipliers_lp.h"

#include <algorithm>

#include "activeset/basics/active_set_debug_files.h"
#include "core/bound_types.h"
#include "core/log_writer.h"
#include "lpengine/lp_engine.h"

namespace {

bool hasLower(const Lp2Inputs &in, int j) { return finiteLower(in.xLo[j]); }
bool hasUpper(const Lp2Inputs &in, int j) { return finiteUpper(in.xUp[j]); }

struct BoundColumn {
  int side;
  double objective;
  double lower, upper;
};

// The bound multiplier of variable j takes the side nearer to x.
BoundColumn boundColumn(const Lp2Inputs &in, int j, double a) {
  const double x = in.x[j];
  if (hasLower(in, j) && hasUpper(in, j)) {
    if (in.xBndClass[j] == BOUND_EQUAL) return {LP2_SIDE_FIXED, 0, -a, a};
    // The distance to the bound becomes the cost, so a multiplier on a distant bound is
    // discouraged. For x = 2 in [0, 5] the distances are 2 and 3: the lower side is taken at cost
    // 2. A tie goes to the lower side, and an x outside its bound costs 0.
    const double toLower = x - in.xLo[j], toUpper = in.xUp[j] - x;
    if (toLower <= toUpper) return {LP2_SIDE_LOWER, std::max(0.0, toLower), 0, a};
    return {LP2_SIDE_UPPER, std::max(0.0, toUpper), 0, a};
  }
  if (hasLower(in, j)) return {LP2_SIDE_LOWER, std::max(0.0, x - in.xLo[j]), 0, a};
  if (hasUpper(in, j)) return {LP2_SIDE_UPPER, std::max(0.0, in.xUp[j] - x), 0, a};
  // Both limits 0 pin the multiplier of an unbounded variable, yet its column stays so that the
  // block offsets hold.
  return {LP2_SIDE_NONE, 0, 0, 0};
}

void setColumn(LpData &lp, int col, double objective, double lower, double upper) {
  lp.objective[col] = objective;
  lp.colLower[col] = lower;
  lp.colUpper[col] = upper;
}

// Appends at the end of the entry list, so columns must be filled in ascending order with colStart
// set just before.
void addEntry(LpData &lp, int col, int row, double value) {
  const int k = lp.numEntries++;
  lp.entryRow[k] = row;
  lp.entryCol[k] = col;
  lp.values[k] = value;
  lp.colCount[col]++;
}

}  // namespace

void buildLP2(const Lp2Inputs &in, double a, LpData &lp) {
  const int n = in.numVars, rows = in.numRows;
  lp.numCols = rows + 3 * n;
  lp.numRows = n;
  lp.numEqRows = n;
  lp.numEntries = 0;
  for (int col = 0; col < lp.numCols; col++) lp.colCount[col] = 0;

  // Constraint multipliers: A transposed, column i holding row i's entries.
  for (int i = 0; i < rows; i++) {
    const bool inequality = i >= in.numEqRows;
    // An inequality with residual 3 costs 3 per unit of multiplier; an active or violated one
    // costs nothing. Equality multipliers may take either sign.
    setColumn(lp, i, inequality && in.rowResidual[i] > 0 ? in.rowResidual[i] : 0, inequality ? 0 : -a, a);
  }
  for (int k = 0; k < in.numRowEntries; k++) lp.colCount[in.rowMatRow[k] - 1]++;
  lp.colStart[0] = 0;
  for (int i = 0; i < rows; i++) lp.colStart[i + 1] = lp.colStart[i] + lp.colCount[i];
  // The counts are reset to serve as fill positions and end at their old values. Entries in rows
  // 1, 2, 1 give starts 0, 2, 3, and the third entry lands at index 1.
  for (int i = 0; i < rows; i++) lp.colCount[i] = 0;
  for (int k = 0; k < in.numRowEntries; k++) {
    const int col = in.rowMatRow[k] - 1;
    const int at = lp.colStart[col] + lp.colCount[col]++;
    lp.entryRow[at] = in.rowMatCol[k] - 1;
    lp.entryCol[at] = col;
    lp.values[at] = in.rowMatVal[k];
  }
  lp.numEntries = in.numRowEntries;

  for (int j = 0; j < n; j++) {
    const BoundColumn b = boundColumn(in, j, a);
    in.varBoundState[j] = b.side;
    const int col = rows + j;
    setColumn(lp, col, b.objective, b.lower, b.upper);
    lp.colStart[col] = lp.numEntries;
    // An upper-bound multiplier enters with -1, which lets its value stay nonnegative like that of
    // a lower bound.
    addEntry(lp, col, j, b.side == LP2_SIDE_LOWER || b.side == LP2_SIDE_FIXED ? 1.0 : -1.0);
  }
  // These columns and the negated ones below absorb whatever part of the gradient the multipliers
  // cannot match, at cost 1 per unit.
  for (int j = 0; j < n; j++) {
    const int positive = rows + n + j;
    setColumn(lp, positive, 1, 0, a);
    lp.colStart[positive] = lp.numEntries;
    addEntry(lp, positive, j, 1.0);
  }
  for (int j = 0; j < n; j++) {
    const int negative = rows + 2 * n + j;
    setColumn(lp, negative, 1, 0, a);
    lp.colStart[negative] = lp.numEntries;
    addEntry(lp, negative, j, -1.0);
  }
  lp.colStart[lp.numCols] = lp.numEntries;
  for (int j = 0; j < n; j++) lp.rowLower[j] = lp.rowUpper[j] = in.objGrad[j];
}

void solveLP2(ODX_context *ctx, const Lp2Inputs &in, LpData &lp) {
  const int engine = ctx->options.act_lpsolver;
  if (engine != LP_ENGINE_CLP && engine != LP_ENGINE_VELTRA) return;
  buildLP2(in, lpInfiniteBound(engine), lp);
  // The solution is written over the objective, which is not needed after
  // the solve.
  double *solution = lp.objective;
  // On failure lambda is not written here, though buildLP2 has already replaced varBoundState.
  if (lpEngineSolveLP2(ctx, ctx->activeSet.lpEngine, lp, in.numVars, solution, lpDebugLog(ctx->activeSet.stats)) != 0)
    return;

  const double opttol = ctx->options.opttol;
  const bool debug = ctx->lateOptions.debug == 1;
  for (int i = 0; i < in.numRows; i++) {
    double value = solution[i];
    // Equality rows keep either sign, and slightly negative values down to -opttol pass unchanged.
    if (i >= in.numEqRows && value < -opttol) {
      if (debug) printMessage(ctx, "Negative lambda constraint!, lambdaCon[%d]=%e\n", i, value);
      value = 0;
    }
    in.lambda[i] = value;
  }
  for (int j = 0; j < in.numVars; j++) {
    double value = in.xBndClass[j] != 0 ? solution[in.numRows + j] : 0;
    if (in.varBoundState[j] != LP2_SIDE_FIXED && value < -opttol) {
      if (debug) printMessage(ctx, "Negative lambda bound!, lambdaBound[%d]=%e\n", j, value);
      value = 0;
    }
    in.lambda[in.numRows + j] = value;
  }
}
