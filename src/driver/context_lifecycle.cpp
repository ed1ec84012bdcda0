// Creation and release of solver contexts: ODX_new, ODX_new_puts, ODX_free
// and the internal sub-solver contexts.
#include "driver/context_lifecycle.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "driver/solve_state.h"
#include "linalg/blas_library.h"
#include "options/option_table.h"

namespace {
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
    setRoleFlag(ctx, kind);
    ctx->solveStatus = SOLVE_STATUS_IDLE;
  }
  return ctx;
}

void freeNameTable(char ***table, int count) {
  if (*table == nullptr) return;
  for (int i = 0; i < count; i++) freeChars(&(*table)[i]);
  freeBlock(reinterpret_cast<void **>(table));
}

void freeLoadedProblem(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  freeDoubles(&p.x);
  freeDoubles(&p.lambda);
  freeDoubles(&p.xLoBnds);
  freeDoubles(&p.xUpBnds);
  freeDoubles(&p.cLoBnds);
  freeDoubles(&p.cUpBnds);
  freeInts(&p.xType);
  freeInts(&p.cType);
  freeInts(&p.cFnType);
  freeInts(&p.xBndType);
  freeInts(&p.cBndType);
  freeDoubles(&p.objGrad);
  freeDoubles(&p.c);
  freeDoubles(&p.jac);
  freeInts(&p.jacIndexVars);
  freeInts(&p.jacIndexCons);
  freeDoubles(&p.hess);
  freeInts(&p.hessIndexRows);
  freeInts(&p.hessIndexCols);
  freeDoubles(&p.hessVector);
  freeInts(&p.addedVarFlags);
  freeDoubles(&p.xLoBndsAtLoad);
  freeDoubles(&p.xUpBndsAtLoad);
  freeDoubles(&ctx->findiff.savedC);
  freeInts(&ctx->findiff.rowWork);
  freeDoubles(&ctx->initialPoint.x0Copy);
  freeDoubles(&ctx->initialPoint.c0Copy);
  freeDoubles(&ctx->driverResults.mipIncumbentX);
}

void freeProblemSettings(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  freeDoubles(&p.cFeasTols);
  freeDoubles(&p.xFeasTols);
  freeDoubles(&p.ccFeasTols);
  freeInts(&p.compIndexList1);
  freeInts(&p.compIndexList2);
  freeInts(&p.compPartner);
  freeDoubles(&p.varScaleFactors);
  freeDoubles(&p.varScaleCenters);
  freeDoubles(&p.conScaleFactors);
  freeDoubles(&p.ccScaleFactors);
  freeInts(&p.linearVars);
  freeInts(&p.honorBnds);
  freeInts(&p.xStatus);
  freeInts(&p.cStatus);
  freeInts(&p.branchPriorities);
  freeInts(&p.intvarStrategy);
  freeDoubles(&p.findiffRelStepSizes);
  freeChars(&p.objName);
  freeNameTable(&p.varNames, p.n);
  freeNameTable(&p.conNames, p.m);
}

void freeLeastSquares(ODX_context *ctx) {
  LeastSquaresData &l = ctx->problem.lsq;
  freeDoubles(&l.res);
  freeDoubles(&l.resJac);
  freeDoubles(&l.jtjCsrValues);
  freeDoubles(&l.jtjValues);
  freeInts(&l.resJacIndexRes);
  freeInts(&l.resJacIndexVars);
  freeInts(&l.jtjRows);
  freeInts(&l.jtjCols);
  freeDoubles(&l.resJacCsrValues);
  freeInts(&l.resJacCsrRowStarts);
  freeInts(&l.resJacCsrCols);
  freeInts(&l.jtjCsrRowStarts);
  freeInts(&l.jtjCsrCols);
}

}  // namespace

ODX_context *createContext(ODX_puts *putsCallback, void *userParams) {
  return newContext(putsCallback, userParams, 0);
}

ODX_context *createSubsolverContext(ODX_puts *putsCallback, void *userParams, int kind) {
  return newContext(putsCallback, userParams, kind);
}

static void freeBestPoint(ODX_context *ctx) {
  BestPoint &b = ctx->best;
  freeDoubles(&b.bestX);
  freeDoubles(&b.bestLambda);
  freeDoubles(&b.bestC);
  freeDoubles(&b.bestObjGrad);
  freeDoubles(&b.bestJac);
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
  freeSolveState(ctx);
  closeLogFile(ctx);
  freeChars(&ctx->options.cplexlibname);
  freeChars(&ctx->options.veltralibname);
  unloadBlasLibrary(ctx->blas.blasLoaded, &ctx->blas.blasTable);
  freeChars(&ctx->options.blasoptionlib);
  freeChars(&ctx->options.tuner_optionsfile);
  freeBestPoint(ctx);
  freeInternalProblem(ctx);
  if (ctx->header.problemLoaded == 1) freeLoadedProblem(ctx);
  freeProblemSettings(ctx);
  if (ctx->header.isLeastSquares == 1) freeLeastSquares(ctx);
  free(ctx->timers);
  ctx->timers = nullptr;
  freeChars(&ctx->options.outdir);

  ctx->header.magic = 0;  // no longer a context
  lock.release();
  pthread_mutex_destroy(&ctx->contextMutex);
  free(ctx);
  *handle = nullptr;
  return 0;
}
