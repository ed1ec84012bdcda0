/*
 * Checks that the barrier's arrays are freed, that their pointers are nulled and that the restart
 * fields are cleared when the barrier state is released. Two lists of slot addresses drive both
 * the filling and the checking, so a test allocates through the same pointers it later inspects.
 * One test releases the algorithm groups and reads the slots, another frees the whole context. The
 * last runs two solves with a fake in place of the barrier, which notes in the shared record what
 * it finds on entry and fills the arrays on its first run only.
 */
#include <gtest/gtest.h>

#include <vector>

#include "barrier/basics/barrier_arrays.h"
#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "driver/solve_state.h"
#include "problem/model_fixture.h"

namespace {

// Every array slot of BarrierState, listed here on its own so that a slot
// the release forgets shows up as a leak or a non-null slot.
std::vector<int **> intSlots(BarrierState &b) {
  // The addresses of the pointer members are returned, not their values, so a caller can allocate
  // through a slot and later see whether it was nulled. They point into b and are valid only as
  // long as b is.
  return {
      &b.layout.conRowPos,       &b.layout.rowUpperSign,  &b.layout.genRowIsRange,    &b.layout.genRowRangePair,
      &b.layout.varBoundRowMode, &b.layout.varBoundRow,   &b.layout.relaxedConList,   &b.layout.relaxedVarList,
      &b.layout.relaxedVarSide,  &b.layout.fixedVarIndex, &b.layout.pairVar,          &b.layout.jacRow,
      &b.layout.jacCol,          &b.systems.hessDiagMissing, &b.systems.extraDiagFlags, &b.systems.compHessPos,
      &b.systems.hessCompPair,
  };
}

std::vector<double **> doubleSlots(BarrierState &b) {
  return {
      &b.debug.checkedArray,
      &b.step.barrierStep,
      &b.iterate.primal,
      &b.iterate.barGrad,
      &b.iterate.jacVal,
      &b.iterate.residual,
      &b.iterate.rowGap,
      &b.layout.varLower,
      &b.layout.varUpper,
      &b.layout.rowLower,
      &b.layout.rowUpper,
      &b.layout.fixedVarValue,
      &b.layout.pairBound,
      &b.iterate.slackDiag,
      &b.step.slackStepRatio,
      &b.iterate.lambda,
      &b.merit.lambdaTrial,
      &b.step.lambdaStep,
      &b.merit.residualTrial,
      &b.merit.rowGapTrial,
      &b.work.rowWork1,
      &b.work.rowWork2,
      &b.work.rowWork3,
      &b.step.lambdaStepAffine,
      &b.step.lambdaStepCorrector,
      &b.step.lambdaCorrector,
      &b.step.rowSocResidual,
      &b.merit.primalTrial,
      &b.step.stepD,
      &b.step.stepDAffine,
      &b.step.stepDCorrector,
      &b.step.normalStep,
      &b.step.tangentialStep,
      &b.step.newtonStep,
      &b.step.cgFirstIterate,
      &b.step.hessVecD,
      &b.step.tangentialRhs,
      &b.step.socStep,
      &b.work.primalWork1,
      &b.work.primalWork2,
      &b.work.primalWork3,
      &b.work.primalWork4,
      &b.work.primalWork5,
      &b.work.primalWork6,
      &b.work.primalWork7,
      &b.work.primalWork8,
      &b.work.kktRhs,
      &b.work.kktSolution,
      &b.work.kktWork1,
      &b.work.kktWork2,
      &b.systems.pardisoAugValues,
      &b.systems.pardisoKktValues,
      &b.systems.pairWork2,
      &b.systems.augBoundDiag,
      &b.muRule.muHistory,
      &b.muRule.muHistoryAux,
      &b.comp.barrierCompPenaltyGrad,
      &b.comp.barrierCompPenaltyGradOld,
      &b.comp.compPartnerValues,
      &b.work.qnWorkY,
      &b.work.qnWorkBs,
      &b.work.qnWorkR,
      &b.systems.lbfgsKktMatrix,
      &b.systems.lbfgsKktW,
      &b.systems.lbfgsKktZ,
      &b.systems.lbfgsKktWork,
      &b.merit.watchdogPrimal,
      &b.merit.watchdogBarGrad,
      &b.merit.watchdogHessVecD,
      &b.merit.watchdogLambda,
      &b.merit.watchdogResidual,
      &b.feasibility.feasTerms,
      &b.feasibility.feasTermsRef,
      &b.termination.lambdaChosen,
  };
}

// The checks compare pointers and counters, not array contents, so the length only has to be
// nonzero.
constexpr uint64_t LENGTH = 8;

void allocateEverything(ODX_context *ctx) {
  for (int **slot : intSlots(ctx->barrier)) resizeInts(ctx, slot, LENGTH);
  for (double **slot : doubleSlots(ctx->barrier)) resizeDoubles(ctx, slot, LENGTH);
  // Kept equal to the length just given to checkedArray, so that pointer and length agree when the
  // release runs.
  ctx->barrier.debug.checkedArrayLength = (int)LENGTH;
  BarrierRestart &r = ctx->barrierRestart;
  resizeDoubles(ctx, &r.primalAtEnter, LENGTH);
  resizeDoubles(ctx, &r.primalAtLeave, LENGTH);
  // This value and the three below are nonzero so that a field left untouched can be told from a
  // cleared one.
  r.savedPrimalLength = (int)LENGTH;
  r.feasPhaseCount = 2;
  // Not checked after a direct release. The two-solve test reads it instead, and expects 1 there,
  // so a leftover 4 would fail.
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

// The context outlives this release, so the slots can still be read afterwards.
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
  // Neither -1 is a value the test expects, so a fake that never ran cannot pass for one that saw
  // the right settings.
  int restartFlag = -1, restartMode = -1;
  // Starts true and is only ever lowered, so one non-null slot in any run stays recorded until the
  // record is reset.
  bool arraysEmptyAtStart = true;
} seen;

void recordingBarrier(ODX_context *ctx) {
  seen.runs++;
  seen.restartFlag = ctx->barrierRestart.restartFlag;
  seen.restartMode = ctx->barrierRestart.restartMode;
  for (double **slot : doubleSlots(ctx->barrier))
    if (*slot != nullptr) seen.arraysEmptyAtStart = false;
  // Must follow the recording above, or the first run would see its own arrays. The second run
  // allocates nothing and so shows only what was left from the first.
  if (seen.runs == 1) allocateEverything(ctx);
  // From here on the fake reports a finished solve with zero errors and return code 0, as the test
  // expects each solve to return 0.
  ctx->progress.algorithmStarted = 1;
  ctx->progress.absFeasError = 0;
  ctx->progress.absOptError = 0;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = 0;
}

// Ties the fakes to a scope: a failed ASSERT returns early from the test body, and the destructor
// still removes them so that later tests do not run them.
struct RecordingBarrier {
  RecordingBarrier() {
    seen = Seen();
    // The same function fills both places, so the run is recorded whichever of the two the driver
    // calls.
    setAlgorithmFakes(recordingBarrier, recordingBarrier);
  }
  ~RecordingBarrier() { setAlgorithmFakes(nullptr, nullptr); }
};

TEST(BarrierRelease, EachSolveStartsTheBarrierFromAReleasedStateInRestartModeOne) {
  // Declared before the model context and therefore destroyed after it, so the fakes stay in place
  // until the context is gone.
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
    // Only the second solve needs a restart, which keeps the same context and so exposes anything
    // the first run left in it.
    if (solve == 2) ASSERT_EQ(ODX_restart(m.ctx(), m.x.data(), nullptr), 0);
    EXPECT_EQ(m.solve(), 0) << solve;
    EXPECT_EQ(seen.runs, solve);
    // The first run leaves the flag at 1 and the mode at 4, so in solve 2 the values 0 and 1 can
    // only come from a reset between the runs.
    EXPECT_EQ(seen.restartFlag, 0) << solve;
    EXPECT_EQ(seen.restartMode, 1) << solve;
    // The arrays the first run left behind were released, not leaked, by
    // the time the second run starts.
    EXPECT_TRUE(seen.arraysEmptyAtStart) << solve;
  }
}

}  // namespace
