/*
 * Turns a PARDISO status into either a plain return or the end of the solve, with one logged
 * message chosen by the code.
 */
#include "linalg/linear_systems/pardiso_error.h"

#include "core/memory.h"
#include "core/log_writer.h"

void checkPardisoError(ODX_context *ctx, int error) {
  if (error >= 0 || error == -4 || error == -7) return;
  int code;
  if (error == -2 || error == -9) {
    printMessage(ctx, "ERROR: MKL PARDISO linear solver ran out of memory.\n");
    code = ODX_RC_OUT_OF_MEMORY;
  } else if (error == -11) {
    printMessage(ctx, "ERROR: Fatal failure from MKL PARDISO routine.\n");
    code = ODX_RC_LINEAR_SOLVER_ERR;
  } else {
    printMessage(ctx, "ERROR: Fatal failure from MKL PARDISO routine. (%d)\n", error);
    code = ODX_RC_LINEAR_SOLVER_ERR;
  }
  // Both fields are stored before the unwind, because control leaves the function there.
  ctx->returnCode = code;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  unwindToRecoveryPoint(ctx, code);
}
