// The interior-point method: initialization, then the iterations.  The
// iterations are not built yet, so a run that initializes ends with the
// internal-error code.
#include "barrier/barrier_solve.h"

#include "barrier/barrier_init.h"
#include "core/unavailable.h"

void barrierSolve(ODX_context *ctx) {
  if (barrierInit(ctx) != 0) return;
  endWithUnavailable(ctx, "The interior-point main loop");
}
