// MINLPlinearCons: a growing set of linear rows over the problem's
// variables, appended behind the rows of every node subproblem.
#pragma once

#include <stdio.h>

#include "core/context.h"

struct MINLPlinearCons {
  ODX_context *ctx;  // owns the arrays
  int numVars;       // columns the rows are written over
  int numRows;
  int numNonzeros;
  double *lower;  // -1e20: none
  double *upper;  // 1e20: none
  int *rowIdx;    // row of each entry within the set
  int *colIdx;
  double *values;
};

MINLPlinearCons *CUTScreate(int numVars, ODX_context *ctx);
void CUTSfree(MINLPlinearCons *set);
// Appends nrows rows and nnz entries; the row indices passed count from the
// first new row.  The arrays are reallocated to their exact new sizes.
void CUTSaddRows(int nrows, const double *lower, const double *upper, int nnz, const int *rowIdx, const int *colIdx,
                 const double *values, MINLPlinearCons *set);
int CUTSgetNumRows(const MINLPlinearCons *set);
int CUTSgetNumNonzeros(const MINLPlinearCons *set);
// Writes the rows' types, bounds and Jacobian pattern into a subproblem's
// arrays at the given row and entry offsets.
void CUTScopyStructure(const MINLPlinearCons *set, int rowOffset, int nzOffset, int *cType, double *cLo,
                       double *cUp, int *jacIndexCons, int *jacIndexVars);
// The rows' constant Jacobian values at entry offset nzOffset.
void CUTScopyValues(const MINLPlinearCons *set, int nzOffset, double *jac);
// The rows' values at x into c (already offset to the first row of the set).
void CUTSevaluate(const MINLPlinearCons *set, const double *x, double *c);
// Writes the rows and entries to the MIP debug log f under title.
void CUTSdump(FILE *f, const MINLPlinearCons *set, const char *title);
