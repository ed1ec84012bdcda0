/*
 * Releases the memory of a solve by delegating to each group's own release function. The full
 * release runs the algorithm groups first, then the derivative checker, then the log; the barrier
 * and active-set releases are told whether keepEngines is set.
 */
#include "driver/solve_state.h"

#include "activeset/basics/active_set_arrays.h"
#include "barrier/basics/barrier_arrays.h"
#include "core/log_writer.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "problem/problem_data/deriv_check_state.h"
#include "problem/quasi_newton/quasi_newton_arrays.h"

void freeIterationArrays(ODX_context *ctx) { freeBarrierIterationArrays(ctx->barrier, ctx->header.keepEngines != 0); }

void releaseAlgorithmGroups(ODX_context *ctx) {
  releaseQuasiNewtonState(ctx->quasiNewton);
  releaseBarrierState(ctx->barrier, ctx->header.keepEngines != 0);
  releaseBarrierRestart(ctx->barrierRestart);
  releaseActiveSetState(ctx->activeSet, ctx->header.keepEngines != 0);
}

void freeSolveState(ODX_context *ctx) {
  releaseAlgorithmGroups(ctx);
  releaseDerivCheckState(ctx->derivCheck);
  // The option alone does not keep the log open; a multiStart record must exist too.
  const bool multistartRunning = ctx->options.ms_enable == 1 && ctx->run.multiStart != nullptr;
  if (!multistartRunning && ctx->header.restartPending != 1) closeLogFile(ctx);
}
