/*
 * Seeds the barrier's and the active-set method's mode records from the options, then moves the
 * barrier's bound mode and penalty across when a crossover follows. Later readers ask the records,
 * not the options.
 */
#include "driver/algorithm_modes.h"

#include <math.h>

#include "core/resolved_options.h"

namespace {
// The crossover's merit penalty: ten times the largest multiplier, capped.
constexpr double CROSSOVER_NU_FACTOR = 10.0;
constexpr double CROSSOVER_NU_CAP = 1e10;
}  // namespace

void startAlgorithmModes(ODX_context *ctx) {
  const ResolvedOptions &r = ctx->resolved;
  const OptionFields &o = ctx->options;
  BarrierModes &b = ctx->barrier.modes;
  b.muRule = r.bar_murule;
  b.initPt = r.bar_initpt;
  b.penaltyCons = r.bar_penaltycons;
  b.relaxCons = o.bar_relaxcons;
  b.feasible = o.bar_feasible;
  b.honorBnds = r.honorbnds;
  b.nu = r.nu;
  ActiveSetModes &a = ctx->activeSet.modes;
  a.nu = r.nu;
  a.honorBnds = r.honorbnds;
}

void handBarrierModesToCrossover(ODX_context *ctx, double largestMultiplier) {
  const BarrierModes &b = ctx->barrier.modes;
  ActiveSetModes &a = ctx->activeSet.modes;
  // With b.nu = 5, a largest multiplier of 20 gives 200 and one of 0.1 leaves 5. The cap comes
  // last, so it also limits b.nu itself.
  a.nu = fmin(fmax(b.nu, CROSSOVER_NU_FACTOR * largestMultiplier), CROSSOVER_NU_CAP);
  a.honorBnds = b.honorBnds;
}

int honorBoundsInForce(const ODX_context *ctx) {
  return isBarrierAlgorithm(ctx->resolved.algorithm) ? ctx->barrier.modes.honorBnds
                                                     : ctx->activeSet.modes.honorBnds;
}
