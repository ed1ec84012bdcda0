// Barrier initialization through a solve: a stand-in for barrierSolve runs
// barrierInit on the internal problem the driver built and records the
// barrier state it left, before the per-solve release frees it.
#include "barrier/basics/barrier_jacobian.h"
#include "barrier/four_variable_problem.h"
#include "barrier/iteration/barrier_init.h"

#include <math.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "barrier/basics/barrier_state.h"
#include "core/resolved_options.h"
#include "barrier/steps/direct_step.h"
#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "core/fields/linsolver_workspace.h"
#include "output/debug_files.h"
#include "barrier_run_support.h"

namespace {

constexpr double TOL = 1e-12;

// What barrierInit left behind.
struct Snapshot {
  int code = 99, returnCode = 0, solveStatus = 0;
  int numBarVars = 0, numEqRows = 0, numIneqRows = 0, numFixedRows = 0, numPairs = 0, numSlacks = 0;
  int numPrimal = 0, numRows = 0, numJacNz = 0, numSlackJacNz = 0, kktOrder = 0, numRelaxVars = 0;
  int augSolverKind = 0, kktSolverKind = 0, restartMode = 0;
  int64_t augKeep = 0, augWork = 0, augIntFactor = 0, kktKeep = 0, kktWork = 0;
  double mu = -1, muTarget = -1;
  std::vector<int> conRowPos, jacRow, jacCol;  // conRowPos: each constraint's 1-based row, map or not
  int jacOwnFirst = -1;                         // entries read in the internal problem's pattern
  bool jacValuesInUsersArray = false;           // ... and their values in the user's array
  std::vector<double> jacVal, userJac;          // the barrier Jacobian's values, the user's
  bool conRowMap = false;                      // the map is held
  std::vector<double> primal, residual;
  bool debugFilesOpen = false;
  int gradCallsInInit = 0;
};

// Set up before the solve, read by the stand-in.
Snapshot snap;
std::function<void(ODX_context *)> beforeInit;
std::function<void(ODX_context *)> afterInit;  // runs on a successful initialization

template <class T>
std::vector<T> copyOf(const T *v, int count) {
  return v == nullptr ? std::vector<T>() : std::vector<T>(v, v + count);
}

void initOnly(ODX_context *ctx) {
  Model *model = Model::of(ctx->callbacks.userParams);
  if (beforeInit) beforeInit(ctx);
  const int gradBefore = model->gradCalls;
  snap.code = barrierInit(ctx);
  snap.gradCallsInInit = model->gradCalls - gradBefore;
  snap.returnCode = ctx->returnCode;
  snap.solveStatus = ctx->solveStatus;
  snap.debugFilesOpen = ctx->barrier.debug.fpdebug != nullptr;
  if (snap.code == 0 && afterInit) afterInit(ctx);
  const BarrierState &b = ctx->barrier;
  snap.restartMode = ctx->barrierRestart.restartMode;
  if (snap.code == 0) {
    snap.numBarVars = b.layout.numBarVars;
    snap.numEqRows = b.layout.numEqRows;
    snap.numIneqRows = b.layout.numIneqRows;
    snap.numFixedRows = b.layout.numFixedRows;
    snap.numPairs = b.layout.numPairs;
    snap.numSlacks = b.layout.numSlacks;
    snap.numPrimal = b.layout.numPrimal;
    snap.numRows = b.layout.numRows;
    snap.numJacNz = b.layout.numJacNz;
    snap.numSlackJacNz = b.layout.numSlackJacNz;
    snap.kktOrder = b.systems.kktOrder;
    snap.numRelaxVars = b.layout.numRelaxVars;
    snap.augSolverKind = b.systems.augSolverKind;
    snap.kktSolverKind = b.systems.kktSolverKind;
    snap.mu = b.muRule.mu;
    snap.augKeep = b.systems.augSystem.keepLength;
    snap.augWork = b.systems.augSystem.workLength;
    snap.augIntFactor = b.systems.augSystem.intFactorLength;
    snap.kktKeep = b.systems.kktSystem.keepLength;
    snap.kktWork = b.systems.kktSystem.workLength;
    snap.muTarget = b.muRule.muTarget;
    snap.conRowMap = b.layout.conRowPos != nullptr;
    snap.conRowPos.clear();
    for (int i = 0; i < ctx->internal.numCons; i++) snap.conRowPos.push_back(conBarrierRow(b, i) + 1);
    snap.jacRow.clear();
    snap.jacCol.clear();
    for (int k = 0; k < b.layout.numJacNz; k++) {
      snap.jacRow.push_back(barrierJacRow(b.layout, k));
      snap.jacCol.push_back(barrierJacCol(b.layout, k));
    }
    snap.jacOwnFirst = b.layout.jacOwnFirst;
    snap.jacValuesInUsersArray = b.iterate.jacValFirst != nullptr && b.iterate.jacValFirst == ctx->problem.jac;
    snap.jacVal.clear();
    for (int k = 0; k < b.layout.numJacNz; k++) snap.jacVal.push_back(barrierJacValue(b, k));
    snap.userJac = copyOf(ctx->problem.jac, ctx->problem.nnzJ);
    snap.primal = copyOf(b.iterate.primal, b.layout.numPrimal);
    snap.residual = copyOf(b.iterate.residual, b.layout.numRows);
  }
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = snap.code == 0 ? 0 : ctx->returnCode;
}

// A solve whose barrier run is barrierInit alone.
struct InitRun : BarrierRun {
  void SetUp() override {
    BarrierRun::SetUp();
    snap = Snapshot();
    beforeInit = nullptr;
    afterInit = nullptr;
    barrierBody = initOnly;
  }
  void TearDown() override {
    BarrierRun::TearDown();
    beforeInit = nullptr;
    afterInit = nullptr;
  }
  // One more initialization of s in a fresh context, bounds not honoured
  // (and the algorithm given, if any).
  void initAfresh(const ProblemDef &s, int algorithm = -1) {
    renew();
    snap = Snapshot();
    load(s);
    ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, 0);
    if (algorithm >= 0) ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm);
    solve();
  }
};

void expectNear(const std::vector<double> &expected, const std::vector<double> &actual, double tol) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t k = 0; k < expected.size(); k++) EXPECT_NEAR(expected[k], actual[k], tol) << "entry " << k;
}

// Rows of one kind: the barrier reads the internal pattern in place, and
// the values in the user's array where the rows are linear (a constant
// Jacobian) and none is negated (an upper-only inequality is); else the
// values are copies, negated where the row says.  Under the CG algorithm,
// whose steps read the Jacobian whole, the barrier holds it whole.
TEST_F(InitRun, JacobianValuesReadInTheUsersArrayWhereConstantAndUnsigned) {
  struct Case {
    const char *name;
    int rowType;
    double cLo1, cUp1;  // row 0 is >= 25 or = 25 with row 1
    bool equalities;
    int algorithm;  // -1: the default
    bool inUsersArray;
    double sign1;  // the barrier's sign of row 1's entries
  };
  const Case cases[] = {
      {"linear equalities", ODX_CONTYPE_LINEAR, 40, 40, true, -1, true, 1.0},
      {"linear lower-bounded rows", ODX_CONTYPE_LINEAR, 40, INF, false, -1, true, 1.0},
      {"linear rows, one upper-bounded", ODX_CONTYPE_LINEAR, -INF, 40, false, -1, false, -1.0},
      {"nonlinear equalities", ODX_CONTYPE_GENERAL, 40, 40, true, -1, false, 1.0},
      {"linear equalities, CG algorithm", ODX_CONTYPE_LINEAR, 40, 40, true, ALGORITHM_BAR_CG, false, 1.0},
  };
  for (const Case &tc : cases) {
    ProblemDef s = fourVariableProblem();
    s.cType = {tc.rowType, tc.rowType};
    s.cUp[0] = tc.equalities ? 25 : INF;
    s.cLo[1] = tc.cLo1;
    s.cUp[1] = tc.cUp1;
    initAfresh(s, tc.algorithm);
    ASSERT_EQ(snap.code, 0) << tc.name;
    EXPECT_EQ(snap.jacOwnFirst, tc.algorithm == ALGORITHM_BAR_CG ? 0 : 8) << tc.name;
    EXPECT_EQ(snap.jacValuesInUsersArray, tc.inUsersArray) << tc.name;
    ASSERT_EQ(snap.userJac.size(), 8u) << tc.name;
    for (int k = 0; k < 8; k++) EXPECT_EQ(snap.jacVal[k], (k < 4 ? 1.0 : tc.sign1) * snap.userJac[k]) << tc.name;
  }
}

TEST_F(InitRun, FourVariableProblemDimensionsAndMaps) {
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, 0);
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(snap.numBarVars, 4);
  EXPECT_EQ(snap.numEqRows, 1);
  EXPECT_EQ(snap.numIneqRows, 1);
  EXPECT_EQ(snap.numFixedRows, 0);
  EXPECT_EQ(snap.numPairs, 8);
  EXPECT_EQ(snap.numSlacks, 9);
  EXPECT_EQ(snap.numPrimal, 13);
  EXPECT_EQ(snap.numRows, 10);
  EXPECT_EQ(snap.numJacNz, 25);
  EXPECT_EQ(snap.numSlackJacNz, 9);
  EXPECT_EQ(snap.kktOrder, 14);
  EXPECT_EQ(snap.conRowPos, (std::vector<int>{2, 1}));
  EXPECT_EQ(snap.restartMode, 2);
  // Equality-row entries first, then the inequality row, pairs on their
  // variables, then one entry per slack column.
  EXPECT_EQ(snap.jacRow, (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 3, 4, 5, 6, 7, 8, 9,
                                           10}));
  EXPECT_EQ(snap.jacCol, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11,
                                           12, 13}));
  EXPECT_EQ(snap.mu, 0.1);
  EXPECT_EQ(snap.muTarget, 0.1);
}

// Equality rows come first: only constraints of both kinds need the map
// from constraint to row.
TEST_F(InitRun, ConstraintRowMapOnlyWithEqualitiesAndInequalities) {
  struct Case {
    const char *name;
    double cLo0, cUp0, cUp1;  // row 0 (>= 25 in the model), row 1 (= 40)
    bool map;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"inequality, then equality", 25, INF, 40, true, {2, 1}},
      {"inequalities only", 25, INF, INF, false, {1, 2}},
      {"equalities only", 25, 25, 40, false, {1, 2}},
  };
  for (const Case &tc : cases) {
    ProblemDef s = fourVariableProblem();
    s.cLo[0] = tc.cLo0;
    s.cUp[0] = tc.cUp0;
    s.cUp[1] = tc.cUp1;
    initAfresh(s);
    ASSERT_EQ(snap.code, 0) << tc.name;
    EXPECT_EQ(snap.conRowMap, tc.map) << tc.name;
    EXPECT_EQ(snap.conRowPos, tc.rows) << tc.name;
    // The equality row's entries come first; with one kind of row only,
    // each constraint's in its own row, where the barrier reads the
    // internal problem's pattern in place.
    const std::vector<int> firstRows(snap.jacRow.begin(), snap.jacRow.begin() + 8);
    EXPECT_EQ(firstRows, (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2})) << tc.name;
    EXPECT_EQ(snap.jacOwnFirst, tc.map ? 0 : 8) << tc.name;
  }
}

// At the start point updatefg gives back what the initialization formed;
// after a change of mu only the log terms and the slack gradient move.
TEST_F(InitRun, UpdatefgRepeatsTheStartValuesAndFollowsMu) {
  load(fourVariableProblem());
  double penaltyObj = 0, barrierObj = 0, logSum = 0;
  std::vector<double> x, startGrad, sameMuGrad, newMuGrad;
  double sameMuObj = 0, newMuObj = 0, newMuPenalty = 0;
  afterInit = [&](ODX_context *c) {
    BarrierState &b = c->barrier;
    penaltyObj = b.iterate.penaltyObj;
    barrierObj = b.iterate.barrierObj;
    startGrad = copyOf(b.iterate.barGrad, b.layout.numPrimal);
    x = copyOf(b.iterate.primal, 4);
    for (int j = b.layout.numBarVars; j < b.layout.numPrimal; j++) logSum += log(b.iterate.primal[j]);
    updatefg(c);
    sameMuObj = b.iterate.barrierObj;
    sameMuGrad = copyOf(b.iterate.barGrad, b.layout.numPrimal);
    b.muRule.mu = 0.01;
    updatefg(c);
    newMuObj = b.iterate.barrierObj;
    newMuPenalty = b.iterate.penaltyObj;
    newMuGrad = copyOf(b.iterate.barGrad, b.layout.numPrimal);
  };
  solve();
  ASSERT_EQ(snap.code, 0);
  ASSERT_EQ(startGrad.size(), 13u);
  EXPECT_NEAR(sameMuObj, barrierObj, TOL);
  expectNear(startGrad, sameMuGrad, TOL);
  // The driver moved the start inside the bounds: f and its gradient at
  // the point the barrier state holds.
  const double f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  EXPECT_NEAR(penaltyObj, f, TOL);
  EXPECT_NEAR(barrierObj, f - 0.1 * logSum, TOL);
  EXPECT_NEAR(newMuPenalty, f, TOL);
  EXPECT_NEAR(newMuObj, f - 0.01 * logSum, TOL);
  for (int j = 0; j < 13; j++) EXPECT_NEAR(newMuGrad[j], j < 4 ? startGrad[j] : -0.01, TOL) << "entry " << j;
  const std::vector<double> grad = {x[3] * (2 * x[0] + x[1] + x[2]), x[0] * x[3], x[0] * x[3] + 1,
                                    x[0] * (x[0] + x[1] + x[2])};
  expectNear(grad, std::vector<double>(newMuGrad.begin(), newMuGrad.begin() + 4), TOL);
}

TEST_F(InitRun, StartSlacksAndResidualAtTheUnchangedStart) {
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, 0);
  solve();
  ASSERT_EQ(snap.code, 0);
  expectNear({1, 5, 5, 1}, std::vector<double>(snap.primal.begin(), snap.primal.begin() + 4), 0.0);
  EXPECT_NEAR(snap.primal[4], 0.1, TOL);  // the inequality slack: its gap is 0
  expectNear({0.1, 4, 4, 0.1, 4, 0.1, 0.1, 4}, std::vector<double>(snap.primal.begin() + 5, snap.primal.end()), TOL);
  EXPECT_NEAR(snap.residual[0], 12.0, TOL);  // 1 + 25 + 25 + 1 - 40
  // 25 - 25 - 0.1, with the lower bound widened by the default inequality
  // relaxation (1e-10).
  EXPECT_NEAR(snap.residual[1], -0.1 + 1e-10, TOL);
}

TEST_F(InitRun, StartSlacksAfterTheDriverShiftsTheStart) {
  load(fourVariableProblem());
  solve();
  ASSERT_EQ(snap.code, 0);
  expectNear({1.99, 4.01, 4.01, 1.99}, std::vector<double>(snap.primal.begin(), snap.primal.begin() + 4), 1e-12);
  expectNear({0.99, 3.01, 3.01, 0.99, 3.01, 0.99, 0.99, 3.01},
             std::vector<double>(snap.primal.begin() + 5, snap.primal.end()), 1e-12);
}

struct RelaxCase {
  const char *name;
  int penaltyCons, relaxCons;
  int relaxVars, barVars, pairs, jacNz;
  double equalityResidual;
};

class RelaxationPaths : public InitRun, public ::testing::WithParamInterface<RelaxCase> {};

// The 4-variable problem at its unchanged start, where the equality row is
// 12 above its value.
TEST_P(RelaxationPaths, AddVariablesPairsAndJacobianEntries) {
  const RelaxCase &tc = GetParam();
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, 0);
  ODX_set_int_param(ctx, ODX_PARAM_BAR_PENCONS, tc.penaltyCons);
  ODX_set_int_param(ctx, ODX_PARAM_BAR_RELAXCONS, tc.relaxCons);
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(snap.numRelaxVars, tc.relaxVars);
  EXPECT_EQ(snap.numBarVars, tc.barVars);
  EXPECT_EQ(snap.numPairs, tc.pairs);
  EXPECT_EQ(snap.numJacNz, tc.jacNz);
  for (int j = 4; j < 4 + tc.relaxVars; j++) EXPECT_EQ(snap.primal[j], 0.1) << j;
  for (int j = 4 + tc.relaxVars; j < tc.barVars; j++) EXPECT_EQ(snap.primal[j], 0.0) << j;
  EXPECT_NEAR(snap.residual[0], tc.equalityResidual, TOL);
}

// Jacobian entries: 8 internal, the relaxation columns, one per pair on
// its variable and one per slack.
INSTANTIATE_TEST_SUITE_P(
    BarrierInit, RelaxationPaths,
    ::testing::Values(
        // Two relaxation variables on the equality (-r1 + r2), one on the inequality.
        RelaxCase{"penaltyAll", 2, 0, 3, 7, 11, 8 + 3 + 11 + 12, 12.0},
        RelaxCase{"penaltyEqualities", 3, 0, 2, 6, 10, 8 + 2 + 10 + 11, 12.0},
        // One variable in [-eps, eps] on the equality row, with two pairs.
        RelaxCase{"relaxEqualities", 1, 1, 0, 5, 10, 8 + 1 + 10 + 11, 12.0}),
    [](const auto &info) { return std::string(info.param.name); });

struct ViolationCase {
  const char *name;
  double lo, up;  // bounds of the row x0 + x1, which is 2 at the start
  int relaxVars;
};

class RelaxViolated : public InitRun, public ::testing::WithParamInterface<ViolationCase> {};

// The value the mixed-integer layer sets: only rows violated at the start.
TEST_P(RelaxViolated, RelaxesOnlyViolatedRows) {
  const ViolationCase &tc = GetParam();
  ProblemDef s = linearProblem(2, {-INF, -INF}, {INF, INF}, {1, 1});
  s.cLo = {tc.lo};
  s.cUp = {tc.up};
  model.linear = true;
  load(s);
  ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
  beforeInit = [](ODX_context *c) { c->barrier.modes.penaltyCons = 4; };
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(snap.numRelaxVars, tc.relaxVars);
}

INSTANTIATE_TEST_SUITE_P(BarrierInit, RelaxViolated,
                         ::testing::Values(ViolationCase{"equalityOff", 3, 3, 2},
                                           ViolationCase{"equalityWithinTol", 2 + 1e-7, 2 + 1e-7, 0},
                                           ViolationCase{"lowerAbove", 3, INF, 1},
                                           ViolationCase{"lowerMet", 1, INF, 0},
                                           ViolationCase{"upperBelow", -INF, 1, 1},
                                           // A user's two-sided row reaches the barrier split
                                           // into a lower and an upper-only row.
                                           ViolationCase{"rangeAboveUpper", 0, 1, 1},
                                           ViolationCase{"rangeBelowLower", 3, 4, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

struct WorkspaceCase {
  const char *name;
  int linsolver;
  int64_t augKeep, augWork, kktKeep, kktWork;
};

class WorkspaceLengths : public InitRun, public ::testing::WithParamInterface<WorkspaceCase> {};

// The 4-variable problem under Direct: P + R = 23, 30 AUG entries and 30
// KKT entries (no Hessian pattern: four missing diagonal entries).
TEST_P(WorkspaceLengths, FollowTheSystemSizes) {
  const WorkspaceCase &tc = GetParam();
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, tc.linsolver);
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(snap.augKeep, tc.augKeep);
  EXPECT_EQ(snap.augWork, tc.augWork);
  EXPECT_EQ(snap.augIntFactor, 100000);  // 3 * 23 + 2 * 30 + 1 = 130, below the floor
  EXPECT_EQ(snap.kktKeep, tc.kktKeep);
  EXPECT_EQ(snap.kktWork, tc.kktWork);
}

INSTANTIATE_TEST_SUITE_P(BarrierInit, WorkspaceLengths,
                         ::testing::Values(WorkspaceCase{"ma57", LINSOLVER_MA57, 2 * (69 + 30) + 42, 115,
                                                         2 * (69 + 30) + 42, 115},
                                           WorkspaceCase{"hybrid", LINSOLVER_HYBRID, 69, 46, 2 * (69 + 30) + 42,
                                                         115}),
                         [](const auto &info) { return std::string(info.param.name); });

struct HeldVectorsCase {
  const char *name;
  int algorithm, muRule;
  bool affineCopy;
};

class HeldVectors : public InitRun, public ::testing::WithParamInterface<HeldVectorsCase> {};

// Vectors dead in a run are not held: the affine copy outside the quality
// function rule under Direct steps, and no system keeps its fill counters
// after placing its pattern.
TEST_P(HeldVectors, OnlyWhereTheRunReadsThem) {
  const HeldVectorsCase &tc = GetParam();
  struct Held {
    bool stepDAffine = false, lambdaStepAffine = false, augCounters = true, kktCounters = true;
  } held;
  afterInit = [&held](ODX_context *c) {
    const BarrierState &b = c->barrier;
    held.stepDAffine = b.step.stepDAffine != nullptr;
    held.lambdaStepAffine = b.step.lambdaStepAffine != nullptr;
    held.augCounters = b.systems.augSystem.fillCounters != nullptr;
    held.kktCounters = b.systems.kktSystem.fillCounters != nullptr;
  };
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, tc.algorithm);
  ODX_set_int_param(ctx, ODX_PARAM_BAR_MURULE, tc.muRule);
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(held.stepDAffine, tc.affineCopy);
  EXPECT_EQ(held.lambdaStepAffine, tc.affineCopy);
  EXPECT_FALSE(held.augCounters);
  EXPECT_FALSE(held.kktCounters);
}

INSTANTIATE_TEST_SUITE_P(BarrierInit, HeldVectors,
                         ::testing::Values(HeldVectorsCase{"directQuality", 1, 6, true},
                                           HeldVectorsCase{"directMonotone", 1, 1, false},
                                           HeldVectorsCase{"directPredictorCorrector", 1, 5, false},
                                           HeldVectorsCase{"cgQuality", 2, 6, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InitRun, FeasibleModeIsAnnouncedOncePerSolve) {
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
  ODX_set_int_param(ctx, ODX_PARAM_BAR_FEASIBLE, 1);
  beforeInit = [](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(c->barrier.feasibility.feasibleModeOn, 1);
    c->barrierRestart.restartFlag = 1;
  };
  solve();
  ASSERT_EQ(snap.code, 0);
  const std::string log = model.log.all();
  const size_t first = log.find("Starting feasible mode...\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Starting feasible mode...\n", first + 1), std::string::npos) << log;
}

// Every quasi-Newton mode (BFGS, SR1, L-BFGS) keeps them.
class QuasiNewtonStart : public InitRun, public ::testing::WithParamInterface<int> {};

TEST_P(QuasiNewtonStart, KeepsTheStartDerivatives) {
  ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, GetParam());  // fixed by the load
  load(fourVariableProblem());
  ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, 0);
  std::vector<double> savedGrad, savedJac;
  beforeInit = [&](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    savedGrad = copyOf(c->quasiNewton.qnSavedObjGrad, 4);
    savedJac = copyOf(c->quasiNewton.qnSavedJacValues, 8);
    c->barrierRestart.restartFlag = 1;
  };
  solve();
  ASSERT_EQ(snap.code, 0);
  // The gradient and Jacobian at (1, 5, 5, 1).
  expectNear({12, 1, 2, 11}, savedGrad, TOL);
  expectNear({25, 5, 5, 25, 2, 10, 10, 2}, savedJac, TOL);
}

INSTANTIATE_TEST_SUITE_P(BarrierInit, QuasiNewtonStart, ::testing::Values(2, 3, 6));

TEST_F(InitRun, OutOfMemoryDuringInitializationEndsWithTheMemoryCode) {
  load(fourVariableProblem());
  beforeInit = [](ODX_context *) { setAllocationFailureCountdown(20); };
  const int code = solve();
  setAllocationFailureCountdown(0);
  EXPECT_EQ(code, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(snap.code, 99);  // barrierInit did not return
}

struct BoundCase {
  const char *name;
  double upper;
  int fixedRows, pairs;
};

class FixedOrPaired : public InitRun, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(FixedOrPaired, NearlyEqualBoundsGiveAFixedRow) {
  const BoundCase &tc = GetParam();
  model.linear = true;
  load(linearProblem(2, {1, -INF}, {tc.upper, INF}, {1, 1}));
  ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(snap.numFixedRows, tc.fixedRows);
  EXPECT_EQ(snap.numPairs, tc.pairs);
}

INSTANTIATE_TEST_SUITE_P(BarrierInit, FixedOrPaired,
                         ::testing::Values(BoundCase{"within2pow51", 1 + 2e-16, 1, 0},
                                           BoundCase{"apart", 1 + 1e-12, 0, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InitRun, UnconstrainedProblemHasNoSlacksAndATargetFromTheTolerances) {
  model.linear = true;
  load(linearProblem(2, {-INF, -INF}, {INF, INF}, {1, 2}, false));
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(snap.numSlacks, 0);
  EXPECT_EQ(snap.mu, 0.0);
  EXPECT_EQ(snap.muTarget, 1e-6);
}

struct SizeCase {
  const char *name;
  int n;
  int augKind;
};

class HybridChoice : public InitRun, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HybridChoice, AugmentedSystemSolverBySize) {
  const SizeCase &tc = GetParam();
  model.linear = true;
  load(linearProblem(tc.n, std::vector<double>(tc.n, -INF), std::vector<double>(tc.n, INF),
                     std::vector<double>(tc.n, 0.0)));
  ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, LINSOLVER_HYBRID);
  ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(snap.augSolverKind, tc.augKind);
  EXPECT_EQ(snap.kktSolverKind, LINSOLVER_MA57);
}

// n' + m' = n + 1.
INSTANTIATE_TEST_SUITE_P(BarrierInit, HybridChoice,
                         ::testing::Values(SizeCase{"sum9999", 9998, LINSOLVER_MA27},
                                           SizeCase{"sum10000", 9999, LINSOLVER_MA57}),
                         [](const auto &info) { return std::string(info.param.name); });

struct UndefinedCase {
  const char *name;
  bool objective;
  std::string message;
};

class UndefinedStart : public InitRun, public ::testing::WithParamInterface<UndefinedCase> {};

TEST_P(UndefinedStart, EndsWithTheMessageAndClosesTheDebugFiles) {
  const UndefinedCase &tc = GetParam();
  load(fourVariableProblem());
  TempDir dir;
  const std::string path = dir.file("summary.log");
  beforeInit = [&](ODX_context *c) {
    if (tc.objective)
      c->internal.obj = NAN;
    else
      c->internal.c[1] = NAN;
    IPDebugFiles *&files = c->barrier.debug.fpdebug;
    resizeBlock(c, reinterpret_cast<void **>(&files), sizeof(IPDebugFiles));
    files->summary = fopen(path.c_str(), "w");
    fprintf(files->summary, "summary\n");
  };
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 1);
  model.log.lines.clear();
  solve();
  EXPECT_EQ(snap.code, -1);
  EXPECT_EQ(snap.returnCode, ODX_RC_EVAL_ERR);
  EXPECT_EQ(snap.solveStatus, SOLVE_STATUS_DONE);
  EXPECT_FALSE(snap.debugFilesOpen);
  EXPECT_EQ(readFile(path), "summary\n");  // flushed by the close
  EXPECT_NE(model.log.all().find(tc.message), std::string::npos) << model.log.all();
}

INSTANTIATE_TEST_SUITE_P(
    BarrierInit, UndefinedStart,
    ::testing::Values(UndefinedCase{"constraint", false,
                                    "\nERROR: Constraint c[1] is undefined at the initial point.\n"
                                    "       Please choose an initial point where all functions are defined.\n"},
                      UndefinedCase{"objective", true,
                                    "ERROR: Objective function undefined at the initial point.\n"
                                    "       Please choose an initial point where the objective is defined.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InitRun, LinearProgramEvaluatesItsGradientOnce) {
  ProblemDef s = linearProblem(2, {0, 0}, {INF, INF}, {1, 1});
  s.objType = ODX_OBJTYPE_LINEAR;
  model.linear = true;
  load(s);
  // A re-entry within the solve builds everything again but keeps the
  // constant derivatives.
  beforeInit = [](ODX_context *c) {
    ASSERT_EQ(barrierInit(c), 0);
    EXPECT_EQ(c->barrier.loop.lpGradientEvaluated, 1);
    c->barrierRestart.restartFlag = 1;
  };
  solve();
  ASSERT_EQ(snap.code, 0);
  EXPECT_EQ(snap.gradCallsInInit, 0);
}

}  // namespace
