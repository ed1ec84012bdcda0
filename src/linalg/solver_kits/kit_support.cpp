#include "linalg/solver_kits/kit_support.h"

#include <float.h>
#include <string.h>

#include "core/memory.h"
#include "linalg/solver_kits/solver_kits.h"

namespace {
// Standard output's unit number, the default message stream of the kits.
constexpr int64_t DEFAULT_MESSAGE_STREAM = 6;
// The engine's absolute threshold that only a zero pivot reaches.
constexpr double ZERO_PIVOTS_ONLY = DBL_MIN;
}  // namespace

double hslNullPivotTolerance(double tolerance) { return tolerance > 0.0 ? tolerance : ZERO_PIVOTS_ONLY; }

int64_t grownLength(int divisor, int64_t required) {
  const int64_t step = required / (divisor > 0 ? divisor : WORKSPACE_GROWTH_DIVISOR);
  return required + (step > 1 ? step : 1);
}

void growLength(int64_t *length, int divisor, int64_t required) {
  if (*length < required) *length = grownLength(divisor, required);
}

void resetHslControls(LinsolverWorkspace *ws) {
  memset(ws->icntl, 0, sizeof ws->icntl);
  memset(ws->cntl, 0, sizeof ws->cntl);
  ws->icntl[0] = DEFAULT_MESSAGE_STREAM;
  ws->icntl[1] = DEFAULT_MESSAGE_STREAM;
}

EngineMatrix coordinateMatrix(const LinsolverWorkspace *ws) {
  return {ws->order, ws->entryCount, ws->rows, ws->cols, nullptr, ws->values};
}

EngineMatrix compressedMatrix(const LinsolverWorkspace *ws) {
  return {ws->order, 0, nullptr, ws->rows, ws->bucketStarts, ws->values};
}

namespace {
// Workers of the parallel drivers solve side by side, and the engine runs
// one call at a time: their small systems are factored densely.  So are
// those of the nested QP solves of SQP, a few factorizations and many
// back-solves per QP and several QPs per iteration, where the engine's
// fixed cost per call (about 0.1 ms even at order 20) made most of an SQP
// iteration's time.  A lone solve keeps the engine's factorization, which
// the dense one matches only to rounding, and the paths of some solves turn
// on the last bit.
bool denseForSmallSystems(const ODX_context *ctx) {
  const ContextHeader &h = ctx->header;
  return h.isMultiStartWorker || h.isMultiAlgWorker || h.isTunerWorker || h.isQpSubsolver;
}
}  // namespace

MumpsEngine *workspaceEngine(ODX_context *ctx, LinsolverWorkspace *ws, EngineReport *report) {
  // Where the dense route takes small systems, the engine starts only when
  // one of them falls to it.
  if (ws->engine == nullptr) ws->engine = engineCreate(ctx, report, denseForSmallSystems(ctx) ? 0 : 1);
  return ws->engine;
}

namespace {
int64_t hslFailureStatus(ODX_context *ctx, const EngineReport &report) {
  switch (report.status) {
    case ENGINE_OUT_OF_MEMORY: unwindOutOfMemory(ctx);
    case ENGINE_SINGULAR: return KIT_SINGULAR;
    case ENGINE_BAD_INPUT:
      if (report.code == -16) return KIT_ORDER_OUT_OF_RANGE;
      if (report.code == -2) return KIT_ENTRIES_OUT_OF_RANGE;
      return KIT_NO_FACTORS;
    default: return KIT_ENGINE_FAILURE;
  }
}
}  // namespace

void recordHslFailure(ODX_context *ctx, LinsolverWorkspace *ws, const EngineReport &report) {
  ws->info[0] = hslFailureStatus(ctx, report);
  ws->info[1] = report.code;
}

bool hslAnalyse(ODX_context *ctx, LinsolverWorkspace *ws, const EngineControls &kitControls, EngineReport *report) {
  EngineControls controls = kitControls;
  controls.denseSmallSystems = denseForSmallSystems(ctx);
  controls.valuesStay = ws->valuesStay;
  memset(ws->info, 0, sizeof ws->info);
  MumpsEngine *e = workspaceEngine(ctx, ws, report);
  if (e != nullptr)
    engineAnalyse(ctx, e, coordinateMatrix(ws), &controls, report);
  if (report->status == ENGINE_OK) return true;
  recordHslFailure(ctx, ws, *report);
  return false;
}

bool hslFactor(ODX_context *ctx, LinsolverWorkspace *ws, const EngineControls &kitControls, int realForecastIndex,
               int intForecastIndex, EngineReport *report) {
  EngineControls controls = kitControls;
  controls.denseSmallSystems = denseForSmallSystems(ctx);
  controls.valuesStay = ws->valuesStay;
  const int64_t realForecast = ws->info[realForecastIndex], intForecast = ws->info[intForecastIndex];
  memset(ws->info, 0, sizeof ws->info);
  ws->info[realForecastIndex] = realForecast;
  ws->info[intForecastIndex] = intForecast;
  if (ws->engine == nullptr) {
    ws->info[0] = KIT_NO_FACTORS;
    return false;
  }
  engineFactor(ctx, ws->engine, coordinateMatrix(ws), &controls, report);
  if (report->status == ENGINE_OK) return true;
  recordHslFailure(ctx, ws, *report);
  return false;
}

void hslSolve(ODX_context *ctx, LinsolverWorkspace *ws, double *rhs, EngineReport *report) {
  if (ws->engine == nullptr) {
    memset(rhs, 0, (size_t)ws->order * sizeof(double));
    report->status = ENGINE_BAD_INPUT;
    return;
  }
  engineSolve(ctx, ws->engine, coordinateMatrix(ws), rhs, 0, report);
  if (report->status == ENGINE_OUT_OF_MEMORY) unwindOutOfMemory(ctx);
}
