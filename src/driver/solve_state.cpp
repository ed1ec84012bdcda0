#include "driver/solve_state.h"

#include "activeset/active_set_arrays.h"
#include "barrier/barrier_arrays.h"
#include "core/memory.h"
#include "linalg/dense_qr.h"
#include "linalg/linsolver_control.h"
#include "core/log_writer.h"
#include "problem/quasi_newton_arrays.h"

void freeIterationArrays(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  freeBarrierIterationArrays(ctx);
  freeLinsolverWorkspace(&b.augSystem);
  freeLinsolverWorkspace(&b.kktSystem);
  freeDenseQRFactor(&b.qrFactor);
}

void freeSolveState(ODX_context *ctx) {
  freeQuasiNewtonArrays(ctx);
  freeIterationArrays(ctx);
  freeActiveSetArrays(ctx);
  if (isActiveSetAlgorithm(ctx->resolved.algorithm) && ctx->internal.isUnconstrained == 0)
    releaseLpEngineObjects(ctx);
  freeDoubles(&ctx->derivCheck.scratchRows);
  freeDoubles(&ctx->derivCheck.scratchVars);
  freeDoubles(&ctx->derivCheck.scratchNnz);
  const bool multistartRunning = ctx->options.ms_enable == 1 && ctx->run.multiStart != nullptr;
  if (!multistartRunning && ctx->header.restartPending != 1) closeLogFile(ctx);
}
