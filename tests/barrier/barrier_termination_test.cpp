// The barrier termination test on the linear problem minimize x0 + x1
// subject to x0 + x1 >= 1: at (0.5, 0.5) the point is feasible with the
// constraint active (optimal for the row multiplier 1), at (0, 0) it is
// infeasible by 1.  Each case sets the state a step would have left and
// runs the test.
#include "barrier/basics/barrier_jacobian.h"
#include "barrier/termination/barrier_termination.h"

#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/termination/multipliers.h"
#include "barrier_init_run.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "output/debug_files.h"

namespace {

const std::vector<double> FEASIBLE = {0.5, 0.5};
const std::vector<double> INFEASIBLE = {0.0, 0.0};

// The state after an accepted Direct step of the given size (every entry
// of d), with the row multiplier lambda.
void afterAcceptedStep(ODX_context *c, double step, double lambda) {
  BarrierState &b = c->barrier;
  c->stats.iters = c->stats.minorIters = 2;
  b.loop.stepOutcome = b.loop.lastStepOutcome = 1;
  b.step.directStepOk = 1;
  b.step.lastStepKind = 1;
  b.muRule.subproblemSteps = 2;
  c->barrier.modes.initPt = 2;
  for (int j = 0; j < b.layout.numPrimal; j++) b.step.stepD[j] = step;
  b.step.stepNorm = fabs(step) * sqrt((double)b.layout.numPrimal);
  b.step.primalStepNorm = b.step.stepNorm;
  for (int r = 0; r < b.layout.numRows; r++) b.iterate.lambda[r] = lambda;
}

struct StopCase {
  const char *name;
  std::vector<double> start;
  double step;    // every entry of d
  double lambda;  // the row multiplier
  int xtolCount;  // xtol counter before the test
  int stepOutcome;
  std::function<void(ODX_context *)> tweak;
  int expected;
};

class StopTests : public InitializedRun, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTests, EndWithTheirCode) {
  const StopCase &tc = GetParam();
  ODX_set_int_param(ctx, ODX_PARAM_XTOL_ITERS, 2);
  int code = 99;
  run(freeLinearProblem(tc.start), [&](ODX_context *c) {
    afterAcceptedStep(c, tc.step, tc.lambda);
    BarrierState &b = c->barrier;
    b.muRule.mu = b.muRule.muMin;  // no forced decrease of mu
    b.loop.stepOutcome = tc.stepOutcome;
    c->progress.xtolCount = tc.xtolCount;
    if (tc.tweak) tc.tweak(c);
    c->returnCode = 0;
    barrierTerminationTest(c);
    code = c->returnCode;
  });
  EXPECT_EQ(code, tc.expected);
}

auto objective(double value) {
  return [value](ODX_context *c) { c->internal.obj = c->problem.obj = value; };
}

INSTANTIATE_TEST_SUITE_P(
    BarrierTermination, StopTests,
    ::testing::Values(
        // Tiny steps: the optimality error 5e-5 is within 100 times the tolerance 1e-6.
        StopCase{"nearOptimal", FEASIBLE, 0.0, 1 + 5e-5, 0, 1, nullptr, ODX_RC_NEAR_OPT},
        // The tiny accepted step itself counts toward xtol_iters 2.
        StopCase{"tinyStepXtolFeasible", FEASIBLE, 0.0, 0.0, 1, 1, nullptr, ODX_RC_FEAS_XTOL},
        StopCase{"tinyStepFeasible", FEASIBLE, 0.0, 0.0, 0, 1, nullptr, ODX_RC_FEAS_NO_IMPROVE},
        StopCase{"tinyStepXtolInfeasible", INFEASIBLE, 0.0, 0.0, 1, 1, nullptr, ODX_RC_INFEAS_XTOL},
        StopCase{"tinyStepInfeasible", INFEASIBLE, 0.0, 0.0, 0, 1, nullptr, ODX_RC_INFEAS_NO_IMPROVE},
        StopCase{"unbounded", FEASIBLE, 1.0, 0.0, 0, 1,
                 [](ODX_context *c) {
                   c->options.objrange = 100;
                   objective(-1000)(c);
                 },
                 ODX_RC_UNBOUNDED},
        StopCase{"unboundedOnlyAfterAcceptedStep", FEASIBLE, 1.0, 0.0, 0, 4,
                 [](ODX_context *c) {
                   c->options.objrange = 100;
                   objective(-1000)(c);
                 },
                 0},
        StopCase{"iterationLimitFeasible", FEASIBLE, 1.0, 0.0, 0, 1,
                 [](ODX_context *c) { c->resolved.maxit = 2; }, ODX_RC_ITER_LIMIT_FEAS},
        StopCase{"iterationLimitInfeasible", INFEASIBLE, 1.0, 0.0, 0, 1,
                 [](ODX_context *c) { c->resolved.maxit = 2; }, ODX_RC_ITER_LIMIT_INFEAS},
        StopCase{"evaluationLimitFeasible", FEASIBLE, 1.0, 0.0, 0, 1,
                 [](ODX_context *c) { c->options.maxfevals = 1; }, ODX_RC_FEVAL_LIMIT_FEAS},
        StopCase{"evaluationLimitInfeasible", INFEASIBLE, 1.0, 0.0, 0, 1,
                 [](ODX_context *c) { c->options.maxfevals = 1; }, ODX_RC_FEVAL_LIMIT_INFEAS},
        // The time limits are tested even when the last step failed.
        StopCase{"cpuTimeAfterFailedStep", FEASIBLE, 1.0, 0.0, 0, 3,
                 [](ODX_context *c) { c->options.maxtime_cpu = 0.0; }, ODX_RC_TIME_LIMIT_FEAS},
        StopCase{"cpuTimeAfterFailedStepInfeasible", INFEASIBLE, 1.0, 0.0, 0, 3,
                 [](ODX_context *c) {
                   c->options.maxtime_cpu = 0.0;
                   c->progress.currentPointFeasible = 0;
                 },
                 ODX_RC_TIME_LIMIT_INFEAS},
        StopCase{"wallTimeFeasible", FEASIBLE, 1.0, 0.0, 0, 1,
                 [](ODX_context *c) { c->options.maxtime_real = 0.0; }, ODX_RC_TIME_LIMIT_FEAS},
        StopCase{"ordinaryStepGoesOn", INFEASIBLE, 1.0, 0.0, 0, 1, nullptr, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// With xtol_iters 2 the second consecutive short accepted step ends the
// solve, not the first.
struct XtolCase {
  const char *name;
  std::vector<double> start;
  int expected;
};
class XtolSteps : public InitializedRun, public ::testing::WithParamInterface<XtolCase> {};

TEST_P(XtolSteps, SecondShortStepEnds) {
  const XtolCase &tc = GetParam();
  ODX_set_int_param(ctx, ODX_PARAM_XTOL_ITERS, 2);
  std::vector<int> codes;
  run(freeLinearProblem(tc.start), [&](ODX_context *c) {
    for (int k = 0; k < 2; k++) {
      afterAcceptedStep(c, 1e-14, 0.0);  // below xtol 1e-12, above the tiny-step size
      c->stats.iters = c->stats.minorIters = 2 + k;
      barrierTerminationTest(c);
      codes.push_back(c->returnCode);
    }
  });
  EXPECT_EQ(codes, (std::vector<int>{0, tc.expected}));
}

INSTANTIATE_TEST_SUITE_P(BarrierTermination, XtolSteps,
                         ::testing::Values(XtolCase{"feasible", FEASIBLE, ODX_RC_FEAS_XTOL},
                                           XtolCase{"infeasible", INFEASIBLE, ODX_RC_INFEAS_XTOL}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InitializedRun, FtolEndsAfterFtolItersFlatFeasibleSteps) {
  ODX_set_int_param(ctx, ODX_PARAM_FTOL_ITERS, 2);
  std::vector<int> codes;
  run(freeLinearProblem(FEASIBLE), [&](ODX_context *c) {
    for (int k = 0; k < 3; k++) {
      afterAcceptedStep(c, 1.0, 0.0);
      c->stats.iters = c->stats.minorIters = 2 + k;
      barrierTerminationTest(c);
      codes.push_back(c->returnCode);
    }
  });
  // The first test has no feasible predecessor; the next two count.
  EXPECT_EQ(codes, (std::vector<int>{0, 0, ODX_RC_FEAS_FTOL}));
}

// ||J^T c|| = 0 with a residual: a stationary point of the infeasibility.
TEST_F(InitializedRun, SecondInfeasibleStationaryDetectionEnds) {
  std::vector<int> codes;
  int detections = 0;
  run(freeLinearProblem(INFEASIBLE), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    for (int k = 0; k < 2; k++) {
      afterAcceptedStep(c, 1.0, 0.0);
      c->stats.iters = c->stats.minorIters = 2 + k;
      for (int e = 0; e < b.layout.numJacNz; e++) barrierJacValueAt(b, e) = 0.0;
      b.step.primalStepNorm = 0.0;
      barrierTerminationTest(c);
      codes.push_back(c->returnCode);
    }
    detections = c->progress.infeasStationaryCount;
  });
  EXPECT_EQ(codes, (std::vector<int>{0, ODX_RC_INFEASIBLE}));
  EXPECT_EQ(detections, 2);
}

TEST_F(InitializedRun, FeasibilityPhaseStationaryPointIsInfeasible) {
  int code = 99;
  run(freeLinearProblem(INFEASIBLE), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    afterAcceptedStep(c, 1.0, 0.0);
    b.feasibility.feasOnlyMode = 1;
    // No gradient left on the barrier variables and no multipliers: the
    // infeasibility is stationary.
    for (int j = 0; j < b.layout.numBarVars; j++) b.iterate.barGrad[j] = 0.0;
    barrierTerminationTest(c);
    code = c->returnCode;
  });
  EXPECT_EQ(code, ODX_RC_INFEASIBLE);
}

// After a CG step the test takes the least-squares estimate: at the
// optimal point (0.5, 0.5) with mu = s = 0.1 it is exactly 1, and the
// solve converges with the constraint multiplier -1.
TEST_F(InitializedRun, EstimateAfterACgStepConverges) {
  int converged = -1, code = 99;
  double multiplier = 0, optError = -1;
  run(freeLinearProblem(FEASIBLE), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    afterAcceptedStep(c, 1.0, 0.0);
    b.step.directStepOk = 0;
    factoraug(c);
    replaceNegByPrimal(c);
    std::copy(b.merit.lambdaTrial, b.merit.lambdaTrial + b.layout.numRows, b.iterate.lambda);
    barrierTerminationTest(c);
    converged = c->progress.converged;
    code = c->returnCode;
    multiplier = c->internal.lambda[0];
    optError = c->progress.absOptError;
  });
  EXPECT_EQ(converged, 1);
  EXPECT_EQ(code, 0);
  EXPECT_NEAR(multiplier, -1.0, 1e-9);
  EXPECT_LT(optError, 1e-9);
}

// The user's arrays still hold the values of a rejected trial point: the
// best point is the current one and the internal problem keeps it.
TEST_F(InitializedRun, BestPointIgnoresARejectedTrialsValues) {
  double c = 0, obj = 0, bestC = 0, bestObj = 0;
  run(freeLinearProblem(FEASIBLE), [&](ODX_context *ctx) {
    afterAcceptedStep(ctx, 1.0, 0.0);
    ctx->problem.c[0] = 99.0;
    ctx->problem.obj = 99.0;
    barrierTerminationTest(ctx);
    c = ctx->internal.c[0];
    obj = ctx->internal.obj;
    bestC = ctx->best.bestC[0];
    bestObj = ctx->best.bestObj;
  });
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(obj, 1.0);
  EXPECT_EQ(bestC, 1.0);
  EXPECT_EQ(bestObj, 1.0);
}

struct ForcedCase {
  const char *name;
  double mu, muPrev, expectedMu;
};
class ForcedDecrease : public InitializedRun, public ::testing::WithParamInterface<ForcedCase> {};

// A tiny step while mu > muMin goes on with a smaller mu under the
// monotone rule.
TEST_P(ForcedDecrease, LowersMuAndGoesOn) {
  const ForcedCase &tc = GetParam();
  struct {
    int code = 99, murule = 0, outcome = 0, lastOutcome = 0, muUpdateDue = 0, cuts = 0, iters = 0;
    double mu = 0, muPrev = 0, stepNorm = -1;
  } seen;
  run(freeLinearProblem(INFEASIBLE), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    afterAcceptedStep(c, 0.0, 0.0);
    b.muRule.mu = tc.mu;
    b.muRule.muPrev = tc.muPrev;
    barrierTerminationTest(c);
    seen = {c->returnCode,        c->barrier.modes.muRule, b.loop.stepOutcome, b.loop.lastStepOutcome,
            b.muRule.muUpdateDue, b.muRule.forcedMuCuts,   c->stats.iters,     b.muRule.mu,
            b.muRule.muPrev,      b.step.primalStepNorm};
  });
  EXPECT_EQ(seen.code, 0);
  EXPECT_DOUBLE_EQ(seen.mu, tc.expectedMu);
  EXPECT_EQ(seen.muPrev, seen.mu);
  EXPECT_EQ(seen.murule, 1);
  EXPECT_EQ(seen.outcome, 4);
  EXPECT_EQ(seen.lastOutcome, 4);
  EXPECT_EQ(seen.muUpdateDue, 1);
  EXPECT_EQ(seen.cuts, 1);
  EXPECT_EQ(seen.stepNorm, 0.0);
  EXPECT_EQ(seen.iters, 2);  // an accepted step was already counted
}

INSTANTIATE_TEST_SUITE_P(BarrierTermination, ForcedDecrease,
                         ::testing::Values(ForcedCase{"largeMuToCap", 0.1, 0.5, 1e-8},
                                           ForcedCase{"smallMuKept", 1e-9, 1e-6, 1e-9},
                                           ForcedCase{"tenthOfPrevious", 1e-9, 1e-9, 1e-10},
                                           ForcedCase{"notBelowFloor", 1e-10, 1e-15, 3e-16}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RejectedCase {
  const char *name;
  int maxit;
  int feasible;
  int expected;
};
class ForcedAfterRejection : public InitializedRun, public ::testing::WithParamInterface<RejectedCase> {};

// After a rejected step the forced decrease counts as the iteration.
TEST_P(ForcedAfterRejection, CountsAsAnIteration) {
  const RejectedCase &tc = GetParam();
  int code = 99, iters = 0;
  run(freeLinearProblem(INFEASIBLE), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    afterAcceptedStep(c, 0.0, 0.0);
    b.loop.stepOutcome = 2;
    b.muRule.mu = 0.1;
    b.muRule.muPrev = 0.1;
    c->resolved.maxit = tc.maxit;
    c->progress.currentPointFeasible = tc.feasible;
    barrierTerminationTest(c);
    code = c->returnCode;
    iters = c->stats.iters;
  });
  EXPECT_EQ(iters, 3);
  EXPECT_EQ(code, tc.expected);
}

INSTANTIATE_TEST_SUITE_P(BarrierTermination, ForcedAfterRejection,
                         ::testing::Values(RejectedCase{"belowLimit", 100, 0, 0},
                                           RejectedCase{"reachesLimitFeasible", 3, 1, ODX_RC_ITER_LIMIT_FEAS},
                                           RejectedCase{"reachesLimitInfeasible", 3, 0, ODX_RC_ITER_LIMIT_INFEAS}),
                         [](const auto &info) { return std::string(info.param.name); });

struct FstopCase {
  const char *name;
  double objective;  // the user objective reached
  int converged;
};
class FstopvalMaximize : public InitializedRun, public ::testing::WithParamInterface<FstopCase> {};

// Maximize x0 + x1 from the objective 1 with fstopval 1.5: the solve
// stops once a feasible point reaches it from below.
TEST_P(FstopvalMaximize, StopsWhenTheObjectiveReachesIt) {
  const FstopCase &tc = GetParam();
  ODX_set_double_param(ctx, ODX_PARAM_FSTOPVAL, 1.5);
  int converged = -1, reached = -1, code = 99;
  run(freeLinearProblem(FEASIBLE, 1), [&](ODX_context *c) {
    afterAcceptedStep(c, 1.0, 0.0);
    c->problem.obj = tc.objective;
    c->internal.obj = -tc.objective;
    barrierTerminationTest(c);
    converged = c->progress.converged;
    reached = c->header.fstopvalReached;
    code = c->returnCode;
  });
  EXPECT_EQ(converged, tc.converged);
  EXPECT_EQ(reached, tc.converged);
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(BarrierTermination, FstopvalMaximize,
                         ::testing::Values(FstopCase{"above", 2.0, 1}, FstopCase{"equal", 1.5, 1},
                                           FstopCase{"below", 1.2, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefineCase {
  const char *name;
  double lambda;        // the row multiplier of the refined point
  double previousKkt;   // kktError before the refinement step
  bool restored;
};
class RefinementEnd : public InitializedRun, public ::testing::WithParamInterface<RefineCase> {};

// The point saved when the refinement started is (2, 3).
TEST_P(RefinementEnd, AcceptsOrRestores) {
  const RefineCase &tc = GetParam();
  struct {
    int converged = 0, code = 99, muUpdateDue = 0;
    std::vector<double> x, primal, bestX;
    double stepNorm = -1;
  } seen;
  run(freeLinearProblem(FEASIBLE), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    c->lateOptions.debug = c->blas.settings.debug = 1;
    c->options.outlev = 1;
    afterAcceptedStep(c, 1.0, tc.lambda);
    const std::vector<double> started = {2, 3}, lambda = {0, 0, 0};
    saveBestPoint(c, started.data(), lambda.data(), nullptr, nullptr, nullptr, 0.0, 0.0, 5.0);
    b.systems.refineCount = 1;
    b.iterate.kktError = tc.previousKkt;
    barrierTerminationTest(c);
    seen.converged = c->progress.converged;
    seen.code = c->returnCode;
    seen.muUpdateDue = b.muRule.muUpdateDue;
    seen.x = asVector(c->internal.x, 2);
    seen.primal = asVector(b.iterate.primal, 2);
    seen.bestX = asVector(c->best.bestX, 2);
    seen.stepNorm = b.step.primalStepNorm;
  });
  EXPECT_EQ(seen.converged, 1);
  EXPECT_EQ(seen.code, 0);
  EXPECT_EQ(seen.muUpdateDue, 1);
  const std::vector<double> expected = tc.restored ? std::vector<double>{2, 3} : FEASIBLE;
  EXPECT_EQ(seen.x, expected);
  EXPECT_EQ(seen.primal, expected);
  EXPECT_EQ(seen.bestX, expected);
  if (tc.restored) EXPECT_EQ(seen.stepNorm, 0.0);
  EXPECT_EQ(model.log.all().find("Restore Solution...\n") != std::string::npos, tc.restored);
}

INSTANTIATE_TEST_SUITE_P(BarrierTermination, RefinementEnd,
                         ::testing::Values(RefineCase{"optimalAndNoWorse", 1.0, 1.0, false},
                                           RefineCase{"notOptimal", 0.0, 1.0, true},
                                           RefineCase{"optimalButWorse", 1.0 + 1e-7, 1e-9, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The same point again and again is no progress: the sixth unacceptable
// pair switches the safeguard mode on, a clearly better one off.
TEST_F(InitializedRun, NonProgressFilterSwitchesTheSafeguard) {
  std::vector<int> safeguard;
  int afterBetter = -1;
  run(freeLinearProblem(INFEASIBLE), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    for (int k = 0; k <= 6; k++) {
      afterAcceptedStep(c, 1.0, 0.0);
      b.loop.stepOutcome = 4;
      c->barrier.modes.muRule = 4;
      c->stats.minorIters = k;
      c->stats.iters = k;
      barrierTerminationTest(c);
      safeguard.push_back(b.muRule.muSafeguard);
    }
    afterAcceptedStep(c, 1.0, 0.0);
    b.loop.stepOutcome = 4;
    c->stats.minorIters = c->stats.iters = 7;
    objective(-100)(c);
    barrierTerminationTest(c);
    afterBetter = b.muRule.muSafeguard;
  });
  EXPECT_EQ(safeguard, (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(afterBetter, 0);
}

struct FinishCase {
  const char *name;
  int restartFlag;
};
class Finish : public InitializedRun, public ::testing::WithParamInterface<FinishCase> {};

// The best point comes back; the debug files stay open for a restart.
TEST_P(Finish, ReturnsTheRestartFlag) {
  const FinishCase &tc = GetParam();
  struct {
    int result = -1, status = 0;
    bool filesOpen = false;
    std::vector<double> x;
  } seen;
  run(freeLinearProblem(FEASIBLE), [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    resizeBlock(c, reinterpret_cast<void **>(&b.debug.fpdebug), sizeof(IPDebugFiles));
    afterAcceptedStep(c, 1.0, 0.0);
    barrierTerminationTest(c);  // saves (0.5, 0.5) as the best point
    c->internal.x[0] = 9.0;
    c->barrierRestart.restartFlag = tc.restartFlag;
    seen.result = barrierFinish(c);
    seen.status = c->solveStatus;
    seen.filesOpen = b.debug.fpdebug != nullptr;
    seen.x = asVector(c->internal.x, 2);
    c->barrierRestart.restartFlag = 0;
  });
  EXPECT_EQ(seen.result, tc.restartFlag);
  EXPECT_EQ(seen.status, SOLVE_STATUS_DONE);
  EXPECT_EQ(seen.filesOpen, tc.restartFlag == 1);
  EXPECT_EQ(seen.x, FEASIBLE);
}

INSTANTIATE_TEST_SUITE_P(BarrierTermination, Finish,
                         ::testing::Values(FinishCase{"ends", 0}, FinishCase{"restarts", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
