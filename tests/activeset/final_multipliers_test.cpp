// The termination test with its multiplier retries on the problem of
// termination_fixture.h: at the solution with multipliers 0 the test stops
// on -102 (a radius below machine precision), and the final multipliers
// from refreshed gradients or from LP2 let the next pass find the point
// optimal.
#include "activeset/evaluation/qn_rescale.h"
#include "activeset/iteration/final_multipliers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/numeric_utils.h"
#include "real_engines.h"
#include "termination_fixture.h"

namespace {

constexpr double MULTIPLIER_TOL = 1e-6;
const double KNOWN_LAMBDA[3] = {-3.0, 0.0, 2.0};

// The solution, multipliers 0, the equality row and the upper bound of x1
// in the working set, and a radius that stops the solve.
void stoppedAtTheSolution(Termination &f, int linsolver = LINSOLVER_MA27) {
  f.prepare(OPTIMUM, linsolver);
  f.setWorkingSet({1}, {{1, +1}});
  f.a.workingSet.wsEqCount = 1;
  f.a.workingSet.wsBoundCount = 1;
  f.a.trust.trustRadius = 1e-20;
  f.ctx->solveStatus = ODX_EVALGA;
}

void expectKnownMultipliers(const Termination &f) {
  for (int k = 0; k < 3; k++) EXPECT_NEAR(f.ip.lambda[k], KNOWN_LAMBDA[k], MULTIPLIER_TOL) << k;
  EXPECT_EQ(f.ctx->returnCode, 0);
  EXPECT_EQ(f.ctx->progress.converged, 1);
  EXPECT_EQ(f.ctx->solveStatus, SOLVE_STATUS_DONE);
  EXPECT_LT(f.ctx->progress.absOptError, MULTIPLIER_TOL);
  EXPECT_LT(f.ctx->progress.absFeasError, MULTIPLIER_TOL);
}

}  // namespace

// The gradient retry comes first; the LP2 retry is not needed after it.
TEST(FinalMultipliers, LeastSquaresFromRefreshedGradients) {
  for (int linsolver : {LINSOLVER_MA27, LINSOLVER_QR}) {
    SCOPED_TRACE(linsolver);
    Termination f;
    stoppedAtTheSolution(f, linsolver);
    f.a.termination.gradRetryAllowed = 1;
    f.a.termination.lp2RetryAllowed = 1;
    ASSERT_EQ(runGuarded(f.ctx, [&] { finalMultipliersAndTest(f.ctx); }), 0);
    expectKnownMultipliers(f);
    EXPECT_EQ(f.a.termination.gradRetryAllowed, 0);
    EXPECT_EQ(f.a.termination.lp2RetryAllowed, 1);  // the second pass found the point optimal
  }
}

TEST(FinalMultipliers, SecondLpOnBothEngines) {
  for (int engine : REAL_ENGINES) {
    SCOPED_TRACE(engineName(engine));
    Termination f;
    stoppedAtTheSolution(f);
    useRealEngine(f.ctx, engine, f.a.dims.numLpCols, f.a.dims.numLpRows);
    f.a.termination.gradRetryAllowed = 0;
    f.a.termination.lp2RetryAllowed = 1;
    ASSERT_EQ(runGuarded(f.ctx, [&] { finalMultipliersAndTest(f.ctx); }), 0);
    expectKnownMultipliers(f);
    EXPECT_EQ(f.a.termination.lp2RetryAllowed, 0);
  }
}

// With both retries spent the stop stands; the solve ends.
TEST(FinalMultipliers, StopStandsWhenTheRetriesAreSpent) {
  Termination f;
  stoppedAtTheSolution(f);
  finalMultipliersAndTest(f.ctx);
  EXPECT_EQ(f.ctx->returnCode, ODX_RC_FEAS_NO_IMPROVE);
  EXPECT_EQ(f.ctx->progress.converged, 0);
  EXPECT_EQ(f.ctx->solveStatus, SOLVE_STATUS_DONE);
}

// A test that lets the solve go on leaves the status alone.
TEST(FinalMultipliers, GoingOnLeavesTheStatus) {
  Termination f;
  f.prepare(FEASIBLE);
  f.ctx->solveStatus = ODX_EVALGA;
  finalMultipliersAndTest(f.ctx);
  EXPECT_EQ(f.ctx->returnCode, 0);
  EXPECT_EQ(f.ctx->solveStatus, ODX_EVALGA);
}

// An optimal point after a rejected step stands as the iteration's result.
TEST(FinalMultipliers, OptimumAfterARejectedStepCountsAnIteration) {
  Termination f;
  f.prepare(OPTIMUM);
  for (int k = 0; k < 3; k++) f.ip.lambda[k] = KNOWN_LAMBDA[k];
  f.a.step.stepAccepted = 0;
  f.ctx->progress.currentPointFeasible = 1;
  f.ctx->progress.crossoverActive = 1;
  f.ctx->options.bar_maxcrossit = 10;
  const int iters = f.ctx->stats.iters;
  finalMultipliersAndTest(f.ctx);
  EXPECT_EQ(f.ctx->progress.converged, 1);
  EXPECT_EQ(f.a.step.stepAccepted, 1);
  EXPECT_EQ(f.a.step.stepNorm, 0.0);
  EXPECT_EQ(f.ctx->stats.iters, iters + 1);
  EXPECT_EQ(f.a.stats.crossoverIters, 1);
  EXPECT_EQ(f.ctx->problem.x[0], OPTIMUM[0]);
}

// A crossover that stops short gives back the barrier's point and code.
TEST(FinalMultipliers, FailedCrossoverGivesBackTheBarrierPoint) {
  Termination f;
  stoppedAtTheSolution(f);
  f.ctx->progress.crossoverActive = 1;
  f.ctx->options.bar_maxcrossit = 10;
  f.a.stats.crossoverIters = 1;
  f.ctx->crossoverBarrierCode = ODX_RC_ITER_LIMIT_FEAS;
  const double barrierX[2] = {1.25, 0.75}, barrierC[1] = {2.0};
  saveBestPoint(f.ctx, barrierX, nullptr, barrierC, nullptr, nullptr, 0.0, 0.5, 2.125);
  finalMultipliersAndTest(f.ctx);
  EXPECT_EQ(f.ctx->returnCode, ODX_RC_ITER_LIMIT_FEAS);
  EXPECT_EQ(f.a.termination.crossoverFailed, 1);
  EXPECT_EQ(f.a.iterate.xCur[0], 1.25);
  EXPECT_EQ(f.a.iterate.xCur[1], 0.75);
  EXPECT_DOUBLE_EQ(f.a.iterate.fCur, 2.125);
}

TEST(FinalMultipliers, RescaleDenseHessian) {
  struct Case {
    int hessopt;
    double s;
    int rescaled;
    double first;
  };
  for (const Case c : {Case{HESSOPT_BFGS, 4.0, 1, 2.0 * 2.0 / 8.0}, Case{HESSOPT_SR1, 20.0, 0, 2.0},
                       Case{HESSOPT_BFGS, 1e-9, 0, 2.0}, Case{HESSOPT_EXACT, 4.0, 0, 2.0}}) {
    Termination f;
    f.prepare(FEASIBLE);
    f.ctx->options.hessopt = c.hessopt;
    double h[4] = {2.0, -8.0, -8.0, 1.0};
    EXPECT_EQ(rescaleDenseHessian(f.ctx->options.hessopt, 2, h, c.s), c.rescaled) << c.hessopt << " " << c.s;
    EXPECT_DOUBLE_EQ(h[0], c.first);
  }
}
