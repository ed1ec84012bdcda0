// The MA27-shaped kit over the engine.
#include <string.h>

#include "context/memory.h"
#include "linalg/kit_support.h"
#include "linalg/linsolver_control.h"
#include "linalg/solver_kits.h"

namespace {

// Index of INFO(i) and its kin.
constexpr int at(int i) { return i - 1; }

// Default pivot threshold of the kit: strong enough for indefinite matrices.
constexpr double MA27_DEFAULT_PIVOT_THRESHOLD = 0.1;

// Built afresh by both MA27AD and MA27BD, so a changed CNTL(1) or CNTL(3) is passed on at the next
// factorization without a new analysis. Fields not set here keep the engine defaults.
EngineControls ma27Controls(const LinsolverWorkspace *ws) {
  EngineControls c = defaultEngineControls();
  c.pivotThreshold = ws->cntl[at(1)];
  c.nullPivotTolerance = ws->cntl[at(3)];
  c.ordering = ENGINE_ORDERING_AMD;
  return c;
}

void clearReport(LinsolverWorkspace *ws) { memset(ws->info, 0, sizeof ws->info); }

}  // namespace

// Overwrites every ICNTL and CNTL entry, so a caller's own settings must come after this call.
void MA27ID(LinsolverWorkspace *ws) {
  memset(ws->icntl, 0, sizeof ws->icntl);
  memset(ws->cntl, 0, sizeof ws->cntl);
  ws->icntl[at(1)] = 6;
  ws->icntl[at(2)] = 6;
  ws->cntl[at(1)] = MA27_DEFAULT_PIVOT_THRESHOLD;
  ws->cntl[at(3)] = 0.0;
}

// Needs only the pattern; no matrix values are passed. Success leaves INFO(1) at the zero set by
// clearReport. INFO(5) is at least the entry count: a forecast of 300 for 500 entries reports 500.
void MA27AD(ODX_context *ctx, LinsolverWorkspace *ws) {
  clearReport(ws);
  EngineReport r;
  MumpsEngine *e = workspaceEngine(ctx, ws, &r);
  if (e != nullptr) {
    const EngineControls c = ma27Controls(ws);
    engineAnalyse(ctx, e, ws->order, ws->entryCount, ws->rows, ws->cols, &c, &r);
  }
  if (r.status != ENGINE_OK) {
    ws->info[at(1)] = hslFailureStatus(ctx, r);
    ws->info[at(2)] = r.code;
    return;
  }
  // The real array also carries the values into the factorization.
  ws->info[at(5)] = r.realForecast > ws->entryCount ? r.realForecast : ws->entryCount;
  ws->info[at(6)] = r.intForecast;
}

void MA27BD(ODX_context *ctx, int target) {
  LinsolverWorkspace *ws = linsolverTarget(ctx, target);
  // The analysis forecasts stay readable after the factorization.
  const int64_t realForecast = ws->info[at(5)], intForecast = ws->info[at(6)];
  clearReport(ws);
  ws->info[at(5)] = realForecast;
  ws->info[at(6)] = intForecast;
  if (ws->engine == nullptr) {
    ws->info[at(1)] = KIT_NO_FACTORS;
    return;
  }
  EngineReport r;
  const EngineControls c = ma27Controls(ws);
  // The matrix values are read from realFactor, not from ws->values, so they must be placed there
  // before each factorization.
  engineFactor(ctx, ws->engine, ws->realFactor, &c, &r);
  if (r.status != ENGINE_OK) {
    ws->info[at(1)] = hslFailureStatus(ctx, r);
    ws->info[at(2)] = r.code;
    return;
  }
  ws->info[at(1)] = r.nullPivots > 0 ? MA27_RANK_DEFICIENT : KIT_OK;
  // INFO(2) is the rank here: order 100 with 3 null pivots gives 97. After a failure it holds the
  // engine's code instead, so INFO(1) must be read first.
  if (r.nullPivots > 0) ws->info[at(2)] = ws->order - r.nullPivots;
  ws->info[at(9)] = r.realUsed;
  ws->info[at(10)] = r.intUsed;
  ws->info[at(15)] = reportedNegativeEigenvalues(r);
  ws->info[at(16)] = r.nullPivots;
  // Where the factors outgrow the target's arrays, the arrays follow them.
  growRealFactor(ctx, ws, r.realUsed);
  growIntFactor(ctx, ws, r.intUsed);
}

// rhs is both input and output. Without usable factors it becomes all zeros, and INFO is left
// untouched, so the caller sees a zero solution and no error status.
void MA27CD(ODX_context *ctx, LinsolverWorkspace *ws, double *rhs) {
  if (!engineFactorsUsable(ws->engine)) {
    memset(rhs, 0, (size_t)ws->order * sizeof(double));
    return;
  }
  EngineReport r;
  engineSolve(ctx, ws->engine, rhs, 0, &r);
  if (r.status == ENGINE_OUT_OF_MEMORY) unwindEngineOutOfMemory(ctx);
}
