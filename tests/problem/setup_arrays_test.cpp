// The set-up keeps no array the solve does not read again: the presolve
// record's per-item arrays that say nothing, the start-point cache, the
// copies of the loaded and of the presolved variable bounds.  Each test
// checks the solve's results where a missing array would show.
#include <gtest/gtest.h>

#include <cmath>

#include "model_fixture.h"
#include "core/problem_data.h"
#include "problem/problem_data/problem_setters.h"

namespace {
// minimize sum (x_i^2 / 2 - 3 x_i) over 0 <= x <= 10 with the two-sided
// row 1 <= x0 + x1 <= 2, active at its upper side: x = (1, 1), and the
// row's multiplier has size 2 (it comes from the split row's added half).
void loadSplitRowProblem(ModelContext &m, bool withStart) {
  ProblemDef s = boxWithRow();
  s.cUp = {2};
  s.x0 = withStart ? std::vector<double>{0.5, 0.5} : std::vector<double>{};
  m.model.g = {-3, -3};
  m.model.q = {1, 1};
  m.model.coef = {1, 1};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
}

// To the default tolerances (1e-6 relative) with room.
constexpr double TOL = 1e-5;

void expectSplitRowSolution(const ModelContext &m) {
  EXPECT_NEAR(m.x[0], 1.0, TOL);
  EXPECT_NEAR(m.x[1], 1.0, TOL);
  EXPECT_NEAR(fabs(m.lambda[0]), 2.0, TOL);
  EXPECT_NEAR(m.obj, -5.0, TOL);
}
}  // namespace

TEST(SetupArrays, PresolveRecordWithoutReductionsKeepsNoPerItemArrays) {
  ModelContext m;
  loadSplitRowProblem(m, true);
  ASSERT_EQ(m.solve(), 0);
  const InternalProblem &ip = m.ctx()->internal;
  EXPECT_EQ(ip.numCons, 2);  // the row was split
  const PresolveInfo &pi = ip.presolve;
  EXPECT_EQ(pi.xKind, nullptr);
  EXPECT_EQ(pi.cReason, nullptr);
  EXPECT_EQ(pi.cSplit, nullptr);  // every two-sided row split
  expectSplitRowSolution(m);
  // The getters read the user's arrays the solve mapped back.
  int status = 1;
  double obj = 0, x[2], lambda[3], c[1];
  ASSERT_EQ(ODX_get_solution(m.ctx(), &status, &obj, x, lambda), 0);
  EXPECT_EQ(lambda[0], m.lambda[0]);
  ASSERT_EQ(ODX_get_constraint_values(m.ctx(), c), 0);
  EXPECT_NEAR(c[0], 2.0, TOL);

  // A second solve maps through the same record.
  ASSERT_EQ(ODX_restart(m.ctx(), m.x.data(), m.lambda.data()), 0);
  ASSERT_EQ(m.solve(), 0);
  expectSplitRowSolution(m);
}

TEST(SetupArrays, StartPointCacheOnlyWhileASecondStartPointMayBeChosen) {
  ModelContext given;
  loadSplitRowProblem(given, true);
  ASSERT_EQ(given.solve(), 0);
  EXPECT_EQ(given.ctx()->initialPoint.x0Copy, nullptr);
  EXPECT_EQ(given.ctx()->initialPoint.c0Copy, nullptr);
  expectSplitRowSolution(given);

  // Without a start point the set-up computes two and keeps the better;
  // the cache goes once the choice is made.
  ModelContext computed;
  loadSplitRowProblem(computed, false);
  ASSERT_EQ(computed.solve(), 0);
  EXPECT_EQ(computed.ctx()->initialPoint.x0Copy, nullptr);
  expectSplitRowSolution(computed);
}

TEST(SetupArrays, LoadedBoundsAreCopiedOnlyBeforeTheyChange) {
  ModelContext m;
  loadSplitRowProblem(m, true);
  ProblemData &p = m.ctx()->problem;
  EXPECT_EQ(p.xLoBndsAtLoad, nullptr);
  EXPECT_EQ(loadedVarLower(p), p.xLoBnds);
  EXPECT_EQ(loadedVarUpper(p), p.xUpBnds);

  const double lo[2] = {0.5, 0.5}, up[2] = {3, 3};
  ASSERT_EQ(ODX_chgvarbnds(m.ctx(), lo, up), 0);
  ASSERT_NE(p.xLoBndsAtLoad, nullptr);
  EXPECT_EQ(loadedVarLower(p)[0], 0.0);
  EXPECT_EQ(loadedVarUpper(p)[1], 10.0);
  EXPECT_EQ(p.xLoBnds[0], 0.5);
  // A second change keeps the bounds of the load.
  const double lo2[2] = {0.25, 0.25};
  ASSERT_EQ(ODX_chgvarbnds(m.ctx(), lo2, up), 0);
  EXPECT_EQ(loadedVarLower(p)[0], 0.0);
}

// The row constants serve the reductions only: dropped after a presolve
// that removed a singleton row, and built again by the presolve of the
// next solve once the bounds changed.  min x over 0 <= x <= 10 with
// 2 x >= 4: x = 2.
TEST(SetupArrays, RowConstantsAreBuiltAgainByALaterPresolve) {
  ModelContext m;
  ProblemDef s;
  s.n = 1;
  s.xLo = {0};
  s.xUp = {10};
  s.x0 = {5};
  s.cType = {ODX_CONTYPE_LINEAR};
  s.cLo = {4};
  s.cUp = {INF};
  s.jacVars = {0};
  s.jacCons = {0};
  m.model.g = {1};
  m.model.coef = {2};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  ASSERT_EQ(m.solve(), 0);
  const PresolveInfo &pi = m.ctx()->internal.presolve;
  EXPECT_FALSE(isRowKept(pi, 0));
  EXPECT_EQ(pi.rowConst, nullptr);
  EXPECT_NEAR(m.x[0], 2.0, TOL);

  const double lo[1] = {0.5}, up[1] = {10};
  ASSERT_EQ(ODX_chgvarbnds(m.ctx(), lo, up), 0);
  ASSERT_EQ(m.solve(), 0);
  EXPECT_FALSE(isRowKept(pi, 0));
  EXPECT_NEAR(m.x[0], 2.0, TOL);
  EXPECT_NEAR(m.obj, 2.0, TOL);
}

namespace {
// minimize sum (x_i^2 / 2 - 3 x_i) over 0 <= x <= 10, x2 fixed at 1 by its
// bounds (the presolve removes it), with the row x0 + x1 <= 2 and, where
// singleton, the row 2 x0 >= 3: x = (1, 1, 1), or x0 = 1.5 with the
// singleton row (its bound x0 >= 1.5 is the presolve's).
void loadFixedVarProblem(ModelContext &m, bool singleton) {
  ProblemDef s;
  s.n = 3;
  s.xLo = {0, 0, 1};
  s.xUp = {10, 10, 1};
  s.x0 = {0.5, 0.5, 1};
  s.cType = {ODX_CONTYPE_LINEAR};
  s.cLo = {-INF};
  s.cUp = {2};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  m.model.coef = {1, 1};
  if (singleton) {
    s.cType.push_back(ODX_CONTYPE_LINEAR);
    s.cLo.push_back(3);
    s.cUp.push_back(INF);
    s.jacVars.push_back(0);
    s.jacCons.push_back(1);
    m.model.coef.push_back(2);
  }
  m.model.g = {-3, -3, -3};
  m.model.q = {1, 1, 1};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
}
}  // namespace

// After the presolve its variable bounds are the user's arrays but for
// the variables it tightened, which alone are kept.
TEST(SetupArrays, PresolvedBoundsKeepTheTightenedVariablesAlone) {
  struct Case {
    const char *name;
    bool singleton;
    std::vector<int> tightened;
    std::vector<double> lo, up, x;
  };
  const Case cases[] = {
      {"nothing tightened", false, {}, {0, 0, 1}, {10, 10, 1}, {1, 1, 1}},
      {"a singleton row raises x0", true, {0}, {1.5, 0, 1}, {10, 10, 1}, {1.5, 0.5, 1}},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    loadFixedVarProblem(m, tc.singleton);
    ASSERT_EQ(m.solve(), 0) << tc.name;
    const ODX_context *ctx = m.ctx();
    const PresolveInfo &pi = ctx->internal.presolve;
    EXPECT_EQ(pi.varBoundsPresolved, 1) << tc.name;
    EXPECT_EQ(pi.xLoPresolved, nullptr) << tc.name;
    EXPECT_EQ(pi.xUpPresolved, nullptr) << tc.name;
    EXPECT_EQ(std::vector<int>(pi.tightenedVar, pi.tightenedVar + pi.numTightenedVars), tc.tightened) << tc.name;
    for (int v = 0; v < 3; v++) {
      EXPECT_EQ(presolvedLower(ctx, v), tc.lo[v]) << tc.name << " x" << v;
      EXPECT_EQ(presolvedUpper(ctx, v), tc.up[v]) << tc.name << " x" << v;
      EXPECT_NEAR(m.x[v], tc.x[v], TOL) << tc.name << " x" << v;
    }
    EXPECT_FALSE(isVarKept(pi, 2)) << tc.name;
  }
}

// The user's bounds changed after the presolve: the record keeps the
// bounds it worked with, in full from the change on.  A cold re-solve
// presolves again with the new bounds.  A warm re-solve (the mixed-integer
// node set-up: restart, new bounds, restart flag 2) must not map back
// through that record: x0's bound 1.5 came from the removed row 2 x0 >= 3,
// which the new bounds alone do not give, and the removed x2 now sits at 4.
// It turns into a cold re-solve, with the cold results.
TEST(SetupArrays, PresolvedBoundsSurviveAChangeOfTheUserBounds) {
  struct Case {
    const char *name;
    bool warm;
    bool eagerCopy;  // copied right after the first solve, as if always kept
  };
  const Case cases[] = {
      {"cold re-solve", false, false},
      {"warm re-solve", true, false},
      {"warm re-solve, in full from the presolve on", true, true},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    loadFixedVarProblem(m, true);
    ASSERT_EQ(m.solve(), 0) << tc.name;
    ODX_context *ctx = m.ctx();
    const PresolveInfo &pi = ctx->internal.presolve;
    if (tc.eagerCopy) keepPresolvedVarBounds(ctx);
    EXPECT_EQ(pi.xLoPresolved != nullptr, tc.eagerCopy) << tc.name;

    const double start[3] = {0.5, 0.5, 1};
    ASSERT_EQ(ODX_restart(ctx, start, nullptr), 0) << tc.name;
    const double lo[3] = {0.75, 0, 4}, up[3] = {10, 10, 4};
    ASSERT_EQ(ODX_chgvarbnds(ctx, lo, up), 0) << tc.name;
    ASSERT_NE(pi.xLoPresolved, nullptr) << tc.name;
    EXPECT_EQ(pi.numTightenedVars, 0) << tc.name;
    EXPECT_EQ(presolvedLower(ctx, 0), 1.5) << tc.name;  // the singleton row's
    EXPECT_EQ(presolvedLower(ctx, 1), 0.0) << tc.name;
    EXPECT_EQ(presolvedLower(ctx, 2), 1.0) << tc.name;
    EXPECT_EQ(presolvedUpper(ctx, 2), 1.0) << tc.name;
    EXPECT_EQ(ctx->problem.xLoBnds[2], 4.0) << tc.name;
    if (tc.warm) setRestartFlag(ctx, 2);

    ASSERT_EQ(m.solve(), 0) << tc.name;
    EXPECT_EQ(ctx->header.restartPending, 1) << tc.name;
    EXPECT_EQ(m.x[2], 4.0) << tc.name;
    EXPECT_NEAR(m.x[0], 1.5, TOL) << tc.name;
    EXPECT_NEAR(m.x[1], 0.5, TOL) << tc.name;
    EXPECT_GE(2 * m.x[0], 3 - TOL) << tc.name;
    // Presolved again: the tightened x0 alone is kept.
    EXPECT_EQ(pi.xLoPresolved, nullptr) << tc.name;
    EXPECT_EQ(pi.numTightenedVars, 1) << tc.name;
  }
}

// With nothing removed the warm re-solve stays warm: the new bounds reach
// the internal problem as they are, and the answer is the cold one.
TEST(SetupArrays, WarmReSolveWithoutReductionsRefreshesTheBounds) {
  for (const bool warm : {false, true}) {
    ModelContext m;
    loadFixedVarProblem(m, false);
    ODX_context *ctx = m.ctx();
    ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
    ASSERT_EQ(m.solve(), 0);
    ASSERT_EQ(ctx->internal.numVars, 3);
    const double start[3] = {0.5, 0.5, 1};
    ASSERT_EQ(ODX_restart(ctx, start, nullptr), 0);
    const double lo[3] = {1.5, 0, 4}, up[3] = {10, 10, 4};
    ASSERT_EQ(ODX_chgvarbnds(ctx, lo, up), 0);
    if (warm) setRestartFlag(ctx, 2);
    ASSERT_EQ(m.solve(), 0) << warm;
    EXPECT_EQ(ctx->header.restartPending, warm ? 2 : 1);
    EXPECT_EQ(ctx->internal.xLo[0], 1.5) << warm;
    EXPECT_EQ(ctx->internal.xLo[2], 4.0) << warm;
    EXPECT_NEAR(m.x[0], 1.5, TOL) << warm;
    EXPECT_NEAR(m.x[1], 0.5, TOL) << warm;
    EXPECT_NEAR(m.x[2], 4.0, TOL) << warm;
  }
}
