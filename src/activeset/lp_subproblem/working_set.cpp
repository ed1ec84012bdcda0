/*
 * Turns the solution of the LP or QP into the working set and prepares the matrix and basis data
 * that depend on it. workingSetFromLP gives active rows the positions 1, 2, ... with equality rows
 * first, marks the active bounds in varBoundState and then has buildWorkingSetMatrix number the
 * bounds behind the rows. The previous rowWorkingPos, varBoundState and lpBoxState are compared
 * with the new ones to count changes, so they must survive between calls. The pattern routines
 * watch the rows left out of the set, and lpBasisHints goes the other way, from a working set to
 * starting statuses for an LP.
 */
#include "activeset/lp_subproblem/working_set.h"

#include <math.h>

#include "core/bound_types.h"
#include "core/log_writer.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/orderings.h"
#include "lpengine/lp_problem.h"
#include "problem/measures/error_measures.h"

namespace {

// Linearized rows this close to zero make a degenerate LP solution.
constexpr double DEGENERATE_TOL = 1e-6;
// Closeness to a bound that makes it active: relaxed for the QP, whose
// solution is less exact than a vertex of the LP.
constexpr double QP_ACTIVE_TOL = 1e-4;
constexpr double LP_ACTIVE_TOL = 1e-6;
// varBoundState of a fixed variable's bound: its multiplier may take either sign.
constexpr int EITHER_SIGN = 2;
// Ratio of a variable that is never hinted.
constexpr double NO_HINT = 1e20;
// A bound this much beyond the LP box still counts as farther than the box.
constexpr double BOX_MARGIN = 1e-8;

// Reads the basis array with its layout: variables, two groups of nEq equality slacks, inequality
// slacks, then rows from numLpCols on. Without elastic columns the slack tests are true, as there
// is no slack that could be nonzero.
struct LpView {
  const int *status;  // columns, then rows at offset numLpCols
  int numLpCols;
  int n;
  int nEq;
  bool elastic;
  int rowStatus(int row) const { return status[numLpCols + row]; }
  // The elastic columns of an equality row (two) and an inequality row (one).
  bool eqSlacksAtZero(int i) const {
    // Both slacks must be nonbasic at 0; otherwise a nonbasic row is held only with the help of a
    // slack and its linearization need not be zero.
    return !elastic || (status[n + i] == BASIS_AT_LOWER && status[n + nEq + i] == BASIS_AT_LOWER);
  }
  bool ineqSlackAtZero(int k) const { return !elastic || status[n + 2 * nEq + k] == BASIS_AT_LOWER; }
};

int boxStateOf(int status) {
  if (status == BASIS_AT_LOWER) return -1;
  if (status == BASIS_AT_UPPER) return 1;
  return 0;
}

// Sets a row's working-set position (0: out), counting a change of membership.
void placeRow(ActiveSetState &a, int row, int pos) {
  // Only entering or leaving counts. A row that moves from position 3 to 2 because another one
  // left is no change.
  if ((a.workingSet.rowWorkingPos[row] != 0) != (pos != 0)) a.workingSet.wsChanges++;
  a.workingSet.rowWorkingPos[row] = pos;
}

}  // namespace

void workingSetFromLP(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars, rows = a.dims.numRows, nEq = a.dims.numEqRows;
  // In this case the working set is already given and no LP step was taken, so there is no
  // solution to read; the members and their counts stay, and only the totals and the matrix are
  // rebuilt.
  const bool keepGuess =
      ctx->progress.crossoverActive != 0 && a.stats.crossoverMinorIters == 0 && a.workingSet.skipLpStep != 0;
  if (!keepGuess) {
    const bool qp = a.sqp.qpMode != 0;
    const double tol = qp ? QP_ACTIVE_TOL : LP_ACTIVE_TOL;
    const LpView lp{a.lp.lpBasisStatus, a.dims.numLpCols, n, nEq, a.lp.elasticMode != 0};
    a.workingSet.workingSetSize = a.workingSet.wsChanges = a.workingSet.wsEqCount = a.workingSet.wsIneqCount =
        a.workingSet.wsBoundCount = 0;
    a.lp.trBoxCount = a.lp.trBoxChanges = a.workingSet.degEqCount = a.workingSet.degIneqCount =
        a.workingSet.degBoundCount = a.workingSet.ndeg = 0;
    a.lp.boundsAtBox = 0;
    double *lin = a.lp.lpLinRows;
    if (rows > 0) {
      cooMatVec(ctx, 1, n, rows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow, a.rows.rowMatCol, a.lp.dLP,
                lin);
      // lin now holds r + A d, the linearized rows at the end of the step.
      for (int i = 0; i < rows; i++) lin[i] += a.rows.rowResidual[i];
    }
    for (int i = 0; i < nEq; i++) {
      // The QP test scales with the residual: for a residual of 50 the row is active below 1e-4 *
      // 50 = 5e-3. In the LP an equality row may be nonbasic at either side.
      const bool active = qp ? fabs(lin[i]) < tol * fmax(1.0, fabs(a.rows.rowResidual[i]))
                             : lp.rowStatus(i) != BASIS_BASIC && lp.eqSlacksAtZero(i);
      // Members are capped at n in the order equality rows, inequality rows, bounds. A row refused
      // here can still be at zero, and is then counted as degenerate below.
      if (active && a.workingSet.wsEqCount < n) {
        placeRow(a, i, ++a.workingSet.wsEqCount);
      } else {
        placeRow(a, i, 0);
        if (fabs(lin[i]) <= DEGENERATE_TOL) a.workingSet.degEqCount++;
      }
    }
    for (int i = nEq; i < rows; i++) {
      const bool active = qp ? fabs(lin[i]) < tol * fmax(1.0, fabs(a.rows.rowResidual[i]))
                             : lp.rowStatus(i) == BASIS_AT_LOWER && lp.ineqSlackAtZero(i - nEq);
      if (active && a.workingSet.wsEqCount + a.workingSet.wsIneqCount < n) {
        a.workingSet.wsIneqCount++;
        // Inequality rows continue the numbering of the equality rows: after 2 of those, the first
        // active one gets position 3.
        placeRow(a, i, a.workingSet.wsEqCount + a.workingSet.wsIneqCount);
      } else {
        placeRow(a, i, 0);
        if (fabs(lin[i]) <= DEGENERATE_TOL) a.workingSet.degIneqCount++;
      }
    }
    int members = a.workingSet.wsEqCount + a.workingSet.wsIneqCount;
    for (int j = 0; j < n; j++) {
      const int cls = ip.xBndClass[j], status = a.lp.lpBasisStatus[j];
      const double x = a.iterate.xCur[j], d = a.lp.dLP[j], l = ip.xLo[j], u = ip.xUp[j];
      // In a QP the statuses are not read, so no variable is reported as held by the box.
      const int box = qp ? 0 : boxStateOf(status);
      auto setBox = [&](int value) {
        if (a.lp.lpBoxState[j] != value) a.lp.trBoxChanges++;
        a.lp.lpBoxState[j] = value;
        if (value != 0) a.lp.trBoxCount++;
      };
      if (cls == BOUND_FREE) {
        a.workingSet.varBoundState[j] = 0;
        setBox(box);
        continue;
      }
      const bool hasLo = cls != BOUND_UPPER, hasUp = cls != BOUND_LOWER;
      // Counts variables with a bound inside the trust region: for l = 0, x = 3 and radius 5, -3
      // >= -5 holds. It looks at the point alone, not at the step.
      if ((hasLo && l - x >= -a.trust.lpTrustRadius) || (hasUp && u - x <= a.trust.lpTrustRadius)) a.lp.boundsAtBox++;
      // Distance of x + d to each bound, relative once the bound exceeds 1 in size. The value for
      // a missing side is computed but not used, because each use tests hasLo or hasUp first.
      const double sl = fabs(l - x - d) / fmax(1.0, fabs(l)), su = fabs(u - x - d) / fmax(1.0, fabs(u));
      int enter = 0;
      if (members < n) {
        // Outside the QP the bound, not the LP box, must hold the column.
        if (hasLo && (qp ? sl < tol : status == BASIS_AT_LOWER && (sl < tol || l - x >= -a.trust.lpTrustRadius)))
          enter = -1;
        else if (hasUp && (qp ? su < tol : status == BASIS_AT_UPPER && (su < tol || u - x <= a.trust.lpTrustRadius)))
          enter = 1;
      }
      if (enter != 0) {
        // A fixed variable gets -2 or 2 instead of -1 or 1; the sign still names the side, and
        // buildWorkingSetMatrix looks only at the sign.
        const int state = cls == BOUND_EQUAL ? enter * EITHER_SIGN : enter;
        // Compares the state itself, so a variable that switches from its lower to its upper bound
        // counts as a change as well.
        if (a.workingSet.varBoundState[j] != state) a.workingSet.wsChanges++;
        a.workingSet.varBoundState[j] = state;
        a.workingSet.wsBoundCount++;
        members++;
        // A variable held by its own bound is not also counted as held by the box, even where the
        // two coincide.
        setBox(0);
      } else {
        if (a.workingSet.varBoundState[j] != 0) a.workingSet.wsChanges++;
        a.workingSet.varBoundState[j] = 0;
        // The bound is reached but did not enter, for example because the set was full or the
        // variable is basic.
        if ((hasLo && fabs(l - x - d) < DEGENERATE_TOL) || (hasUp && fabs(u - x - d) < DEGENERATE_TOL))
          a.workingSet.degBoundCount++;
        setBox(box);
      }
    }
  }
  a.workingSet.workingSetSize = a.workingSet.wsEqCount + a.workingSet.wsIneqCount + a.workingSet.wsBoundCount;
  a.workingSet.ndeg = a.workingSet.degEqCount + a.workingSet.degIneqCount + a.workingSet.degBoundCount;
  // Must follow the loops above: the matrix takes its row numbers from the positions and counts
  // they set.
  buildWorkingSetMatrix(ctx->activeSet.workingSet, ctx->activeSet.rows, ctx->activeSet.dims, ctx->internal.numVars);
  if (a.workingSet.wsChanges > 0)
    a.workingSet.wsUnchangedCount = 0;
  else
    a.workingSet.wsUnchangedCount++;
  if (ctx->lateOptions.debug == 1 && a.workingSet.workingSetSize > n)
    printMessage(ctx, "WARNING: LP solution: numActive = %d > n = %d\n", a.workingSet.workingSetSize, n);
}

void buildWorkingSetMatrix(AsWorkingSet &ws, const AsRowMatrix &rows, const AsDimensions &dims, int numVars) {
  int count = 0;
  auto put = [&](int row, int col, double value) {
    ws.wsRows[count] = row;
    ws.wsCols[count] = col;
    ws.wsVals[count++] = value;
  };
  for (int k = 0; k < dims.numRowEntries; k++) {
    const int row = rows.rowMatRow[k];
    if (row > dims.numRows) continue;
    // rowMatRow is 1-based and rowWorkingPos 0-based by row, while a position of 0 means the row
    // is not a member.
    const int pos = ws.rowWorkingPos[row - 1];
    if (pos > 0) put(pos, rows.rowMatCol[k], rows.rowMatVal[k]);
  }
  int boundRow = ws.wsEqCount + ws.wsIneqCount;
  for (int j = 0; j < numVars; j++) {
    const int state = ws.varBoundState[j];
    // With 1 equality and 2 inequality rows in the set, the first bound becomes row 4. The signs
    // are the gradients of x - l and u - x, so bounds point the same way as the inequality rows,
    // which are feasible when nonnegative.
    if (state != 0) put(++boundRow, j + 1, state < 0 ? 1.0 : -1.0);
  }
  ws.wsJacEntries = count;
}

void linearizedViolationPattern(int nEq, int nIneq, const int *rowWorkingPos, int *pattern, const double *lin,
                                double tol) {
  for (int i = 0; i < nEq + nIneq; i++) {
    int state = 0;
    // With tol = 1e-6 and lin = -0.5 an equality row gets -1 and an inequality row 1, while an
    // inequality row at 0.5 is satisfied and gets 0.
    if (rowWorkingPos[i] == 0) {
      if (i < nEq)
        state = fabs(lin[i]) > tol ? (lin[i] > 0.0 ? 1 : -1) : 0;
      else
        state = lin[i] < -tol ? 1 : 0;
    }
    pattern[i] = state;
  }
}

int countPatternChanges(const ActiveSetState &a, const int *pattern, const double *lin) {
  const double t = a.eqp.boundHitTol;
  int changes = 0;
  for (int i = 0; i < a.dims.numRows; i++) {
    if (a.workingSet.rowWorkingPos[i] != 0) continue;
    bool differs;
    // Gives the same answer as building the pattern anew at lin with tolerance t and comparing,
    // without a second array. An equality row that goes from 1 to lin = -0.5 differs, since -0.5
    // <= t.
    if (i < a.dims.numEqRows)
      differs = (pattern[i] == 0 && fabs(lin[i]) > t) || (pattern[i] == -1 && lin[i] >= -t) ||
                (pattern[i] == 1 && lin[i] <= t);
    else
      differs = (pattern[i] == 0 && lin[i] < -t) || (pattern[i] == 1 && lin[i] >= -t);
    if (differs) changes++;
  }
  return changes;
}

void lpBasisHints(ActiveSetState &a, const InternalProblem &ip, const LpHintWork &work) {
  const double *colLower = a.lp.lpColLower, *colUpper = a.lp.lpColUpper;
  const int n = ip.numVars, nEq = a.dims.numEqRows, cols = a.dims.numLpCols;
  int *status = a.lp.lpBasisStatus;
  // A basis has as many basic members as rows, so exactly cols of the cols + rows statuses have to
  // be nonbasic; this counter measures how far the working set alone gets.
  int nonbasic = 0;
  auto set = [&](int k, int value) {
    status[k] = value;
    if (value != BASIS_BASIC) nonbasic++;
  };
  for (int j = 0; j < n; j++) {
    const int state = a.workingSet.varBoundState[j];
    set(j, state > 0 ? BASIS_AT_UPPER : state < 0 ? BASIS_AT_LOWER : BASIS_BASIC);
  }
  const bool elastic = a.lp.elasticMode != 0;
  for (int i = 0; i < nEq; i++) {
    if (elastic) {
      set(n + i, BASIS_AT_LOWER);
      set(n + nEq + i, BASIS_AT_LOWER);
    }
    set(cols + i, BASIS_AT_LOWER);
  }
  for (int i = nEq; i < a.dims.numRows; i++) {
    if (elastic) set(n + nEq + i, BASIS_AT_LOWER);
    set(cols + i, a.workingSet.rowWorkingPos[i] != 0 ? BASIS_AT_LOWER : BASIS_BASIC);
  }
  if (nonbasic >= cols || ip.isLP != 0) return;

  double *G = work.lagGrad, *ratio = work.ratio;
  int *order = work.order;
  computeLagGradNorm(n, ip.numCons, ip.nnzJ, ip.jacIndexCons, ip.jacIndexVars, ip.jac, ip.objGrad, ip.lambda, G);
  for (int j = 0; j < n; j++) {
    order[j] = j;
    // A zero gradient gives no direction, and dividing by it must be avoided; a working-set bound
    // has its status already.
    if (a.workingSet.varBoundState[j] != 0 || G[j] == 0.0)
      ratio[j] = NO_HINT;
    else
      ratio[j] = -(G[j] < 0.0 ? colUpper[j] : colLower[j]) / G[j];
  }
  // order is sorted along with ratio, so afterwards order[k] names the variable, and ratio is no
  // longer indexed by variable.
  if (n > 1) quickSortDoubles(ratio, order, 0, n - 1);
  // With 4 columns and 1 row, an active bound and one slack at 0 make 2 nonbasic, so 2 more are
  // wanted. The loop may run out of candidates and place fewer.
  const int missing = cols - nonbasic;
  int placed = 0;
  for (int k = 0; k < n && placed < missing; k++) {
    const int j = order[k];
    if (a.workingSet.varBoundState[j] != 0) continue;
    const double x = a.iterate.xCur[j];
    // With radius 1, x = 3 and upper bound 10 the box ends first (1 < 7) and the variable goes to
    // its upper end. With upper bound 3.5 the bound comes first, and it stays basic.
    if (G[j] < 0.0 && a.trust.lpTrustRadius < ip.xUp[j] - x + BOX_MARGIN) {
      status[j] = BASIS_AT_UPPER;
      placed++;
    } else if (G[j] > 0.0 && -a.trust.lpTrustRadius > ip.xLo[j] - x + BOX_MARGIN) {
      status[j] = BASIS_AT_LOWER;
      placed++;
    }
  }
}
