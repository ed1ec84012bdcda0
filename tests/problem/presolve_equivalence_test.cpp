// Whole solves of small problems, one or more per reduction of the
// presolve, with the presolve on and off: both reach the known solution,
// and what the postsolve returns satisfies the optimality conditions of
// the user's problem (stationarity of the Lagrangian, feasibility, signs
// and complementarity of the multipliers).
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "row_problem.h"

namespace {

// The runs stop at these tolerances, well inside the comparisons below.
constexpr double SOLVE_TOL = 1e-10;
constexpr double X_TOL = 1e-6;           // points and objectives of the two runs
constexpr double MULTIPLIER_TOL = 1e-5;  // multipliers of the two runs
constexpr double KKT_TOL = 1e-6;         // optimality conditions at the returned point

struct Case {
  const char *name;
  RowProblem problem;
  std::vector<double> x;  // the known solution
  // A row forced to a bound depends on the bounds of its variables: the
  // multipliers form a set, and each run may return another member.
  bool uniqueMultipliers;
};

struct SolveRun {
  int code;
  double obj;
  std::vector<double> x, lambda;
};

SolveRun solve(const RowProblem &rp, int presolve) {
  ModelContext m;
  EXPECT_EQ(loadRowProblem(m, rp), 0);
  ODX_context *ctx = m.ctx();
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, presolve);
  for (int id : {ODX_PARAM_FEASTOL, ODX_PARAM_OPTTOL}) ODX_set_double_param(ctx, id, SOLVE_TOL);
  const int code = m.solve();
  return {code, m.obj, m.x, m.lambda};
}

// The conditions with the library's convention: grad f + J^T lambda_c +
// lambda_x = 0 for a minimization and a maximization alike; a multiplier
// of s times negative sign belongs to a lower bound, of positive sign to
// an upper bound (s = -1 when maximizing).
void expectOptimal(const RowProblem &rp, const SolveRun &run, const std::string &name) {
  const int n = (int)rp.xLo.size(), m = (int)rp.rows.size();
  const double s = rp.goal == ODX_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
  std::vector<double> grad(n);
  for (int i = 0; i < n; i++) grad[i] = rp.g[i] + (rp.q.empty() ? 0.0 : rp.q[i]) * run.x[i] + run.lambda[m + i];
  for (int r = 0; r < m; r++)
    for (const RowEntry &e : rp.rows[r].entries) grad[e.var] += e.coef * run.lambda[r];
  for (int i = 0; i < n; i++) EXPECT_NEAR(grad[i], 0.0, KKT_TOL) << name << " stationarity of x" << i;

  const std::vector<double> c = rowValues(rp, run.x);
  auto expectBound = [&](const std::string &what, double value, double lo, double up, double multiplier) {
    EXPECT_GE(value, lo - KKT_TOL) << name << " " << what;
    EXPECT_LE(value, up + KKT_TOL) << name << " " << what;
    if (s * multiplier < 0) EXPECT_LE(fabs(multiplier) * (value - lo), KKT_TOL) << name << " " << what;
    if (s * multiplier > 0) EXPECT_LE(fabs(multiplier) * (up - value), KKT_TOL) << name << " " << what;
  };
  for (int r = 0; r < m; r++)
    expectBound("row " + std::to_string(r), c[r], rp.rows[r].lo, rp.rows[r].up, run.lambda[r]);
  for (int i = 0; i < n; i++) expectBound("x" + std::to_string(i), run.x[i], rp.xLo[i], rp.xUp[i], run.lambda[m + i]);
}

const int MAX = ODX_OBJGOAL_MAXIMIZE;

// x0 + 2 x1 = 4 with x0 in [0, 2], linear and only there, and x1 in
// [-10, 10] also in x1 + x2 >= -5 (inactive); objective g x + (x1^2 +
// x2^2) / 2.
RowProblem doubletonProblem(std::vector<double> g) {
  return rowProblem({0, -10, 0}, {2, 10, 10}, {{{{0, 1}, {1, 2}}, 4, 4}, {{{1, 1}, {2, 1}}, -5, INF}}, std::move(g),
                    {0, 1, 1}, {1, 0, 0});
}

// Objectives sum g x + q x^2 / 2; the doubleton and column-singleton rows'
// eliminated variable is marked linear.
const Case CASES[] = {
    {"singleton row 2 x0 >= 4", rowProblem({0, -INF}, {10, INF}, {{{{0, 2}}, 4, INF}}, {0, -1}, {1, 1}), {2, 1}, true},
    {"equal bounds, then a singleton row",
     rowProblem({3, -10}, {3, 10}, {{{{0, 1}, {1, 1}}, 6, INF}}, {0, 0}, {1, 1}),
     {3, 3},
     true},
    {"redundant row", rowProblem({0, 0}, {5, 5}, {{{{0, 1}, {1, 1}}, -INF, 20}}, {-1, -1}, {1, 1}), {1, 1}, true},
    {"implied upper bound dropped",
     rowProblem({0, 0}, {5, 5}, {{{{0, 1}, {1, 1}}, 1, 20}}, {0, 0}, {1, 1}),
     {0.5, 0.5},
     true},
    {"forcing row at its upper bound",
     rowProblem({0, 0, -INF}, {5, 5, INF}, {{{{0, 1}, {1, 1}}, -INF, 0}}, {-1, -2, -1}, {1, 1, 1}),
     {0, 0, 1},
     false},
    {"forcing row at its lower bound, maximized",
     rowProblem({0, 0, -INF}, {5, 5, INF}, {{{{0, 1}, {1, 1}}, 10, INF}}, {1, 2, 1}, {-1, -1, -1}, {}, MAX),
     {5, 5, 1},
     false},
    {"forcing equality",
     rowProblem({0, 0, -INF}, {5, 5, INF}, {{{{0, 1}, {1, -1}}, 5, 5}}, {1, 1, -1}, {1, 1, 1}),
     {5, 0, 1},
     false},
    {"row left empty by a forcing row",
     rowProblem({0, 0, -INF}, {5, 5, INF}, {{{{0, 1}, {1, -1}}, -1, INF}, {{{0, 1}, {1, 1}}, -INF, 0}}, {0, 0, -1},
                {1, 1, 1}),
     {0, 0, 1},
     false},
    {"doubleton row, lower bound of the eliminated variable holds", doubletonProblem({1, -5, 1}), {0, 2, 0}, true},
    {"doubleton row, upper bound of the eliminated variable holds", doubletonProblem({-1, 0, 1}), {2, 1, 0}, true},
    {"doubleton row, inside the moved bounds", doubletonProblem({0.5, -0.5, 1}), {1, 1.5, 0}, true},
    {"column singleton in a lower-bounded row",
     rowProblem({-INF, -10}, {INF, 10}, {{{{0, 1}, {1, 1}}, 1, INF}}, {1, -3}, {0, 1}, {1, 0}),
     {-3, 4},
     true},
    {"column singleton in an upper-bounded row",
     rowProblem({-INF, -10}, {INF, 10}, {{{{0, -1}, {1, 1}}, -INF, 2}}, {1, -3}, {0, 1}, {1, 0}),
     {0, 2},
     true},
    // x1 goes with the singleton row, x0 as a column singleton: x0 is put
    // back as the one internal variable, and its row with it.
    {"every variable removed",
     rowProblem({-INF, -3}, {INF, 3}, {{{{0, 2}, {1, 1}}, -INF, -2}, {{{1, 2}}, 2, 2}}, {-2, -1}, {0, 1}, {1, 0}),
     {-1.5, 1},
     true},
    {"column singleton in an equality, maximized",
     rowProblem({-INF, -10}, {INF, 10}, {{{{0, 1}, {1, 1}}, 1, 1}}, {-1, 3}, {0, -1}, {1, 0}, MAX),
     {-3, 4},
     true},
};

}  // namespace

TEST(PresolveEquivalence, OnAndOffReachTheSameOptimalPoint) {
  for (const Case &tc : CASES) {
    const SolveRun on = solve(tc.problem, 1), off = solve(tc.problem, 0);
    ASSERT_EQ(on.code, 0) << tc.name;
    ASSERT_EQ(off.code, 0) << tc.name;
    for (size_t i = 0; i < tc.x.size(); i++) {
      EXPECT_NEAR(on.x[i], tc.x[i], X_TOL) << tc.name << " x" << i;
      EXPECT_NEAR(on.x[i], off.x[i], X_TOL) << tc.name << " x" << i;
    }
    EXPECT_NEAR(on.obj, off.obj, X_TOL) << tc.name;
    if (tc.uniqueMultipliers)
      for (size_t k = 0; k < on.lambda.size(); k++)
        EXPECT_NEAR(on.lambda[k], off.lambda[k], MULTIPLIER_TOL) << tc.name << " multiplier " << k;
    expectOptimal(tc.problem, on, std::string(tc.name) + " (presolve on)");
    expectOptimal(tc.problem, off, std::string(tc.name) + " (presolve off)");
  }
}

// The table reaches every reduction: each case's presolve removes what its
// name says, checked on the records.
TEST(PresolveEquivalence, TheTableCoversEveryReduction) {
  int kinds[6] = {0}, reasons[7] = {0}, doubletons = 0;
  for (const Case &tc : CASES) {
    ModelContext m;
    ASSERT_EQ(loadRowProblem(m, tc.problem), 0);
    ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 0);
    ASSERT_EQ(m.solve(), 0) << tc.name;
    const PresolveInfo &pi = m.ctx()->internal.presolve;
    const ProblemData &p = m.ctx()->problem;
    // A record that removed nothing keeps no per-item arrays.
    for (int v = 0; v < p.n; v++) kinds[pi.xKind != nullptr ? pi.xKind[v] : 0]++;
    for (int r = 0; r < p.m; r++) reasons[!isRowKept(pi, r) ? pi.cReason[r] : 0]++;
    doubletons += pi.numDoubletons;
  }
  for (int kind : {XKIND_EQUAL_BOUNDS, XKIND_FORCING_ROW, XKIND_COLUMN_SINGLETON})
    EXPECT_GT(kinds[kind], 0) << "variable kind " << kind;
  for (int reason : {CREASON_SINGLETON, CREASON_FORCING_LOWER, CREASON_FORCING_UPPER, CREASON_REDUNDANT, CREASON_EMPTY,
                     CREASON_COLUMN_SINGLETON})
    EXPECT_GT(reasons[reason], 0) << "row reason " << reason;
  EXPECT_GE(doubletons, 3);
}
