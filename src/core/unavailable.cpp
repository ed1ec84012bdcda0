/*
 * Leaves the same error code in the context and in the return value, after logging.
 */
#include "core/unavailable.h"

#include "core/log_writer.h"

int endWithUnavailable(ODX_context *ctx, const char *what) {
  printMessage(ctx, "ERROR: %s is not available in this build.\n", what);
  ctx->returnCode = ODX_RC_INTERNAL_ERROR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return ODX_RC_INTERNAL_ERROR;
}
