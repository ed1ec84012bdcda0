#include <gtest/gtest.h>

#include <vector>

#include "barrier/barrier_arrays.h"
#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "driver/solve_state.h"
#include "problem/model_fixture.h"

namespace {

// Every array slot of BarrierState, listed here on its own so that a slot
// the release forgets shows up as a leak or a non-null slot.
std::vector<int **> intSlots(BarrierState &b) {
  return {
      &b.conRowPos,
      &b.rowUpperSign,
      &b.genRowIsRange,
      &b.genRowRangePair,
      &b.varBoundRowMode,
      &b.varBoundRow,
      &b.relaxedConList,
      &b.relaxedVarList,
      &b.relaxedVarSide,
      &b.fixedVarIndex,
      &b.pairVar,
      &b.pairIsLower,
      &b.jacRow,
      &b.jacCol,
      &b.hessDiagMissing,
      &b.extraDiagFlags,
      &b.compHessPos,
      &b.hessCompPair,
  };
}

std::vector<double **> doubleSlots(BarrierState &b) {
  return {
      &b.checkedArray,
      &b.barrierStep,
      &b.primal,
      &b.barGrad,
      &b.jacVal,
      &b.residual,
      &b.rowGap,
      &b.varLower,
      &b.varUpper,
      &b.rowLower,
      &b.rowUpper,
      &b.fixedVarValue,
      &b.pairBound,
      &b.slackDiag,
      &b.slackStepRatio,
      &b.lambda,
      &b.lambdaTrial,
      &b.lambdaStep,
      &b.residualTrial,
      &b.rowGapTrial,
      &b.jacRowNormSq,
      &b.lambdaClipped,
      &b.rowWork1,
      &b.rowWork2,
      &b.rowWork3,
      &b.lambdaStepAffine,
      &b.lambdaStepCorrector,
      &b.lambdaCorrector,
      &b.rowScale,
      &b.rowSocResidual,
      &b.primalTrial,
      &b.stepD,
      &b.stepDAffine,
      &b.stepDCorrector,
      &b.normalStep,
      &b.tangentialStep,
      &b.newtonStep,
      &b.cgFirstIterate,
      &b.hessVecV,
      &b.hessVecD,
      &b.tangentialRhs,
      &b.socStep,
      &b.primalWork1,
      &b.primalWork2,
      &b.primalWork3,
      &b.primalWork4,
      &b.primalWork5,
      &b.primalWork6,
      &b.primalWork7,
      &b.primalWork8,
      &b.kktRhs,
      &b.kktSolution,
      &b.kktWork1,
      &b.kktWork2,
      &b.pardisoAugValues,
      &b.pardisoKktValues,
      &b.pairWork2,
      &b.augBoundDiag,
      &b.muHistory,
      &b.muHistoryAux,
      &b.barrierCompPenaltyGrad,
      &b.barrierCompPenaltyGradOld,
      &b.compPartnerValues,
      &b.qnWorkY,
      &b.qnWorkBs,
      &b.qnWorkR,
      &b.lbfgsKktMatrix,
      &b.lbfgsKktW,
      &b.lbfgsKktZ,
      &b.lbfgsKktWork,
      &b.watchdogPrimal,
      &b.watchdogBarGrad,
      &b.watchdogHessVecD,
      &b.watchdogLambda,
      &b.watchdogResidual,
      &b.feasTerms,
      &b.feasTermsRef,
      &b.lambdaChosen,
      &b.socKktWork,
  };
}

constexpr uint64_t LENGTH = 8;

void allocateEverything(ODX_context *ctx) {
  for (int **slot : intSlots(ctx->barrier)) resizeInts(ctx, slot, LENGTH);
  for (double **slot : doubleSlots(ctx->barrier)) resizeDoubles(ctx, slot, LENGTH);
  ctx->barrier.checkedArrayLength = (int)LENGTH;
  BarrierRestart &r = ctx->barrierRestart;
  resizeDoubles(ctx, &r.primalAtEnter, LENGTH);
  resizeDoubles(ctx, &r.primalAtLeave, LENGTH);
  r.savedPrimalLength = (int)LENGTH;
  r.feasPhaseCount = 2;
  r.restartMode = 4;
  r.restartFlag = 1;
}

void expectEverythingReleased(ODX_context *ctx) {
  int index = 0;
  for (int **slot : intSlots(ctx->barrier)) EXPECT_EQ(*slot, nullptr) << "int array " << index++;
  index = 0;
  for (double **slot : doubleSlots(ctx->barrier)) EXPECT_EQ(*slot, nullptr) << "double array " << index++;
  const BarrierRestart &r = ctx->barrierRestart;
  EXPECT_EQ(r.primalAtEnter, nullptr);
  EXPECT_EQ(r.primalAtLeave, nullptr);
  EXPECT_EQ(r.savedPrimalLength, 0);
  EXPECT_EQ(r.feasPhaseCount, 0);
  EXPECT_EQ(r.restartFlag, 0);
}

TEST(BarrierRelease, TheAlgorithmGroupsReleaseFreesEveryBarrierArray) {
  CapturedContext cc;
  allocateEverything(cc.ctx);
  releaseAlgorithmGroups(cc.ctx);
  expectEverythingReleased(cc.ctx);
}

TEST(BarrierRelease, ODXFreeReleasesEveryBarrierArray) {
  CapturedContext cc;
  allocateEverything(cc.ctx);
  // LeakSanitizer reports any array left behind when the test ends.
  EXPECT_EQ(ODX_free(&cc.ctx), 0);
  EXPECT_EQ(cc.ctx, nullptr);
}

// A barrier stand-in: records what the driver set before it ran and, on
// its first run, fills every barrier array.
struct Seen {
  int runs = 0;
  int restartFlag = -1, restartMode = -1;
  bool arraysEmptyAtStart = true;
} seen;

void recordingBarrier(ODX_context *ctx) {
  seen.runs++;
  seen.restartFlag = ctx->barrierRestart.restartFlag;
  seen.restartMode = ctx->barrierRestart.restartMode;
  for (double **slot : doubleSlots(ctx->barrier))
    if (*slot != nullptr) seen.arraysEmptyAtStart = false;
  if (seen.runs == 1) allocateEverything(ctx);
  ctx->progress.algorithmStarted = 1;
  ctx->progress.absFeasError = 0;
  ctx->progress.absOptError = 0;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = 0;
}

struct RecordingBarrier {
  RecordingBarrier() {
    seen = Seen();
    setAlgorithmFakes(recordingBarrier, recordingBarrier);
  }
  ~RecordingBarrier() { setAlgorithmFakes(nullptr, nullptr); }
};

TEST(BarrierRelease, EachSolveStartsTheBarrierFromAReleasedStateInRestartModeOne) {
  RecordingBarrier fake;
  ModelContext m;
  ProblemDef s;
  s.n = 1;
  s.xLo = {0};
  s.xUp = {10};
  s.x0 = {1};
  m.model.q = {1};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_ALGORITHM, 1);
  for (int solve = 1; solve <= 2; solve++) {
    if (solve == 2) ASSERT_EQ(ODX_restart(m.ctx(), m.x.data(), nullptr), 0);
    EXPECT_EQ(m.solve(), 0) << solve;
    EXPECT_EQ(seen.runs, solve);
    EXPECT_EQ(seen.restartFlag, 0) << solve;
    EXPECT_EQ(seen.restartMode, 1) << solve;
    // The arrays the first run left behind were released, not leaked, by
    // the time the second run starts.
    EXPECT_TRUE(seen.arraysEmptyAtStart) << solve;
  }
}

}  // namespace
