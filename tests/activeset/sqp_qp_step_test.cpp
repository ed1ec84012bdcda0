// The QP step of an SQP iteration in the LP's place, and the descent test
// that drops it for the LP.
#include <gtest/gtest.h>

#include <cmath>

#include "activeset/linear_systems/active_set_systems.h"
#include "activeset/lp_step/active_set_lp_calls.h"
#include "lp_step_fixture.h"

namespace {

// f = -x0 - x1 + |x|^2/2 with x0 + x1 <= 10, from x = 0: the QP step is the
// Newton step (1, 1), a descent direction.
LinearRowsDef newtonStepProblem() {
  LinearRowsDef d;
  d.g = {-1.0, -1.0};
  d.q = 1.0;
  d.C = {{1.0, 1.0}};
  d.cLo = {-1e20};
  d.cUp = {10.0};
  d.xLo = {-1e20, -1e20};
  d.xUp = {1e20, 1e20};
  d.x0 = {0.0, 0.0};
  return d;
}

// The state of an SQP iteration whose KKT Hessian block was assembled at
// its start, the LP set up.
struct SqpStepFixture : LpStepFixture {
  void setUpSqp(double nu) {
    setUp(newtonStepProblem(), nu, 0.5, 10.0);
    const int n = ctx->internal.numVars, capacity = 2 * n;
    resizeInts(ctx, &a.systems.kktSystem.rows, (uint64_t)capacity);
    resizeInts(ctx, &a.systems.kktSystem.cols, (uint64_t)capacity);
    resizeDoubles(ctx, &a.systems.kktSystem.values, (uint64_t)capacity);
    activeSetKKTassemble(ctx, 1, 1, 1e-8);
    a.sqp.qpHessEntries = a.systems.kktEntries;
    ctx->resolved.act_qpalg = ALGORITHM_BAR_DIRECT;
    ctx->resolved.algorithm = ALGORITHM_SQP;
    a.sqp.sqpMode = 1;
    a.sqp.qpMode = 1;
    a.eqp.directEqp = 1;
    a.merit.nuStart = nu;
    setupLPSubproblem(ctx);
    a.lp.lpSolvesInLoop = 1;
  }
};

TEST(SqpQpStep, DescentStepIsKept) {
  SqpStepFixture f;
  f.setUpSqp(10.0);
  ASSERT_EQ(runGuarded(f.ctx, [&] { EXPECT_EQ(0, solveLP(f.ctx)); }), 0);
  const std::vector<double> d = f.step();
  EXPECT_NEAR(1.0, d[0], 1e-5);
  EXPECT_NEAR(1.0, d[1], 1e-5);
  EXPECT_EQ(1, f.a.sqp.qpMode);
  EXPECT_EQ(1, f.a.eqp.directEqp);
  EXPECT_EQ(1, f.a.stats.qpCount);
  EXPECT_EQ(1, f.ctx->stats.iqpSolves);
  EXPECT_EQ(0, f.a.stats.lpCount);  // no LP
}

// When the merit function's gradient disagrees with the QP's objective
// (here it is negated) the QP step climbs it: the step is dropped, nu goes
// back to its value at the iteration start and the LP is solved instead.
TEST(SqpQpStep, StepThatClimbsTheMeritFunctionIsDropped) {
  SqpStepFixture f;
  f.setUpSqp(10.0);
  f.ctx->activeSet.modes.nu = 1000.0;  // raised by the steering since the start
  for (int j = 0; j < 2; j++) f.a.iterate.objGradCur[j] = -f.ctx->internal.objGrad[j];
  ASSERT_EQ(runGuarded(f.ctx, [&] { EXPECT_EQ(0, solveLP(f.ctx)); }), 0);
  EXPECT_EQ(0, f.a.sqp.qpMode);
  EXPECT_EQ(0, f.a.eqp.directEqp);
  EXPECT_EQ(10.0, f.ctx->activeSet.modes.nu);
  EXPECT_EQ(1, f.a.merit.steerActive);
  EXPECT_EQ(1, f.a.lp.lpSolvesInLoop);
  EXPECT_EQ(1, f.ctx->stats.iqpSolves);
  EXPECT_EQ(1, f.a.stats.lpCount);  // the set-up cleared the iteration's counts; then the LP
  // The LP step: to the corner of the radius-0.5 box along -g.
  const std::vector<double> d = f.step();
  EXPECT_NEAR(0.5, d[0], 1e-9);
  EXPECT_NEAR(0.5, d[1], 1e-9);
  EXPECT_EQ(10.0, f.a.lp.lpCost[2]);  // the LP's penalty is the restored nu
}

// A feasibility QP keeps its step without the descent test.
TEST(SqpQpStep, FeasibilityQpSkipsTheDescentTest) {
  SqpStepFixture f;
  f.setUpSqp(10.0);
  f.a.lp.lpPhase = LP_PHASE_FEASIBILITY;
  for (int j = 0; j < 2; j++) f.a.iterate.objGradCur[j] = -f.ctx->internal.objGrad[j];
  ASSERT_EQ(runGuarded(f.ctx, [&] { EXPECT_EQ(0, solveLP(f.ctx)); }), 0);
  EXPECT_EQ(1, f.a.sqp.qpMode);
  EXPECT_EQ(0, f.a.stats.lpCount);
}

// MISQP after a rejected step: the EQP wrote its 1-based system over the
// KKT arrays; the QP still gets the Hessian block at the point and takes
// the Newton step (the relaxed QP, x0 integer, rounds 1 to 1).
TEST(SqpQpStep, MisqpAfterARejectedStepRewritesTheHessianBlock) {
  SqpStepFixture f;
  f.setUpSqp(10.0);
  f.a.misqp.misqpMode = 1;
  f.a.misqp.misqpRelaxRestart = 1;
  f.a.step.stepAccepted = 0;
  f.a.trust.DeltaI = 10.0;
  resizeInts(f.ctx, &f.ctx->internal.xType, 2);
  f.ctx->internal.xType[0] = ODX_VARTYPE_INTEGER;
  setupLPSubproblem(f.ctx);
  f.a.lp.lpSolvesInLoop = 1;
  f.a.workingSet.workingSetSize = 0;
  f.a.workingSet.wsJacEntries = 0;
  activeSetKKTassemble(f.ctx, 0, 0, 1e-8);
  ASSERT_EQ(runGuarded(f.ctx, [&] { EXPECT_EQ(0, solveLP(f.ctx)); }), 0);
  const std::vector<double> d = f.step();
  EXPECT_EQ(1.0, d[0]);
  EXPECT_NEAR(1.0, d[1], 1e-5);
  EXPECT_EQ(0, f.a.systems.kktSystem.rows[0]);  // the block again, 0-based
}

}  // namespace
