/*
 * Gives back the memory of a BarrierState in two ways. The free functions drop whole blocks, and
 * holdCgStepVectors later finds the CG ones missing by their null pointers. The discard functions
 * keep each block and its pointer but give up the contents, so a caller may use them only where
 * the next access is a write. The discards nest: discardIterationScratch runs discardTrialPoint,
 * which runs discardStepSolveScratch.
 */
#include "barrier/basics/barrier_arrays.h"
#include "barrier/basics/barrier_jacobian.h"

#include <array>
#include <initializer_list>

#include "core/memory.h"
#include "linalg/dense/dense_qr.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "output/debug_files.h"

void freeBarrierIterationArrays(BarrierState &b, bool keepEngines) {
  // Must come before the frees: jacValFirst is in the list below and may point into the user's
  // constant Jacobian. This call nulls it in that case, so only a block the barrier owns is freed.
  releaseSharedBarrierJacobian(b);
  const std::initializer_list<int **> intArrays = {
      &b.layout.conRowPos, &b.layout.rowUpperSign, &b.layout.genRowIsRange, &b.layout.genRowRangePair,
      &b.layout.varBoundRowMode, &b.layout.varBoundRow, &b.layout.relaxedConList, &b.layout.relaxedVarList,
      &b.layout.relaxedVarSide, &b.layout.fixedVarIndex, &b.layout.pairVar, &b.layout.jacRow,
      &b.layout.jacCol, &b.layout.jacRowRunStart, &b.layout.jacRowRunCursor,
      &b.systems.hessDiagMissing, &b.systems.extraDiagFlags, &b.systems.compHessPos, &b.systems.hessCompPair};
  const std::initializer_list<double **> doubleArrays = {
      &b.debug.checkedArray,
      &b.step.barrierStep, &b.step.slackStepRatio, &b.step.lambdaStep, &b.step.lambdaStepAffine,
      &b.step.lambdaStepCorrector, &b.step.lambdaCorrector, &b.step.rowSocResidual, &b.step.stepD,
      &b.step.stepDAffine, &b.step.stepDCorrector, &b.step.normalStep, &b.step.tangentialStep, &b.step.newtonStep,
      &b.step.cgFirstIterate, &b.step.hessVecD, &b.step.tangentialRhs, &b.step.socStep,
      &b.iterate.primal, &b.iterate.barGrad, &b.iterate.jacVal, &b.iterate.jacValFirst, &b.iterate.residual, &b.iterate.rowGap,
      &b.iterate.slackDiag, &b.iterate.lambda,
      &b.layout.varLower, &b.layout.varUpper, &b.layout.rowLower, &b.layout.rowUpper, &b.layout.fixedVarValue,
      &b.layout.pairBound,
      &b.merit.lambdaTrial, &b.merit.residualTrial, &b.merit.rowGapTrial, &b.merit.primalTrial,
      &b.merit.watchdogPrimal, &b.merit.watchdogBarGrad, &b.merit.watchdogHessVecD, &b.merit.watchdogLambda,
      &b.merit.watchdogResidual,
      &b.termination.lambdaChosen,
      &b.work.rowWork1, &b.work.rowWork2, &b.work.rowWork3, &b.work.primalWork1, &b.work.primalWork2,
      &b.work.primalWork3, &b.work.primalWork4, &b.work.primalWork5, &b.work.primalWork6, &b.work.primalWork7,
      &b.work.primalWork8, &b.work.kktRhs, &b.work.kktSolution, &b.work.kktWork1, &b.work.kktWork2, &b.work.qnWorkY,
      &b.work.qnWorkBs, &b.work.qnWorkR, &b.work.fdHessVecPoint, &b.work.fdHessVecGrad,
      &b.systems.pardisoAugValues, &b.systems.pardisoKktValues, &b.systems.pairWork2, &b.systems.augBoundDiag,
      &b.systems.lbfgsKktMatrix, &b.systems.lbfgsKktW, &b.systems.lbfgsKktZ, &b.systems.lbfgsKktWork,
      &b.systems.reducedHess, &b.systems.reducedHessFactor,
      &b.muRule.muHistory, &b.muRule.muHistoryAux,
      &b.comp.barrierCompPenaltyGrad, &b.comp.barrierCompPenaltyGradOld, &b.comp.compPartnerValues,
      &b.feasibility.feasTerms, &b.feasibility.feasTermsRef};
  for (int **slot : intArrays) freeInts(slot);
  // The shared pattern belongs to the internal problem, so its pointers are cleared, not freed.
  // With jacOwnFirst at 0 no entry index leads to them any more.
  b.layout.jacOwnFirst = 0;
  b.layout.jacSharedRow = b.layout.jacSharedCol = nullptr;
  for (double **slot : doubleArrays) freeDoubles(slot);
  b.debug.checkedArrayLength = 0;
  freeLinsolverWorkspace(&b.systems.augSystem, keepEngines);
  freeLinsolverWorkspace(&b.systems.kktSystem, keepEngines);
  freeDenseQRFactor(&b.systems.qrFactor);
  // The sizes go with reducedHess and reducedHessFactor, freed above, so that none outlives its
  // matrix.
  b.systems.reducedHessDim = b.systems.reducedHessOrder = 0;
}

namespace {

// The CG step's vectors that no other step reads, the scratch ones first:
// all of numPrimal entries but the row-length rowSocResidual.
constexpr int CG_SCRATCH_COUNT = 9;
// The order is a contract with releaseCgSlots, which frees a prefix: 9 slots end at primalWork8,
// 11 also take normalStep and tangentialStep. A new scratch vector goes before normalStep and
// raises CG_SCRATCH_COUNT.
std::array<double **, CG_SCRATCH_COUNT + 2> cgStepSlots(BarrierState &b) {
  return {&b.step.newtonStep,  &b.step.cgFirstIterate, &b.step.tangentialRhs, &b.step.rowSocResidual,
          &b.work.primalWork4, &b.work.primalWork5,    &b.work.primalWork6,   &b.work.primalWork7,
          &b.work.primalWork8, &b.step.normalStep,     &b.step.tangentialStep};
}

void releaseCgSlots(BarrierState &b, int count) {
  const auto slots = cgStepSlots(b);
  for (int k = 0; k < count; k++) freeDoubles(slots[k]);
}

}  // namespace

bool cgVectorsOnDemand(const ODX_context *ctx) {
  return ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT && ctx->lateOptions.debug != 1;
}

void holdCgStepVectors(ODX_context *ctx, bool resize) {
  BarrierState &b = ctx->barrier;
  // The sign is tested before the cast, since a negative count would wrap to a huge unsigned one.
  // A count of 0 becomes 1.
  const uint64_t primal = b.layout.numPrimal > 0 ? (uint64_t)b.layout.numPrimal : 1;
  const uint64_t rows = b.layout.numRows > 0 ? (uint64_t)b.layout.numRows : 1;
  // Without resize, vectors already held keep their contents. The slot's address picks the length:
  // with numPrimal 50 and numRows 20, rowSocResidual gets 20 entries and the others 50.
  for (double **slot : cgStepSlots(b))
    if (resize || *slot == nullptr) resizeDoubles(ctx, slot, slot == &b.step.rowSocResidual ? rows : primal);
}

void releaseCgScratchVectors(BarrierState &b) {
  releaseCgSlots(b, CG_SCRATCH_COUNT);
  discardCgSharedPages(b);
}

void releaseCgStepVectors(BarrierState &b) { releaseCgSlots(b, CG_SCRATCH_COUNT + 2); }

void discardCgSharedPages(BarrierState &b) {
  // The pointers are copied into the list, so the state still holds its arrays afterwards.
  for (double *v : {b.work.primalWork1, b.work.primalWork2, b.work.primalWork3, b.work.rowWork1, b.work.rowWork2,
                    b.work.rowWork3})
    discardBlockPages(v);
}

void discardTrialPoint(BarrierState &b) {
  for (double *v : {b.merit.primalTrial, b.merit.lambdaTrial, b.merit.residualTrial, b.merit.rowGapTrial,
                    b.step.hessVecD, b.step.socStep, b.step.lambdaCorrector})
    discardBlockPages(v);
  // A nonzero state means the watchdog's saved step lies in these two buffers, and discarding them
  // would lose it.
  if (b.merit.watchdogState == 0) {
    discardBlockPages(b.step.stepDCorrector);
    discardBlockPages(b.step.lambdaStepCorrector);
  }
  discardStepSolveScratch(b);
}

void discardIterationScratch(BarrierState &b) {
  // The trial point goes first, then the step it was built from. barrierStep is left alone,
  // because evalBarrierHessian hands it to the quasi-Newton update.
  discardTrialPoint(b);
  discardBlockPages(b.step.stepD);
  discardBlockPages(b.step.lambdaStep);
}

void discardStepSolveScratch(BarrierState &b) {
  // primalWork2 is also among the vectors of discardCgSharedPages, so it can't carry a value past
  // either call.
  for (double *v : {b.work.kktRhs, b.work.kktSolution, b.work.kktWork1, b.work.kktWork2, b.work.primalWork2})
    discardBlockPages(v);
}

void releaseBarrierState(BarrierState &b, bool keepEngines) {
  freeBarrierIterationArrays(b, keepEngines);
  // Closes the files without a timing report, which closeDebugFilesIP prints before its own
  // release.
  releaseIPDebugFiles(&b.debug.fpdebug);
}

void releaseBarrierRestart(BarrierRestart &r) {
  freeDoubles(&r.primalAtEnter);
  freeDoubles(&r.primalAtLeave);
  // Resetting before the two frees would overwrite the pointers and leak both vectors.
  r = BarrierRestart{};
}
