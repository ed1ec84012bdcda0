// The reductions on linear rows, each on a problem of its own: forcing,
// redundant and empty rows, doubleton rows and free column singletons,
// with the records they leave and the messages that end a presolve.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "problem/presolve/presolve.h"
#include "row_problem.h"

namespace {

// The presolve alone on the loaded problem (the start point evaluated
// first, as the solve does).
int presolveOnly(ModelContext &m) {
  ODX_context *ctx = m.ctx();
  ProblemData &p = ctx->problem;
  QuadModel::func(0, p.n, p.m, 0, 0, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, &m.model);
  QuadModel::grad(0, p.n, p.m, 0, 0, p.x, nullptr, nullptr, nullptr, p.objGrad, p.jac, nullptr, nullptr, &m.model);
  return guardedCall(ctx, [&] { return presolveAnalyze(ctx); });
}

// Makes variables a and b a complementarity pair.
void pairVariables(ModelContext &m, int a, int b) {
  ODX_context *ctx = m.ctx();
  ProblemData &p = ctx->problem;
  guardedCall(ctx, [&] {
    for (int **slot : {&p.compIndexList1, &p.compIndexList2}) resizeInts(ctx, slot, 1);
    resizeInts(ctx, &p.compPartner, (uint64_t)p.n);
    return 0;
  });
  for (int v = 0; v < p.n; v++) p.compPartner[v] = -1;
  p.compIndexList1[0] = a;
  p.compIndexList2[0] = b;
  p.compPartner[a] = b;
  p.compPartner[b] = a;
  p.numCompCons = 1;
}

const PresolveInfo &info(ModelContext &m) { return m.ctx()->internal.presolve; }

}  // namespace

// A row whose activity over the box meets one of its bounds holds every
// variable at the bound of its own that gives that activity.
TEST(PresolveReductions, ForcingRowFixesItsVariables) {
  struct Case {
    const char *name;
    LinearRow row;
    int reason;
    std::vector<double> fixedAt;
  };
  const Case cases[] = {
      {"x0 + x1 <= 0: smallest activity at the upper bound", {{{0, 1}, {1, 1}}, -INF, 0}, 3, {0, 0}},
      {"x0 + x1 >= 10: largest activity at the lower bound", {{{0, 1}, {1, 1}}, 10, INF}, 2, {5, 5}},
      {"-x0 + x1 >= 5: a negative coefficient takes the lower bound", {{{0, -1}, {1, 1}}, 5, INF}, 2, {0, 5}},
      {"x0 - x1 = 5: an equality at its largest activity", {{{0, 1}, {1, -1}}, 5, 5}, 2, {5, 0}},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    RowProblem rp = rowProblem({0, 0, -INF}, {5, 5, INF}, {tc.row}, {1, 1, -1}, {0, 0, 1});
    ASSERT_EQ(loadRowProblem(m, rp), 0) << tc.name;
    ASSERT_EQ(presolveOnly(m), 1) << tc.name;
    const PresolveInfo &pi = info(m);
    EXPECT_FALSE(isRowKept(pi, 0)) << tc.name;
    EXPECT_EQ(pi.cReason[0], tc.reason) << tc.name;
    for (int v = 0; v < 2; v++) {
      EXPECT_FALSE(isVarKept(pi, v)) << tc.name << " x" << v;
      EXPECT_EQ(pi.xKind[v], XKIND_FORCING_ROW) << tc.name << " x" << v;
      EXPECT_EQ(presolvedLower(m.ctx(), v), tc.fixedAt[v]) << tc.name << " x" << v;
      EXPECT_EQ(presolvedUpper(m.ctx(), v), tc.fixedAt[v]) << tc.name << " x" << v;
    }
    EXPECT_EQ(m.ctx()->internal.numVars, 1) << tc.name;
    EXPECT_EQ(m.ctx()->internal.numCons, 0) << tc.name;
  }
}

// Bounds the activity range cannot cross are dropped; a row left with
// none is removed, one left one-sided is not split.
TEST(PresolveReductions, ImpliedRowBoundsAreDropped) {
  struct Case {
    const char *name;
    double lo, up;
    bool removed;
    int internalRows;
    double internalLo, internalUp;
  };
  const Case cases[] = {
      {"x0 + x1 <= 20 over [0, 5]^2 is redundant", -INF, 20, true, 0, 0, 0},
      {"1 <= x0 + x1 <= 20 keeps its lower bound only", 1, 20, false, 1, 1, INF},
      {"-3 <= x0 + x1 <= 4 keeps its upper bound only", -3, 4, false, 1, -INF, 4},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    RowProblem rp = rowProblem({0, 0}, {5, 5}, {{{{0, 1}, {1, 1}}, tc.lo, tc.up}}, {-1, -1}, {1, 1});
    ASSERT_EQ(loadRowProblem(m, rp), 0) << tc.name;
    ASSERT_EQ(presolveOnly(m), 1) << tc.name;
    const InternalProblem &ip = m.ctx()->internal;
    EXPECT_EQ(!isRowKept(ip.presolve, 0), tc.removed) << tc.name;
    if (tc.removed) EXPECT_EQ(ip.presolve.cReason[0], CREASON_REDUNDANT) << tc.name;
    ASSERT_EQ(ip.numCons, tc.internalRows) << tc.name;
    if (tc.internalRows == 0) continue;
    EXPECT_EQ(ip.cLo[0], tc.internalLo) << tc.name;
    EXPECT_EQ(ip.cUp[0], tc.internalUp) << tc.name;
    EXPECT_FALSE(isRowSplit(m.ctx(), 0)) << tc.name;
  }
}

// A forcing row fixes x0 and x1; the earlier row x0 - x1 >= lo is then
// left without a variable and checked as a constant 0.
TEST(PresolveReductions, RowLeftEmptyByAForcingRowIsChecked) {
  struct Case {
    double lo;
    int result;
  };
  const Case cases[] = {{-1, 1}, {1, -204}};
  for (const Case &tc : cases) {
    ModelContext m;
    RowProblem rp = rowProblem({0, 0, -INF}, {5, 5, INF},
                               {{{{0, 1}, {1, -1}}, tc.lo, INF}, {{{0, 1}, {1, 1}}, -INF, 0}}, {0, 0, -1}, {0, 0, 1});
    ASSERT_EQ(loadRowProblem(m, rp), 0);
    ASSERT_EQ(presolveOnly(m), tc.result) << tc.lo;
    const PresolveInfo &pi = info(m);
    EXPECT_EQ(pi.cReason[1], CREASON_FORCING_UPPER) << tc.lo;
    if (tc.result == 1) {
      EXPECT_FALSE(isRowKept(pi, 0));
      EXPECT_EQ(pi.cReason[0], CREASON_EMPTY);
      EXPECT_EQ(m.ctx()->internal.numCons, 0);
      continue;
    }
    EXPECT_EQ(m.model.log.all(),
              "ERROR: Infeasible constraint deduced from presolve.\n"
              "       Deduced constraint value: c[0]=    0.00000000000000e+00\n"
              "       violates the constraint lower bound =     1.00000000000000e+00\n");
  }
}

// A row whose activity range misses its bounds ends the presolve.
TEST(PresolveReductions, UnsatisfiableRowEndsTheSolve) {
  ModelContext m;
  RowProblem rp = rowProblem({0, 0}, {5, 5}, {{{{0, 1}, {1, 1}}, 11, INF}}, {1, 1}, {});
  ASSERT_EQ(loadRowProblem(m, rp), 0);
  EXPECT_EQ(m.solve(), -204);
  EXPECT_EQ(m.model.log.all(), "Ondrix presolver has deduced that constraint c[0] cannot be satisfied.\n");
  EXPECT_EQ(m.ctx()->solveStatus, 5);
}

// A complementarity partner keeps a row from being forced; its implied
// bounds may still go.
TEST(PresolveReductions, RowWithAComplementarityPartnerIsNotForced) {
  ModelContext m;
  RowProblem rp = rowProblem({0, 0, 0}, {5, 5, 5}, {{{{0, 1}, {1, 1}}, -INF, 0}}, {1, 1, 1}, {1, 1, 1});
  ASSERT_EQ(loadRowProblem(m, rp), 0);
  pairVariables(m, 1, 2);
  ASSERT_EQ(presolveOnly(m), 1);
  EXPECT_TRUE(isRowKept(info(m), 0));
  EXPECT_TRUE(isVarKept(info(m), 0));
  EXPECT_EQ(m.ctx()->internal.numCons, 1);
}

// Linear objective, x0 + 2 x1 = 4 with x0 in [0, 2] only there and x1 in
// [-10, 10] also in x1 + x2 >= 1: x1's bounds become [1, 2] from x0's,
// and x0, then free, goes with the row as a column singleton.
TEST(PresolveReductions, DoubletonRowMovesBoundsOntoTheKeptVariable) {
  ModelContext m;
  RowProblem rp =
      rowProblem({0, -10, 0}, {2, 10, 10}, {{{{0, 1}, {1, 2}}, 4, 4}, {{{1, 1}, {2, 1}}, 1, INF}}, {1, 1, 1}, {});
  rp.objType = ODX_OBJTYPE_LINEAR;
  ASSERT_EQ(loadRowProblem(m, rp), 0);
  ASSERT_EQ(presolveOnly(m), 1);
  const PresolveInfo &pi = info(m);
  ASSERT_EQ(pi.numDoubletons, 1);
  EXPECT_EQ(pi.dblRow[0], 0);
  EXPECT_EQ(pi.dblElim[0], 0);
  EXPECT_EQ(pi.dblOther[0], 1);
  EXPECT_EQ(pi.dblFlags[0], 3);
  EXPECT_DOUBLE_EQ(presolvedLower(m.ctx(), 1), 1.0);
  EXPECT_DOUBLE_EQ(presolvedUpper(m.ctx(), 1), 2.0);
  EXPECT_EQ(pi.xKind[0], XKIND_COLUMN_SINGLETON);
  EXPECT_EQ(pi.cReason[0], CREASON_COLUMN_SINGLETON);
  EXPECT_EQ(pi.numColSingletons, 1);
  EXPECT_EQ(m.ctx()->internal.numVars, 2);
  EXPECT_EQ(m.ctx()->internal.numCons, 1);
}

// Two equalities share x1, each with a variable of its own in [0, 1]:
// x0 + x1 = 4 puts x1 in [3, 4], then x2 + x1 = 2 puts it at most at 2.
// Each row alone can be satisfied; together they cannot.
TEST(PresolveReductions, DoubletonRowWithCrossingBoundsEndsTheSolve) {
  ModelContext m;
  RowProblem rp =
      rowProblem({0, -10, 0}, {1, 10, 1}, {{{{0, 1}, {1, 1}}, 4, 4}, {{{2, 1}, {1, 1}}, 2, 2}}, {1, 1, 1}, {});
  rp.objType = ODX_OBJTYPE_LINEAR;
  ASSERT_EQ(loadRowProblem(m, rp), 0);
  EXPECT_EQ(m.solve(), -205);
  EXPECT_EQ(m.model.log.all(),
            "ERROR: Infeasible variable bound deduced from presolve.\n"
            "       Variable: x[1]\n"
            "       deduced upper bound =     2.00000000000000e+00 is less than\n"
            "       deduced lower bound =     3.00000000000000e+00\n");
}

// Linear objective x0 + x2 (or its maximization) with x0 + x1 >= 1, x0
// free and in no other row: minimizing pushes the row onto its bound and
// x0 goes with it; maximizing pushes it away and x0 stays.
TEST(PresolveReductions, FreeColumnSingletonGoesWithItsRow) {
  struct Case {
    int goal;
    bool removed;
  };
  const Case cases[] = {{ODX_OBJGOAL_MINIMIZE, true}, {ODX_OBJGOAL_MAXIMIZE, false}};
  for (const Case &tc : cases) {
    ModelContext m;
    RowProblem rp = rowProblem({-INF, 0, 0}, {INF, 10, 10}, {{{{0, 1}, {1, 1}}, 1, INF}}, {1, 0, 1}, {});
    rp.objType = ODX_OBJTYPE_LINEAR;
    rp.goal = tc.goal;
    ASSERT_EQ(loadRowProblem(m, rp), 0);
    ASSERT_EQ(presolveOnly(m), 1) << tc.goal;
    const PresolveInfo &pi = info(m);
    EXPECT_EQ(!isVarKept(pi, 0), tc.removed) << tc.goal;
    EXPECT_EQ(!isRowKept(pi, 0), tc.removed) << tc.goal;
    EXPECT_EQ(pi.numColSingletons, tc.removed ? 1 : 0) << tc.goal;
    if (!tc.removed) continue;
    EXPECT_EQ(pi.xKind[0], XKIND_COLUMN_SINGLETON);
    EXPECT_EQ(pi.cReason[0], CREASON_COLUMN_SINGLETON);
    EXPECT_EQ(pi.xDefRow[0], 0);
    EXPECT_EQ(pi.xDefCoef[0], 1.0);
  }
}

// With a linear objective and a linear row, a free variable in no row
// whose coefficient improves the objective without bound.
TEST(PresolveReductions, FreeVariableInNoRowMakesTheProblemUnbounded) {
  ModelContext m;
  RowProblem rp = rowProblem({0, 0, -INF}, {5, 5, INF}, {{{{0, 1}, {1, 1}}, 1, INF}}, {1, 1, -2}, {});
  rp.objType = ODX_OBJTYPE_LINEAR;
  ASSERT_EQ(loadRowProblem(m, rp), 0);
  EXPECT_EQ(m.solve(), -300);
  EXPECT_EQ(m.model.log.all(),
            "ERROR: Unbounded variable deduced from presolve.\n"
            "       Variable x[2] appearing linearly in the objective is unbounded.\n"
            "       Problem is unbounded if feasible.\n");
}

// In a complementarity problem the equality x0 + 2 x1 = 4 only marks x0,
// paired with x2, as defined by the row; nothing is removed, with the
// presolve on or off.
TEST(PresolveReductions, DoubletonRowMarksAPairedVariable) {
  for (int presolve : {0, 1}) {
    ModelContext m;
    RowProblem rp =
        rowProblem({0, -10, 0}, {2, 10, 10}, {{{{0, 1}, {1, 2}}, 4, 4}, {{{1, 1}, {2, 1}}, 1, INF}}, {1, 1, 1}, {});
    rp.objType = ODX_OBJTYPE_LINEAR;
    ASSERT_EQ(loadRowProblem(m, rp), 0);
    ODX_set_int_param(m.ctx(), ODX_PARAM_PRESOLVE, presolve);
    pairVariables(m, 0, 2);
    ASSERT_EQ(presolveOnly(m), 1) << presolve;
    const PresolveInfo &pi = info(m);
    EXPECT_EQ(pi.xKind[0], XKIND_DOUBLETON) << presolve;
    EXPECT_EQ(pi.xDefRow[0], 0) << presolve;
    EXPECT_EQ(pi.xDefCoef[0], 1.0) << presolve;
    EXPECT_EQ(pi.numDoubletons, 0) << presolve;
    EXPECT_EQ(m.ctx()->internal.numVars, 3) << presolve;
    EXPECT_EQ(m.ctx()->internal.numCons, 2) << presolve;
  }
}

// x0 + x1 = 4 with x0 in [0, 1] moves x1's lower bound to 3, its own upper
// bound: x1 is fixed, but paired with x2 it stays, and so does the pair.
TEST(PresolveReductions, DoubletonRowKeepsAPairedVariableWhoseBoundsMeet) {
  ModelContext m;
  RowProblem rp = rowProblem({0, -10, 0}, {1, 3, 10}, {{{{0, 1}, {1, 1}}, 4, 4}}, {1, 1, 1}, {});
  rp.objType = ODX_OBJTYPE_LINEAR;
  ASSERT_EQ(loadRowProblem(m, rp), 0);
  pairVariables(m, 1, 2);
  ASSERT_EQ(presolveOnly(m), 1);
  const PresolveInfo &pi = info(m);
  ASSERT_EQ(pi.numDoubletons, 1);
  EXPECT_EQ(presolvedLower(m.ctx(), 1), 3.0);
  EXPECT_EQ(presolvedUpper(m.ctx(), 1), 3.0);
  EXPECT_TRUE(isVarKept(pi, 1));
  EXPECT_EQ(m.ctx()->internal.numCompPairs, 1);
}
