// The multistart driver is not built yet.
#include "driver/parallel_drivers.h"
#include "core/unavailable.h"

int parallelMultiStart(ODX_context *ctx, MultiStartRecord **, TimerBlock *, SolveStatistics *, double *, double *, int,
                       double *) {
  return endWithUnavailable(ctx, "Multistart");
}

