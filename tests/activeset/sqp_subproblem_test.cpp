// The QP of an SQP step solved on a nested solver context.
#include <gtest/gtest.h>

#include <float.h>

#include <cmath>
#include <vector>

#include "activeset/qp_subproblem/qp_subproblem.h"
#include "core/memory.h"
#include "core/resolved_options.h"
#include "core/timers.h"
#include "linalg/solver_kits/mumps_kit.h"
#include "lpengine/lp_problem.h"
#include "lpengine/nested_qp.h"
#include "options/derivative_modes.h"
#include "test_support.h"

namespace {

// minimize (x0 - 2)^2/2 + (x1 - 2)^2/2 + 10 s  (up to a constant)
// subject to -x0 - x1 + s >= -2,  x0 >= -1e30 (free as the LP engine has
// it), x1 in [-5, 5], s >= 0 with Clp's infinity above.  Solution
// x = (1, 1), s = 0, row multiplier 1.
struct QpOnNested {
  CapturedContext outer;
  std::vector<double> cost{-2.0, -2.0, 10.0};
  std::vector<double> colLower{-1e30, -5.0, 0.0};
  std::vector<double> colUpper{DBL_MAX, 5.0, DBL_MAX};
  std::vector<double> rowLower{-2.0};
  std::vector<double> rowUpper{DBL_MAX};
  std::vector<int> colStart{0, 1, 2, 3};
  std::vector<int> colCount{1, 1, 1};
  std::vector<int> entryRow{0, 0, 0};
  std::vector<int> entryCol{0, 1, 2};
  std::vector<double> values{-1.0, -1.0, 1.0};
  std::vector<int> hessRows{0, 1, 2};
  std::vector<int> hessCols{0, 1, 2};
  std::vector<double> hessVals{1.0, 1.0, 1e-8};
  std::vector<double> x{0.0, 0.0, 0.0, 0.0, 0.0};
  std::vector<double> rowDuals{0.0, 0.0};
  std::vector<double> reducedCosts{0.0, 0.0, 0.0, 0.0};
  std::vector<int> basis{-1, -1, -1, -1};

  QpOnNested() {
    ODX_context *ctx = outer.ctx;
    ctx->options.hessopt = HESSOPT_EXACT;
    ctx->resolved.act_qpalg = ALGORITHM_BAR_DIRECT;
    ctx->internal.numVars = 2;
    ActiveSetState &a = ctx->activeSet;
    a.lp.lpPhase = LP_PHASE_PENALTY;
    a.sqp.qpHessEntries = 2;
    resizeDoubles(ctx, &a.systems.kktSystem.values, 2);
    a.systems.kktSystem.values[0] = a.systems.kktSystem.values[1] = 1.0;
    startCpuTimer(ctx->timers, CPU_TIMER_TOTAL);
    startWallTimer(ctx->timers, TIMER_TOTAL);
  }

  int solve(int hessEntries) {
    LpData lp{};
    lp.numCols = 3;
    lp.numRows = 1;
    lp.numEntries = 3;
    lp.colStart = colStart.data();
    lp.colCount = colCount.data();
    lp.entryRow = entryRow.data();
    lp.entryCol = entryCol.data();
    lp.values = values.data();
    lp.objective = cost.data();
    lp.colLower = colLower.data();
    lp.colUpper = colUpper.data();
    lp.rowLower = rowLower.data();
    lp.rowUpper = rowUpper.data();
    const QPHessian hess{hessEntries, hessRows.data(), hessCols.data(), hessVals.data()};
    LpSolution sol{};
    sol.primal = x.data();
    sol.rowDuals = rowDuals.data();
    sol.reducedCosts = reducedCosts.data();
    sol.basis = basis.data();
    return solveQPSubproblem(outer.ctx, lp, hess, sol);
  }
};

TEST(SqpSubproblem, SmallQpAgainstItsSolution) {
  for (int qpalg : {ALGORITHM_BAR_DIRECT, ALGORITHM_BAR_CG}) {
    QpOnNested q;
    q.outer.ctx->resolved.act_qpalg = qpalg;
    EXPECT_EQ(0, q.solve(3)) << "act_qpalg " << qpalg;
    EXPECT_NEAR(1.0, q.x[0], 1e-5);
    EXPECT_NEAR(1.0, q.x[1], 1e-5);
    EXPECT_NEAR(0.0, q.x[2], 1e-5);
    // One unit of the row buys one unit of objective; the bounds are slack
    // except the slack's own.
    EXPECT_NEAR(1.0, std::fabs(q.rowDuals[0]), 1e-4);
    EXPECT_NEAR(0.0, q.reducedCosts[0], 1e-5);
    EXPECT_NEAR(0.0, q.reducedCosts[1], 1e-5);
    EXPECT_EQ(std::vector<int>(4, 3), q.basis);
    // The iteration's values are left alone; nothing is logged.
    EXPECT_EQ("", q.outer.log.all());
  }
}

// A second QP of the same shape runs on the nested context of the first,
// with its own bounds and start; the nested solve factored its small
// systems densely.  A QP of another shape (the feasibility QP, without a
// Hessian) gets a context of its own.  The context ends with the state.
TEST(SqpSubproblem, NestedContextIsKeptWhileTheShapeStays) {
  QpOnNested q;
  ActiveSetState &a = q.outer.ctx->activeSet;
  ASSERT_EQ(0, q.solve(3));
  ODX_context *first = a.lpEngine.qpNested;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(1, first->header.keepEngines);
  EXPECT_EQ(1, first->header.outputDiscarded);
  EXPECT_EQ(1, engineFactorsDense(first->barrier.systems.kktSystem.engine));
  // x0 + x1 <= 3 + s: the solution moves to (1.5, 1.5).
  q.rowLower[0] = -3.0;
  q.x.assign(q.x.size(), 0.0);
  ASSERT_EQ(0, q.solve(3));
  EXPECT_EQ(first, a.lpEngine.qpNested);
  EXPECT_NEAR(1.5, q.x[0], 1e-5);
  EXPECT_NEAR(1.5, q.x[1], 1e-5);
  EXPECT_NEAR(0.0, q.x[2], 1e-5);

  a.lp.lpPhase = LP_PHASE_FEASIBILITY;
  ASSERT_EQ(0, q.solve(3));
  ASSERT_NE(a.lpEngine.qpNested, nullptr);
  EXPECT_EQ(ODX_OBJTYPE_LINEAR, a.lpEngine.qpNestedData->objType);
  EXPECT_EQ(0, a.lpEngine.qpNestedData->nnzH);
  EXPECT_EQ(1, a.lpEngine.qpNestedData->feasibility);
  releaseNestedQP(q.outer.ctx->activeSet.lpEngine);
  EXPECT_EQ(nullptr, a.lpEngine.qpNested);
  EXPECT_EQ(nullptr, a.lpEngine.qpNestedData);
}

// Without a Hessian the feasibility QP is the LP: min -x0 - 2 x1 + 10 s on
// the same row and the box [-5, 5] has its vertex at (-3, 5).
TEST(SqpSubproblem, FeasibilityQpIsLoadedWithoutItsHessian) {
  QpOnNested q;
  q.outer.ctx->activeSet.lp.lpPhase = LP_PHASE_FEASIBILITY;
  q.cost = {-1.0, -2.0, 10.0};
  q.colLower[0] = -5.0;
  q.colUpper[0] = 5.0;
  const std::vector<double> hessBefore = q.hessVals;
  EXPECT_EQ(0, q.solve(3));
  EXPECT_NEAR(-3.0, q.x[0], 1e-4);
  EXPECT_NEAR(5.0, q.x[1], 1e-4);
  EXPECT_EQ(hessBefore, q.hessVals);
}

TEST(SqpSubproblem, LoadFailureIsLoggedWithItsCode) {
  QpOnNested q;
  q.colLower[1] = 6.0;  // above its upper bound 5
  q.colUpper[1] = 5.0;
  const int rc = q.solve(3);
  ASSERT_LT(rc, 0);
  EXPECT_NE(std::string::npos,
            q.outer.log.all().find("QP ERROR in call to ODX_init_problem.  nRC=" + std::to_string(rc) + "\n"));
}

TEST(SqpSubproblem, StopRequestEndsTheNestedSolve) {
  QpOnNested q;
  __atomic_store_n(&q.outer.ctx->progress.stopRequested, 1, __ATOMIC_SEQ_CST);
  EXPECT_LT(q.solve(3), 0);
}

// MISQP with x0 integer: the row -x0 - x1 + s >= -2.6 moves the QP's
// solution to (1.3, 1.3).
struct MisqpOnNested : QpOnNested {
  MisqpOnNested() {
    ODX_context *ctx = outer.ctx;
    ctx->activeSet.misqp.misqpMode = 1;
    resizeInts(ctx, &ctx->internal.xType, 2);
    ctx->internal.xType[0] = ODX_VARTYPE_INTEGER;
    ctx->internal.xType[1] = ODX_VARTYPE_CONTINUOUS;
    rowLower[0] = -2.6;
  }
};

// Relaxed and rounded: a continuous QP whose integer variable is rounded.
TEST(SqpSubproblem, MisqpRelaxationIsRounded) {
  MisqpOnNested q;
  q.outer.ctx->activeSet.misqp.misqpRelaxRestart = 1;
  q.solve(3);
  EXPECT_EQ(1.0, q.x[0]);
  EXPECT_NEAR(1.3, q.x[1], 1e-5);
}

// The mixed-integer QP itself, solved by branch and bound in the nested
// context: with x0 integer the optimum is x0 = 1, x1 = 1.6 (objective
// 0.58 above the constant; x0 = 2 would give 0.98), not the rounded
// relaxation's (1, 1.3).
TEST(SqpSubproblem, MixedIntegerQpReachesTheIntegerOptimum) {
  MisqpOnNested q;
  const int rc = q.solve(3);
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << q.outer.log.all();
  EXPECT_EQ(1.0, q.x[0]);
  EXPECT_NEAR(1.6, q.x[1], 1e-5);
  EXPECT_NEAR(0.0, q.x[2], 1e-5);
  // The row is active: one unit of it is worth x1's slope 0.4.
  EXPECT_NEAR(0.4, std::fabs(q.rowDuals[0]), 1e-4);
}

}  // namespace
