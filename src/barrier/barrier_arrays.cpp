#include "barrier/barrier_arrays.h"

#include "core/memory.h"
#include "linalg/linsolver_control.h"
#include "output/debug_files.h"

void freeBarrierIterationArrays(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  freeDoubles(&b.checkedArray);
  b.checkedArrayLength = 0;
  freeDoubles(&b.barrierStep);
  freeDoubles(&b.barrierCompPenaltyGrad);
  freeDoubles(&b.barrierCompPenaltyGradOld);
  freeDoubles(&b.qnWorkY);
  freeDoubles(&b.qnWorkBs);
  freeDoubles(&b.qnWorkR);
  freeDoubles(&b.lbfgsKktMatrix);
  freeDoubles(&b.lbfgsKktW);
  freeDoubles(&b.lbfgsKktZ);
  freeDoubles(&b.lbfgsKktWork);
  freeInts(&b.extraDiagFlags);
  freeInts(&b.compHessPos);
  freeInts(&b.hessCompPair);
  freeLinsolverWorkspace(&b.augSystem);
  freeLinsolverWorkspace(&b.kktSystem);
  freeDenseQRFactor(&b.qrFactor);
}

void releaseBarrierState(ODX_context *ctx) {
  freeBarrierIterationArrays(ctx);
  releaseIPDebugFiles(&ctx->barrier.fpdebug);
}
