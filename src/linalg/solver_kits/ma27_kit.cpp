// The MA27-shaped kit over the engine.
#include "linalg/solver_kits/kit_support.h"
#include "linalg/solver_kits/solver_kits.h"

namespace {

// Index of INFO(i) and its kin.
constexpr int at(int i) { return i - 1; }

// Default pivot threshold of the kit: strong enough for indefinite matrices.
constexpr double MA27_DEFAULT_PIVOT_THRESHOLD = 0.1;

EngineControls ma27Controls(const LinsolverWorkspace *ws) {
  EngineControls c = defaultEngineControls();
  c.pivotThreshold = ws->cntl[at(1)];
  c.nullPivotTolerance = hslNullPivotTolerance(ws->cntl[at(3)]);
  c.ordering = ENGINE_ORDERING_AUTO;
  c.dissectionTrial = ws->dissectionTrial;
  return c;
}

}  // namespace

void MA27ID(LinsolverWorkspace *ws) {
  resetHslControls(ws);
  ws->cntl[at(1)] = MA27_DEFAULT_PIVOT_THRESHOLD;
  ws->cntl[at(3)] = 0.0;
}

void MA27AD(ODX_context *ctx, LinsolverWorkspace *ws) {
  EngineReport r;
  if (!hslAnalyse(ctx, ws, ma27Controls(ws), &r)) return;
  // The real array also carries the values into the factorization.
  ws->info[at(5)] = r.realForecast > ws->entryCount ? r.realForecast : ws->entryCount;
  ws->info[at(6)] = r.intForecast;
}

void MA27BD(ODX_context *ctx, LinsolverWorkspace *ws) {
  EngineReport r;
  if (!hslFactor(ctx, ws, ma27Controls(ws), at(5), at(6), &r)) return;
  ws->info[at(1)] = r.nullPivots > 0 ? MA27_RANK_DEFICIENT : KIT_OK;
  if (r.nullPivots > 0) ws->info[at(2)] = ws->order - r.nullPivots;
  ws->info[at(9)] = r.realUsed;
  ws->info[at(10)] = r.intUsed;
  ws->info[at(15)] = r.negativePivots;
  ws->info[at(16)] = r.nullPivots;
  // Where the factors outgrow the lengths, the lengths follow them.
  growLength(&ws->realFactorLength, ws->growthDivisor, r.realUsed);
  growLength(&ws->intFactorLength, ws->growthDivisor, r.intUsed);
}

void MA27CD(ODX_context *ctx, LinsolverWorkspace *ws, double *rhs) {
  EngineReport r;
  hslSolve(ctx, ws, rhs, &r);
}
