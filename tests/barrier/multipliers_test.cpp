// Multiplier estimates: the least-squares estimate (AUG and dense QR) and
// the rules that keep the multipliers of inequality and bound rows
// positive, on hand-built barrier states and on the 4-variable problem.
#include "barrier/termination/multipliers.h"

#include <cmath>
#include <string>
#include <vector>

#include "barrier/iteration/barrier_init.h"
#include "barrier/termination/barrier_termination.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier_run_support.h"
#include "barrier_test_support.h"
#include "linalg/dense/dense_qr.h"

namespace {

constexpr double MU = 0.1;

// Rows: 0 equality, 1 inequality, 2 range inequality, 3 fixed x0, 4 the
// pair x1 >= 0, 5 the range pair.  Slacks 0.5 (row 1), 0.25 (row 2), 2
// (row 4) and 4 (row 5), so the central values mu/s are 0.2, 0.4, 0.05
// and 0.025.
struct SignedRows : BarrierFixture {
  SignedRows() {
    rangeRowLayout(1, {2, 4}, {1, 0});
    setInts(&b.layout.fixedVarIndex, {1});
    setDoubles(&b.iterate.primal, {1.0, 2.0, 0.5, 0.25, 2.0, 4.0});
    b.muRule.mu = MU;
    setDoubles(&b.merit.lambdaTrial, std::vector<double>(6, 0.0));
  }
  // The estimate is kept: the first step of the start-point shift.
  void keepEstimate() {
    b.feasibility.initShiftPending = 1;
    ctx->barrier.modes.initPt = 1;
    ctx->stats.minorIters = 1;
  }
  std::vector<double> trial() const { return std::vector<double>(b.merit.lambdaTrial, b.merit.lambdaTrial + 6); }
};

struct RangeCase {
  const char *name;
  double row, pair;                  // the range row's entries before
  double expectedRow, expectedPair;  // and after
};

// ---- replaceNegByPrimal: the primal-dual replacement -----------------------

class CentralReplacement : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CentralReplacement, SmallPositiveMultipliersBecomeMuOverS) {
  const RangeCase &tc = GetParam();
  SignedRows s;
  s.keepEstimate();
  const std::vector<double> y{-3.0, 0.0, tc.row, -7.0, -1.0, tc.pair};
  std::copy(y.begin(), y.end(), s.b.merit.lambdaTrial);
  replaceNegByPrimal(s.ctx);
  const std::vector<double> out = s.trial();
  EXPECT_EQ(out[0], -3.0);  // equality and fixed rows keep their sign
  EXPECT_EQ(out[3], -7.0);
  EXPECT_DOUBLE_EQ(out[1], 0.2);  // exactly 0: mu/s
  EXPECT_DOUBLE_EQ(out[4], 0.05);
  EXPECT_DOUBLE_EQ(out[2], tc.expectedRow);
  EXPECT_DOUBLE_EQ(out[5], tc.expectedPair);
  EXPECT_GT(out[2] + out[5], 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Multipliers, CentralReplacement,
    ::testing::Values(RangeCase{"positiveKept", 0.3, 0.5, 0.3, 0.5},
                      // pair -> 0.025, then row -> 0.4 - 0.025 so the sum is mu/s of the row
                      RangeCase{"bothMissing", -1.0, 0.0, 0.375, 0.025},
                      RangeCase{"negativeRowPositiveSum", -1.0, 2.0, -1.0, 2.0},
                      RangeCase{"negativeSum", -3.0, 2.0, 0.4 - 2.0, 2.0}),
    [](const auto &info) { return std::string(info.param.name); });

// Only equality and fixed rows: nothing is replaced.
TEST(Multipliers, WithoutSignedRowsNothingChanges) {
  BarrierFixture f;
  f.ip.numVars = 1;
  f.b.layout.numEqRows = 2;
  f.b.layout.numFixedRows = 1;
  f.finishDimensions();
  f.setDoubles(&f.b.iterate.primal, {1.0});
  f.b.muRule.mu = MU;
  const std::vector<double> y{-2.0, 0.0, -1e-20};
  f.setDoubles(&f.b.merit.lambdaTrial, y);
  f.b.feasibility.initShiftPending = 1;
  f.ctx->barrier.modes.initPt = 1;
  f.ctx->stats.minorIters = 1;
  replaceNegByPrimal(f.ctx);
  EXPECT_EQ(std::vector<double>(f.b.merit.lambdaTrial, f.b.merit.lambdaTrial + 3), y);
}

// ---- replaceNegByZero --------------------------------------------------------

class ZeroClipping : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ZeroClipping, NegativeMultipliersBecomeZero) {
  const RangeCase &tc = GetParam();
  SignedRows s;
  std::vector<double> y{-3.0, -0.5, tc.row, -7.0, -2.0, tc.pair};
  replaceNegByZero(s.ctx, y.data());
  EXPECT_EQ(y, (std::vector<double>{-3.0, 0.0, tc.expectedRow, -7.0, 0.0, tc.expectedPair}));
}

INSTANTIATE_TEST_SUITE_P(Multipliers, ZeroClipping,
                         ::testing::Values(RangeCase{"positiveKept", 0.3, 0.5, 0.3, 0.5},
                                           RangeCase{"negativeRowPositiveSum", -1.0, 2.0, -1.0, 2.0},
                                           RangeCase{"negativeSum", -5.0, 2.0, -2.0, 2.0},
                                           RangeCase{"negativePair", 1.0, -4.0, 1.0, 0.0},
                                           RangeCase{"bothNegative", -1.0, -1.0, 0.0, 0.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- blendMultipliers --------------------------------------------------------

TEST(Multipliers, BlendStopsWhereTheFirstPositiveMultiplierReachesZero) {
  SignedRows s;
  // Limits: row 1 0.2 / (0.2 + 0.2) = 0.5; the range sum -0.5 against
  // 0.425 gives 0.425 / 0.925, the smallest.
  const std::vector<double> y{-5.0, -0.2, -1.0, 7.0, 0.3, 0.5};
  std::vector<double> out(6, 99.0);
  blendMultipliers(s.ctx, MU, s.b.iterate.primal, y.data(), out.data());
  const double alpha = 0.425 / 0.925;
  EXPECT_EQ(out[0], -5.0);
  EXPECT_EQ(out[3], 7.0);
  EXPECT_NEAR(out[1], 0.2 + alpha * (-0.2 - 0.2), 1e-15);
  EXPECT_NEAR(out[2], 0.4 + alpha * (-1.0 - 0.4), 1e-15);
  EXPECT_NEAR(out[5], 0.025 + alpha * (0.5 - 0.025), 1e-15);
  EXPECT_NEAR(out[4], 0.05 + alpha * (0.3 - 0.05), 1e-15);
  EXPECT_GE(out[2] + out[5], 0.0);
  EXPECT_NEAR(out[2] + out[5], 0.0, 1e-15);
  EXPECT_GT(out[1], 0.0);
  // In place, as the termination test blends its estimate.
  std::vector<double> inPlace = y;
  blendMultipliers(s.ctx, MU, s.b.iterate.primal, inPlace.data(), inPlace.data());
  EXPECT_EQ(inPlace, out);
}

TEST(Multipliers, BlendKeepsPositiveMultipliers) {
  SignedRows s;
  const std::vector<double> y{-5.0, 0.1, -1.0, 7.0, 0.3, 1.5};
  std::vector<double> out(6, 99.0);
  blendMultipliers(s.ctx, MU, s.b.iterate.primal, y.data(), out.data());
  EXPECT_EQ(out, y);
}

// ---- The start clamps through the dense QR estimate --------------------------

// The Jacobian of SignedRows (square and invertible), the gradient J^T y*
// and the dense QR factor: the estimate is y*.
void factorDense(SignedRows &s, const std::vector<double> &yStar) {
  BarrierState &b = s.b;
  s.setInts(&b.layout.jacRow, {1, 1, 2, 2, 3, 3, 4, 5, 6, 2, 3, 5, 6});
  s.setInts(&b.layout.jacCol, {1, 2, 1, 2, 1, 2, 1, 2, 4, 3, 4, 5, 6});
  s.setDoubles(&b.iterate.jacVal, {1.0, 2.0, 0.5, -1.0, 3.0, 1.0, 1.0, 1.0, -0.25, -0.5, -0.25, -2.0, -4.0});
  b.layout.numJacNz = 13;
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  std::vector<double> g((size_t)nP, 0.0);
  for (int k = 0; k < b.layout.numJacNz; k++)
    g[(size_t)b.layout.jacCol[k] - 1] += b.iterate.jacVal[k] * yStar[(size_t)b.layout.jacRow[k] - 1];
  s.setDoubles(&b.iterate.barGrad, g);
  s.ctx->resolved.linsolver = LINSOLVER_QR;
  DenseQRFactor &qr = b.systems.qrFactor;
  sizeDenseQRFactor(s.ctx, &qr, nP, nR);
  for (int k = 0; k < nP * nR; k++) qr.factor[k] = 0.0;
  for (int k = 0; k < b.layout.numJacNz; k++)
    qr.factor[(b.layout.jacCol[k] - 1) + (b.layout.jacRow[k] - 1) * nP] = b.iterate.jacVal[k];
  qrFactorJacobian(s.ctx, nP, nR, qr.factor, qr.orthogonal, nP, 1e-14, qr.columnPivots, qr.inversePivots, qr.tau,
                   &qr.rank, qr.work, qr.workLength);
}

struct ClampCase {
  const char *name;
  int algorithm;
  double lower;
};

class StartClamps : public ::testing::TestWithParam<ClampCase> {};

TEST_P(StartClamps, PositiveMultipliersStartInsideTheirRange) {
  const ClampCase &tc = GetParam();
  SignedRows s;
  s.ctx->resolved.algorithm = tc.algorithm;
  // Row 1 and the range pair below Direct's lower end, row 4 and the
  // range sum above 1e10.  The large entries leave rounding of about 1e-5
  // on the others.
  factorDense(s, {-5.0, 0.05, 3e10, 7.0, 2e10, 0.05});
  replaceNegByPrimal(s.ctx);
  const std::vector<double> out = s.trial();
  EXPECT_NEAR(out[0], -5.0, 1e-4);  // the least-squares values, in any sign
  EXPECT_NEAR(out[3], 7.0, 1e-4);
  EXPECT_NEAR(out[1], std::max(0.05, tc.lower), 1e-4);
  EXPECT_NEAR(out[5], std::max(0.05, tc.lower), 1e-4);
  EXPECT_DOUBLE_EQ(out[4], 1e10);
  EXPECT_DOUBLE_EQ(out[2] + out[5], 1e10);
}

INSTANTIATE_TEST_SUITE_P(Multipliers, StartClamps,
                         ::testing::Values(ClampCase{"direct", 1, 0.1}, ClampCase{"cg", 2, 1e-15}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The 4-variable problem ----------------------------------------------------

struct EstimateRun {
  std::vector<double> estimate, trial, normalEquations, jTg;
  int eqRows = 0, rows = 0;
};

// barrierInit, factoraug, the estimate, then replaceNegByPrimal.
void estimateAtStart(ODX_context *c, EstimateRun *run) {
  ASSERT_EQ(barrierInit(c), 0);
  factoraug(c);
  const BarrierState &b = c->barrier;
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  run->eqRows = b.layout.numEqRows;
  run->rows = nR;
  run->estimate.assign((size_t)nR, 0.0);
  leastSquaresMultipliers(c, run->estimate.data());
  // J (g - J^T y) and J g.
  std::vector<double> r(b.iterate.barGrad, b.iterate.barGrad + nP);
  for (int k = 0; k < b.layout.numJacNz; k++)
    r[(size_t)b.layout.jacCol[k] - 1] -= b.iterate.jacVal[k] * run->estimate[(size_t)b.layout.jacRow[k] - 1];
  run->normalEquations.assign((size_t)nR, 0.0);
  run->jTg.assign((size_t)nR, 0.0);
  for (int k = 0; k < b.layout.numJacNz; k++) {
    run->normalEquations[(size_t)b.layout.jacRow[k] - 1] += b.iterate.jacVal[k] * r[(size_t)b.layout.jacCol[k] - 1];
    run->jTg[(size_t)b.layout.jacRow[k] - 1] += b.iterate.jacVal[k] * b.iterate.barGrad[b.layout.jacCol[k] - 1];
  }
  replaceNegByPrimal(c);
  run->trial.assign(b.merit.lambdaTrial, b.merit.lambdaTrial + nR);
}

double maxAbs(const std::vector<double> &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

class FourVariableEstimate : public BarrierRun, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(FourVariableEstimate, LeastSquaresThenStartRules) {
  const ClampCase &tc = GetParam();
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, tc.algorithm);
  EstimateRun run;
  barrierBody = [&](ODX_context *c) { estimateAtStart(c, &run); };
  solve();
  ASSERT_EQ(run.rows, 10);
  // The estimate minimizes ||g - J^T y||: the normal equations hold.
  EXPECT_LE(maxAbs(run.normalEquations), 1e-8 * std::max(1.0, maxAbs(run.jTg)));
  // The equality row keeps its least-squares value; every other row is
  // positive and inside the start range.
  EXPECT_EQ(run.trial[0], run.estimate[0]);
  for (int r = run.eqRows; r < run.rows; r++) {
    EXPECT_GE(run.trial[(size_t)r], tc.lower) << r;
    EXPECT_LE(run.trial[(size_t)r], 1e10) << r;
  }
}

// ---- The termination test's estimate on one engine for AUG and KKT -----------

// The large systems' layout: the AUG in the KKT's pattern, one engine
// instance handed between the two.
struct LargeLayout {
  LargeLayout() { setLargeSystemOrder(1); }
  ~LargeLayout() { setLargeSystemOrder(0); }
};

struct SharedEngineCase {
  const char *name;
  bool augRefactored;  // the AUG factored again after the KKT (as the loop does)
};

struct SharedEngineSeen {
  int onKktPattern = -1, eqRows = -1, augSolves = -1, choice = -1;
  double chosenEquality = 0.0, leastSquaresEquality = 0.0, normalEquations = 1.0, jTg = 0.0;
};

class SharedEngineEstimate : public BarrierRun, public ::testing::WithParamInterface<SharedEngineCase> {};

// After a tiny Direct step asked for a refactorization the test wants the
// least-squares estimate.  The KKT factorization of that step took the
// one engine: the estimate must come from the AUG factored again at the
// point (a solve while the KKT holds the engine has no AUG factors and
// returns zeros).  With the AUG refactored, both candidates built from the
// estimate keep its equality entry, which is the least-squares value;
// without, no AUG solve is made and the current multipliers serve.
TEST_P(SharedEngineEstimate, SolvesOnlyWithTheAugFactors) {
  const SharedEngineCase &tc = GetParam();
  LargeLayout layout;
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, LINSOLVER_MA57);
  SharedEngineSeen seen;
  barrierBody = [&](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    BarrierState &b = c->barrier;
    seen.onKktPattern = b.systems.augOnKktPattern;
    seen.eqRows = b.layout.numEqRows;
    const int nP = b.layout.numPrimal, nR = b.layout.numRows;
    c->stats.iters = c->stats.minorIters = 2;
    b.muRule.subproblemSteps = 2;
    b.modes.initPt = 2;
    b.step.directStepOk = 1;
    b.systems.refactorRequest = 1;
    b.loop.stepOutcome = OUTCOME_TINY_DIRECT;
    b.loop.lastStepOutcome = OUTCOME_ACCEPTED;
    b.muRule.mu = b.muRule.muMin;
    for (int l = 0; l < b.layout.numSlacks; l++) b.iterate.slackDiag[l] = 1.0;
    barrierKKTassemble(c, 1);
    barrierKKTfactor(c, nR - b.layout.numPairs);
    ASSERT_GE(c->returnCode, 0);
    if (tc.augRefactored) factoraug(c);
    for (int r = 0; r < nR; r++) b.iterate.lambda[r] = 1.0;
    c->lateOptions.debug = c->blas.settings.debug = 1;  // counts the AUG solves
    const int before = c->stats.augSolves;
    barrierTerminationTest(c);
    seen.augSolves = c->stats.augSolves - before;
    c->lateOptions.debug = c->blas.settings.debug = 0;
    seen.choice = b.termination.multiplierChoice;
    seen.chosenEquality = b.termination.lambdaChosen[0];
    if (!tc.augRefactored) return;
    // The least-squares solution at the point, checked by its normal
    // equations J (g - J^T y) = 0.
    std::vector<double> y((size_t)nR);
    leastSquaresMultipliers(c, y.data());
    seen.leastSquaresEquality = y[0];
    std::vector<double> r(b.iterate.barGrad, b.iterate.barGrad + nP), ne((size_t)nR, 0.0), jg((size_t)nR, 0.0);
    for (int k = 0; k < b.layout.numJacNz; k++)
      r[(size_t)b.layout.jacCol[k] - 1] -= b.iterate.jacVal[k] * y[(size_t)b.layout.jacRow[k] - 1];
    for (int k = 0; k < b.layout.numJacNz; k++) {
      ne[(size_t)b.layout.jacRow[k] - 1] += b.iterate.jacVal[k] * r[(size_t)b.layout.jacCol[k] - 1];
      jg[(size_t)b.layout.jacRow[k] - 1] += b.iterate.jacVal[k] * b.iterate.barGrad[b.layout.jacCol[k] - 1];
    }
    seen.normalEquations = maxAbs(ne);
    seen.jTg = maxAbs(jg);
  };
  solve();
  ASSERT_EQ(seen.onKktPattern, 1) << model.log.all();
  ASSERT_EQ(seen.eqRows, 1);
  if (tc.augRefactored) {
    EXPECT_GE(seen.augSolves, 1);
    EXPECT_NE(seen.choice, 1);
    EXPECT_LE(seen.normalEquations, 1e-8 * std::max(1.0, seen.jTg));
    EXPECT_NE(seen.leastSquaresEquality, 0.0);
    EXPECT_EQ(seen.chosenEquality, seen.leastSquaresEquality);
  } else {
    EXPECT_EQ(seen.augSolves, 0);
    EXPECT_EQ(seen.choice, 2);  // the current multipliers
    EXPECT_EQ(seen.chosenEquality, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Multipliers, SharedEngineEstimate,
                         ::testing::Values(SharedEngineCase{"augRefactored", true},
                                           SharedEngineCase{"kktHoldsTheEngine", false}),
                         [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Multipliers, FourVariableEstimate,
                         ::testing::Values(ClampCase{"direct", 1, 0.1}, ClampCase{"cg", 2, 1e-15}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
