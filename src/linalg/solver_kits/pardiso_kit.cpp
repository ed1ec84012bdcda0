// The PARDISO-shaped kit over the engine.
#include <string.h>

#include "linalg/solver_kits/kit_support.h"
#include "linalg/solver_kits/solver_kits.h"

namespace {

// Error codes of the kit.
constexpr int PARDISO_INPUT_INCONSISTENT = -1;
constexpr int PARDISO_OUT_OF_MEMORY = -2;
constexpr int PARDISO_ANALYSIS_FAILED = -3;
constexpr int PARDISO_SINGULAR = -4;
constexpr int PARDISO_ENGINE_FAILURE = -5;

constexpr int REAL_SYMMETRIC_INDEFINITE = -2;

// Defaults of the kit's parameters (0-based): values supplied, AMF
// ordering, two refinement steps, scaling and weighted matching.
constexpr int DEFAULT_ORDERING = 2;
constexpr int DEFAULT_REFINEMENT_STEPS = 2;

int errorFor(const EngineReport &r, int failureError) {
  switch (r.status) {
    case ENGINE_OK: return 0;
    case ENGINE_OUT_OF_MEMORY: return PARDISO_OUT_OF_MEMORY;
    case ENGINE_SINGULAR: return PARDISO_SINGULAR;
    case ENGINE_BAD_INPUT: return PARDISO_INPUT_INCONSISTENT;
    default: return failureError;
  }
}

EngineControls pardisoControls(const LinsolverWorkspace *ws) {
  const int *iparm = ws->iparm;
  EngineControls c = defaultEngineControls();
  // METIS requests (2, 3) take the engine's own choice, which is METIS here.
  c.ordering = iparm[1] == 2 || iparm[1] == 3 ? ENGINE_ORDERING_AUTO : ENGINE_ORDERING_AMD;
  c.scaling = iparm[10] != 0;
  c.matching = iparm[12] != 0;
  c.dissectionTrial = ws->dissectionTrial;
  c.valuesStay = ws->valuesStay;
  return c;
}

bool consistentCall(const LinsolverWorkspace *ws) {
  return ws->mtype == REAL_SYMMETRIC_INDEFINITE && ws->maxfct == 1 && ws->mnum == 1 && ws->nrhs == 1 &&
         ws->order >= 1;
}

int analyse(ODX_context *ctx, LinsolverWorkspace *ws) {
  EngineReport r;
  MumpsEngine *e = workspaceEngine(ctx, ws, &r);
  if (e == nullptr) return errorFor(r, PARDISO_ENGINE_FAILURE);
  const EngineControls c = pardisoControls(ws);
  engineAnalyse(ctx, e, compressedMatrix(ws), &c, &r);
  if (r.status == ENGINE_OK) ws->iparm[17] = (int)(r.realForecast < INT32_MAX ? r.realForecast : -1);
  return errorFor(r, PARDISO_ANALYSIS_FAILED);
}

int factor(ODX_context *ctx, LinsolverWorkspace *ws) {
  if (ws->engine == nullptr) return PARDISO_INPUT_INCONSISTENT;
  EngineReport r;
  const EngineControls c = pardisoControls(ws);
  engineFactor(ctx, ws->engine, compressedMatrix(ws), &c, &r);
  ws->iparm[13] = 0;
  ws->iparm[19] = 0;
  ws->iparm[21] = 0;
  ws->iparm[22] = 0;
  ws->iparm[29] = 0;
  if (r.status != ENGINE_OK) return errorFor(r, PARDISO_ENGINE_FAILURE);
  ws->iparm[17] = (int)(r.realUsed < INT32_MAX ? r.realUsed : -1);
  ws->iparm[21] = (int)r.positivePivots;
  ws->iparm[22] = (int)r.negativePivots;
  ws->iparm[29] = (int)r.nullPivots;
  return 0;
}

int solve(ODX_context *ctx, LinsolverWorkspace *ws, double *b, double *x) {
  const bool overwrite = ws->iparm[5] == 1;
  double *target = overwrite ? b : x;
  if (!overwrite) memcpy(x, b, (size_t)ws->order * sizeof(double));
  if (!engineFactorsUsable(ws->engine)) {
    // Only a singular factorization leaves the kit without factors and
    // without having unwound: the solve repeats that non-fatal error.
    memset(target, 0, (size_t)ws->order * sizeof(double));
    return ws->engine == nullptr ? PARDISO_INPUT_INCONSISTENT : PARDISO_SINGULAR;
  }
  EngineReport r;
  // Refinement reads the values given at this call, as PARDISO does.
  engineSolve(ctx, ws->engine, compressedMatrix(ws), target, ws->iparm[7], &r);
  ws->iparm[6] = r.refinementSteps;
  return errorFor(r, PARDISO_ENGINE_FAILURE);
}

}  // namespace

void pardisoinit(LinsolverWorkspace *ws) {
  // A handle that still holds an engine is released rather than leaked.
  engineRelease(&ws->engine);
  memset(ws->iparm, 0, sizeof ws->iparm);
  ws->iparm[0] = 1;
  ws->iparm[1] = DEFAULT_ORDERING;
  ws->iparm[7] = DEFAULT_REFINEMENT_STEPS;
  ws->iparm[10] = 1;
  ws->iparm[12] = 1;
  ws->iparm[17] = -1;
}

void pardiso(ODX_context *ctx, LinsolverWorkspace *ws, double *b, double *x) {
  ws->error = 0;
  if (ws->phase == -1) {
    engineRelease(&ws->engine);
    return;
  }
  const int first = ws->phase / 10;
  const int last = ws->phase % 10;
  if (!consistentCall(ws) || first < 1 || last > 3 || first > last) {
    ws->error = PARDISO_INPUT_INCONSISTENT;
    return;
  }
  int error = 0;
  if (first <= 1 && last >= 1) error = analyse(ctx, ws);
  if (error == 0 && first <= 2 && last >= 2) error = factor(ctx, ws);
  // A solve with failed factors gives the zero vector.
  if (last >= 3) {
    const int solveError = solve(ctx, ws, b, x);
    if (error == 0) error = solveError;
  }
  ws->error = error;
}
