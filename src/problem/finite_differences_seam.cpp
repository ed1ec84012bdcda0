// Stand-in for the finite-difference gradient until it lands: the
// evaluation layer already calls it by its real name.  It ends the solve
// with the internal-error code rather than hand back a made-up gradient.
#include "core/log_writer.h"
#include "problem/finite_differences.h"

int findiffGradient(ODX_context *ctx, double *, double *, double *, double *, double *, double *, void *) {
  printMessage(ctx, "ERROR: Finite-difference gradients (gradopt %d) are not available yet.\n",
               ctx->options.gradopt);
  ctx->returnCode = ODX_RC_INTERNAL_ERROR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return 0;
}
