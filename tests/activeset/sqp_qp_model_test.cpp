// The QP of an SQP step as the nested context evaluates it: the callbacks,
// the QP Hessian and its convexifying shift.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "activeset/qp_subproblem/qp_hessian.h"
#include "activeset/qp_subproblem/qp_hessian_shift.h"
#include "core/memory.h"
#include "core/resolved_options.h"
#include "linalg/linear_systems/projected_cg.h"
#include "lpengine/lp_problem.h"
#include "lpengine/qp_model_callbacks.h"
#include "options/derivative_modes.h"
#include "test_support.h"

namespace {

// minimize cost'x + x'Hx/2 over two variables and one slack column:
//   H = [2 1 0; 1 4 0; 0 0 1e-8] (upper triangle, the slack's entry last),
//   cost = (1, -1, 10), one row A = (1 2 1).
struct SmallQP {
  ODX_context *outer = ODX_new();
  std::vector<int> hessRows{0, 0, 1, 2};
  std::vector<int> hessCols{0, 1, 1, 2};
  std::vector<double> hessVals{2.0, 1.0, 4.0, 1e-8};
  std::vector<double> cost{1.0, -1.0, 10.0};
  std::vector<int> jacVars{0, 1, 2};
  std::vector<int> jacCons{0, 0, 0};
  std::vector<double> jacVals{1.0, 2.0, 1.0};
  std::vector<double> work = std::vector<double>(3);
  // Holds raw pointers into the vectors above, so these must not be reallocated while d is in use,
  // and a copied SmallQP would still point into the original and free outer twice.
  QPSubproblemData d{};

  SmallQP() {
    outer->options.hessopt = HESSOPT_EXACT;
    outer->internal.numVars = 2;
    ActiveSetState &a = outer->activeSet;
    // The shift is applied in this phase; a test below switches to the feasibility phase, where
    // the Hessian stays as it is.
    a.lp.lpPhase = LP_PHASE_PENALTY;
    // The KKT's Hessian block: the first three QP entries without the shift.
    a.sqp.qpHessEntries = 3;
    resizeDoubles(outer, &a.systems.kktSystem.values, 3);
    // The same numbers as the first three of hessVals, but in separate storage: a shifted diagonal
    // entry is this unshifted value plus the current shift, so successive shifts do not pile up in
    // the QP's copy.
    a.systems.kktSystem.values[0] = 2.0;
    a.systems.kktSystem.values[1] = 1.0;
    a.systems.kktSystem.values[2] = 4.0;
    d.parent = outer;
    d.n = 3;
    d.m = 1;
    d.cost = cost.data();
    d.nnzJ = 3;
    d.jacVars = jacVars.data();
    d.jacCons = jacCons.data();
    d.jacVals = jacVals.data();
    d.nnzH = 4;
    d.hessRows = hessRows.data();
    d.hessCols = hessCols.data();
    d.hessVals = hessVals.data();
    d.work = work.data();
  }
  ~SmallQP() { ODX_free(&outer); }
};

// The objective uses the full symmetric product although only the upper triangle is stored: the
// entry 1 at (0, 1) counts for both rows, giving 2*1 + 1*2 = 4 and 1*1 + 4*2 = 9.
TEST(SqpQpModel, FunctionAndGradientFromTheIterationArrays) {
  SmallQP q;
  const double x[3] = {1.0, 2.0, 0.5};
  double obj = 0, c[1] = {0}, grad[3] = {0}, jac[3] = {0};
  // H x = (4, 9, 5e-9): x'Hx/2 = 11 + 1.25e-9, cost'x = 4.
  ASSERT_EQ(0, qpModelFunc(ODX_EVALFC, 3, 1, 3, 4, x, nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr, &q.d));
  // The tolerance leaves room for the slack's 1.25e-9.
  EXPECT_NEAR(15.0, obj, 1e-8);
  // The row is 1*1 + 2*2 + 1*0.5.
  EXPECT_DOUBLE_EQ(5.5, c[0]);
  // The success mark is set on the outer context, which the callback reaches through d.parent.
  EXPECT_EQ(1, q.outer->progress.evalSucceeded);
  ASSERT_EQ(0, qpModelGrad(ODX_EVALGA, 3, 1, 3, 4, x, nullptr, nullptr, nullptr, grad, jac, nullptr, nullptr, &q.d));
  // The gradient is H x + cost: 4 + 1 here, 9 - 1 in the next entry, and 5e-9 + 10 for the slack.
  EXPECT_DOUBLE_EQ(5.0, grad[0]);
  EXPECT_DOUBLE_EQ(8.0, grad[1]);
  EXPECT_NEAR(10.0, grad[2], 1e-8);
  EXPECT_EQ(q.jacVals, std::vector<double>(jac, jac + 3));
}

TEST(SqpQpModel, HessianRequests) {
  SmallQP q;
  const double x[3] = {1.0, 2.0, 0.5};
  double hess[4];
  ASSERT_EQ(0, qpModelHess(ODX_EVALH, 3, 1, 3, 4, x, nullptr, nullptr, nullptr, nullptr, nullptr, hess, nullptr, &q.d));
  EXPECT_EQ(q.hessVals, std::vector<double>(hess, hess + 4));
  // The rows are linear: without the objective nothing is left.
  ASSERT_EQ(0, qpModelHess(ODX_EVALH_NO_F, 3, 1, 3, 4, x, nullptr, nullptr, nullptr, nullptr, nullptr, hess, nullptr,
                           &q.d));
  EXPECT_EQ(std::vector<double>(4, 0.0), std::vector<double>(hess, hess + 4));
  // The product requests read v and overwrite it with H v, which is why each request below starts
  // from a fresh vector. Here H v = (2 - 1, 1 - 4, 2e-8).
  double v[3] = {1.0, -1.0, 2.0};
  ASSERT_EQ(0, qpModelHess(ODX_EVALHV, 3, 1, 3, 4, x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, v, &q.d));
  EXPECT_DOUBLE_EQ(1.0, v[0]);
  EXPECT_DOUBLE_EQ(-3.0, v[1]);
  EXPECT_DOUBLE_EQ(2e-8, v[2]);
  double w[3] = {1.0, -1.0, 2.0};
  ASSERT_EQ(0,
            qpModelHess(ODX_EVALHV_NO_F, 3, 1, 3, 4, x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, w, &q.d));
  EXPECT_EQ(std::vector<double>(3, 0.0), std::vector<double>(w, w + 3));
  // The flag alone makes the product zero, even though d still holds all four Hessian entries.
  q.d.feasibility = 1;  // the feasibility QP
  double u[3] = {1.0, -1.0, 2.0};
  ASSERT_EQ(0, qpModelHess(ODX_EVALHV, 3, 1, 3, 4, x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u, &q.d));
  EXPECT_EQ(std::vector<double>(3, 0.0), std::vector<double>(u, u + 3));
}

// With hessopt 6 the QP's Hessian is the L-BFGS matrix on the variables,
// reached only through products; without stored pairs it is the identity.
TEST(SqpQpModel, LbfgsProductsOnTheVariables) {
  SmallQP q;
  q.outer->options.hessopt = HESSOPT_LBFGS;
  q.d.nnzH = 0;
  const double x[3] = {1.0, 2.0, 0.5};
  double obj = 0, c[1];
  ASSERT_EQ(0, qpModelFunc(ODX_EVALFC, 3, 1, 3, 0, x, nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr, &q.d));
  // The identity covers only the two variables, so x'x is 1 + 4 = 5 and the slack's 0.5 adds
  // nothing to the quadratic part; cost'x = 1 - 2 + 5 = 4.
  EXPECT_DOUBLE_EQ(0.5 * 5.0 + 4.0, obj);
  double v[3] = {1.0, -1.0, 2.0};
  ASSERT_EQ(0, qpModelHess(ODX_EVALHV, 3, 1, 3, 0, x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, v, &q.d));
  // The slack's component becomes 0 and does not keep its input 2, because the matrix has no row
  // for it.
  EXPECT_EQ((std::vector<double>{1.0, -1.0, 0.0}), std::vector<double>(v, v + 3));
  // The feasibility QP has no Hessian at all.
  q.d.feasibility = 1;  // the feasibility QP
  ASSERT_EQ(0, qpModelFunc(ODX_EVALFC, 3, 1, 3, 0, x, nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr, &q.d));
  EXPECT_DOUBLE_EQ(4.0, obj);
}

// A Hessian option the QP cannot serve fails the callback.
TEST(SqpQpModel, UnservedHessianOptionFailsTheCallback) {
  CapturedContext c;
  SmallQP q;
  // Redirects the model to the captured context, whose log the test can read; q's own outer
  // context then plays no part in the call.
  q.d.parent = c.ctx;
  c.ctx->options.hessopt = HESSOPT_PRODUCT;
  c.ctx->activeSet.lp.lpPhase = LP_PHASE_PENALTY;
  const double x[3] = {1.0, 2.0, 0.5};
  double obj = 0, rows[1];
  EXPECT_EQ(-500,
            qpModelFunc(ODX_EVALFC, 3, 1, 3, 4, x, nullptr, &obj, rows, nullptr, nullptr, nullptr, nullptr, &q.d));
  EXPECT_EQ("ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n", c.log.all());
}

TEST(SqpQpModel, OuterStopRequestReachesEveryCallback) {
  SmallQP q;
  // Set on the outer context only. The nested context below has no request of its own, so the
  // callbacks must look at the parent to see it.
  __atomic_store_n(&q.outer->progress.stopRequested, 1, __ATOMIC_SEQ_CST);
  ODX_context *nested = ODX_new();
  const double x[3] = {1.0, 2.0, 0.5};
  double obj = 0, c[1], grad[3], jac[3], hess[4], v[3] = {1, 1, 1};
  // A copy to prove that the new-point callback returns before it touches the Hessian or the
  // shift.
  const std::vector<double> hessBefore = q.hessVals;
  EXPECT_EQ(-504, qpModelFunc(ODX_EVALFC, 3, 1, 3, 4, x, nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr, &q.d));
  EXPECT_EQ(-504, qpModelGrad(ODX_EVALGA, 3, 1, 3, 4, x, nullptr, nullptr, nullptr, grad, jac, nullptr, nullptr, &q.d));
  // Both hess and v are passed because the requests differ in which of them they fill.
  for (int request : {ODX_EVALH, ODX_EVALHV, ODX_EVALH_NO_F, ODX_EVALHV_NO_F})
    EXPECT_EQ(-504, qpModelHess(request, 3, 1, 3, 4, x, nullptr, nullptr, nullptr, nullptr, nullptr, hess, v, &q.d));
  EXPECT_EQ(-504, qpModelNewpoint(nested, 3, 1, 3, x, nullptr, 0.0, c, grad, jac, &q.d));
  EXPECT_EQ(hessBefore, q.hessVals);
  EXPECT_EQ(0.0, q.outer->activeSet.sqp.qpHessShift);
  ODX_free(&nested);
}

TEST(SqpQpModel, NoUserDataIsACallbackError) {
  const double x[1] = {0};
  double obj, c[1], g[1], h[1], v[1] = {0};
  EXPECT_EQ(-500,
            qpModelFunc(ODX_EVALFC, 1, 0, 0, 0, x, nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(-500, qpModelGrad(ODX_EVALGA, 1, 0, 0, 0, x, nullptr, nullptr, nullptr, g, c, nullptr, nullptr, nullptr));
  EXPECT_EQ(-500, qpModelHess(ODX_EVALH, 1, 0, 0, 0, x, nullptr, nullptr, nullptr, nullptr, nullptr, h, v, nullptr));
  // The nested context is null as well, and the missing user data is still reported as -500.
  EXPECT_EQ(-500, qpModelNewpoint(nullptr, 1, 0, 0, x, nullptr, 0.0, c, g, c, nullptr));
}

TEST(SqpQpHessian, KktBlockThenSlackDiagonal) {
  const int blockRows[3] = {0, 0, 1}, blockCols[3] = {0, 1, 1};
  const double blockVals[3] = {2.0, 1.0, 4.0};
  // Three block entries plus one diagonal entry for each of the 4 - 2 = 2 slack columns.
  ASSERT_EQ(5, qpHessianCapacity(3, 2, 4));
  int rows[5], cols[5];
  double vals[5];
  // The slack entries follow the block in column order, (2, 2) and (3, 3), each with the tiny
  // curvature 1e-8. The shift code relies on the block coming first when it rewrites the diagonal.
  ASSERT_EQ(5, buildQPHessian(2, 3, blockRows, blockCols, blockVals, 4, rows, cols, vals));
  EXPECT_EQ((std::vector<int>{0, 0, 1, 2, 3}), std::vector<int>(rows, rows + 5));
  EXPECT_EQ((std::vector<int>{0, 1, 1, 2, 3}), std::vector<int>(cols, cols + 5));
  EXPECT_EQ((std::vector<double>{2.0, 1.0, 4.0, 1e-8, 1e-8}), std::vector<double>(vals, vals + 5));
}

// The evidence holds the algorithm, the perturbation of the interior direct method and whether
// negative curvature was met. For the active-set algorithm the last one decides between a raise
// and a decay.
QPShiftEvidence negativeCurvature() { return QPShiftEvidence{ALGORITHM_ACTIVE_SET, 0.0, true}; }
QPShiftEvidence quiet() { return QPShiftEvidence{ALGORITHM_ACTIVE_SET, 0.0, false}; }

// Each step starts from the shift the previous one left, so the order of the table matters: 1e-4 *
// 6 = 6e-4, then * 0.4 = 2.4e-4, * 0.4 = 9.6e-5, and * 6 = 5.76e-4. A raise after a decay thus
// continues from the decayed value and does not return to 1e-4.
TEST(SqpHessianShift, RaisesFromStartGrowsAndDecays) {
  ActiveSetState a{};
  struct Step {
    QPShiftEvidence e;
    bool changed;
    double shift;
  } steps[] = {
      {quiet(), false, 0.0},               // nothing to decay
      {negativeCurvature(), true, 1e-4},   // the first raise starts at 1e-4
      {negativeCurvature(), true, 6e-4},   // grows 6x
      {quiet(), true, 2.4e-4},             // decays 0.4x
      {quiet(), true, 9.6e-5},
      {negativeCurvature(), true, 5.76e-4},
  };
  for (const Step &s : steps) {
    EXPECT_EQ(s.changed, updateQPHessShift(a, s.e));
    EXPECT_NEAR(s.shift, a.sqp.qpHessShift, 1e-18);
  }
  EXPECT_EQ(1, a.sqp.qpShiftRaiseCount);  // one raise followed a decay
  // The raise clears the mark left by the decay, so a further raise straight after it would not be
  // counted.
  EXPECT_EQ(0, a.sqp.qpShiftDecayed);
}

TEST(SqpHessianShift, NoDecayOnceMoreThanFiveRaisesFollowedDecays) {
  ActiveSetState a{};
  // This first raise follows no decay and is not counted, so the six rounds below bring the count
  // to exactly 6.
  updateQPHessShift(a, negativeCurvature());
  for (int k = 0; k < 6; k++) {
    // The sixth decay is still allowed, since the count is then 5 and the limit is more than five.
    EXPECT_TRUE(updateQPHessShift(a, quiet())) << k;
    EXPECT_TRUE(updateQPHessShift(a, negativeCurvature())) << k;
  }
  EXPECT_EQ(6, a.sqp.qpShiftRaiseCount);
  const double shift = a.sqp.qpHessShift;
  // With the count at 6 a quiet iteration reports no change and leaves the shift exactly as it
  // was.
  EXPECT_FALSE(updateQPHessShift(a, quiet()));
  EXPECT_EQ(shift, a.sqp.qpHessShift);
  EXPECT_EQ(0, a.sqp.qpShiftDecayed);
}

TEST(SqpHessianShift, InteriorDirectAddsItsPerturbation) {
  ActiveSetState a{};
  a.sqp.qpHessShift = 1e-3;
  // The perturbation is added to the shift, 1e-3 + 2e-3, where the active-set evidence would
  // multiply by 6.
  EXPECT_TRUE(updateQPHessShift(a, QPShiftEvidence{ALGORITHM_BAR_DIRECT, 2e-3, false}));
  EXPECT_DOUBLE_EQ(3e-3, a.sqp.qpHessShift);
  // No perturbation: a quiet iteration.
  EXPECT_TRUE(updateQPHessShift(a, QPShiftEvidence{ALGORITHM_BAR_DIRECT, 0.0, false}));
  EXPECT_DOUBLE_EQ(1.2e-3, a.sqp.qpHessShift);
  // Interior/CG reports nothing: quiet too.
  EXPECT_TRUE(updateQPHessShift(a, QPShiftEvidence{ALGORITHM_BAR_CG, 5.0, true}));
  // Both the perturbation 5.0 and the curvature flag are set here, and neither counts for this
  // algorithm: the shift decays to 0.4 * 1.2e-3.
  EXPECT_DOUBLE_EQ(4.8e-4, a.sqp.qpHessShift);
}

// A nested context that has just met negative curvature in its EQP.
struct NestedAtNewPoint {
  ODX_context *nested = ODX_new();
  NestedAtNewPoint() {
    nested->resolved.algorithm = ALGORITHM_ACTIVE_SET;
    // The new-point callback takes its evidence from the nested context, while the shift it
    // updates is kept in the outer one.
    nested->activeSet.eqp.eqpCgTermination = PCG_NEGATIVE_CURVATURE;
    // One entry per QP column: the callback writes the refreshed gradient here, and the
    // constructor has to provide the space.
    resizeDoubles(nested, &nested->problem.objGrad, 3);
  }
  ~NestedAtNewPoint() { ODX_free(&nested); }
};

TEST(SqpHessianShift, NewPointShiftsTheDiagonalAndRefreshesTheModel) {
  SmallQP q;
  NestedAtNewPoint n;
  // Arbitrary marks: the callback evaluates the model again through the outer context, and the
  // outer solve's return code and status must come out unchanged.
  q.outer->returnCode = -123;
  q.outer->solveStatus = 7;
  const double x[3] = {1.0, 2.0, 0.5};
  ASSERT_EQ(0, qpModelNewpoint(n.nested, 3, 1, 3, x, nullptr, 0.0, nullptr, nullptr, nullptr, &q.d));
  EXPECT_DOUBLE_EQ(1e-4, q.outer->activeSet.sqp.qpHessShift);
  // The KKT block's diagonal plus the shift; the off-diagonal and the
  // slack's entry as they were.
  EXPECT_EQ((std::vector<double>{2.0 + 1e-4, 1.0, 4.0 + 1e-4, 1e-8}), q.hessVals);
  // H x with the shift: (4.0001, 9.0002, 5e-9).
  EXPECT_NEAR(4.0001, n.nested->problem.objGrad[0] - 1.0, 1e-12);
  // Subtracting the cost -1 leaves the second entry of H x.
  EXPECT_NEAR(9.0002, n.nested->problem.objGrad[1] + 1.0, 1e-12);
  // x'Hx = 1*4.0001 + 2*9.0002, so the objective is 11.00025 + 4 = 15.00025, up to the slack's
  // tiny term.
  EXPECT_NEAR(0.5 * (4.0001 + 18.0004) + 4.0, n.nested->problem.obj, 1e-8);
  EXPECT_EQ(-123, q.outer->returnCode);
  EXPECT_EQ(7, q.outer->solveStatus);
}

TEST(SqpHessianShift, FeasibilityQpKeepsItsHessian) {
  SmallQP q;
  NestedAtNewPoint n;
  // Here the phase of the outer state marks the feasibility QP, while d.feasibility stays 0. The
  // nested context reports negative curvature, so without this phase the diagonal would be
  // shifted.
  q.outer->activeSet.lp.lpPhase = LP_PHASE_FEASIBILITY;
  const std::vector<double> before = q.hessVals;
  const double x[3] = {1.0, 2.0, 0.5};
  ASSERT_EQ(0, qpModelNewpoint(n.nested, 3, 1, 3, x, nullptr, 0.0, nullptr, nullptr, nullptr, &q.d));
  EXPECT_EQ(before, q.hessVals);
}

TEST(SqpHessianShift, QuasiNewtonHessiansNeedNoShift) {
  // Negative curvature is reported in both rounds, so it is the Hessian option alone that keeps
  // the values and the shift at their start.
  for (int hessopt : {HESSOPT_BFGS, HESSOPT_LBFGS}) {
    SmallQP q;
    NestedAtNewPoint n;
    q.outer->options.hessopt = hessopt;
    const std::vector<double> before = q.hessVals;
    const double x[3] = {1.0, 2.0, 0.5};
    ASSERT_EQ(0, qpModelNewpoint(n.nested, 3, 1, 3, x, nullptr, 0.0, nullptr, nullptr, nullptr, &q.d));
    EXPECT_EQ(before, q.hessVals);
    EXPECT_EQ(0.0, q.outer->activeSet.sqp.qpHessShift);
  }
}

TEST(SqpHessianShift, OuterUserStopIsPassedOn) {
  SmallQP q;
  NestedAtNewPoint n;
  // This stop shows in the outer return code, with stopRequested left unset. The callback must
  // return it so that the nested solve ends too, and must leave it in place for the outer solve.
  q.outer->returnCode = -504;
  const double x[3] = {1.0, 2.0, 0.5};
  EXPECT_EQ(-504, qpModelNewpoint(n.nested, 3, 1, 3, x, nullptr, 0.0, nullptr, nullptr, nullptr, &q.d));
  EXPECT_EQ(-504, q.outer->returnCode);
}

}  // namespace
