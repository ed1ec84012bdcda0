// The MA57-shaped kit over the engine.
#include <string.h>

#include "linalg/kit_support.h"
#include "linalg/solver_kits.h"

namespace {

// Turns the one-based numbers of ICNTL, CNTL and INFO into array positions: INFO(17) is info[16].
constexpr int at(int i) { return i - 1; }

// Kit defaults: threshold pivoting with the engine's threshold.
constexpr double MA57_DEFAULT_PIVOT_THRESHOLD = 0.01;
constexpr int64_t MA57_ORDERING_AMD = 2;
constexpr int64_t MA57_ORDERING_AMF = 3;
constexpr int64_t MA57_THRESHOLD_PIVOTING = 1;

// Both MA57AD and MA57BD build the controls anew, so a control changed between the two calls takes
// effect at the factorization.
EngineControls ma57Controls(const LinsolverWorkspace *ws) {
  EngineControls c = defaultEngineControls();
  // With any ICNTL(7) other than 1 the threshold is zero and CNTL(1) is ignored.
  c.pivotThreshold = ws->icntl[at(7)] == MA57_THRESHOLD_PIVOTING ? ws->cntl[at(1)] : 0.0;
  c.nullPivotTolerance = ws->cntl[at(2)];
  // Any ICNTL(6) other than 3 selects AMD.
  c.ordering = ws->icntl[at(6)] == MA57_ORDERING_AMF ? ENGINE_ORDERING_AMF : ENGINE_ORDERING_AMD;
  c.scaling = ws->icntl[at(15)] != 0;
  return c;
}

void clearReport(LinsolverWorkspace *ws) { memset(ws->info, 0, sizeof ws->info); }

// After a complete factorization: asks for more space when the factor
// arrays are shorter than the factors (needed lengths in INFO(17), INFO(18)),
// else reports the result.
void reportFactorization(LinsolverWorkspace *ws) {
  const bool restartable = ws->icntl[at(8)] == 1;
  ws->factorRestart = 0;
  // The real length is tested first, so when both are short the integer shortage shows only on a
  // later call. An equal length is enough: 100 needed and 100 given passes.
  if (ws->info[at(17)] > ws->realFactorLength) {
    ws->info[at(1)] = restartable ? MA57_REAL_SPACE_RESTART : MA57_REAL_SPACE_SHORT;
    ws->factorRestart = 1;
  } else if (ws->info[at(18)] > ws->intFactorLength) {
    ws->info[at(1)] = restartable ? MA57_INTEGER_SPACE_RESTART : MA57_INTEGER_SPACE_SHORT;
    ws->factorRestart = 1;
  } else {
    // INFO(25) holds the rank: order 5 with rank 4 leaves one null pivot and reports a rank
    // deficiency.
    const int64_t nulls = ws->order - ws->info[at(25)];
    ws->info[at(1)] = nulls > 0 ? MA57_RANK_DEFICIENT : KIT_OK;
  }
}

}  // namespace

// ICNTL(8) stays zero here, so a shortage is reported by the SHORT codes until the caller sets it
// to 1.
void MA57ID(LinsolverWorkspace *ws) {
  memset(ws->icntl, 0, sizeof ws->icntl);
  memset(ws->cntl, 0, sizeof ws->cntl);
  ws->icntl[at(1)] = 6;
  ws->icntl[at(2)] = 6;
  ws->icntl[at(6)] = MA57_ORDERING_AMD;
  ws->icntl[at(7)] = MA57_THRESHOLD_PIVOTING;
  ws->icntl[at(15)] = 1;
  ws->cntl[at(1)] = MA57_DEFAULT_PIVOT_THRESHOLD;
  ws->cntl[at(2)] = 0.0;
  ws->factorRestart = 0;
}

void MA57AD(ODX_context *ctx, LinsolverWorkspace *ws) {
  clearReport(ws);
  ws->factorRestart = 0;
  EngineReport r;
  // On a null return r must already hold a failure status, since the test below reads it either
  // way.
  MumpsEngine *e = workspaceEngine(ctx, ws, &r);
  if (e != nullptr) {
    const EngineControls c = ma57Controls(ws);
    engineAnalyse(ctx, e, ws->order, ws->entryCount, ws->rows, ws->cols, &c, &r);
  }
  if (r.status != ENGINE_OK) {
    ws->info[at(1)] = hslFailureStatus(ctx, r);
    ws->info[at(2)] = r.code;
    return;
  }
  ws->info[at(9)] = r.realForecast;
  ws->info[at(10)] = r.intForecast;
}

void MA57BD(ODX_context *ctx, LinsolverWorkspace *ws) {
  // After a shortage the engine's factors still stand, so only the lengths are compared again and
  // ws->values is not read. This must come before clearReport, which would wipe the INFO(17),
  // INFO(18) and INFO(25) that the comparison needs.
  if (ws->factorRestart && engineFactorsUsable(ws->engine)) {
    reportFactorization(ws);
    return;
  }
  // The analysis forecasts stay readable after the factorization.
  const int64_t realForecast = ws->info[at(9)], intForecast = ws->info[at(10)];
  clearReport(ws);
  ws->info[at(9)] = realForecast;
  ws->info[at(10)] = intForecast;
  ws->factorRestart = 0;
  if (ws->engine == nullptr) {
    ws->info[at(1)] = KIT_NO_FACTORS;
    return;
  }
  EngineReport r;
  const EngineControls c = ma57Controls(ws);
  engineFactor(ctx, ws->engine, ws->values, &c, &r);
  if (r.status != ENGINE_OK) {
    ws->info[at(1)] = hslFailureStatus(ctx, r);
    ws->info[at(2)] = r.code;
    return;
  }
  // Set before reportFactorization, which reads these lengths and the rank.
  ws->info[at(17)] = r.realUsed;
  ws->info[at(18)] = r.intUsed;
  ws->info[at(24)] = reportedNegativeEigenvalues(r);
  ws->info[at(25)] = ws->order - r.nullPivots;
  ws->info[at(26)] = 0;
  reportFactorization(ws);
}

// Only records the new length, real for ic 0 and integer otherwise. factorRestart stays set, so
// the next MA57BD repeats the length test.
void MA57ED(ODX_context *, LinsolverWorkspace *ws, int ic, int64_t newLength) {
  if (ic == 0)
    ws->realFactorLength = newLength;
  else
    ws->intFactorLength = newLength;
}

void MA57CD(ODX_context *ctx, LinsolverWorkspace *ws, double *rhs) {
  if (!engineFactorsUsable(ws->engine)) {
    // INFO keeps the status of the factorization that left no factors.
    memset(rhs, 0, (size_t)ws->order * sizeof(double));
    return;
  }
  EngineReport r;
  engineSolve(ctx, ws->engine, rhs, 0, &r);
  // Success leaves INFO untouched, so a rank deficiency reported by the factorization survives the
  // solve.
  if (r.status == ENGINE_OK) return;
  ws->info[at(1)] = hslFailureStatus(ctx, r);
  ws->info[at(2)] = r.code;
}
