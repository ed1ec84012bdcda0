// The maps between the user's arrays and the internal problem when the
// presolve removed variables and rows (its records filled by hand here).
#include "core/memory.h"
#include "problem/problem_data/problem_setters.h"
#include "problem/presolve/eliminated_vars.h"
#include "problem/presolve/rowwise_jacobian.h"
#include "problem/mapping/user_internal_maps.h"
#include "model_fixture.h"
#include "problem_fixtures.h"

namespace {

struct MapsFixture : ::testing::Test {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;

  void load(const ProblemDef &def) {
    ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_SCALE, 0), 0);
    ASSERT_EQ(loadProblem(ctx, def), 0);
    initInternalProblem(ctx);
    ProblemData &p = ctx->problem;
    PresolveInfo &pi = ctx->internal.presolve;
    for (double **slot : {&pi.xLoPresolved, &pi.xUpPresolved}) resizeDoubles(ctx, slot, (uint64_t)p.n);
    for (int j = 0; j < p.n; j++) {
      pi.xLoPresolved[j] = p.xLoBnds[j];
      pi.xUpPresolved[j] = p.xUpBnds[j];
    }
    resizeInts(ctx, &pi.xDefRow, (uint64_t)p.n);
    resizeDoubles(ctx, &pi.xDefCoef, (uint64_t)p.n);
  }
  void removeVar(int v, int kind) {
    PresolveInfo &pi = ctx->internal.presolve;
    pi.xKind[v] = kind;
  }
  void removeRow(int k, int reason) {
    PresolveInfo &pi = ctx->internal.presolve;
    pi.cReason[k] = reason;
  }
  void finish() {
    renumberInternalProblem(ctx, ctx->problem.cLoBnds, ctx->problem.cUpBnds);
    splitRangeRows(ctx);
    finishInternalProblem(ctx);
  }
};

// Three linear rows over three variables: x1 has equal bounds (removed),
// row 2 is a singleton row (removed) that raised x0's lower bound to 0.5.
ProblemDef reducible() {
  ProblemDef s;
  s.n = 3;
  s.xLo = {0.0, 2.0, -INF};
  s.xUp = {10.0, 2.0, INF};
  s.cType = {1, 1, 1};
  s.cLo = {1.0, -INF, 0.5};
  s.cUp = {INF, 4.0, INF};
  s.jacVars = {0, 1, 1, 2, 0};
  s.jacCons = {0, 0, 1, 1, 2};
  s.hessRows = {0, 0, 0, 1, 2};
  s.hessCols = {0, 1, 2, 1, 2};
  s.x0 = {1.0, 2.0, 3.0};
  return s;
}

TEST_F(MapsFixture, RemovedVariablesAndRowsLeaveTheNumbering) {
  load(reducible());
  removeVar(1, XKIND_EQUAL_BOUNDS);
  removeRow(2, CREASON_SINGLETON);
  ctx->internal.presolve.xLoPresolved[0] = 0.5;
  finish();

  const InternalProblem &ip = ctx->internal;
  ASSERT_EQ(ip.numVars, 2);
  ASSERT_EQ(ip.numCons, 2);
  EXPECT_EQ(asVector(ip.xLo, 2), (std::vector<double>{0.5, -INF}));
  ASSERT_EQ(ip.nnzJ, 2);
  EXPECT_EQ(asVector(ip.jacIndexVars, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(asVector(ip.jacIndexCons, 2), (std::vector<int>{0, 1}));
  ASSERT_EQ(ip.nnzH, 3);
  EXPECT_EQ(asVector(ip.hessIndexRows, 3), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(asVector(ip.hessIndexCols, 3), (std::vector<int>{0, 1, 1}));

  ProblemData &p = ctx->problem;
  setUserValues(ctx, 1.5, {1.0, 2.0, 3.0}, {3.0, 5.0, 1.0}, {1.0, 1.0, 1.0, 1.0, 1.0});
  for (int k = 0; k < 5; k++) p.hess[k] = k + 1.0;
  for (int i = 0; i < 6; i++) p.lambda[i] = 10.0 + i;
  ctx->solveStatus = ODX_EVALH;
  userToInternal(ctx);
  EXPECT_EQ(asVector(ip.x, 2), (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(asVector(ip.objGrad, 2), (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(asVector(ip.c, 2), (std::vector<double>{3.0, 5.0}));
  EXPECT_EQ(asVector(ip.hess, 3), (std::vector<double>{1.0, 3.0, 5.0}));
  EXPECT_EQ(asVector(ip.lambda, 4), (std::vector<double>{10.0, 11.0, 13.0, 15.0}));

  ip.x[0] = 4.0;
  ip.x[1] = 6.0;
  ip.lambda[0] = -1.0;
  internalToUser(ctx);
  EXPECT_EQ(asVector(p.x, 3), (std::vector<double>{4.0, 2.0, 6.0}));
  EXPECT_EQ(asVector(p.lambda, 6), (std::vector<double>{-1.0, 11.0, 0.0, 13.0, 0.0, 15.0}));

  double userX[3] = {-7.0, -7.0, -7.0};
  const double internalX[2] = {8.0, 9.0};
  varsInternalToUser(ctx, internalX, userX);
  EXPECT_EQ(asVector(userX, 3), (std::vector<double>{8.0, 2.0, 9.0}));
  double back[2];
  varsUserToInternal(ctx, userX, back);
  EXPECT_EQ(asVector(back, 2), (std::vector<double>{8.0, 9.0}));
  double userC[3];
  const double internalC[2] = {20.0, 30.0};
  EXPECT_EQ(consInternalToUser(ctx, internalC, userC), 0);
  EXPECT_EQ(asVector(userC, 3), (std::vector<double>{20.0, 30.0, 1.0}));
}

TEST_F(MapsFixture, ActiveRowEntriesSkipRemovedVariablesAndZeros) {
  load(reducible());
  removeVar(1, XKIND_EQUAL_BOUNDS);
  setUserValues(ctx, 0.0, {}, {}, {1.0, 1.0, 1.0, 1.0, 0.0});
  int counts[3] = {-1, -1, -1};
  countActiveRowEntries(ctx, counts);
  EXPECT_EQ(asVector(counts, 3), (std::vector<int>{1, 1, 0}));
  ctx->problem.cType[2] = 0;  // a zero value counts in a nonlinear row
  countActiveRowEntries(ctx, counts);
  EXPECT_EQ(counts[2], 1);
}

TEST_F(MapsFixture, AllVariablesRemovedPutsTheFirstBack) {
  load(reducible());
  for (int v = 0; v < 3; v++) removeVar(v, XKIND_DEDUCED_BOUNDS);
  for (int k = 0; k < 3; k++) removeRow(k, CREASON_REDUNDANT);
  ctx->internal.presolve.xLoPresolved[0] = 1.25;
  ctx->internal.presolve.xUpPresolved[0] = 1.25;
  finish();
  const InternalProblem &ip = ctx->internal;
  EXPECT_EQ(ip.numVars, 1);
  EXPECT_EQ(ip.numCons, 0);
  EXPECT_TRUE(isVarKept(ip.presolve, 0));
  EXPECT_EQ(ip.presolve.xKind[0], 0);
  EXPECT_EQ(ip.xLo[0], 1.25);
  EXPECT_EQ(ip.xBndClass[0], 4);
  EXPECT_EQ(ip.x[0], 1.25);
}

// min x0 + 2 x1 subject to x0 + 3 x1 = 6, x1 free: x1 is a column
// singleton removed with its row, x1 = (6 - x0) / 3.
ProblemDef columnSingleton(int rowType) {
  ProblemDef s;
  s.n = 2;
  s.objType = 1;
  s.xLo = {0.0, -INF};
  s.xUp = {10.0, INF};
  s.cType = {rowType};
  s.cLo = {6.0};
  s.cUp = {6.0};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.x0 = {1.0, 2.0};
  return s;
}

struct SingletonFixture : MapsFixture {
  void eliminate(int rowType) {
    load(columnSingleton(rowType));
    setUserValues(ctx, 5.0, {1.0, 2.0}, {7.0}, {1.0, 3.0});
    buildRowwiseJacobian(ctx);
    PresolveInfo &pi = ctx->internal.presolve;
    pi.presolveBuilt = 1;
    removeVar(1, XKIND_COLUMN_SINGLETON);
    removeRow(0, CREASON_COLUMN_SINGLETON);
    pi.xDefRow[1] = 0;
    pi.xDefCoef[1] = 3.0;
    finish();
  }
};

TEST_F(SingletonFixture, EliminatedVariableIsRecomputedAtEveryEvaluation) {
  eliminate(1);
  const InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  ASSERT_EQ(ip.numVars, 1);
  ASSERT_EQ(ip.numCons, 0);
  EXPECT_EQ(ip.isLP, 1);
  EXPECT_EQ(ip.isBoundConstrained, 1);

  userToInternal(ctx);
  // f(x0) = x0 / 3 + 4 along the row.
  EXPECT_DOUBLE_EQ(p.x[1], 5.0 / 3.0);
  EXPECT_DOUBLE_EQ(p.c[0], 6.0);
  EXPECT_DOUBLE_EQ(p.obj, 13.0 / 3.0);
  EXPECT_DOUBLE_EQ(ip.obj, 13.0 / 3.0);
  EXPECT_DOUBLE_EQ(ip.objGrad[0], 1.0 / 3.0);

  // The row's multiplier makes x1 stationary: 2 + 3 lambda = 0.
  internalToUser(ctx);
  EXPECT_DOUBLE_EQ(p.lambda[0], -2.0 / 3.0);
  EXPECT_EQ(p.lambda[1 + 1], 0.0);  // bound multiplier of x1
  EXPECT_DOUBLE_EQ(p.x[1], 5.0 / 3.0);  // kept as computed
  ctx->solveStatus = ODX_EVALH_NO_F;
  internalToUser(ctx);
  EXPECT_EQ(p.lambda[0], 0.0);
}

TEST_F(SingletonFixture, ReinitialisationMovesTheEliminatedVariable) {
  eliminate(1);
  ProblemData &p = ctx->problem;
  EXPECT_EQ(reinitEliminatedVars(ctx, 0, 0, p.cLoBnds, p.cUpBnds, p.objGrad, 1e-12, p.c, &p.obj, p.x), 1);
  EXPECT_DOUBLE_EQ(p.x[1], 5.0 / 3.0);
  EXPECT_DOUBLE_EQ(p.c[0], 6.0);
  EXPECT_DOUBLE_EQ(p.obj, 13.0 / 3.0);
  EXPECT_EQ(reinitEliminatedVars(ctx, 0, 0, p.cLoBnds, p.cUpBnds, p.objGrad, 1e-12, p.c, &p.obj, p.x), 0);
}

struct ObjTypeCase {
  const char *name;
  int rowType, objType;
};

class SubstitutedObjective : public SingletonFixture, public ::testing::WithParamInterface<ObjTypeCase> {};

TEST_P(SubstitutedObjective, TakesTheRowsType) {
  eliminate(GetParam().rowType);
  EXPECT_EQ(ctx->internal.objType, GetParam().objType);
}

INSTANTIATE_TEST_SUITE_P(Table, SubstitutedObjective,
                         ::testing::Values(ObjTypeCase{"LinearRowKeepsLinear", 1, 1},
                                           ObjTypeCase{"QuadraticRowMakesQuadratic", 2, 2},
                                           ObjTypeCase{"GeneralRowMakesGeneral", 0, 0}),
                         [](const ::testing::TestParamInfo<ObjTypeCase> &info) { return std::string(info.param.name); });

// x0 - x1 = 0 with x1 added by a reformulation and defined by the row.
struct DoubletonCase {
  const char *name;
  int clamp;
  double lo, up;
  double expected;
};

class DefinedVariable : public MapsFixture, public ::testing::WithParamInterface<DoubletonCase> {};

TEST_P(DefinedVariable, IsRecomputedFromItsRow) {
  const DoubletonCase &t = GetParam();
  ProblemDef s;
  s.n = 2;
  s.xLo = {-INF, t.lo};
  s.xUp = {INF, t.up};
  s.cType = {1};
  s.cLo = {0.0};
  s.cUp = {0.0};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.x0 = {3.0, 0.0};
  load(s);
  setUserValues(ctx, 0.0, {}, {3.0}, {1.0, -1.0});
  markAddedVariable(ctx, 1, 1);
  buildRowwiseJacobian(ctx);
  PresolveInfo &pi = ctx->internal.presolve;
  pi.presolveBuilt = 1;
  pi.xKind[1] = XKIND_DOUBLETON;
  pi.xDefRow[1] = 0;
  pi.xDefCoef[1] = -1.0;
  ProblemData &p = ctx->problem;
  EXPECT_EQ(reinitEliminatedVars(ctx, 1, t.clamp, p.cLoBnds, p.cUpBnds, p.objGrad, 1e-12, p.c, &p.obj, p.x), 1);
  EXPECT_DOUBLE_EQ(p.x[1], t.expected);

  ctx->options.presolve = 0;  // nothing to recompute without presolve or pairs
  p.x[1] = 0.0;
  EXPECT_EQ(reinitEliminatedVars(ctx, 1, t.clamp, p.cLoBnds, p.cUpBnds, p.objGrad, 1e-12, p.c, &p.obj, p.x), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefinedVariable,
    ::testing::Values(DoubletonCase{"Unclamped", 0, 0.0, 2.0, 3.0},
                      DoubletonCase{"ClampedToUpper", 1, 0.0, 2.0, 2.0 - 1e-12},
                      DoubletonCase{"NarrowBoxTakesMidpoint", 1, 1.0, 1.0 + 1e-13, 1.0 + 0.5e-13},
                      DoubletonCase{"InsideStays", 1, 0.0, 5.0, 3.0}),
    [](const ::testing::TestParamInfo<DoubletonCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {
// Two rows over two variables, both of one type; large Jacobian values so
// that scaling, when on, changes them.
ProblemDef twoRows(int rowType) {
  ProblemDef s;
  s.n = 2;
  s.xLo = {-INF, -INF};
  s.xUp = {INF, INF};
  s.cType = {rowType, rowType};
  s.cLo = {-INF, -INF};
  s.cUp = {1.0, 1.0};
  s.jacVars = {0, 1, 0, 1};
  s.jacCons = {0, 0, 1, 1};
  s.x0 = {1.0, 1.0};
  return s;
}
}  // namespace

// After an evaluation of the functions alone the internal Jacobian stays
// the last derivatives' (whatever the user's array holds), scaled once; a
// constant Jacobian (linear rows, exact derivatives) is mapped once, a
// general one at every evaluation of the derivatives.  A constant one that
// the mapping would leave unchanged (no scaling, or factors of 1) is read
// in the user's array, and a writer takes a copy of its own first.
TEST(JacobianMapping, FunctionEvaluationsAndConstantJacobiansKeepTheMappedOne) {
  for (int rowType : {ODX_CONTYPE_LINEAR, ODX_CONTYPE_GENERAL})
    for (int scale : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "row type " << rowType << ", scale " << scale);
      CapturedContext cc;
      ODX_context *ctx = cc.ctx;
      ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_SCALE, scale), 0);
      ASSERT_EQ(loadProblem(ctx, twoRows(rowType)), 0);
      initInternalProblem(ctx);
      finishInternalProblem(ctx);
      ProblemData &p = ctx->problem;
      InternalProblem &ip = ctx->internal;
      const double first[4] = {400.0, -300.0, 2.0, 8.0}, second[4] = {800.0, -600.0, 4.0, 16.0};
      auto mapAfter = [&](int request, const double *jac, bool withJacobian) {
        ctx->solveStatus = request;
        std::copy(jac, jac + 4, p.jac);
        ASSERT_EQ(guardedCall(ctx, [&] {
                    userToInternal(ctx, withJacobian);
                    return 0;
                  }),
                  0);
      };
      mapAfter(ODX_EVALGA, first, true);
      const std::vector<double> mapped = asVector(ip.jac, 4);
      bool unscaled = scale == 0;
      if (scale != 0 && ip.scaleFactors != nullptr && ip.xScaleFactors == nullptr)
        unscaled = ip.scaleFactors[0] == 1.0 && ip.scaleFactors[1] == 1.0;
      const bool shared = rowType == ODX_CONTYPE_LINEAR && unscaled;
      EXPECT_EQ(ip.jacValuesShared == 1, shared);
      EXPECT_EQ(ip.jac == p.jac, shared);
      if (shared) {
        // The user's values are the internal ones; a writer's copy keeps them.
        ASSERT_EQ(guardedCall(ctx, [&] {
                    ownInternalJacobian(ctx);
                    return 0;
                  }),
                  0);
        EXPECT_NE(ip.jac, p.jac);
        EXPECT_EQ(asVector(ip.jac, 4), mapped);
        continue;
      }
      mapAfter(ODX_EVALFC, second, false);
      EXPECT_EQ(asVector(ip.jac, 4), mapped);
      mapAfter(ODX_EVALGA, second, true);
      if (rowType == ODX_CONTYPE_LINEAR) {
        EXPECT_EQ(asVector(ip.jac, 4), mapped);
      } else {
        // The same factors on values twice as large.
        for (int k = 0; k < 4; k++) EXPECT_DOUBLE_EQ(ip.jac[k], 2.0 * mapped[k]) << k;
      }
    }
}

// A constant Jacobian is mapped once a solve, not once a context: a second
// solve after ODX_restart (which builds the internal problem afresh) takes
// the linear row's new coefficient (min (x0^2 + x1^2) / 2 subject to a x0 + x1 = 1,
// solved at x = (a, 1) / (a^2 + 1)), with and without scaling (whose
// factors keep a copy of the values) and presolve (which eliminates a
// variable through the row).
TEST(JacobianMapping, EachSolveTakesTheLinearRowsAsTheyAreThen) {
  for (int scale : {0, 1})
    for (int presolve : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", presolve " << presolve);
      ModelContext m;
      ProblemDef s;
      s.n = 2;
      s.xLo = {-INF, -INF};
      s.xUp = {INF, INF};
      s.cType = {ODX_CONTYPE_LINEAR};
      s.cLo = {1.0};
      s.cUp = {1.0};
      s.jacVars = {0, 1};
      s.jacCons = {0, 0};
      s.x0 = {0.0, 0.0};
      m.model.q = {1.0, 1.0};
      m.model.coef = {400.0, 1.0};
      ASSERT_EQ(m.model.load(m.ctx(), s), 0);
      ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 0);
      ODX_set_int_param(m.ctx(), ODX_PARAM_SCALE, scale);
      ODX_set_int_param(m.ctx(), ODX_PARAM_PRESOLVE, presolve);
      for (double a : {400.0, 200.0}) {
        SCOPED_TRACE(a);
        if (a != 400.0) {
          const double start[2] = {0.0, 0.0};
          ASSERT_EQ(ODX_restart(m.ctx(), start, nullptr), 0);
        }
        m.model.coef[0] = a;
        ASSERT_EQ(m.solve(), 0);
        const double d = a * a + 1.0;
        EXPECT_NEAR(m.x[0], a / d, 1e-8);
        EXPECT_NEAR(m.x[1], 1.0 / d, 1e-6);
      }
    }
}
