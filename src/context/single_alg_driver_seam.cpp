// The single-algorithm driver is not built yet.
#include "context/single_alg_driver.h"
#include "context/unavailable.h"

int singleAlgSolve(ODX_context *ctx, double *, double *, int, double *, double *, double *, double *, double *,
                   double *) {
  endWithUnavailable(ctx, "The single-algorithm driver");
  return 0;
}
