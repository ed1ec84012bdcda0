// The interior-point method is not built yet: its entry ends the solve with
// the internal-error code.
#include "barrier/barrier_solve.h"
#include "core/unavailable.h"

void barrierSolve(ODX_context *ctx) { endWithUnavailable(ctx, "The interior-point method"); }
