/*
 * Translates constraints with bounds into one-sided rows and builds their linearization.
 * computeRowResiduals assigns the row numbers, countRowEntries uses them to lay out a group of
 * entries per variable, and buildRowMatrix fills those groups, so the three depend on being run in
 * that order. Equalities take the first rows, inequalities follow, and complementarity pairs come
 * last. Row and column numbers are 1-based, while array positions are 0-based.
 */
#include "activeset/basics/active_set_rows.h"

#include <math.h>
#include <string.h>

#include "problem/measures/undefined_values.h"
#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/return_codes.h"
#include "linalg/kernels/vector_helpers.h"

namespace {

// Entries of A one Jacobian entry of a constraint of this class makes.
int entriesPerJacobianEntry(int boundClass) { return boundClass == BOUND_BOTH ? 2 : 1; }

// The pairs occupy the last rows: 8 rows with 2 pairs put the first pair in row 7.
int firstComplementarityRow(const ActiveSetState &a, const InternalProblem &ip) {
  return a.dims.numRows - ip.numCompPairs + 1;
}

}  // namespace

int computeRowResiduals(ODX_context *ctx, const RowSource &src, int nEq, int *conRowIndexOut, double *residualOut) {
  const InternalProblem &ip = ctx->internal;
  // Equalities count up from 1 and the others from nEq + 1, so nEq must equal the number of
  // equality constraints or the two ranges would overlap or leave a gap.
  int nextEq = 1, nextIneq = nEq + 1, lastUndefined = -1;
  for (int i = 0; i < src.m; i++) {
    // Only remembered; the scan goes on, and the residual is still computed from the undefined
    // value.
    if (!isfinite(src.c[i])) lastUndefined = i;
    const int cls = src.boundClass[i];
    int row = 0;
    switch (cls) {
      case BOUND_EQUAL:
        row = nextEq++;
        residualOut[row - 1] = src.c[i] - src.cLo[i];
        break;
      case BOUND_LOWER:
        row = nextIneq++;
        residualOut[row - 1] = src.c[i] - src.cLo[i];
        break;
      case BOUND_UPPER:
        row = nextIneq++;
        residualOut[row - 1] = src.cUp[i] - src.c[i];
        break;
      case BOUND_BOTH:
        // A range takes two adjacent rows, lower side first. With nEq = 1, the classes equal,
        // range, lower get first rows 1, 2 and 4.
        row = nextIneq;
        nextIneq += 2;
        residualOut[row - 1] = src.c[i] - src.cLo[i];
        residualOut[row] = src.cUp[i] - src.c[i];
        break;
      default:
        if (ctx->lateOptions.debug == 1) printMessage(ctx, "Bad value for conType[%d]=%d\n", i, cls);
        break;
    }
    conRowIndexOut[i] = row;
  }
  for (int t = 0; t < ip.numCompPairs; t++)
    residualOut[nextIneq - 1 + t] = -src.x[ip.compList1[t]] * src.x[ip.compList2[t]];
  return lastUndefined;
}

void countRowEntries(AsRowMatrix &rows, const AsDimensions &dims, const InternalProblem &ip) {
  const int n = ip.numVars;
  memset(rows.varEntryCount, 0, (size_t)n * sizeof(int));
  memset(rows.rowEntryCount, 0, (size_t)dims.numRows * sizeof(int));
  for (int k = 0; k < ip.nnzJ; k++) {
    const int i = ip.jacIndexCons[k], row = rows.conRowIndex[i];
    // A constraint without a row adds nothing to the counts, matching the fill in buildRowMatrix,
    // which skips its bound class.
    if (row == 0) continue;
    const int per = entriesPerJacobianEntry(ip.cBndClass[i]);
    rows.varEntryCount[ip.jacIndexVars[k]] += per;
    for (int r = 0; r < per; r++) rows.rowEntryCount[row - 1 + r]++;
  }
  for (int t = 0; t < ip.numCompPairs; t++) {
    rows.varEntryCount[ip.compList1[t]]++;
    rows.varEntryCount[ip.compList2[t]]++;
  }
  // Counts 2, 0, 3 give starts 1, 3, 3, 6: a variable without entries has an empty group, and the
  // last start is one past the end.
  rows.varEntryStart[0] = 1;
  for (int j = 0; j < n; j++) rows.varEntryStart[j + 1] = rows.varEntryStart[j] + rows.varEntryCount[j];
}

int buildRowMatrix(ODX_context *ctx, const double *objGrad, const double *jac, const double *x) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  memset(a.rows.varFill, 0, (size_t)n * sizeof(int));
  memset(a.iterate.varGradFlag, 0, (size_t)n * sizeof(int));
  memcpy(a.iterate.objGradCur, objGrad, (size_t)n * sizeof(double));
  // Tested before any matrix entry is written. On failure the row matrix and gradInfNorm keep
  // their former values, though objGradCur already holds the new gradient.
  if (checkFirstDerivatives(ctx, n, objGrad, ip.nnzJ, jac) != 0) return ODX_RC_EVAL_ERR;
  // Entry of variable j (0-based) at the next place of its group.
  auto put = [&](int j, int row, double value) {
    // The start is 1-based, hence the minus 1. A group starting at 3 with one entry already filled
    // puts the next at index 3.
    const int pos = a.rows.varEntryStart[j] - 1 + a.rows.varFill[j]++;
    a.rows.rowMatRow[pos] = row;
    a.rows.rowMatCol[pos] = j + 1;
    a.rows.rowMatVal[pos] = value;
  };
  for (int k = 0; k < ip.nnzJ; k++) {
    const int i = ip.jacIndexCons[k], j = ip.jacIndexVars[k], row = a.rows.conRowIndex[i];
    switch (ip.cBndClass[i]) {
      case BOUND_LOWER:
      case BOUND_EQUAL: put(j, row, jac[k]); break;
      // The sign follows the residual cUp - c, whose gradient is the negated Jacobian row.
      case BOUND_UPPER: put(j, row, -jac[k]); break;
      case BOUND_BOTH:
        put(j, row, jac[k]);
        put(j, row + 1, -jac[k]);
        break;
      default: break;
    }
  }
  const int firstCompRow = firstComplementarityRow(a, ip);
  for (int t = 0; t < ip.numCompPairs; t++) {
    const int p = ip.compList1[t], q = ip.compList2[t];
    put(p, firstCompRow + t, -x[q]);
    put(q, firstCompRow + t, -x[p]);
  }
  a.iterate.gradInfNorm = n > 0 ? maxAbsValue(ctx, n, a.iterate.objGradCur, 1) : 0.0;
  return 0;
}
