// The mixed-integer solver is not built yet: its entry ends the call with
// the internal-error code.
#include "core/unavailable.h"

extern "C" int ODX_mip_solve(ODX_context *ctx, double *const, double *const, const int, double *const, double *const,
                             double *const, double *const, double *const, double *const, void *const) {
  if (checkContext(ctx, 0, "ODX_mip_solve")) return ODX_RC_BAD_CONTEXT;
  return endWithUnavailable(ctx, "The mixed-integer solver");
}
