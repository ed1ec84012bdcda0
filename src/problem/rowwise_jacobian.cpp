#include "problem/rowwise_jacobian.h"

#include "core/memory.h"
#include "linalg/vector_helpers.h"

namespace {
// Places every user entry after the entries of its row placed so far;
// rowCount serves as the fill counter and ends as the row's entry count.
void fillRows(ODX_context *ctx, bool withVariables) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  fillInts(ctx, p.m, pi.rowCount, 1, 0);
  for (int k = 0; k < p.nnzJ; k++) {
    int r = p.jacIndexCons[k];
    int q = pi.rowStart[r] + pi.rowCount[r]++;
    pi.rowJacVal[q] = p.jac[k];
    if (withVariables) pi.rowJacVar[q] = p.jacIndexVars[k];
  }
}
}  // namespace

void buildRowwiseJacobian(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  resizeInts(ctx, &pi.rowStart, (uint64_t)p.m + 1);
  resizeInts(ctx, &pi.rowCount, (uint64_t)p.m);
  resizeInts(ctx, &pi.rowJacVar, (uint64_t)p.nnzJ);
  resizeDoubles(ctx, &pi.rowJacVal, (uint64_t)p.nnzJ);
  fillInts(ctx, p.m + 1, pi.rowStart, 1, 0);
  for (int k = 0; k < p.nnzJ; k++) pi.rowStart[p.jacIndexCons[k] + 1]++;
  for (int r = 0; r < p.m; r++) pi.rowStart[r + 1] += pi.rowStart[r];
  fillRows(ctx, true);
}

void refreshRowwiseJacobian(ODX_context *ctx) { fillRows(ctx, false); }
