// Creation and release of solver contexts: ODX_new, ODX_new_puts, ODX_free
// and the internal sub-solver contexts.
#include "driver/context_lifecycle.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/best_point.h"
#include "core/initial_point_cache.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/mip_results.h"
#include "core/tuner_table.h"
#include "driver/algorithm_modes.h"
#include "driver/solve_state.h"
#include "linalg/blas/blas_library.h"
#include "minlp/entry/mip_solve.h"
#include "options/option_table.h"
#include "problem/problem_data/field_group_release.h"
#include "problem/problem_data/findiff_state.h"
#include "problem/problem_data/internal_problem.h"

namespace {
// What the floors below call on the contexts they make and own.
const DriverEntries DRIVER_ENTRIES{ODX_new_puts, ODX_free, ODX_restart, ODX_solve, ODX_mip_init_problem, ODX_mip_solve};

const char *const OUT_OF_MEMORY_TEXT = "Out of memory -- cannot create Ondrix solver instance.";

ODX_context *failCreation(ODX_puts *putsCallback, void *userParams) {
  if (putsCallback != nullptr) {
    char text[64];
    snprintf(text, sizeof text, "%s\n", OUT_OF_MEMORY_TEXT);
    putsCallback(text, userParams);
  } else {
    printf("%s\n", OUT_OF_MEMORY_TEXT);
  }
  return nullptr;
}

void setRoleFlag(ODX_context *ctx, int kind) {
  ContextHeader &h = ctx->header;
  switch (kind) {
    case SUBSOLVER_NODE: h.isNodeSubsolver = 1; break;
    case SUBSOLVER_MULTISTART: h.isMultiStartWorker = 1; break;
    case SUBSOLVER_MULTIALG: h.isMultiAlgWorker = 1; break;
    case SUBSOLVER_TUNER: h.isTunerWorker = 1; break;
    case SUBSOLVER_QP: h.isQpSubsolver = 1; break;
    default: break;  // the transformed model and unknown kinds carry no flag
  }
}

ODX_context *newContext(ODX_puts *putsCallback, void *userParams, int kind) {
  // Not resizeBlock: there is no context yet to unwind to.
  ODX_context *ctx = static_cast<ODX_context *>(allocateUnguarded(sizeof(ODX_context)));
  if (ctx == nullptr) return failCreation(putsCallback, userParams);

  ctx->header.magic = CONTEXT_MAGIC;
  ctx->driverEntries = &DRIVER_ENTRIES;
  ctx->callbacks.putsCallback = putsCallback;
  ctx->callbacks.userParams = userParams;
  pthread_mutex_init(&ctx->contextMutex, nullptr);

  ctx->timers = static_cast<TimerBlock *>(allocateUnguarded(sizeof(TimerBlock)));
  if (ctx->timers == nullptr) {
    pthread_mutex_destroy(&ctx->contextMutex);
    free(ctx);
    return failCreation(putsCallback, userParams);
  }

  writeOptionDefaults(ctx);
  {
    ContextLock lock(ctx);
    resetResolvedOptions(ctx);
    startAlgorithmModes(ctx);
    setRoleFlag(ctx, kind);
    ctx->solveStatus = SOLVE_STATUS_IDLE;
  }
  return ctx;
}

}  // namespace

ODX_context *createContext(ODX_puts *putsCallback, void *userParams) {
  return newContext(putsCallback, userParams, 0);
}

ODX_context *createSubsolverContext(ODX_puts *putsCallback, void *userParams, int kind) {
  return newContext(putsCallback, userParams, kind);
}

extern "C" ODX_context *ODX_new(void) { return createContext(nullptr, nullptr); }

extern "C" ODX_context *ODX_new_puts(ODX_puts *const fnPtr, void *const userParams) {
  return createContext(fnPtr, userParams);
}

extern "C" int ODX_free(ODX_context **handle) {
  if (handle == nullptr) {
    printf("WARNING: ODX_free() was passed a NULL handle (pointer to pointer).\n");
    return ODX_RC_BAD_CONTEXT;
  }
  ODX_context *ctx = *handle;
  if (checkContext(ctx, 1, "ODX_free")) return ODX_RC_BAD_CONTEXT;

  // A callback freeing the context whose call it runs in would deadlock on
  // the lock, and then pull the record from under that call.
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  ctx->header.keepEngines = 0;  // everything ends with the context
  mipAbandonSolve(ctx);
  freeSolveState(ctx);
  closeLogFile(ctx);
  unloadBlasLibrary(ctx->blas.blasLoaded, &ctx->blas.blasTable);
  releaseOptionFields(ctx);
  releaseBestPoint(ctx->best);
  releaseInternalProblem(ctx->internal);
  releaseProblemData(ctx->problem);
  releaseFindiffState(ctx->findiff);
  releaseInitialPointCache(ctx->initialPoint);
  releaseDriverResults(ctx->driverResults);
  releaseTunerTable(ctx->tunerTable);
  free(ctx->timers);
  ctx->timers = nullptr;

  ctx->header.magic = 0;  // no longer a context
  lock.release();
  pthread_mutex_destroy(&ctx->contextMutex);
  free(ctx);
  *handle = nullptr;
  return 0;
}
