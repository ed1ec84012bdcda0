// The active-set and SQP methods are not built yet: their entry ends the
// solve with the internal-error code.
#include "activeset/active_set_solve.h"
#include "core/unavailable.h"

void activeSetSolve(ODX_context *ctx) { endWithUnavailable(ctx, "The active-set method"); }
