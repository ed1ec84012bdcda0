// The Tuner is not built yet.
#include "driver/parallel_drivers.h"
#include "core/unavailable.h"

int tunerSolve(ODX_context *ctx, TunerRecord **, TimerBlock *, SolveStatistics *, double *, double *, int, double *) {
  return endWithUnavailable(ctx, "The Tuner");
}
