// The multistart and Tuner drivers are not built yet.
#include "driver/parallel_drivers.h"
#include "core/unavailable.h"

int parallelMultiStart(ODX_context *ctx, MultiStartRecord **, TimerBlock *, SolveStatistics *, double *, double *, int,
                       double *) {
  return endWithUnavailable(ctx, "Multistart");
}

int tunerSolve(ODX_context *ctx, TunerRecord **, TimerBlock *, SolveStatistics *, double *, double *, int, double *) {
  return endWithUnavailable(ctx, "The Tuner");
}
