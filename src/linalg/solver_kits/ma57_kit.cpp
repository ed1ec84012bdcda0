// The MA57-shaped kit over the engine.

#include "linalg/solver_kits/kit_support.h"
#include "linalg/solver_kits/solver_kits.h"

namespace {

constexpr int at(int i) { return i - 1; }

// Kit defaults: threshold pivoting with the engine's threshold.
constexpr double MA57_DEFAULT_PIVOT_THRESHOLD = 0.01;
constexpr int64_t MA57_ORDERING_AMD = 2;
constexpr int64_t MA57_ORDERING_AMF = 3;
constexpr int64_t MA57_THRESHOLD_PIVOTING = 1;

EngineControls ma57Controls(const LinsolverWorkspace *ws) {
  EngineControls c = defaultEngineControls();
  // Any other ICNTL(7) gives threshold 0, which also keeps small systems off the dense route,
  // since that needs a positive threshold.
  c.pivotThreshold = ws->icntl[at(7)] == MA57_THRESHOLD_PIVOTING ? ws->cntl[at(1)] : 0.0;
  c.nullPivotTolerance = hslNullPivotTolerance(ws->cntl[at(2)]);
  // AMD, the default set by MA57ID, also lands on the automatic choice; only AMF is passed through
  // as asked.
  c.ordering = ws->icntl[at(6)] == MA57_ORDERING_AMF ? ENGINE_ORDERING_AMF : ENGINE_ORDERING_AUTO;
  c.scaling = ws->icntl[at(15)] != 0;
  c.dissectionTrial = ws->dissectionTrial;
  return c;
}

// After a complete factorization: asks for more space when the factor
// arrays are shorter than the factors (needed lengths in INFO(17), INFO(18)),
// else reports the result.
void reportFactorization(LinsolverWorkspace *ws) {
  const bool restartable = ws->icntl[at(8)] == 1;
  ws->factorRestart = 0;
  // Reals are tested first, so when both arrays are short the integer shortage shows only on the
  // next MA57BD call.
  if (ws->info[at(17)] > ws->realFactorLength) {
    ws->info[at(1)] = restartable ? MA57_REAL_SPACE_RESTART : MA57_REAL_SPACE_SHORT;
    ws->factorRestart = 1;
  } else if (ws->info[at(18)] > ws->intFactorLength) {
    ws->info[at(1)] = restartable ? MA57_INTEGER_SPACE_RESTART : MA57_INTEGER_SPACE_SHORT;
    ws->factorRestart = 1;
  } else {
    // INFO(25) holds the rank: order 10 with 2 null pivots stores 8, giving nulls = 2 here.
    const int64_t nulls = ws->order - ws->info[at(25)];
    ws->info[at(1)] = nulls > 0 ? MA57_RANK_DEFICIENT : KIT_OK;
  }
}

}  // namespace

void MA57ID(LinsolverWorkspace *ws) {
  resetHslControls(ws);
  ws->icntl[at(6)] = MA57_ORDERING_AMD;
  ws->icntl[at(7)] = MA57_THRESHOLD_PIVOTING;
  ws->icntl[at(15)] = 1;
  ws->cntl[at(1)] = MA57_DEFAULT_PIVOT_THRESHOLD;
  ws->cntl[at(2)] = 0.0;
  ws->factorRestart = 0;
}

void MA57AD(ODX_context *ctx, LinsolverWorkspace *ws) {
  ws->factorRestart = 0;
  EngineReport r;
  if (!hslAnalyse(ctx, ws, ma57Controls(ws), &r)) return;
  ws->info[at(9)] = r.realForecast;
  ws->info[at(10)] = r.intForecast;
}

void MA57BD(ODX_context *ctx, LinsolverWorkspace *ws) {
  // The engine already holds complete factors, so a restart only compares lengths again. With
  // INFO(17) = 120 and length 100, MA57ED raising it to 150 lets this call succeed without
  // refactoring. ws->values is not read here, so new values need factorRestart cleared first, as
  // MA57AD does.
  if (ws->factorRestart && engineFactorsUsable(ws->engine)) {
    reportFactorization(ws);
    return;
  }
  ws->factorRestart = 0;
  EngineReport r;
  if (!hslFactor(ctx, ws, ma57Controls(ws), at(9), at(10), &r)) return;
  ws->info[at(17)] = r.realUsed;
  ws->info[at(18)] = r.intUsed;
  ws->info[at(24)] = r.negativePivots;
  ws->info[at(25)] = ws->order - r.nullPivots;
  ws->info[at(26)] = 0;
  reportFactorization(ws);
}

// Only the recorded length changes; ic = 0 means reals, any other value integers.
void MA57ED(ODX_context *, LinsolverWorkspace *ws, int ic, int64_t newLength) {
  if (ic == 0)
    ws->realFactorLength = newLength;
  else
    ws->intFactorLength = newLength;
}

// A failed solve leaves rhs all zeros, so INFO(1) must be checked to tell that from a true zero
// solution.
void MA57CD(ODX_context *ctx, LinsolverWorkspace *ws, double *rhs) {
  const bool factored = engineFactorsUsable(ws->engine);
  EngineReport r;
  hslSolve(ctx, ws, rhs, &r);
  // Without factors INFO keeps the status of the factorization that failed.
  if (factored && r.status != ENGINE_OK) recordHslFailure(ctx, ws, r);
}
