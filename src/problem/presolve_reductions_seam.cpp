// The reductions on forcing and redundant rows, doubleton rows and column
// singletons are not built yet.  They are called in their place in the
// presolve and remove nothing, so the internal problem keeps every row and
// variable they would have removed.
#include "problem/presolve.h"

int presolveForcingRows(ODX_context *, PresolveWork *) { return 0; }

int presolveColumnSingletons(ODX_context *ctx, PresolveWork *) {
  ctx->internal.presolve.numColSingletons = 0;
  return 0;
}

int presolveDoubletonRows(ODX_context *, PresolveWork *) { return 0; }
