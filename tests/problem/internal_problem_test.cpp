// The internal problem: its set-up from the user's problem, the numbering
// after removals, range splitting, bound classes and problem-class flags.
#include "core/bound_types.h"
#include "core/memory.h"
#include "problem/mapping/user_internal_maps.h"
#include "problem_fixtures.h"

namespace {

struct InternalFixture : ::testing::Test {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;

  void load(const ProblemDef &def, int scale = 0) {
    ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_SCALE, scale), 0);
    ASSERT_EQ(loadProblem(ctx, def), 0);
  }
};

// max 3 x0 + x1 - x0^2  s.t.  1 <= x0 + x1 <= 5.
ProblemDef maximization() {
  ProblemDef s;
  s.n = 2;
  s.goal = 1;
  s.cType = {1};
  s.cLo = {1.0};
  s.cUp = {5.0};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.x0 = {1.0, 2.0};
  s.lambda0 = {-0.5, 0.25, -2.0};
  return s;
}

class Maximization : public InternalFixture, public ::testing::WithParamInterface<int> {};

TEST_P(Maximization, IsSolvedAsTheNegatedMinimization) {
  load(maximization(), GetParam());
  buildInternalProblem(ctx);
  setUserValues(ctx, 4.0, {1.0, 1.0}, {3.0}, {1.0, 1.0});
  userToInternal(ctx);
  const InternalProblem &ip = ctx->internal;
  EXPECT_EQ(ip.objGoal, 0);
  const double s = GetParam() == 0 ? 1.0 : ip.scaleFactors[ip.numCons];
  EXPECT_DOUBLE_EQ(ip.obj, -4.0 * s);
  EXPECT_DOUBLE_EQ(ip.objGrad[0], -1.0 * s);
  EXPECT_DOUBLE_EQ(objInternalToUser(ctx, ip.obj), 4.0);
  // The user's multipliers come back with the user's signs.
  internalToUser(ctx);
  EXPECT_DOUBLE_EQ(ctx->problem.lambda[0], -0.5);
  EXPECT_DOUBLE_EQ(ctx->problem.lambda[1], 0.25);
  EXPECT_DOUBLE_EQ(ctx->problem.lambda[2], -2.0);
}

INSTANTIATE_TEST_SUITE_P(Scale, Maximization, ::testing::Values(0, 1));

// 1 <= x0 + x1 <= 5 (two-sided), x0 = 2 (equality), x1 >= 0 (one-sided);
// the Jacobian entries interleave the rows.
ProblemDef threeRows() {
  ProblemDef s;
  s.n = 2;
  s.cType = {1, 1, 1};
  s.cLo = {1.0, 2.0, 0.0};
  s.cUp = {5.0, 2.0, INF};
  s.jacVars = {0, 0, 1, 1};
  s.jacCons = {0, 1, 0, 2};
  s.x0 = {1.0, 2.0};
  return s;
}

// x0 x1 >= 1 with the Hessian entries (0,0), (0,1): nothing to remove.
ProblemDef nonlinearRow() {
  ProblemDef s;
  s.n = 2;
  s.cType = {0};
  s.cLo = {1.0};
  s.cUp = {INF};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.hessRows = {0, 0};
  s.hessCols = {0, 1};
  s.x0 = {1.0, 2.0};
  return s;
}

struct SharingCase {
  const char *name;
  ProblemDef def;
  bool shared;  // the internal problem uses the user's index arrays
};

class PatternSharing : public InternalFixture, public ::testing::WithParamInterface<SharingCase> {};

// Where the internal problem is the user's problem unchanged, its index
// arrays and row types are the user's; built twice (a second presolve
// after a restart) and freed with the context, each array has one owner.
TEST_P(PatternSharing, OneCopyWhereNothingChanges) {
  load(GetParam().def);
  for (int round = 0; round < 2; round++) {
    buildInternalProblem(ctx);
    const InternalProblem &ip = ctx->internal;
    const ProblemData &p = ctx->problem;
    const bool shared = GetParam().shared;
    EXPECT_EQ(ip.jacIndexVars == p.jacIndexVars, shared);
    EXPECT_EQ(ip.jacIndexCons == p.jacIndexCons, shared);
    EXPECT_EQ(ip.cType == p.cType, shared);
    EXPECT_EQ(ip.jacPatternShared, shared ? 1 : 0);
    EXPECT_EQ(ip.rowTypesShared, shared ? 1 : 0);
    if (p.nnzH > 0) EXPECT_EQ(ip.hessIndexRows == p.hessIndexRows, shared);
    ASSERT_GE(ip.nnzJ, p.nnzJ);
    for (int k = 0; k < p.nnzJ; k++) EXPECT_EQ(ip.jacIndexVars[k], p.jacIndexVars[k]);
  }
}

INSTANTIATE_TEST_SUITE_P(Problems, PatternSharing,
                         ::testing::Values(SharingCase{"NothingRemoved", nonlinearRow(), true},
                                           SharingCase{"TwoSidedRowSplit", threeRows(), false}),
                         [](const ::testing::TestParamInfo<SharingCase> &info) { return info.param.name; });

struct HessianValuesCase {
  const char *name;
  int goal;
  int scale;
  bool sharedAfterMapping;  // nothing changed the values: one array serves both
};

class HessianValues : public InternalFixture, public ::testing::WithParamInterface<HessianValuesCase> {};

// With the pattern shared and the exact Hessian, the internal Hessian values
// are the user's array until a sign flip or a scaling changes them; the
// writer then takes a copy, and the user's values stay as the callback
// left them.
TEST_P(HessianValues, SharedUntilAWriterChangesThem) {
  const HessianValuesCase &tc = GetParam();
  ProblemDef def = nonlinearRow();
  def.goal = tc.goal;
  load(def, tc.scale);
  buildInternalProblem(ctx);
  const InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  ASSERT_EQ(ip.nnzH, 2);
  EXPECT_EQ(ip.hess, p.hess);
  // A large gradient gives the objective a factor other than 1.
  setUserValues(ctx, 4.0, {500.0, 1.0}, {3.0}, {2.0, 1.0});
  p.hess[0] = 2.0;
  p.hess[1] = 3.0;
  ctx->solveStatus = ODX_EVALH;
  userToInternal(ctx);
  EXPECT_EQ(ip.hess == p.hess, tc.sharedAfterMapping);
  EXPECT_EQ(ip.hessValuesShared, tc.sharedAfterMapping ? 1 : 0);
  EXPECT_EQ(p.hess[0], 2.0);
  EXPECT_EQ(p.hess[1], 3.0);
  const double s = tc.scale == 0 ? 1.0 : ip.scaleFactors[ip.numCons];
  const double sign = tc.goal == 1 ? -1.0 : 1.0;
  EXPECT_DOUBLE_EQ(ip.hess[0], sign * s * 2.0);
  EXPECT_DOUBLE_EQ(ip.hess[1], sign * s * 3.0);
}

INSTANTIATE_TEST_SUITE_P(Problems, HessianValues,
                         ::testing::Values(HessianValuesCase{"Minimization", 0, 0, true},
                                           HessianValuesCase{"Maximization", 1, 0, false},
                                           HessianValuesCase{"ObjectiveScaled", 0, 1, false}),
                         [](const ::testing::TestParamInfo<HessianValuesCase> &info) { return info.param.name; });

// Three variables with equal bounds -1 <= x <= 1 and three rows
// x0 = 0.5 (a singleton), x0 + x1 >= 0, x1 + x2 >= 0.
ProblemDef threeChained() {
  ProblemDef s;
  s.n = 3;
  s.xLo = {-1.0, -1.0, -1.0};
  s.xUp = {1.0, 1.0, 1.0};
  s.cType = {1, 1, 1};
  s.cLo = {0.5, 0.0, 0.0};
  s.cUp = {0.5, INF, INF};
  s.jacVars = {0, 0, 1, 1, 2};
  s.jacCons = {0, 1, 1, 2, 2};
  s.x0 = {0.5, 0.0, 0.0};
  return s;
}

struct BoundSharingCase {
  const char *name;
  ProblemDef def;
  int removedVar, removedRow;  // marked removed before the renumbering, -1: none
  int varFrom, rowFrom;        // where the shared arrays start in the user's, -1: own copies
};

// An internal array is the user's (count entries) from entry `from` on,
// or, with from -1, lies outside it.
template <class T>
void expectInto(const T *internal, const T *user, int count, int from) {
  const uintptr_t at = (uintptr_t)internal, begin = (uintptr_t)user, end = (uintptr_t)(user + count);
  if (from >= 0)
    EXPECT_EQ(internal, user + from);
  else
    EXPECT_TRUE(at < begin || at >= end);
}

class BoundSharing : public InternalFixture, public ::testing::WithParamInterface<BoundSharingCase> {};

// Where the kept variables (rows) are consecutive user ones, none split,
// the internal bounds and types are the user's arrays from the first kept
// one on; a removal inside the run keeps copies even where the values
// would agree.  Built twice, each array has one owner.
TEST_P(BoundSharing, UserArraysWhereTheKeptOnesAreARun) {
  const BoundSharingCase &tc = GetParam();
  load(tc.def);
  const ProblemData &p = ctx->problem;
  const InternalProblem &ip = ctx->internal;
  for (int round = 0; round < 2; round++) {
    initInternalProblem(ctx);
    PresolveInfo &pi = ctx->internal.presolve;
    if (tc.removedVar >= 0) pi.xKind[tc.removedVar] = XKIND_EQUAL_BOUNDS;
    if (tc.removedRow >= 0) pi.cReason[tc.removedRow] = CREASON_REDUNDANT;
    if (tc.removedVar >= 0 || tc.removedRow >= 0) renumberInternalProblem(ctx, p.cLoBnds, p.cUpBnds);
    splitRangeRows(ctx);
    finishInternalProblem(ctx);
    const int varsShared = tc.varFrom >= 0 ? 1 : 0, rowsShared = tc.rowFrom >= 0 ? 1 : 0;
    EXPECT_EQ(ip.varBoundsShared, varsShared);
    EXPECT_EQ(ip.varClassesShared, varsShared);
    EXPECT_EQ(ip.rowBoundsShared, rowsShared);
    EXPECT_EQ(ip.rowTypesShared, rowsShared);
    EXPECT_EQ(ip.rowClassesShared, rowsShared);
    expectInto(ip.xLo, p.xLoBnds, p.n, tc.varFrom);
    expectInto(ip.xUp, p.xUpBnds, p.n, tc.varFrom);
    expectInto(ip.xBndClass, p.xBndType, p.n, tc.varFrom);
    expectInto(ip.cLo, p.cLoBnds, p.m, tc.rowFrom);
    expectInto(ip.cUp, p.cUpBnds, p.m, tc.rowFrom);
    expectInto(ip.cType, p.cType, p.m, tc.rowFrom);
    expectInto(ip.cBndClass, p.cBndType, p.m, tc.rowFrom);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Problems, BoundSharing,
    ::testing::Values(BoundSharingCase{"NothingRemoved", threeChained(), -1, -1, 0, 0},
                      BoundSharingCase{"FirstVariableAndRowRemoved", threeChained(), 0, 0, 1, 1},
                      BoundSharingCase{"MiddleVariableAndRowRemoved", threeChained(), 1, 1, -1, -1},
                      BoundSharingCase{"TwoSidedRowSplit", threeRows(), -1, -1, 0, -1}),
    [](const ::testing::TestParamInfo<BoundSharingCase> &info) { return info.param.name; });

struct JacobianSharingCase {
  const char *name;
  ProblemDef def;
  int removedVar, removedRow;  // marked removed before the renumbering, -1: none
  bool patternShared;          // during the presolve, right after the set-up
  bool valuesShared;
  std::vector<int> vars, cons;  // the internal pattern after the renumbering
};

class JacobianSharing : public InternalFixture, public ::testing::WithParamInterface<JacobianSharingCase> {};

// While the presolve runs (with its row-wise copy of the Jacobian), the
// internal Jacobian whose entries all keep their variable and row is the
// user's pattern, and its values too where the rows are linear; a
// renumbering after a removal writes copies of its own and leaves the
// user's arrays as they were.  Built twice, each array has one owner.
TEST_P(JacobianSharing, UserArraysUntilARemovalRenumbers) {
  const JacobianSharingCase &tc = GetParam();
  load(tc.def);
  const ProblemData &p = ctx->problem;
  const InternalProblem &ip = ctx->internal;
  std::vector<double> jac(p.nnzJ);
  for (int k = 0; k < p.nnzJ; k++) jac[k] = 1.5 + k;
  setUserValues(ctx, 0.0, {}, {}, jac);
  const std::vector<int> userVars = asVector(p.jacIndexVars, p.nnzJ), userCons = asVector(p.jacIndexCons, p.nnzJ);
  for (int round = 0; round < 2; round++) {
    initInternalProblem(ctx);
    EXPECT_EQ(ip.jacIndexVars == p.jacIndexVars, tc.patternShared);
    EXPECT_EQ(ip.jacIndexCons == p.jacIndexCons, tc.patternShared);
    EXPECT_EQ(ip.jacPatternShared, tc.patternShared ? 1 : 0);
    EXPECT_EQ(ip.jac == p.jac, tc.valuesShared);
    EXPECT_EQ(ip.jacValuesShared, tc.valuesShared ? 1 : 0);
    EXPECT_EQ(asVector(ip.jac, p.nnzJ), jac);
    PresolveInfo &pi = ctx->internal.presolve;
    if (tc.removedVar >= 0) pi.xKind[tc.removedVar] = XKIND_EQUAL_BOUNDS;
    if (tc.removedRow >= 0) pi.cReason[tc.removedRow] = CREASON_REDUNDANT;
    if (tc.removedVar >= 0 || tc.removedRow >= 0) {
      renumberInternalProblem(ctx, p.cLoBnds, p.cUpBnds);
      EXPECT_NE(ip.jacIndexVars, p.jacIndexVars);
      EXPECT_NE(ip.jac, p.jac);
    }
    EXPECT_EQ(asVector(ip.jacIndexVars, ip.nnzJBeforeSplit), tc.vars);
    EXPECT_EQ(asVector(ip.jacIndexCons, ip.nnzJBeforeSplit), tc.cons);
    splitRangeRows(ctx);
    finishInternalProblem(ctx);
    EXPECT_EQ(asVector(p.jacIndexVars, p.nnzJ), userVars);
    EXPECT_EQ(asVector(p.jacIndexCons, p.nnzJ), userCons);
    EXPECT_EQ(asVector(p.jac, p.nnzJ), jac);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Problems, JacobianSharing,
    ::testing::Values(
        JacobianSharingCase{"LinearRowsNothingRemoved", threeChained(), -1, -1, true, true, {0, 0, 1, 1, 2},
                            {0, 1, 1, 2, 2}},
        JacobianSharingCase{"NonlinearRowNothingRemoved", nonlinearRow(), -1, -1, true, false, {0, 1}, {0, 0}},
        JacobianSharingCase{"FirstVariableAndRowRemoved", threeChained(), 0, 0, true, true, {0, 0, 1}, {0, 1, 1}},
        JacobianSharingCase{"TwoSidedRowSplit", threeRows(), -1, -1, false, false, {0, 0, 1, 1}, {0, 1, 0, 2}}),
    [](const ::testing::TestParamInfo<JacobianSharingCase> &info) { return info.param.name; });

struct PendingFactorCase {
  const char *name;
  int algorithm;
  int crossover;    // bar_maxcrossit
  bool pending;     // the objective factor stays pending on the user's values
};

class HessianPendingFactor : public InternalFixture, public ::testing::WithParamInterface<PendingFactorCase> {};

// Under the Direct interior-point method alone, an objective factor other
// than 1 leaves the Hessian values shared and is applied where they are
// read; a writer afterwards (the objective weight of the feasibility
// restoration) takes a copy with the factor applied, rounded as the
// scaling would have rounded it.  The user's values stay as the callback
// left them.
TEST_P(HessianPendingFactor, AppliedByTheReaderOrTheCopy) {
  const PendingFactorCase &tc = GetParam();
  load(nonlinearRow(), 1);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXCROSSIT, tc.crossover), 0);
  ctx->resolved.algorithm = tc.algorithm;
  buildInternalProblem(ctx);
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  setUserValues(ctx, 4.0, {500.0, 1.0}, {3.0}, {2.0, 1.0});
  p.hess[0] = 0.3;
  p.hess[1] = 0.7;
  ctx->solveStatus = ODX_EVALH;
  userToInternal(ctx);
  const double s = ip.scaleFactors[ip.numCons];
  ASSERT_NE(s, 1.0);
  EXPECT_EQ(ip.hess == p.hess, tc.pending);
  EXPECT_EQ(internalHessFactor(ip), tc.pending ? s : 1.0);
  for (int k = 0; k < 2; k++) EXPECT_EQ(internalHessValue(ip, k), p.hess[k] * s);

  ownInternalHessian(ctx);
  EXPECT_NE(ip.hess, p.hess);
  EXPECT_EQ(internalHessFactor(ip), 1.0);
  for (int k = 0; k < 2; k++) EXPECT_EQ(ip.hess[k], p.hess[k] * s);
  EXPECT_EQ(p.hess[0], 0.3);
  EXPECT_EQ(p.hess[1], 0.7);
  // A fresh Hessian from the user is copied and scaled in the copy.
  p.hess[0] = 0.9;
  userToInternal(ctx);
  EXPECT_EQ(ip.hess[0], 0.9 * s);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, HessianPendingFactor,
                         ::testing::Values(PendingFactorCase{"Direct", ALGORITHM_BAR_DIRECT, 0, true},
                                           PendingFactorCase{"DirectWithCrossover", ALGORITHM_BAR_DIRECT, 10, false},
                                           PendingFactorCase{"Cg", ALGORITHM_BAR_CG, 0, false},
                                           PendingFactorCase{"ActiveSet", ALGORITHM_ACTIVE_SET, 0, false}),
                         [](const ::testing::TestParamInfo<PendingFactorCase> &info) { return info.param.name; });

// The classification writes the bound classes: borrowed ones become
// arrays of their own first, and the user's classes stay.
TEST_F(InternalFixture, ClassesBecomeOwnBeforeTheyAreWritten) {
  load(threeChained());
  buildInternalProblem(ctx);
  InternalProblem &ip = ctx->internal;
  const ProblemData &p = ctx->problem;
  ASSERT_EQ(ip.varClassesShared, 1);
  ASSERT_EQ(ip.rowClassesShared, 1);
  ownInternalVarBounds(ctx);
  ip.xLo[0] = ip.xUp[0];
  classifyInternalBounds(ctx);
  EXPECT_EQ(ip.varClassesShared, 0);
  EXPECT_EQ(ip.rowClassesShared, 0);
  EXPECT_EQ(ip.xBndClass[0], BOUND_EQUAL);
  EXPECT_EQ(p.xBndType[0], BOUND_BOTH);
  EXPECT_EQ(asVector(ip.cBndClass, 3), asVector(p.cBndType, 3));
  EXPECT_EQ(p.xLoBnds[0], -1.0);
}

struct BoundWriterCase {
  const char *name;
  double rowLower;     // the row's lower bound
  bool varScalings;    // user variable scalings (centres) shift the bounds
  bool rowsShared, varsShared;  // after the first mapping
};

class BoundWriters : public InternalFixture, public ::testing::WithParamInterface<BoundWriterCase> {};

// The scaling writes the internal bounds: a row factor that changes a
// bound, or a variable scaling, makes the internal problem take copies of
// its own first; the user's bounds stay as loaded.
TEST_P(BoundWriters, ScalingTakesCopiesFirst) {
  const BoundWriterCase &tc = GetParam();
  ProblemDef def = nonlinearRow();
  def.cLo = {tc.rowLower};
  def.xLo = {-2.0, -3.0};
  def.xUp = {4.0, 5.0};
  load(def, 1);
  if (tc.varScalings) {
    const double factors[2] = {2.0, 4.0}, centres[2] = {1.0, 1.0};
    ASSERT_EQ(ODX_set_var_scalings(ctx, factors, centres), 0);
  }
  buildInternalProblem(ctx);
  const InternalProblem &ip = ctx->internal;
  const ProblemData &p = ctx->problem;
  ASSERT_EQ(ip.rowBoundsShared, 1);
  ASSERT_EQ(ip.varBoundsShared, 1);
  // A Jacobian entry of 500 gives the row the factor 0.2.
  setUserValues(ctx, 1.0, {1.0, 1.0}, {3.0}, {500.0, 1.0});
  ctx->solveStatus = ODX_EVALGA;
  userToInternal(ctx);
  ASSERT_NE(ip.scaleFactors[0], 1.0);
  EXPECT_EQ(ip.rowBoundsShared, tc.rowsShared ? 1 : 0);
  EXPECT_EQ(ip.cLo == p.cLoBnds, tc.rowsShared);
  EXPECT_EQ(ip.varBoundsShared, tc.varsShared ? 1 : 0);
  EXPECT_EQ(ip.xLo == p.xLoBnds, tc.varsShared);
  EXPECT_EQ(p.cLoBnds[0], tc.rowLower);
  EXPECT_DOUBLE_EQ(ip.cLo[0], tc.rowLower * ip.scaleFactors[0]);
  EXPECT_EQ(asVector(p.xLoBnds, 2), (std::vector<double>{-2.0, -3.0}));
  EXPECT_EQ(asVector(p.xUpBnds, 2), (std::vector<double>{4.0, 5.0}));
  const std::vector<double> lo = tc.varScalings ? std::vector<double>{-1.5, -1.0} : std::vector<double>{-2.0, -3.0};
  EXPECT_EQ(asVector(ip.xLo, 2), lo);
}

INSTANTIATE_TEST_SUITE_P(Problems, BoundWriters,
                         ::testing::Values(BoundWriterCase{"ZeroRowBound", 0.0, false, true, true},
                                           BoundWriterCase{"RowBoundScaled", 1.0, false, false, true},
                                           BoundWriterCase{"VariablesScaled", 0.0, true, true, false}),
                         [](const ::testing::TestParamInfo<BoundWriterCase> &info) { return info.param.name; });

TEST_F(InternalFixture, TwoSidedRowIsSplit) {
  load(threeRows());
  buildInternalProblem(ctx);
  const InternalProblem &ip = ctx->internal;
  ASSERT_EQ(ip.numConsBeforeSplit, 3);
  ASSERT_EQ(ip.numCons, 4);
  EXPECT_EQ(asVector(ip.cLo, 4), (std::vector<double>{1.0, 2.0, 0.0, -INF}));
  EXPECT_EQ(asVector(ip.cUp, 4), (std::vector<double>{INF, 2.0, INF, 5.0}));
  // Every two-sided row was split: the record keeps no per-row flags.
  EXPECT_EQ(ip.presolve.cSplit, nullptr);
  EXPECT_TRUE(isRowSplit(ctx, 0));
  EXPECT_FALSE(isRowSplit(ctx, 1));
  EXPECT_FALSE(isRowSplit(ctx, 2));
  // The added row repeats row 0's entries, in user entry order.
  ASSERT_EQ(ip.nnzJBeforeSplit, 4);
  ASSERT_EQ(ip.nnzJ, 6);
  EXPECT_EQ(asVector(ip.jacIndexCons, 6), (std::vector<int>{0, 1, 0, 2, 3, 3}));
  EXPECT_EQ(asVector(ip.jacIndexVars, 6), (std::vector<int>{0, 0, 1, 1, 0, 1}));
  EXPECT_EQ(asVector(ip.cBndClass, 4), (std::vector<int>{1, 4, 1, 2}));
  EXPECT_EQ(ip.numEqCons, 1);
  EXPECT_EQ(ip.numIneqCons, 3);
  EXPECT_EQ(ip.numRangeCons, 0);
  EXPECT_EQ(ip.nnzJEq, 1);
  EXPECT_EQ(ip.nnzJIneq, 5);

  ProblemData &p = ctx->problem;
  setUserValues(ctx, 0.0, {0.0, 0.0}, {3.0, 1.0, 2.0}, {1.0, 1.0, 2.0, 1.0});
  for (int i = 0; i < 5; i++) p.lambda[i] = 10.0 + i;
  userToInternal(ctx);
  EXPECT_EQ(asVector(ip.c, 4), (std::vector<double>{3.0, 1.0, 2.0, 3.0}));
  EXPECT_EQ(asVector(ip.jac, 6), (std::vector<double>{1.0, 1.0, 2.0, 1.0, 1.0, 2.0}));
  EXPECT_EQ(asVector(ip.lambda, 6), (std::vector<double>{10.0, 11.0, 12.0, 0.0, 13.0, 14.0}));

  // The user's multiplier of the split row is the sum of its two rows'.
  ip.lambda[0] = 2.0;
  ip.lambda[3] = -3.0;
  internalToUser(ctx);
  EXPECT_EQ(p.lambda[0], -1.0);
  EXPECT_EQ(p.lambda[1], 11.0);
  EXPECT_EQ(p.lambda[3], 13.0);
}

// Presolve made row 0 one-sided: it is not split.
TEST_F(InternalFixture, RowMadeOneSidedIsNotSplit) {
  load(threeRows());
  initInternalProblem(ctx);
  ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  resizeDoubles(ctx, &pi.xLoPresolved, 2);
  resizeDoubles(ctx, &pi.xUpPresolved, 2);
  for (int j = 0; j < 2; j++) {
    pi.xLoPresolved[j] = p.xLoBnds[j];
    pi.xUpPresolved[j] = p.xUpBnds[j];
  }
  const double rowLo[3] = {1.0, 2.0, 0.0}, rowUp[3] = {INF, 2.0, INF};
  renumberInternalProblem(ctx, rowLo, rowUp);
  splitRangeRows(ctx);
  finishInternalProblem(ctx);
  EXPECT_EQ(ctx->internal.numCons, 3);
  EXPECT_EQ(ctx->internal.nnzJ, 4);
  EXPECT_EQ(pi.cSplit[0], 0);
  EXPECT_FALSE(isRowSplit(ctx, 0));
}

// Hessian pattern by hessopt, three variables.
struct PatternCase {
  const char *name;
  int hessopt;
  std::vector<int> rows, cols;
};

class HessianPatterns : public InternalFixture, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(HessianPatterns, FollowHessopt) {
  const PatternCase &t = GetParam();
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, t.hessopt), 0);
  ProblemDef s;
  s.n = 3;
  s.hessRows = {0, 1};
  s.hessCols = {2, 1};
  load(s);
  buildInternalProblem(ctx);
  const InternalProblem &ip = ctx->internal;
  ASSERT_EQ(ip.nnzH, (int)t.rows.size());
  EXPECT_EQ(asVector(ip.hessIndexRows, ip.nnzH), t.rows);
  EXPECT_EQ(asVector(ip.hessIndexCols, ip.nnzH), t.cols);
}

INSTANTIATE_TEST_SUITE_P(Table, HessianPatterns,
                         ::testing::Values(PatternCase{"Exact", 1, {0, 1}, {2, 1}},
                                           PatternCase{"Bfgs", 2, {0, 0, 0, 1, 1, 2}, {0, 1, 2, 1, 2, 2}},
                                           PatternCase{"Sr1", 3, {0, 0, 0, 1, 1, 2}, {0, 1, 2, 1, 2, 2}},
                                           PatternCase{"FiniteDifference", 4, {}, {}},
                                           PatternCase{"Product", 5, {}, {}}, PatternCase{"Lbfgs", 6, {}, {}}),
                         [](const ::testing::TestParamInfo<PatternCase> &info) { return std::string(info.param.name); });

// Problem-class flags.
struct ClassCase {
  const char *name;
  ProblemDef def;
  int isLP, isQP, isQCQP, isUnconstrained, isBoundConstrained, tooManyEqualities;
};

ProblemDef withRows(int objType, std::vector<int> cType, std::vector<double> lo, std::vector<double> up) {
  ProblemDef s;
  s.n = 2;
  s.objType = objType;
  s.cType = cType;
  s.cLo = lo;
  s.cUp = up;
  for (int i = 0; i < (int)cType.size(); i++) {
    s.jacVars.push_back(i % 2);
    s.jacCons.push_back(i);
  }
  return s;
}

ProblemDef withBounds(int objType, std::vector<double> lo, std::vector<double> up) {
  ProblemDef s;
  s.n = 2;
  s.objType = objType;
  s.xLo = lo;
  s.xUp = up;
  return s;
}

class ClassFlags : public InternalFixture, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassFlags, FollowTheStructure) {
  const ClassCase &t = GetParam();
  load(t.def);
  buildInternalProblem(ctx);
  const InternalProblem &ip = ctx->internal;
  EXPECT_EQ(ip.isLP, t.isLP);
  EXPECT_EQ(ip.isQP, t.isQP);
  EXPECT_EQ(ip.isQCQP, t.isQCQP);
  EXPECT_EQ(ip.isMPEC, 0);
  EXPECT_EQ(ip.isUnconstrained, t.isUnconstrained);
  EXPECT_EQ(ip.isBoundConstrained, t.isBoundConstrained);
  EXPECT_EQ(ip.tooManyEqualities, t.tooManyEqualities);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassFlags,
    ::testing::Values(
        ClassCase{"FreeGeneral", withBounds(0, {}, {}), 0, 0, 0, 1, 0, 0},
        ClassCase{"FreeLinearIsNoLP", withBounds(1, {}, {}), 0, 0, 0, 1, 0, 0},
        ClassCase{"BoundedQuadratic", withBounds(2, {0.0, -INF}, {INF, INF}), 0, 1, 0, 0, 1, 0},
        ClassCase{"UpperBoundOnly", withBounds(0, {}, {INF, 3.0}), 0, 0, 0, 0, 1, 0},
        ClassCase{"LinearProgram", withRows(1, {1}, {0.0}, {INF}), 1, 0, 0, 0, 0, 0},
        ClassCase{"UnknownObjectiveLinearRows", withRows(-1, {1}, {0.0}, {INF}), 1, 0, 0, 0, 0, 0},
        ClassCase{"QuadraticProgram", withRows(2, {1}, {0.0}, {INF}), 0, 1, 0, 0, 0, 0},
        ClassCase{"QuadraticRows", withRows(1, {1, 2}, {0.0, 0.0}, {INF, 1.0}), 0, 0, 1, 0, 0, 0},
        ClassCase{"GeneralRow", withRows(1, {2, 0}, {0.0, 0.0}, {INF, 1.0}), 0, 0, 0, 0, 0, 0},
        ClassCase{"TooManyEqualities", withRows(0, {1, 1, 0}, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}), 0, 0, 0, 0, 0, 1}),
    [](const ::testing::TestParamInfo<ClassCase> &info) { return std::string(info.param.name); });

TEST_F(InternalFixture, FixedVariablesAndRepeatedClassification) {
  ProblemDef s = withRows(1, {1, 0}, {0.0, 1.0}, {INF, 1.0});
  s.xLo = {3.0, -1.0};
  s.xUp = {3.0, INF};
  s.x0 = {0.0, 0.0};
  load(s);
  buildInternalProblem(ctx);
  InternalProblem &ip = ctx->internal;
  EXPECT_EQ(asVector(ip.xBndClass, 2), (std::vector<int>{4, 1}));
  EXPECT_EQ(ip.x[0], 3.0);  // a fixed variable sits on its bound
  const std::vector<int> counts = {ip.numFixedVars, ip.numBnds, ip.numFreeVars, ip.numEqCons, ip.numIneqCons,
                                   ip.nnzJEq, ip.nnzJIneq, ip.allConsLinear};
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 0, 1, 1, 1, 1, 0}));
  classifyInternalBounds(ctx);
  EXPECT_EQ(counts, (std::vector<int>{ip.numFixedVars, ip.numBnds, ip.numFreeVars, ip.numEqCons, ip.numIneqCons,
                                      ip.nnzJEq, ip.nnzJIneq, ip.allConsLinear}));
}

TEST_F(InternalFixture, InitialisationCopiesTheUserProblem) {
  ProblemDef s = threeRows();
  s.lambda0 = {1.0, 2.0, 3.0, 4.0, 5.0};
  load(s, 1);
  const int honor[2] = {1, 0};
  ASSERT_EQ(ODX_set_honorbnds(ctx, honor), 0);
  const double vf[2] = {2.0, 3.0}, rf[3] = {4.0, 5.0, 6.0};
  ASSERT_EQ(ODX_set_var_scalings(ctx, vf, nullptr), 0);
  ASSERT_EQ(ODX_set_con_scalings(ctx, rf, nullptr), 0);
  ctx->progress.absFeasError = 0.125;
  initInternalProblem(ctx);
  const InternalProblem &ip = ctx->internal;
  // Room for the added row is reserved before the split.
  EXPECT_EQ(ip.numCons, 4);
  EXPECT_EQ(ip.numConsBeforeSplit, 3);
  EXPECT_EQ(ip.nnzJ, 6);
  EXPECT_EQ(asVector(ip.lambda, 6), (std::vector<double>{1.0, 2.0, 3.0, 0.0, 4.0, 5.0}));
  EXPECT_EQ(asVector(ip.xHonorBnds, 2), (std::vector<int>{1, 0}));
  EXPECT_EQ(asVector(ip.xScaleFactors, 2), (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(ip.xScaleCenters, nullptr);
  EXPECT_EQ(asVector(ip.cScaleFactors, 3), (std::vector<double>{4.0, 5.0, 6.0}));
  EXPECT_EQ(ip.numContVars, 2);
  // The start point is the best point so far.
  EXPECT_EQ(asVector(ctx->best.bestX, 2), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(ctx->best.bestFeasError, 0.125);

  splitRangeRows(ctx);
  EXPECT_EQ(ip.cScaleFactors[3], 4.0);  // the added row takes its row's factor
  finishInternalProblem(ctx);
  EXPECT_EQ(ctx->header.internalProblemReady, 1);
  EXPECT_NE(ip.scaleFactors, nullptr);
}

// Complementarity pairs with a removed variable.
TEST_F(InternalFixture, PairsOfKeptVariablesAreRenumbered) {
  ProblemDef s;
  s.n = 4;
  s.objType = 1;
  s.xLo = {0.0, 0.0, 1.0, 0.0};
  s.xUp = {INF, INF, 1.0, INF};
  load(s, 1);
  ProblemData &p = ctx->problem;
  p.numCompCons = 2;
  resizeInts(ctx, &p.compIndexList1, 2);
  resizeInts(ctx, &p.compIndexList2, 2);
  p.compIndexList1[0] = 2;
  p.compIndexList2[0] = 0;
  p.compIndexList1[1] = 1;
  p.compIndexList2[1] = 3;
  const double cc[2] = {7.0, 9.0};
  ASSERT_EQ(ODX_set_con_scalings(ctx, nullptr, cc), 0);

  initInternalProblem(ctx);
  PresolveInfo &pi = ctx->internal.presolve;
  pi.xKind[2] = XKIND_EQUAL_BOUNDS;
  resizeDoubles(ctx, &pi.xLoPresolved, 4);
  resizeDoubles(ctx, &pi.xUpPresolved, 4);
  for (int j = 0; j < 4; j++) {
    pi.xLoPresolved[j] = p.xLoBnds[j];
    pi.xUpPresolved[j] = p.xUpBnds[j];
  }
  renumberInternalProblem(ctx, p.cLoBnds, p.cUpBnds);
  splitRangeRows(ctx);
  finishInternalProblem(ctx);
  const InternalProblem &ip = ctx->internal;
  ASSERT_EQ(ip.numVars, 3);
  ASSERT_EQ(ip.numCompPairs, 1);
  EXPECT_EQ(ip.compList1[0], 1);
  EXPECT_EQ(ip.compList2[0], 2);
  EXPECT_EQ(asVector(ip.compPartner, 3), (std::vector<int>{-1, 2, 1}));
  EXPECT_EQ(ip.compScaleFactors[0], 9.0);
  EXPECT_EQ(ip.isMPEC, 1);
  EXPECT_EQ(ip.isLP, 0);
  EXPECT_EQ(ip.isUnconstrained + ip.isBoundConstrained, 0);
}

}  // namespace
