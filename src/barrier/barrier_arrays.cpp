/*
 * Gives back the heap memory held by the barrier state and by the separate restart record in the
 * context. The state is released in two layers: one function frees the arrays, both linear systems
 * and the QR factor, and a second calls it and then lets go of the debug files. The restart record
 * is handled on its own, so releasing either one leaves the other as it was.
 */
#include "barrier/barrier_arrays.h"

#include <initializer_list>

#include "core/memory.h"
#include "linalg/linsolver_control.h"
#include "output/debug_files.h"

void freeBarrierIterationArrays(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  // The lists hold the addresses of the pointer members, so the loops below work on the members
  // themselves and not on copies. An array with its own allocation has to be entered here by hand,
  // under its element type, or this function passes it over.
  const std::initializer_list<int **> intArrays = {
      &b.conRowPos, &b.rowUpperSign, &b.genRowIsRange, &b.genRowRangePair, &b.varBoundRowMode, &b.varBoundRow,
      &b.relaxedConList, &b.relaxedVarList, &b.relaxedVarSide, &b.fixedVarIndex, &b.pairVar, &b.pairIsLower,
      &b.jacRow, &b.jacCol, &b.hessDiagMissing, &b.extraDiagFlags, &b.compHessPos, &b.hessCompPair};
  const std::initializer_list<double **> doubleArrays = {
      &b.checkedArray, &b.barrierStep, &b.primal, &b.barGrad, &b.jacVal, &b.residual, &b.rowGap, &b.varLower,
      &b.varUpper, &b.rowLower, &b.rowUpper, &b.fixedVarValue, &b.pairBound, &b.slackDiag, &b.slackStepRatio,
      &b.lambda, &b.lambdaTrial, &b.lambdaStep, &b.residualTrial, &b.rowGapTrial,
      &b.jacRowNormSq, &b.lambdaClipped, &b.rowWork1, &b.rowWork2, &b.rowWork3, &b.lambdaStepAffine,
      &b.lambdaStepCorrector, &b.lambdaCorrector, &b.rowScale, &b.rowSocResidual,
      &b.primalTrial, &b.stepD, &b.stepDAffine, &b.stepDCorrector, &b.normalStep, &b.tangentialStep, &b.newtonStep, &b.cgFirstIterate, &b.hessVecV, &b.hessVecD,
      &b.tangentialRhs, &b.socStep, &b.primalWork1, &b.primalWork2,
      &b.primalWork3, &b.primalWork4, &b.primalWork5, &b.primalWork6, &b.primalWork7, &b.primalWork8, &b.kktRhs,
      &b.kktSolution, &b.kktWork1, &b.kktWork2, &b.pardisoAugValues, &b.pardisoKktValues, &b.pairWork2, &b.augBoundDiag, &b.muHistory, &b.muHistoryAux, &b.barrierCompPenaltyGrad,
      &b.barrierCompPenaltyGradOld, &b.compPartnerValues, &b.qnWorkY, &b.qnWorkBs, &b.qnWorkR, &b.lbfgsKktMatrix, &b.lbfgsKktW, &b.lbfgsKktZ, &b.lbfgsKktWork, &b.watchdogPrimal, &b.watchdogBarGrad,
      &b.watchdogHessVecD, &b.watchdogLambda, &b.watchdogResidual, &b.feasTerms, &b.feasTermsRef, &b.fdHessVecPoint,
      &b.fdHessVecGrad, &b.lambdaChosen, &b.socKktWork, &b.reducedHess, &b.reducedHessFactor};
  for (int **slot : intArrays) freeInts(slot);
  for (double **slot : doubleArrays) freeDoubles(slot);
  // This length describes checkedArray, freed just above, so it must not keep its old value.
  b.checkedArrayLength = 0;
  const bool keepEngines = ctx->header.keepEngines != 0;
  freeLinsolverWorkspace(&b.augSystem, keepEngines);
  freeLinsolverWorkspace(&b.kktSystem, keepEngines);
  freeDenseQRFactor(&b.qrFactor);
  // Both sizes belong to reducedHess and its factor, which went with the double arrays.
  b.reducedHessDim = b.reducedHessOrder = 0;
}

void releaseBarrierState(ODX_context *ctx) {
  freeBarrierIterationArrays(ctx);
  releaseIPDebugFiles(&ctx->barrier.fpdebug);
}

// Unlike the release of the barrier state, this also resets the record's scalars.
void releaseBarrierRestart(ODX_context *ctx) {
  BarrierRestart &r = ctx->barrierRestart;
  freeDoubles(&r.primalAtEnter);
  freeDoubles(&r.primalAtLeave);
  // The frees must come first: the assignment overwrites both pointers, and arrays still allocated
  // would then be unreachable.
  r = BarrierRestart{};
}
