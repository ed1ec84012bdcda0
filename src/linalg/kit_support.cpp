/*
 * Creates a workspace's engine on demand and translates failed engine reports into the statuses of
 * the solver kits.
 */
#include "linalg/kit_support.h"

#include "context/memory.h"
#include "linalg/solver_kits.h"

MumpsEngine *workspaceEngine(ODX_context *ctx, LinsolverWorkspace *ws, EngineReport *report) {
  // A failed start leaves the pointer null, so the next call tries again.
  if (ws->engine == nullptr) ws->engine = engineCreate(ctx, report);
  return ws->engine;
}

void unwindEngineOutOfMemory(ODX_context *ctx) {
  recordOutOfMemory(ctx);
  unwindToRecoveryPoint(ctx, ODX_RC_OUT_OF_MEMORY);
}

int64_t hslFailureStatus(ODX_context *ctx, const EngineReport &report) {
  switch (report.status) {
    // The unwind does not return, so control cannot fall into the singular case.
    case ENGINE_OUT_OF_MEMORY: unwindEngineOutOfMemory(ctx);
    case ENGINE_SINGULAR: return KIT_SINGULAR;
    case ENGINE_BAD_INPUT:
      if (report.code == -16) return KIT_ORDER_OUT_OF_RANGE;
      if (report.code == -2) return KIT_ENTRIES_OUT_OF_RANGE;
      return KIT_NO_FACTORS;
    default: return KIT_ENGINE_FAILURE;
  }
}
