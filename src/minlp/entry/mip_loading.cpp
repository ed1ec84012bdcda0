// ODX_mip_init_problem: loading a problem with integer and binary variables
// over the shared loading core.
#include "core/memory.h"
#include "problem/problem_data/problem_loading.h"
#include "core/log_writer.h"

namespace {
// Dereferences xType whenever n is positive, so the caller rules out null first.
bool hasIntegerVariable(int n, const int *xType) {
  for (int i = 0; i < n; i++)
    if (xType[i] == 1 || xType[i] == 2) return true;
  return false;
}
}  // namespace

// Decides once, at load time, which solver a later ODX_mip_solve uses: unless an integer-variable
// strategy applies, mipSolve reads hasIntegerVars and hands a problem with 0 there to the
// continuous solver. For example, types {0, 0, 2} set the flag to 1, while {0, 0, 0} leave it at 0
// with a warning.
extern "C" int ODX_mip_init_problem(ODX_context *ctx, const int n, const int objGoal, const int objType,
                                    const int objFnType, const int *const xType, const double *const xLoBnds,
                                    const double *const xUpBnds, const int m, const int *const cType,
                                    const int *const cFnType, const double *const cLoBnds,
                                    const double *const cUpBnds, const int nnzJ, const int *const jacIndexVars,
                                    const int *const jacIndexCons, const int nnzH, const int *const hessIndexRows,
                                    const int *const hessIndexCols, const double *const xInitial,
                                    const double *const lambdaInitial) {
  if (checkContext(ctx, 0, "ODX_mip_init_problem")) return ODX_RC_BAD_CONTEXT;
  if (ctx->header.errorLatched == 1) return ODX_RC_ILLEGAL_CALL;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;

  // Cleared first because the context may carry the flag of an earlier load; both continuous
  // branches below only print and rely on this 0.
  ctx->header.hasIntegerVars = 0;
  if (xType == nullptr) {
    printMessage(ctx, "xType is set to NULL.  Solving the relaxed continuous problem.\n");
  } else if (n <= 0 || !hasIntegerVariable(n, xType)) {
    printMessage(ctx, "WARNING: There are no integer variables.  Switching to continuous solver.\n");
  } else {
    ctx->header.hasIntegerVars = 1;
  }
  // The lock is a local object, so it is held until the shared loader has returned.
  return initProblemData(ctx, ctx->header.hasIntegerVars, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m,
                         cType, cFnType, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows,
                         hessIndexCols, xInitial, lambdaInitial);
}
