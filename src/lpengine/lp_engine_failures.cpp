/*
 * Holds the LP engines' shared failure handling. The two fatal exits record the return code and
 * the finished status before they unwind, since control does not come back to them; a failed Clp
 * solve instead gets an empty model and a zeroed result, and the run goes on.
 */
#include "lpengine/lp_engine_failures.h"

#include <stdarg.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "lpengine/clp_entry_points.h"

void engineErrorLine(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

void lpEngineUnavailable(ODX_context *ctx) {
  ctx->returnCode = ODX_RC_LP_SOLVER_ERR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  unwindToRecoveryPoint(ctx, ODX_RC_LP_SOLVER_ERR);
}

void lpEngineOutOfMemory(ODX_context *ctx) {
  if (ctx->options.outlev > 0) printMessage(ctx, "Not enough memory (LP solver).\n");
  ctx->returnCode = ODX_RC_OUT_OF_MEMORY;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  unwindToRecoveryPoint(ctx, ODX_RC_OUT_OF_MEMORY);
}

void replaceFailedClpModel(ODX_context *ctx, LpEngineState &engine, ClpModelHandle **slot) {
  clpDeleteModel(slot);
  *slot = clpNewModel();
  if (*slot == nullptr) lpEngineOutOfMemory(ctx);
  // The new model holds no LP to warm-start from; the flag is set whichever model slot points to.
  engine.lpReload = 1;
}

void setFailedLpSolution(const LpData &lp, LpSolution &sol) {
  sol.status = LP_ERROR;
  sol.iterations = 0;
  sol.objective = 0;
  memset(sol.primal, 0, sizeof(double) * (size_t)(lp.numCols + lp.numRows + 1));
}
