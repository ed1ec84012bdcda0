#include "barrier/barrier_arrays.h"

#include <initializer_list>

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

// The maps and vectors the derivative evaluation computes on.
static void freeDerivativeArrays(BarrierState &b) {
  for (int **slot : {&b.conRowPos, &b.rowUpperSign, &b.genRowIsRange, &b.genRowRangePair, &b.varBoundRowMode,
                     &b.varBoundRow, &b.relaxedConList, &b.relaxedVarList, &b.relaxedVarSide, &b.fixedVarIndex,
                     &b.pairVar, &b.pairIsLower, &b.jacRow, &b.jacCol, &b.slackJacRow, &b.slackJacCol})
    freeInts(slot);
  for (double **slot : {&b.primal, &b.barGrad, &b.jacVal, &b.slackJacVal, &b.lambda, &b.slackDiag,
                        &b.compPartnerValues, &b.fdHessVecPoint, &b.fdHessVecGrad})
    freeDoubles(slot);
}

void releaseBarrierState(ODX_context *ctx) {
  freeBarrierIterationArrays(ctx);
  freeDerivativeArrays(ctx->barrier);
  releaseIPDebugFiles(&ctx->barrier.fpdebug);
}
