// The postsolve against hand-solved problems: presolve, a synthetic
// internal solution handed back by a fake algorithm, then the full user
// point, constraint values, objective and multipliers, and the vanishing
// of the user's Lagrangian gradient.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "model_fixture.h"
#include "row_problem.h"
#include "problem/evaluation/evaluation.h"
#include "problem/presolve/postsolve.h"
#include "problem/presolve/rowwise_jacobian.h"
#include "problem/mapping/user_internal_maps.h"

namespace {
constexpr double TOL = 1e-10;

// What the fake algorithm answers, in the internal numbering and with the
// internal signs (a maximization is solved as a minimization).
struct InternalSolution {
  std::vector<double> x;
  std::vector<double> lambda;  // numCons row multipliers, then numVars bound ones
};
InternalSolution answer;
int seenVars = -1, seenCons = -1;

// Moves to the answer's point, evaluates there as an algorithm would, and
// ends with the answer's multipliers.
void fakeAlgorithm(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  seenVars = ip.numVars;
  seenCons = ip.numCons;
  ctx->progress.algorithmStarted = 1;
  if ((int)answer.x.size() == ip.numVars && (int)answer.lambda.size() == ip.numCons + ip.numVars) {
    for (int j = 0; j < ip.numVars; j++) ip.x[j] = answer.x[j];
    internalToUser(ctx);
    callbackForEVALFCGA(ctx, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr,
                        ctx->callbacks.userParams);
    userToInternal(ctx);
    for (size_t k = 0; k < answer.lambda.size(); k++) ip.lambda[k] = answer.lambda[k];
  }
  ctx->solveStatus = 5;
  ctx->returnCode = 0;
}

class Postsolve : public ::testing::Test {
 protected:
  void SetUp() override {
    answer = InternalSolution();
    seenVars = seenCons = -1;
    setAlgorithmFakes(fakeAlgorithm, fakeAlgorithm);
  }
  void TearDown() override { setAlgorithmFakes(nullptr, nullptr); }
};

// The user's solution known by hand.
struct Expected {
  int numVars, numCons;  // of the internal problem the presolve leaves
  std::vector<double> x, c, lambda;
  double obj;
};

// Loads the problem with scaling off (the answer's multipliers are
// unscaled) and quiet output.
void load(ModelContext &m, const ProblemDef &s, std::vector<double> g, std::vector<double> q,
          std::vector<double> coef) {
  m.model.g = std::move(g);
  m.model.q = std::move(q);
  m.model.coef = std::move(coef);
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_SCALE, 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 0);
}

// grad f + J^T lambda_c + lambda_x at the returned point, from the model.
std::vector<double> lagrangianGradient(ModelContext &m) {
  const QuadModel &q = m.model;
  const int n = (int)m.x.size(), rows = (int)m.lambda.size() - n;
  std::vector<double> w(n);
  for (int i = 0; i < n; i++) w[i] = q.g[i] + q.q[i] * m.x[i] + m.lambda[rows + i];
  for (size_t k = 0; k < q.coef.size(); k++) w[q.jacVars[k]] += q.coef[k] * m.lambda[q.jacCons[k]];
  return w;
}

void expectSolution(ModelContext &m, const Expected &e, const std::string &name) {
  EXPECT_EQ(seenVars, e.numVars) << name;
  EXPECT_EQ(seenCons, e.numCons) << name;
  const ProblemData &p = m.ctx()->problem;
  ASSERT_EQ(m.x.size(), e.x.size()) << name;
  ASSERT_EQ(m.lambda.size(), e.lambda.size()) << name;
  for (size_t i = 0; i < e.x.size(); i++) EXPECT_NEAR(m.x[i], e.x[i], TOL) << name << " x[" << i << "]";
  for (size_t k = 0; k < e.c.size(); k++) EXPECT_NEAR(p.c[k], e.c[k], TOL) << name << " c[" << k << "]";
  EXPECT_NEAR(m.obj, e.obj, TOL) << name;
  for (size_t k = 0; k < e.lambda.size(); k++)
    EXPECT_NEAR(m.lambda[k], e.lambda[k], TOL) << name << " lambda[" << k << "]";
  const std::vector<double> w = lagrangianGradient(m);
  for (size_t i = 0; i < w.size(); i++) EXPECT_NEAR(w[i], 0.0, TOL) << name << " Lagrangian gradient " << i;
}

ProblemDef linearRows(int n, std::vector<double> xLo, std::vector<double> xUp, std::vector<double> x0,
                      std::vector<int> jacVars, std::vector<int> jacCons, std::vector<double> cLo,
                      std::vector<double> cUp, int conType = ODX_CONTYPE_LINEAR) {
  ProblemDef s;
  s.n = n;
  s.xLo = std::move(xLo);
  s.xUp = std::move(xUp);
  s.x0 = std::move(x0);
  s.jacVars = std::move(jacVars);
  s.jacCons = std::move(jacCons);
  s.cLo = std::move(cLo);
  s.cUp = std::move(cUp);
  s.cType.assign(s.cLo.size(), conType);
  return s;
}

// Nothing to remove: min (x0^2 + x1^2)/2 - x0 - x1 with the two-sided row
// -5 <= x0 + x1 <= 1, split in two internal rows.  x = (0.5, 0.5), the
// upper half of the row carries 0.5; the answer is set accordingly.
void loadSplitRowProblem(ModelContext &m) {
  load(m, linearRows(2, {-10, -10}, {10, 10}, {0, 0}, {0, 1}, {0, 0}, {-5}, {1}), {-1, -1}, {1, 1}, {1, 1});
  answer.x = {0.5, 0.5};
  answer.lambda = {0, 0.5, 0, 0};
}
}  // namespace

// min or max of -+(x0^2 + x1^2 + x2^2)/2 with x0 fixed at 3 and the
// general row x0 + x1 + x2 >= 6: x1 = x2 = 1.5, row multiplier -1.5 when
// minimizing; x0's bound multiplier closes its Lagrangian gradient
// (3 - 1.5 + lambda = 0).  The maximization has every multiplier negated.
TEST_F(Postsolve, FixedVariableInNonlinearObjectiveGetsItsBoundMultiplier) {
  struct Case {
    const char *name;
    int goal;
    double q, sign, obj;
  };
  const Case cases[] = {{"minimize", 0, 1.0, 1.0, 6.75}, {"maximize", 1, -1.0, -1.0, -6.75}};
  for (const Case &tc : cases) {
    ModelContext m;
    ProblemDef s = linearRows(3, {3, -10, -10}, {3, 10, 10}, {3, 0, 0}, {0, 1, 2}, {0, 0, 0}, {6}, {INF},
                              ODX_CONTYPE_GENERAL);
    s.goal = tc.goal;
    load(m, s, {0, 0, 0}, {tc.q, tc.q, tc.q}, {1, 1, 1});
    answer.x = {1.5, 1.5};
    answer.lambda = {-1.5, 0, 0};
    ASSERT_EQ(m.solve(), 0) << tc.name;
    const double k = tc.sign;
    expectSolution(m, {2, 1, {3, 1.5, 1.5}, {6}, {-1.5 * k, -1.5 * k, 0, 0}, tc.obj}, tc.name);
    EXPECT_EQ(m.ctx()->internal.presolve.xKind[0], XKIND_EQUAL_BOUNDS) << tc.name;
  }
}

// A singleton row becomes x1's bound, active at the solution: the bound
// multiplier the algorithm returns for x1 goes back onto the row.
//   min x1 + x2, x2 >= 0, row x1 >= 1: x = (1, 0), row -1, x2's bound -1.
//   max 3 x1 + 2 x2 - x2^2/2 with row 2 x1 <= 4 (or -x1 >= -2), x in
//   [-10, 10]: x = (2, 2); internally min -f puts 3 on x1's upper bound,
//   which the user sees as -3, and the row gets -3/a.
TEST_F(Postsolve, ActiveSingletonRowTakesBackItsMultiplier) {
  struct Case {
    const char *name;
    int goal;
    std::vector<double> xLo, xUp, g, q;
    double a, cLo, cUp;
    std::vector<double> x, internalBoundMultipliers;
    double c, rowMultiplier, obj;
  };
  const Case cases[] = {
      {"row x1 >= 1 as a lower bound, minimizing", 0, {-INF, 0}, {INF, INF}, {1, 1}, {0, 0}, 1, 1, INF,
       {1, 0}, {-1, -1}, 1, -1, 1},
      {"row 2 x1 <= 4 as an upper bound, maximizing", 1, {-10, -10}, {10, 10}, {3, 2}, {0, -1}, 2, -INF, 4,
       {2, 2}, {3, 0}, 4, -1.5, 8},
      {"row -x1 >= -2 as an upper bound, maximizing", 1, {-10, -10}, {10, 10}, {3, 2}, {0, -1}, -1, -2, INF,
       {2, 2}, {3, 0}, -2, 3, 8},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    ProblemDef s = linearRows(2, tc.xLo, tc.xUp, {0, 0}, {0}, {0}, {tc.cLo}, {tc.cUp});
    s.goal = tc.goal;
    load(m, s, tc.g, tc.q, {tc.a});
    answer.x = tc.x;
    answer.lambda = tc.internalBoundMultipliers;
    ASSERT_EQ(m.solve(), 0) << tc.name;
    const double userSign = tc.goal == 1 ? -1.0 : 1.0;
    const double x2Multiplier = userSign * tc.internalBoundMultipliers[1];
    expectSolution(m, {2, 0, tc.x, {tc.c}, {tc.rowMultiplier, 0, x2Multiplier}, tc.obj}, tc.name);
    EXPECT_EQ(m.ctx()->internal.presolve.cReason[0], CREASON_SINGLETON) << tc.name;
  }
}

// min g x + x^2/2 over [0, 10] with the singleton row x <= 5, inactive at
// the solution x = -g; the row ends with multiplier 0 whether x lies
// nearer the row's bound or the variable's own.
TEST_F(Postsolve, InactiveSingletonRowGetsNoMultiplier) {
  struct Case {
    const char *name;
    double g;
  };
  const Case cases[] = {{"nearer the row's bound", -4}, {"nearer the user's bound", -2}};
  for (const Case &tc : cases) {
    ModelContext m;
    load(m, linearRows(1, {0}, {10}, {1}, {0}, {0}, {-INF}, {5}), {tc.g}, {1}, {1});
    const double x = -tc.g;
    answer.x = {x};
    answer.lambda = {0};
    ASSERT_EQ(m.solve(), 0) << tc.name;
    expectSolution(m, {1, 0, {x}, {x}, {0, 0}, tc.g * x + 0.5 * x * x}, tc.name);
  }
}

// A variable whose bounds the rows make meet is removed; its multiplier
// goes to the bound that holds it, told by the multiplier's sign.
//   x0 in [0, 2] with the row x0 >= 2: pushed down (g0 = 1), the row
//   holds it (row -1); pushed up (g0 = -1), its own upper bound does
//   (bound 1, row 0: a lower-bound row cannot carry a positive multiplier
//   when minimizing).
//   x0 in [0, 10] with the row 2 x0 = 4: the row holds it either way.
// x1 (min x1^2/2, free) stays, so that the internal problem has a variable.
TEST_F(Postsolve, VariableFixedBySingletonRowsGivesTheRowItsShare) {
  struct Case {
    const char *name;
    double up, a, cLo, cUp, g0;
    double rowMultiplier, boundMultiplier;
  };
  const Case cases[] = {
      {"row x0 >= 2 holds x0", 2, 1, 2, INF, 1, -1, 0},
      {"own upper bound holds x0", 2, 1, 2, INF, -1, 0, 1},
      {"equality 2 x0 = 4, pushed down", 10, 2, 4, 4, 1, -0.5, 0},
      {"equality 2 x0 = 4, pushed up", 10, 2, 4, 4, -1, 0.5, 0},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    load(m, linearRows(2, {0, -INF}, {tc.up, INF}, {1, 1}, {0}, {0}, {tc.cLo}, {tc.cUp}), {tc.g0, 0}, {0, 1},
         {tc.a});
    answer.x = {0};
    answer.lambda = {0};
    ASSERT_EQ(m.solve(), 0) << tc.name;
    EXPECT_EQ(m.ctx()->internal.presolve.xKind[0], XKIND_DEDUCED_BOUNDS) << tc.name;
    expectSolution(m, {1, 0, {2, 0}, {2 * tc.a}, {tc.rowMultiplier, tc.boundMultiplier, 0}, 2 * tc.g0}, tc.name);
  }
}

// Nothing removed: the split row's multiplier is the sum of its two
// halves, and the postsolve changes nothing.
TEST_F(Postsolve, NothingRemovedLeavesTheSolutionAsItIs) {
  ModelContext m;
  loadSplitRowProblem(m);
  ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 1);
  ASSERT_EQ(m.solve(), 0);
  expectSolution(m, {2, 2, {0.5, 0.5}, {1}, {0.5, 0, 0}, -0.75}, "identity");
  EXPECT_NE(m.model.log.all().find("Ondrix presolve eliminated 0 variables and 0 constraints.\n"),
            std::string::npos);
}

// A row recorded as redundant ends with multiplier 0, and the fixed
// variable in it gets the bound multiplier that closes its gradient
// without the row.  min x0^2/2 + (x1^2 + x2^2)/2 - x1 - x2 with x0 fixed
// at 1 and x0 + x1 + x2 <= 20 inactive: x = (1, 1, 1), x0's bound -1.
TEST_F(Postsolve, RedundantRowEndsWithoutMultiplier) {
  ModelContext m;
  load(m, linearRows(3, {1, -10, -10}, {1, 10, 10}, {1, 0, 0}, {0, 1, 2}, {0, 0, 0}, {-INF}, {20}), {0, -1, -1},
       {1, 1, 1}, {1, 1, 1});
  answer.x = {1, 1};
  answer.lambda = {0, 0, 0};
  ASSERT_EQ(m.solve(), 0);
  ODX_context *ctx = m.ctx();
  ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  ASSERT_EQ(pi.presolveBuilt, 1);
  // As the forcing pass records a row whose bounds its activity implies
  // (this solve removed no row, so the record holds no row arrays yet).
  EXPECT_EQ(pi.cReason, nullptr);
  resizeCodes(ctx, &pi.cReason, p.m);
  pi.cReason[0] = CREASON_REDUNDANT;
  // A removed row keeps its entries in the row-wise copy.
  EXPECT_EQ(pi.rowStart, nullptr);
  buildRowwiseJacobian(ctx);
  p.lambda[0] = 7.0;
  p.lambda[1] = 0.0;  // x0's bound multiplier, recomputed
  EXPECT_EQ(guardedCall(ctx, [&] {
              postsolve(ctx);
              return 0;
            }),
            0);
  EXPECT_EQ(p.lambda[0], 0.0);
  EXPECT_NEAR(p.lambda[1], -1.0, TOL);
  EXPECT_EQ(ctx->returnCode, 0);
}

// The records stay after the postsolve: the maps between the user's and
// the internal problem still skip what the presolve removed.
TEST_F(Postsolve, RecordsOutliveThePostsolve) {
  ModelContext m;
  ProblemDef s = linearRows(3, {3, -10, -10}, {3, 10, 10}, {3, 0, 0}, {0, 1, 2}, {0, 0, 0}, {6}, {INF},
                            ODX_CONTYPE_GENERAL);
  load(m, s, {0, 0, 0}, {1, 1, 1}, {1, 1, 1});
  answer.x = {1.5, 1.5};
  answer.lambda = {-1.5, 0, 0};
  ASSERT_EQ(m.solve(), 0);
  ODX_context *ctx = m.ctx();
  EXPECT_FALSE(isVarKept(ctx->internal.presolve, 0));
  EXPECT_EQ(ctx->internal.presolve.xKind[0], XKIND_EQUAL_BOUNDS);
  double internalX[2] = {0, 0};
  const double userX[3] = {3, 4, 5};
  varsUserToInternal(ctx, userX, internalX);
  EXPECT_EQ(internalX[0], 4.0);
  EXPECT_EQ(internalX[1], 5.0);
}

// Reductions whose undoing gives rows and bounds the multipliers that the
// internal problem never had, against the hand-solved user solution.
//   Doubleton: x0 + 2 x1 = 4, x0 in [0, 2] linear and only there, x1 in
//   [-10, 10] also in x1 + x2 >= -5; min x0 - 5 x1 + x2 + (x1^2 + x2^2)/2.
//   x0's lower bound puts x1 at most at 2, where x1 stops: internally x1's
//   upper bound carries 5 (its gradient -5 + 2 - 2 with x0's term moved
//   on).  The user sees the row carry 1.5 and x0's lower bound -2.5.
//   Forcing row x0 + x1 <= 0 over [0, 5]^2 with min -x0 - 2 x1 - x2 + (x0^2
//   + x1^2 + x2^2)/2: the row takes the largest ratio, 2, and leaves x0's
//   lower bound -1 and x1's 0.
TEST_F(Postsolve, RemovedRowsAndBoundsGetTheirMultipliers) {
  struct Case {
    const char *name;
    RowProblem problem;
    std::vector<double> internalX, internalLambda;
    Expected expected;
  };
  const Case cases[] = {
      {"doubleton row",
       rowProblem({0, -10, 0}, {2, 10, 10}, {{{{0, 1}, {1, 2}}, 4, 4}, {{{1, 1}, {2, 1}}, -5, INF}}, {1, -5, 1},
                  {0, 1, 1}, {1, 0, 0}),
       {2, 0},
       {0, 5, -1},
       {2, 1, {0, 2, 0}, {4, 2}, {1.5, 0, -2.5, 0, -1}, -8}},
      {"forcing row at its upper bound",
       rowProblem({0, 0, -INF}, {5, 5, INF}, {{{{0, 1}, {1, 1}}, -INF, 0}}, {-1, -2, -1}, {1, 1, 1}),
       {1},
       {0},
       {1, 0, {0, 0, 1}, {0}, {2, -1, 0, 0}, -0.5}},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    ASSERT_EQ(loadRowProblem(m, tc.problem), 0) << tc.name;
    ODX_set_int_param(m.ctx(), ODX_PARAM_SCALE, 0);
    ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 0);
    answer.x = tc.internalX;
    answer.lambda = tc.internalLambda;
    ASSERT_EQ(m.solve(), 0) << tc.name;
    expectSolution(m, tc.expected, tc.name);
  }
}
