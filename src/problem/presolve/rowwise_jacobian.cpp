/*
 * Sorts the user's Jacobian triplets into compressed rows by counting, and later updates or thins
 * that copy. The build and the refresh share one fill that walks the triplets in the same order,
 * so a refreshed value lands beside its own variable index. This holds only while the user's index
 * lists stay as they were at the build.
 */
#include "problem/presolve/rowwise_jacobian.h"

#include "core/memory.h"
#include "linalg/kernels/vector_helpers.h"

namespace {
// Places every user entry after the entries of its row placed so far.
// Rows without room (empty, or dropped by keepRowwiseRows) are passed by.
void fillRows(ODX_context *ctx, bool withVariables) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  if (pi.rowStart == nullptr) return;
  ScratchBlock<int> placedBlock(ctx, (uint64_t)p.m);
  int *placed = placedBlock.get();
  fillInts(ctx, p.m, placed, 1, 0);
  for (int k = 0; k < p.nnzJ; k++) {
    int r = p.jacIndexCons[k];
    if (pi.rowStart[r] == pi.rowStart[r + 1]) continue;
    int q = pi.rowStart[r] + placed[r]++;
    pi.rowJacVal[q] = p.jac[k];
    if (withVariables) pi.rowJacVar[q] = p.jacIndexVars[k];
  }
}
}  // namespace

void buildRowwiseJacobian(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  resizeInts(ctx, &pi.rowStart, (uint64_t)p.m + 1);
  resizeInts(ctx, &pi.rowJacVar, (uint64_t)p.nnzJ);
  resizeDoubles(ctx, &pi.rowJacVal, (uint64_t)p.nnzJ);
  fillInts(ctx, p.m + 1, pi.rowStart, 1, 0);
  // Counts sit one place ahead so that the running sum yields starts: entries in rows 0, 2, 0 of
  // three give 0, 2, 0, 1, then 0, 2, 2, 3.
  for (int k = 0; k < p.nnzJ; k++) pi.rowStart[p.jacIndexCons[k] + 1]++;
  for (int r = 0; r < p.m; r++) pi.rowStart[r + 1] += pi.rowStart[r];
  fillRows(ctx, true);
}

void refreshRowwiseJacobian(ODX_context *ctx) { fillRows(ctx, false); }

void keepRowwiseRows(ODX_context *ctx, const int *keep) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  // Entries only move forward: the copy can be made in place.
  int next = 0;
  for (int r = 0; r < p.m; r++) {
    // Both ends are read before the start is overwritten; the next row's start is still the old
    // one.
    const int from = pi.rowStart[r], to = pi.rowStart[r + 1];
    pi.rowStart[r] = next;
    if (keep[r] == 0) continue;
    for (int q = from; q < to; q++, next++) {
      pi.rowJacVal[next] = pi.rowJacVal[q];
      pi.rowJacVar[next] = pi.rowJacVar[q];
    }
  }
  pi.rowStart[p.m] = next;
  // The fill takes a null rowStart as its sign to do nothing.
  if (next == 0) {
    freeInts(&pi.rowStart);
    freeInts(&pi.rowJacVar);
    freeDoubles(&pi.rowJacVal);
    return;
  }
  resizeDoubles(ctx, &pi.rowJacVal, (uint64_t)next);
  resizeInts(ctx, &pi.rowJacVar, (uint64_t)next);
}
