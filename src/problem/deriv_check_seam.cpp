// The derivative checker is not built yet.
#include "core/unavailable.h"
#include "problem/deriv_check.h"

int derivCheck(ODX_context *ctx, const double *, const double *, int, void *, double, double) {
  return endWithUnavailable(ctx, "The derivative checker");
}
