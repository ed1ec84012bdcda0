#include <gtest/gtest.h>

#include <cmath>

#include "model_fixture.h"
#include "problem/presolve/presolve.h"

namespace {
std::string logOf(ModelContext &m) { return m.model.log.all(); }

// Variables with bounds [lo, up] starting at x0, no rows yet.
ProblemDef box(const std::vector<double> &lo, const std::vector<double> &up, const std::vector<double> &x0) {
  ProblemDef s;
  s.n = (int)lo.size();
  s.xLo = lo;
  s.xUp = up;
  s.x0 = x0;
  return s;
}

// One variable x in [lo, up] starting at x0, objective x, and linear
// rows coef_k x in [rowLo_k, rowUp_k].
void loadOneVariable(ModelContext &m, double lo, double up, double x0, const std::vector<double> &coef,
                     const std::vector<double> &rowLo, const std::vector<double> &rowUp) {
  ProblemDef s = box({lo}, {up}, {x0});
  for (size_t k = 0; k < coef.size(); k++) {
    s.cType.push_back(ODX_CONTYPE_LINEAR);
    s.jacVars.push_back(0);
    s.jacCons.push_back((int)k);
  }
  s.cLo = rowLo;
  s.cUp = rowUp;
  m.model.g = {1};
  m.model.coef = coef;
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  m.model.log.lines.clear();
}
}  // namespace

TEST(Presolve, EqualBoundsAreRemovedAndReported) {
  ModelContext m;
  ProblemDef s;
  s.n = 2;
  s.xLo = {2, 0};
  s.xUp = {2, 10};
  s.cType = {ODX_CONTYPE_GENERAL};
  s.cLo = {-5};
  s.cUp = {5};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.x0 = {2, 1};
  m.model.g = {1, 1};
  m.model.coef = {1, -1};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  m.solve();
  EXPECT_NE(logOf(m).find("Ondrix presolve eliminated 1 variable and 0 constraints.\n\n"), std::string::npos);
  const InternalProblem &ip = m.ctx()->internal;
  EXPECT_EQ(ip.numVars, 1);
  EXPECT_EQ(ip.presolve.xKind[0], 1);
  // The two-sided row is split into [-5, inf) and (-inf, 5].
  EXPECT_EQ(ip.numCons, 2);
  EXPECT_EQ(ip.cUp[0], INF);
  EXPECT_EQ(ip.cLo[1], -INF);
}

TEST(Presolve, SingletonRowBoundsItsVariable) {
  ModelContext m;
  loadOneVariable(m, 0, 10, 5, {2}, {4}, {INF});
  m.solve();
  const PresolveInfo &pi = m.ctx()->internal.presolve;
  EXPECT_FALSE(isRowKept(pi, 0));
  EXPECT_EQ(pi.cReason[0], 1);
  EXPECT_DOUBLE_EQ(presolvedLower(m.ctx(), 0), 2.0);
  EXPECT_EQ(pi.sgBoundSet[0], SG_SET_LOWER);
  EXPECT_EQ(m.ctx()->internal.numCons, 0);
  EXPECT_NE(logOf(m).find("Ondrix presolve eliminated 0 variables and 1 constraint.\n"), std::string::npos);
}

// After the presolve its record keeps what the evaluations and the
// postsolve read: the row-wise Jacobian of the removed singleton row
// (2 x0 >= 8) but not of the kept row x0 + x1 >= 6, the singleton bound
// data per record, and no defining rows where no variable is eliminated.
// The postsolve still moves the active bound's multiplier onto the row.
TEST(Presolve, RecordKeepsWhatThePostsolveReads) {
  ModelContext m;
  ProblemDef s = box({0, 0}, {10, 10}, {5, 5});
  s.cType = {ODX_CONTYPE_LINEAR, ODX_CONTYPE_LINEAR};
  s.cLo = {8, 6};
  s.cUp = {INF, INF};
  s.jacVars = {0, 0, 1};
  s.jacCons = {0, 1, 1};
  m.model.g = {2, 1};
  m.model.coef = {2, 1, 1};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  ASSERT_EQ(m.solve(), 0);
  const PresolveInfo &pi = m.ctx()->internal.presolve;
  ASSERT_EQ(pi.numSingletonRows, 1);
  EXPECT_EQ(pi.rowStart[1] - pi.rowStart[0], 1);
  EXPECT_EQ(pi.rowStart[2] - pi.rowStart[1], 0);
  EXPECT_EQ(pi.rowJacVal[0], 2.0);
  EXPECT_EQ(pi.sgBoundSet[0], SG_SET_LOWER);
  EXPECT_EQ(pi.sgVarLo[0], 4.0);
  EXPECT_EQ(pi.sgVarUp[0], 10.0);
  EXPECT_EQ(pi.xLoSetBy, nullptr);
  EXPECT_EQ(pi.xLoAfterSingletons, nullptr);
  EXPECT_EQ(pi.xDefRow, nullptr);
  // min 2 x0 + x1 with x0 >= 4 (from the row), x0 + x1 >= 6: x = (4, 2),
  // both rows active, the kept row's multiplier 1 and the singleton row's
  // 1/2 (its bound's, moved back), the bound multipliers 0.
  int status = -1;
  double obj = 0.0, x[2], lambda[4];
  ASSERT_EQ(ODX_get_solution(m.ctx(), &status, &obj, x, lambda), 0);
  EXPECT_NEAR(x[0], 4.0, 1e-6);
  EXPECT_NEAR(x[1], 2.0, 1e-6);
  EXPECT_NEAR(std::fabs(lambda[0]), 0.5, 1e-6);
  EXPECT_NEAR(std::fabs(lambda[1]), 1.0, 1e-6);
  EXPECT_NEAR(lambda[2], 0.0, 1e-6);
  EXPECT_NEAR(lambda[3], 0.0, 1e-6);
}

TEST(Presolve, CrossingDeducedBoundsEndTheSolve) {
  ModelContext m;
  loadOneVariable(m, 0, 1, 0.5, {2}, {4}, {INF});
  EXPECT_EQ(m.solve(), -205);
  EXPECT_EQ(logOf(m),
            "ERROR: Infeasible variable bound deduced from presolve.\n"
            "       Variable: x[0]\n"
            "       deduced upper bound =     1.00000000000000e+00 is less than\n"
            "       deduced lower bound =     2.00000000000000e+00\n");
  EXPECT_EQ(m.ctx()->solveStatus, 5);
}

TEST(Presolve, UnboundedLinearObjectiveWithoutConstraints) {
  struct Case {
    double lo;
    int code;
  };
  const Case cases[] = {{-INF, -300}, {0.0, 0}};  // with x >= 0 the barrier method finds x = 0
  for (const Case &tc : cases) {
    ModelContext m;
    ProblemDef s;
    s.n = 1;
    s.objType = ODX_OBJTYPE_LINEAR;
    s.xLo = {tc.lo};
    s.xUp = {INF};
    s.x0 = {1};
    m.model.g = {3};
    ASSERT_EQ(m.model.load(m.ctx(), s), 0);
    m.model.log.lines.clear();
    EXPECT_EQ(m.solve(), tc.code) << tc.lo;
    if (tc.code == -300)
      EXPECT_EQ(logOf(m),
                "ERROR: Unbounded variable deduced from presolve.\n"
                "       Variable x[0] appearing linearly in the objective is unbounded.\n"
                "       Problem is unbounded if feasible.\n");
  }
}

TEST(Presolve, InfeasibleConstantRowAfterItsVariableIsFixed) {
  // Two singleton rows on x: the first (2x = 4) fixes it at 2; the second
  // (x <= 1) then has no active variable and is checked as a constant row.
  ModelContext m;
  loadOneVariable(m, 0, 10, 2, {2, 1}, {4, -INF}, {4, 1});
  EXPECT_EQ(m.solve(), -204);
  EXPECT_EQ(logOf(m),
            "ERROR: Infeasible constraint deduced from presolve.\n"
            "       Deduced constraint value: c[1]=    2.00000000000000e+00\n"
            "       violates the constraint upper bound =     1.00000000000000e+00\n");
}

TEST(Presolve, OffKeepsTheUserProblemAndPrintsNoSummary) {
  ModelContext m;
  ProblemDef s = box({2, 0}, {2, 10}, {2, 1});
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_PRESOLVE, 0);
  m.solve();
  EXPECT_EQ(m.ctx()->internal.numVars, 2);
  EXPECT_EQ(logOf(m).find("Ondrix presolve eliminated"), std::string::npos);
}

TEST(Presolve, BoundsOnlyRefreshFollowsTheKeptNumbering) {
  // x0 is fixed and removed; x1 becomes internal variable 0.  A nested
  // solve's bound change then reaches x1, not the removed x0.  With a
  // removed variable in the record the refresh asked for is no bounds-only
  // one: the presolve runs afresh (restart flag 1).
  ModelContext m;
  ProblemDef s = box({2, 0}, {2, 10}, {2, 1});
  m.model.g = {0, 1};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  m.solve();
  ASSERT_EQ(m.ctx()->internal.numVars, 1);

  const double lo[2] = {2, 3}, up[2] = {2, 7};
  ASSERT_EQ(ODX_chgvarbnds(m.ctx(), lo, up), 0);
  m.ctx()->header.restartPending = 2;
  EXPECT_EQ(guardedCall(m.ctx(), [&] { return presolveAnalyze(m.ctx()); }), 1);
  EXPECT_EQ(m.ctx()->internal.xLo[0], 3.0);
  EXPECT_EQ(m.ctx()->internal.xUp[0], 7.0);
  EXPECT_EQ(m.ctx()->header.internalProblemReady, 1);
  EXPECT_EQ(m.ctx()->header.restartPending, 1);
}
