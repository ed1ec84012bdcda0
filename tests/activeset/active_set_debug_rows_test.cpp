/*
 * Checks the per-iteration rows of the active-set debug tables, from the state fields to the
 * printed text. IterationState fills a fixture's context with known values, activeSetDebugRow
 * gathers them into a row, and the two write functions print to the open set. A set has to be
 * opened before anything is written and is released before the rows are read back. The last test
 * closes the set by releasing the whole active-set state.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "activeset/basics/active_set_arrays.h"
#include "activeset/basics/active_set_debug_files.h"
#include "activeset/basics/active_set_debug_rows.h"
#include "output/debug_set_fixture.h"

namespace {

// An iteration's state with a distinct value in every field a column reads;
// the multipliers (3, 4, 0) have the norm 5.
struct IterationState {
  // The context's multiplier pointer is aimed at this member array, so the object must live as
  // long as the context's multipliers are read. Its three entries match two variables plus one
  // constraint.
  double lambda[3] = {3.0, 4.0, 0.0};
  explicit IterationState(ODX_context *ctx) : ctx_(ctx) {
    ActiveSetState &a = ctx->activeSet;
    InternalProblem &ip = ctx->internal;
    ip.numVars = 2;
    ip.numCons = 1;
    ip.lambda = lambda;
    ctx->stats.iters = 6;
    ctx->stats.minorIters = 9;
    ctx->stats.cgItersThisIter = 3;
    ctx->progress.absFeasError = 1e-3;
    ctx->progress.cgTolerance = 1e-7;
    ctx->activeSet.modes.nu = 100.0;
    a.step.stepAccepted = 1;
    a.iterate.fCur = 4.5;
    a.termination.optErrParts[0] = 2e-4;
    a.termination.optErrParts[1] = 3e-5;
    a.merit.ared = 0.5;
    a.merit.pred = 0.75;
    a.step.stepNorm = 0.25;
    a.termination.multiplierSource = 4;
    a.trust.lpTrustRadius = 99.0;  // already updated for the next iteration
    // The value the iteration used differs clearly from the updated one beside it: 2 against 99,
    // and below 1.5 against 98 and 1.25 against 97. A column that read the wrong field would stand
    // out.
    a.trust.iterLpTrustRadius = 2.0;
    a.trust.trustRadius = 98.0;
    a.trust.iterTrustRadius = 1.5;
    a.eqp.DeltaEQP = 97.0;
    a.trust.iterDeltaEQP = 1.25;
    a.trust.iterDeltaI = 3.0;
    a.cauchy.alphaLP = 0.625;
    a.lp.lpStepNormInf = 1.75;
    a.lp.lpStepNorm2 = 2.5;
    a.eqp.dNNorm = 0.375;
    a.eqp.alphaEQP = 0.875;
    a.eqp.eqpStepNorm = 0.125;
    a.eqp.dSOCNorm = 0.0625;
    a.trust.lpRadiusChange = 0.5;
    a.step.stepType = AS_STEP_SOC;
    a.eqp.directEqp = 1;
    a.sqp.qpFallback = 1;
    a.lp.lpObjective = -1.5;
    a.lp.lpLinInfeas = 0.25;
    a.stats.lpCount = 2;
    a.stats.qpCount = 1;
    a.lp.lpIterationsInIter = 11;
    a.lp.lpStatus = 0;
    a.cauchy.qd = -0.5;
    a.eqp.innerPassCount = 2;
    a.workingSet.workingSetSize = 1;
    a.eqp.eqpUsable = 1;
    a.cauchy.tauEQP = 0.9;
    a.eqp.eqpCgTermination = 4;
    a.eqp.newViolCount = 2;
    a.eqp.newViolMax = 0.2;
    a.eqp.newViolRatio = 0.3;
    a.workingSet.wsEqCount = 1;
    a.lp.trBoxCount = 1;
    a.workingSet.wsChanges = 2;
    a.lp.trBoxChanges = 1;
    a.workingSet.degEqCount = 1;
    a.workingSet.ndeg = 1;
    a.lp.boundsAtBox = 1;
  }
  // Declared after the fixture, this object is destroyed first. Clearing the pointer keeps the
  // context's teardown from seeing the dead array.
  ~IterationState() { ctx_->internal.lambda = nullptr; }

 private:
  ODX_context *ctx_;
};

}  // namespace

// Each column reads its state value: the radii the iteration used (not the
// updated ones), the infinity norm of the LP step, the multipliers' norm,
// the null-space dimension as the CG reference.
TEST(ActiveSetDebugRows, RowFromTheIterationsState) {
  DebugSetFixture s(ALGORITHM_ACTIVE_SET);
  IterationState state(s.ctx);
  const ASDebugRow r = activeSetDebugRow(s.ctx);
  EXPECT_EQ(r.accepted, 1);
  EXPECT_EQ(r.objective, 4.5);
  EXPECT_EQ(r.primFeas, 1e-3);
  EXPECT_EQ(r.dualFeas, 2e-4);
  EXPECT_EQ(r.comp, 3e-5);
  EXPECT_EQ(r.cgIters, 3);
  // The norm goes through a square root, sqrt(9 + 16) = 5, so it gets a tolerance; values copied
  // from the state are compared exactly.
  EXPECT_NEAR(r.lambdaNorm, 5.0, 1e-15);
  EXPECT_EQ(r.nu, 100.0);
  EXPECT_EQ(r.testStatus, 4);
  EXPECT_EQ(r.lpTrustRadius, 2.0);
  EXPECT_EQ(r.trustRadius, 1.5);
  EXPECT_EQ(r.eqpTrustRadius, 1.25);
  EXPECT_EQ(r.intTrustRadius, 3.0);
  EXPECT_EQ(r.lpStepNorm, 1.75);
  EXPECT_EQ(r.tauPLP, 0.5);
  EXPECT_EQ(r.stepType, AS_STEP_SOC);
  EXPECT_EQ(r.directEqp, 1);
  EXPECT_EQ(r.flagged, 1);
  EXPECT_EQ(r.lpIterations, 11);
  EXPECT_EQ(r.eqpObjective, -0.5);
  EXPECT_EQ(r.cgTolerance, 1e-7);
  EXPECT_EQ(r.eqpCount, 2);
  // Two variables less the one member of the working set leave a null space of dimension 1.
  EXPECT_EQ(r.cgReference, 1);
  EXPECT_EQ(r.cgTermination, 4);
  EXPECT_EQ(r.degCount, 1);
  EXPECT_EQ(r.boundsAtBox, 1);
}

// The line of an iteration in each table: the accepted step with its
// iteration, the rejected one under blanks.
TEST(ActiveSetDebugRows, LineOfAnAcceptedAndARejectedStep) {
  for (int accepted : {1, 0}) {
    SCOPED_TRACE(accepted);
    DebugSetFixture s(ALGORITHM_ACTIVE_SET);
    IterationState state(s.ctx);
    s.ctx->activeSet.step.stepAccepted = accepted;
    ASSERT_EQ(openDebugFilesAS(s.ctx), 1);
    writeActiveSetDebugLine(s.ctx);
    // Releasing closes the files without the report that closeDebugFilesAS appends, so the exact
    // comparisons below see nothing but the rows.
    releaseASDebugFiles(&s.ctx->activeSet.stats.fpdebug);
    // Both prefixes are 14 characters wide, so the columns after them line up whether or not the
    // iteration number is shown.
    const std::string iter = accepted != 0 ? "       6  Acc " : "          Rej ";
    // The radii 2, 1.25 and 1.5 are the used ones, and the LP step norm is the infinity norm 1.75,
    // not the 2-norm 2.5.
    EXPECT_EQ(s.read("odbg_stepAS.log"),
              iter + "  4.50000e+00  1.00e-03  2.00e+00  6.25e-01  1.75e+00  3.75e-01  1.25e+00  8.75e-01  1.25e-01  "
                     "1.50e+00  2.50e-01  6.25e-02  5.00e-01 DSOC  F\n");
    EXPECT_EQ(s.read("odbg_eqpAS.log"),
              iter +
                  " -5.00e-01  1.25e+00  1.25e-01  1.00e-07    2     3  3.00      1  9.00e-01 TRGN       2  2.00e-01  "
                  "3.00e-01  8.75e-01\n");
    // After the LP objective, infeasibility, radius and step norm come 2 LPs, 1 QP, 11 LP
    // iterations and LP status 0.
    EXPECT_EQ(s.read("odbg_lpAS.log"), iter + " -1.50e+00  2.50e-01  2.00e+00  1.75e+00   2   1    11      0\n");
  }
}

// The headings are written with debug 1 at outlev 2 or more, not in a
// crossover.
TEST(ActiveSetDebugRows, HeadersOnlyWithDebugAtOutlevTwoOutsideACrossover) {
  // Headings need debug 1, outlev of at least 2 and no crossover, all at once. Each case expected
  // to write nothing breaks exactly one of these conditions.
  const struct {
    int debug, outlev, crossover;
    bool written;
  } cases[] = {{1, 2, 0, true}, {1, 1, 0, false}, {1, 3, 1, false}, {2, 3, 0, false}, {1, 5, 0, true}};
  for (const auto &k : cases) {
    // Packs the case into one number for the failure message, such as 120 for debug 1, outlev 2
    // and no crossover.
    SCOPED_TRACE(k.debug * 100 + k.outlev * 10 + k.crossover);
    DebugSetFixture s(ALGORITHM_ACTIVE_SET);
    IterationState state(s.ctx);
    ASSERT_EQ(openDebugFilesAS(s.ctx), 1);
    // The debug level is held in two places that must agree. It is changed only after opening, so
    // the files exist whatever level the case asks for.
    s.ctx->lateOptions.debug = s.ctx->blas.settings.debug = k.debug;
    s.ctx->options.outlev = k.outlev;
    s.ctx->progress.crossoverActive = k.crossover;
    writeActiveSetDebugHeaders(s.ctx);
    releaseASDebugFiles(&s.ctx->activeSet.stats.fpdebug);
    const std::vector<std::string> summary = linesOf(s.read("odbg_summAS.log"));
    ASSERT_EQ(summary.size(), k.written ? 6u : 0u);
    if (k.written) EXPECT_EQ(summary[5], "       6  ---   4.50000e+00  1.00e-03  \t\t\t\t\t\t\t\t\t      1.00e+02");
  }
}

// Rows are written only with debug 1.
TEST(ActiveSetDebugRows, NoLineWithoutDebug) {
  DebugSetFixture s(ALGORITHM_ACTIVE_SET);
  IterationState state(s.ctx);
  ASSERT_EQ(openDebugFilesAS(s.ctx), 1);
  s.ctx->lateOptions.debug = s.ctx->blas.settings.debug = 2;
  writeActiveSetDebugLine(s.ctx);
  releaseASDebugFiles(&s.ctx->activeSet.stats.fpdebug);
  // The set was open during the call, so the empty summary comes from the debug level and not from
  // a missing file.
  EXPECT_EQ(s.read("odbg_summAS.log"), "");
}

// Releasing the state closes a set its run left open, without the report.
TEST(ActiveSetDebugRows, ReleasingTheStateClosesTheSet) {
  DebugSetFixture s(ALGORITHM_ACTIVE_SET);
  ASSERT_EQ(openDebugFilesAS(s.ctx), 1);
  // What opening wrote is recorded first; finding it unchanged after the release shows that no
  // timing report was appended.
  const std::string buildLine = s.read("odbg_profileAS.log");
  releaseActiveSetState(s.ctx->activeSet, s.ctx->header.keepEngines != 0);
  EXPECT_EQ(s.ctx->activeSet.stats.fpdebug, nullptr);
  EXPECT_EQ(s.read("odbg_profileAS.log"), buildLine);
  EXPECT_EQ(s.read("odbg_lpAS.log"), "");
}
