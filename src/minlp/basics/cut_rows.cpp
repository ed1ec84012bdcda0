/*
 * Keeps linear rows as coordinate triplets with bounds, and writes them into the larger arrays of
 * a subproblem. Rows are only appended, so existing row numbers stay valid. The structure and
 * value copies walk the entries in the same order and must be given the same entry offset to
 * match. The readers accept a null set as one without rows.
 */
#include "minlp/basics/cut_rows.h"

#include <string.h>

#include "core/memory.h"

MINLPlinearCons *CUTScreate(int numVars, ODX_context *ctx) {
  MINLPlinearCons *set = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&set), sizeof(MINLPlinearCons));
  // The counts and array pointers are not set here; CUTSaddRows relies on their starting at zero.
  set->ctx = ctx;
  set->numVars = numVars;
  return set;
}

// The pointer is passed by value, so the caller's own copy must not be used afterwards.
void CUTSfree(MINLPlinearCons *set) {
  if (set == nullptr) return;
  freeDoubles(&set->lower);
  freeDoubles(&set->upper);
  freeInts(&set->rowIdx);
  freeInts(&set->colIdx);
  freeDoubles(&set->values);
  freeBlock(reinterpret_cast<void **>(&set));
}

void CUTSaddRows(int nrows, const double *lower, const double *upper, int nnz, const int *rowIdx, const int *colIdx,
                 const double *values, MINLPlinearCons *set) {
  ODX_context *ctx = set->ctx;
  const int rows = set->numRows;
  const int entries = set->numNonzeros;
  if (nrows > 0) {
    resizeDoubles(ctx, &set->lower, (uint64_t)(rows + nrows));
    resizeDoubles(ctx, &set->upper, (uint64_t)(rows + nrows));
    memcpy(set->lower + rows, lower, sizeof(double) * nrows);
    memcpy(set->upper + rows, upper, sizeof(double) * nrows);
  }
  if (nnz > 0) {
    resizeInts(ctx, &set->rowIdx, (uint64_t)(entries + nnz));
    resizeInts(ctx, &set->colIdx, (uint64_t)(entries + nnz));
    resizeDoubles(ctx, &set->values, (uint64_t)(entries + nnz));
    for (int e = 0; e < nnz; e++) {
      // With 2 rows already stored, an entry passed for new row 0 is stored under row 2.
      set->rowIdx[entries + e] = rowIdx[e] + rows;
      set->colIdx[entries + e] = colIdx[e];
      set->values[entries + e] = values[e];
    }
  }
  // The counts change last, so an unwinding resize leaves them describing the old rows.
  set->numRows += nrows;
  set->numNonzeros += nnz;
}

int CUTSgetNumRows(const MINLPlinearCons *set) { return set == nullptr ? 0 : set->numRows; }
int CUTSgetNumNonzeros(const MINLPlinearCons *set) { return set == nullptr ? 0 : set->numNonzeros; }

void CUTScopyStructure(const MINLPlinearCons *set, int rowOffset, int nzOffset, int *cType, double *cLo,
                       double *cUp, int *jacIndexCons, int *jacIndexVars) {
  if (set == nullptr) return;
  for (int i = 0; i < set->numRows; i++) {
    cType[rowOffset + i] = ODX_CONTYPE_LINEAR;
    cLo[rowOffset + i] = set->lower[i];
    cUp[rowOffset + i] = set->upper[i];
  }
  for (int e = 0; e < set->numNonzeros; e++) {
    // With rowOffset 10, row 2 of the set becomes constraint 12; columns need no shift.
    jacIndexCons[nzOffset + e] = rowOffset + set->rowIdx[e];
    jacIndexVars[nzOffset + e] = set->colIdx[e];
  }
}

void CUTScopyValues(const MINLPlinearCons *set, int nzOffset, double *jac) {
  if (set == nullptr) return;
  for (int e = 0; e < set->numNonzeros; e++) jac[nzOffset + e] = set->values[e];
}

void CUTSevaluate(const MINLPlinearCons *set, const double *x, double *c) {
  if (set == nullptr) return;
  // Entries accumulate in any order, so all sums start at 0; a row without entries keeps that
  // value, and repeated positions add up.
  for (int i = 0; i < set->numRows; i++) c[i] = 0.0;
  for (int e = 0; e < set->numNonzeros; e++) c[set->rowIdx[e]] += set->values[e] * x[set->colIdx[e]];
}
