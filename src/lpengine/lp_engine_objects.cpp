#include "lpengine/lp_engine_objects.h"

#include <string.h>

#include <algorithm>

#include "core/log_writer.h"
#include "core/memory.h"
#include "lpengine/clp_entry_points.h"
#include "lpengine/lp_engine_failures.h"
#include "lpengine/lp_problem.h"
#include "lpengine/vltr_loader.h"
#include "output/debug_files.h"

namespace {

int failCreation(ODX_context *ctx) {
  ctx->returnCode = ODX_RC_LP_SOLVER_ERR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return 0;
}

// The Clp models are made at their first LP (solveLPclp, solveLP2clp):
// many runs never solve one (a crossover that ends where it starts, as in
// the nested QP solves of SQP, one per QP), and a model's construction
// costs more than such a run's iterations.  The summary log is kept for
// the line of a model that cannot be made.
int createClpModels(LpEngineState &a, FILE *summaryLog) {
  a.summaryLog = summaryLog;
  a.lpReload = 1;
  return 1;
}

// The library's own text of its last start-up failure, terminated even
// when it fills the whole buffer.
void reportVeltraInitFailure(const ODX_context *ctx, const LpEngineState &engine) {
  if (ctx->options.outlev <= 0) return;
  char text[VELTRA_ERROR_TEXT_SIZE + 1];
  memset(text, 0, sizeof text);
  engine.veltra.VLTRgetlicerrmsg(text, VELTRA_ERROR_TEXT_SIZE);
  text[VELTRA_ERROR_TEXT_SIZE] = '\0';
  engineErrorLine("ERROR: Could not initialize VELTRA library.\n");
  engineErrorLine("%s\n", text);
}

int createVeltraProblems(ODX_context *ctx, LpEngineState &a, int numLpCols, int numLpRows) {
  loadVeltraLibrary(ctx, a.veltra);
  const VeltraLibrary &lib = a.veltra;
  if (lib.VLTRinit(nullptr) != 0) {
    reportVeltraInitFailure(ctx, a);
    return failCreation(ctx);
  }
  if (lib.VLTRcreateprob(&a.veltraProb) != 0) {
    a.veltraProb = nullptr;
    if (ctx->options.outlev > 0) engineErrorLine("Failed to create VELTRA model.\n");
    return failCreation(ctx);
  }
  resizeInts(ctx, &a.veltraIndex, (uint64_t)std::max(1, std::max(numLpCols, numLpRows)));
  resizeChars(ctx, &a.veltraRowSense, (uint64_t)std::max(1, numLpRows));
  resizeChars(ctx, &a.veltraBoundType, (uint64_t)std::max(1, ctx->internal.numVars));
  if (lib.VLTRcreateprob(&a.veltraProbLP2) != 0) {
    a.veltraProbLP2 = nullptr;
    if (ctx->options.outlev > 0) engineErrorLine("Failed to create VELTRA model2.\n");
    return failCreation(ctx);
  }
  a.lpReload = 1;
  return 1;
}

}  // namespace

void loadCplexLibrary(ODX_context *ctx, const LpEngineState &engine) {
  if (engine.cplexEntry == nullptr) {
    printMessage(ctx, "\n");
    printMessage(ctx, "ERROR: CPLEX library not supported on Linux.\n");
  }
  lpEngineUnavailable(ctx);
}

int createLpEngineObjects(ODX_context *ctx, LpEngineState &engine, int numLpCols, int numLpRows, FILE *summaryLog) {
  // Objects a run left behind are not overwritten unreleased.
  releaseLpEngineObjects(engine);
  if (ctx->internal.isUnconstrained) return 1;
  switch (ctx->options.act_lpsolver) {
    case LP_ENGINE_CLP: return createClpModels(engine, summaryLog);
    case LP_ENGINE_CPLEX: loadCplexLibrary(ctx, engine);
    case LP_ENGINE_VELTRA: return createVeltraProblems(ctx, engine, numLpCols, numLpRows);
    default: return 1;
  }
}

void releaseLpEngineObjects(LpEngineState &a) {
  clpDeleteModel(&a.clpModel);
  clpDeleteModel(&a.clpModelLP2);
  freeInts(&a.veltraIndex);
  freeChars(&a.veltraRowSense);
  freeChars(&a.veltraBoundType);
  // Only objects that exist, through a table that was filled.
  const VeltraLibrary &lib = a.veltra;
  if (a.veltraProbLP2 != nullptr && lib.VLTRdestroyprob != nullptr) lib.VLTRdestroyprob(a.veltraProbLP2);
  a.veltraProbLP2 = nullptr;
  if (a.veltraProb != nullptr && lib.VLTRdestroyprob != nullptr) {
    lib.VLTRdestroyprob(a.veltraProb);
    if (lib.VLTRfree != nullptr) lib.VLTRfree();
  }
  a.veltraProb = nullptr;
}
