// The rows of the active-set method: residuals at a point and the row
// matrix A (the linearized rows, grouped by variable).
//
// A holds, for every Jacobian entry a of constraint i and variable j: one
// entry (row, j, a) for a lower-only or equality constraint, (row, j, -a)
// for an upper-only one, and (row, j, a), (row + 1, j, -a) for a range
// constraint, row = conRowIndex[i].  Each complementarity pair (p, q) adds
// a row with -x_q for p and -x_p for q, the gradient of -x_p x_q.
#pragma once

#include "core/context.h"

// The constraint values and bounds of the m' constraints, with their bound
// classes and the point (for the complementarity rows).
struct RowSource {
  int m;
  const double *c;
  const double *cLo;
  const double *cUp;
  const int *boundClass;
  const double *x;
};

// Residuals of the numRows rows (positive when satisfied: equality and
// lower c - cL, upper cU - c, range c - cL and cU - c, complementarity
// -x_p x_q) into residualOut, and each constraint's 1-based first row
// into conRowIndexOut (0 for a constraint of another bound class, which
// takes no row).  Returns the index of the last constraint whose value is
// NaN or infinite, or -1.
int computeRowResiduals(ODX_context *ctx, const RowSource &src, int nEq, int *conRowIndexOut, double *residualOut);

// Entries of A per variable (varEntryCount, varEntryStart as 1-based
// prefix sums) and per constraint row (rowEntryCount; complementarity rows
// not counted), after conRowIndex is set.
void countRowEntries(AsRowMatrix &rows, const AsDimensions &dims, const InternalProblem &ip);

// Copies the objective gradient into objGradCur and writes A from the
// Jacobian values jac at the point x; gradInfNorm = max |objGradCur|.
// 0, or -502 after the message naming the first undefined gradient or
// Jacobian entry.
int buildRowMatrix(ODX_context *ctx, const double *objGrad, const double *jac, const double *x);
