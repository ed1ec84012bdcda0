// Whole solves by the active-set method (algorithm 3) and by the crossover
// after the interior-point method, through the public API.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "problem_set.h"
#include "published_optima.h"

namespace {

using namespace odx_problems;

constexpr int ACTIVE_SET = 3;
constexpr int INTERIOR_DIRECT = 1;

void useActiveSet(ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, ACTIVE_SET); }

TEST(ActiveSetSolve, FourVariableProblemReachesTheInteriorPointSolution) {
  const LoggedSolve barrier = solveNamed("HS71", [](ODX_context *) {});
  const LoggedSolve active = solveNamed("HS71", useActiveSet);
  expectFourVariableOptimum(active.out);
  ASSERT_EQ(barrier.out.x.size(), active.out.x.size());
  for (size_t j = 0; j < active.out.x.size(); j++) EXPECT_NEAR(active.out.x[j], barrier.out.x[j], 1e-6) << j;
  // The multipliers agree too; the inactive bounds' are exactly 0.
  for (size_t k = 0; k < active.out.lambda.size(); k++)
    EXPECT_NEAR(active.out.lambda[k], barrier.out.lambda[k], 1e-5) << k;
  for (size_t j = 1; j < 4; j++) EXPECT_EQ(active.out.lambda[2 + j], 0.0) << j;
}

TEST(ActiveSetSolve, OptimizerLibraryStandInSolvesTheFourVariableProblem) {
  const LoggedSolve s = solveNamed("HS71", [](ODX_context *ctx) {
    useActiveSet(ctx);
    ODX_set_int_param(ctx, ODX_PARAM_ACT_LPSOLVER, 3);
    ODX_set_char_param(ctx, ODX_PARAM_VELTRALIB, ODX_VLTR_LIBRARY);
  });
  expectFourVariableOptimum(s.out);
}

// From their standard starts the active-set method ends at other
// first-order points: HS16 at the vertex (-0.5, sqrt(2)/2) (x1 on its lower
// bound, the first constraint active, both multipliers of the right sign:
// a strict local minimum), HS33 at (0, 0, 2) (x1 on its bound and the
// sphere constraint active with multipliers 11 and 0.25: a KKT point that
// is a saddle along the sphere, where a first-order method may stop).
// HS30 and HS80 end within the optimality tolerance at 1.6e-6 and 3.3e-6
// of their optima.
const std::map<std::string, double> ACTIVE_SET_LOOSER = {{"HS30", 1e-5}, {"HS80", 1e-5}};
const std::map<std::string, double> ACTIVE_SET_OTHER_POINTS = {{"HS16", 23.1446609}, {"HS33", -4.0}};

TEST(ActiveSetSolve, ProblemSetReachesThePublishedOptima) {
  expectPublishedOptima(useActiveSet, ACTIVE_SET_LOOSER, ACTIVE_SET_OTHER_POINTS);
}

// The quasi-Newton Hessians (bfgs, sr1, lbfgs): each accepted step gives
// one pair, from the derivatives of the point left behind.
class ActiveSetQuasiNewton : public ::testing::TestWithParam<int> {};

TEST_P(ActiveSetQuasiNewton, ReachesThePublishedOptima) {
  const int hessopt = GetParam();
  expectPublishedOptima(
      [&](ODX_context *ctx) {
        useActiveSet(ctx);
        ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, hessopt);
      },
      {{"HS30", 1e-5}, {"HS80", 1e-5}, {"HS18", 1e-5}}, ACTIVE_SET_OTHER_POINTS);
}

INSTANTIATE_TEST_SUITE_P(Hessians, ActiveSetQuasiNewton, ::testing::Values(2, 3, 6));

// At outlev 2 a line every tenth iteration and one for the last.
TEST(ActiveSetSolve, EveryTenthIterationLineAtOutlevTwo) {
  const LoggedSolve s = solveNamed("Rosenbrock", [](ODX_context *ctx) {
    useActiveSet(ctx);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
  });
  ASSERT_EQ(s.out.code, 0);
  ASSERT_GT(s.iters, 10);
  ASSERT_NE(s.iters % 10, 0) << "the last line would be a tenth one";
  std::vector<int> lines;
  size_t at = s.log.find("--------  --------------");
  ASSERT_NE(at, std::string::npos);
  for (size_t end = s.log.find('\n', at); end != std::string::npos; end = s.log.find('\n', at)) {
    const std::string line = s.log.substr(at, end - at);
    at = end + 1;
    int iter = -1;
    if (line.size() > 8 && sscanf(line.c_str(), "%8d", &iter) == 1) lines.push_back(iter);
  }
  std::vector<int> expected = {0};
  for (int k = 10; k <= s.iters; k += 10) expected.push_back(k);
  expected.push_back(s.iters);
  EXPECT_EQ(lines, expected) << s.log;
}

// LPs: min c'x subject to two rows and x >= 0.
TestProblem linearProgram(const char *name, std::vector<double> cLo, std::vector<double> cUp,
                          void (*formula)(const double *, double *, double *),
                          void (*dual)(const HyperDual *, HyperDual *, HyperDual *)) {
  ProblemSource src;
  src.name = name;
  src.n = 2;
  src.m = 2;
  src.xLo = {0.0, 0.0};
  src.xUp = {INF, INF};
  src.cLo = std::move(cLo);
  src.cUp = std::move(cUp);
  src.x0 = {0.5, 0.5};
  src.eval = FormulaPair{formula, dual};
  return buildProblem(src);
}

struct LpCase {
  const char *name;
  TestProblem problem;
  int code;
  const char *exitLine;
  std::vector<double> x;  // the optimum, when there is one
};

std::vector<LpCase> lpCases() {
  auto optimal = [](const auto *x, auto *f, auto *c) {
    f[0] = -x[0] - 2.0 * x[1];
    c[0] = x[0] + x[1];
    c[1] = x[0] + 3.0 * x[1];
  };
  // x1 + x2 >= 5 and 2 x1 + x2 <= 3 need x1 <= -2.
  auto infeasible = [](const auto *x, auto *f, auto *c) {
    f[0] = x[0] + x[1];
    c[0] = x[0] + x[1];
    c[1] = 2.0 * x[0] + x[1];
  };
  // x1 - x2 <= 1 leaves x1 = x2 free to grow.
  auto unbounded = [](const auto *x, auto *f, auto *c) {
    f[0] = -x[0] - x[1];
    c[0] = x[0] - x[1];
    c[1] = x[0] - 2.0 * x[1];
  };
  return {
      {"optimal", linearProgram("LP1", {-INF, -INF}, {4.0, 6.0}, optimal, optimal), 0,
       "EXIT: Optimal solution found.", {3.0, 1.0}},
      {"infeasible", linearProgram("LP2", {5.0, -INF}, {INF, 3.0}, infeasible, infeasible), ODX_RC_INFEASIBLE,
       nullptr, {}},
      {"unbounded", linearProgram("LP3", {-INF, -INF}, {1.0, 1.0}, unbounded, unbounded), ODX_RC_UNBOUNDED,
       "EXIT: Problem appears to be unbounded.", {}},
  };
}

TEST(ActiveSetSolve, LinearPrograms) {
  for (const LpCase &c : lpCases()) {
    SCOPED_TRACE(c.name);
    const LoggedSolve s = solveLogged(c.problem, useActiveSet);
    EXPECT_EQ(s.out.code, c.code) << s.log;
    if (c.exitLine != nullptr) EXPECT_TRUE(contains(s.log, c.exitLine)) << s.log;
    for (size_t j = 0; j < c.x.size() && j < s.out.x.size(); j++) EXPECT_NEAR(s.out.x[j], c.x[j], 1e-9);
  }
}

void crossover(ODX_context *ctx, int iterations) {
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, INTERIOR_DIRECT);
  ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXCROSSIT, iterations);
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
}

TEST(Crossover, FourVariableProblemEndsWithActiveSetMultipliers) {
  const LoggedSolve s = solveNamed("HS71", [](ODX_context *ctx) { crossover(ctx, 10); });
  EXPECT_TRUE(contains(s.log, "Starting crossover mode...\n")) << s.log;
  EXPECT_FALSE(contains(s.log, "Crossover mode unable")) << s.log;
  expectFourVariableOptimum(s.out);
  // The barrier leaves tiny multipliers on the inactive bounds; the active
  // set gives them exactly 0.
  ASSERT_EQ(s.out.lambda.size(), 6u);
  for (int j = 1; j < 4; j++) EXPECT_EQ(s.out.lambda[2 + j], 0.0) << j;
  EXPECT_NE(s.out.lambda[2], 0.0);
}

// With one crossover iteration allowed, the first trial point whose
// evaluation succeeds is taken without the ratio test: HS71's crossover
// ends after exactly one iteration.
TEST(Crossover, OneIterationTakesTheFirstTrialPoint) {
  const LoggedSolve barrier = solveNamed("HS71", [](ODX_context *ctx) { crossover(ctx, 0); });
  const LoggedSolve s = solveNamed("HS71", [](ODX_context *ctx) { crossover(ctx, 1); });
  expectFourVariableOptimum(s.out);
  EXPECT_EQ(s.iters, barrier.iters + 1);
}

// HS83's barrier point needs more than one crossover iteration: with one
// allowed, the barrier's point and code come back with the message.
TEST(Crossover, UnableToImproveWithinOneIterationGivesBackTheBarrierPoint) {
  const LoggedSolve barrier = solveNamed("HS83", [](ODX_context *ctx) { crossover(ctx, 0); });
  const LoggedSolve s = solveNamed("HS83", [](ODX_context *ctx) { crossover(ctx, 1); });
  EXPECT_TRUE(contains(s.log, "Crossover mode unable to improve solution within 1 iteration.\n")) << s.log;
  EXPECT_EQ(s.out.code, barrier.out.code);
  ASSERT_EQ(s.out.x.size(), barrier.out.x.size());
  for (size_t j = 0; j < s.out.x.size(); j++) EXPECT_DOUBLE_EQ(s.out.x[j], barrier.out.x[j]) << j;
  EXPECT_DOUBLE_EQ(s.out.f, barrier.out.f);
  // Ten iterations are enough.
  const LoggedSolve ten = solveNamed("HS83", [](ODX_context *ctx) { crossover(ctx, 10); });
  EXPECT_EQ(ten.out.code, 0);
  EXPECT_FALSE(contains(ten.out.code == 0 ? ten.log : "", "Crossover mode unable")) << ten.log;
}

// The crossover after every barrier solve of the set keeps the optima.
TEST(Crossover, ProblemSetKeepsThePublishedOptima) {
  expectPublishedOptima([](ODX_context *ctx) { crossover(ctx, 10); });
}

// What the crossover's LPs took: the solve's LP count and simplex
// iterations (the barrier solves no LP).
struct CrossoverLps {
  int code = -1;
  double f = 0.0;
  int lps = -1, lpIters = -1;
};

CrossoverLps crossoverLps(const TestProblem &p, int lpEngine) {
  CallbackParams params{&p, nullptr, nullptr};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  crossover(ctx, 10);
  ODX_set_int_param(ctx, ODX_PARAM_ACT_LPSOLVER, lpEngine);
  if (lpEngine == 3) ODX_set_char_param(ctx, ODX_PARAM_VELTRALIB, ODX_VLTR_LIBRARY);
  CrossoverLps r;
  if (loadProblem(ctx, p) == 0) {
    const SolveOutcome out = solveLoadedProblem(ctx, &params);
    r = {out.code, out.f, ctx->stats.lpSubproblems, ctx->stats.lpIters};
  }
  ODX_free(&ctx);
  return r;
}

// On Clp the crossover's first LP starts from the basis of the barrier's
// active set; the optimizer library is loaded without a basis.  Both take
// the same LPs to the same point, Clp with fewer simplex iterations.  These
// are the problems whose crossover solves LPs at all (the others keep the
// guessed working set and finish at once).
TEST(Crossover, FirstLpStartsFromTheBarriersActiveSet) {
  for (const char *name : {"HS83", "HS116"}) {
    SCOPED_TRACE(name);
    const TestProblem *p = findProblem(name);
    ASSERT_NE(p, nullptr);
    const CrossoverLps clp = crossoverLps(*p, 1), library = crossoverLps(*p, 3);
    ASSERT_EQ(clp.code, 0);
    ASSERT_EQ(library.code, 0);
    EXPECT_NEAR(clp.f, library.f, 1e-8 * (1.0 + std::fabs(clp.f)));
    ASSERT_GT(clp.lps, 0);
    EXPECT_EQ(clp.lps, library.lps);
    EXPECT_LT(clp.lpIters, library.lpIters);
  }
}

// Derivatives that cannot be evaluated away from the barrier's point: the
// crossover cannot take a step, and the barrier's point and code stand.
struct PoisonedGradients {
  std::vector<double> barrierX;
  int gradientsBefore = 0;  // gradient evaluations of the barrier run
  int gradientsSeen = 0;
};
PoisonedGradients poison;

int poisonedGradient(const int request, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                     const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                     double *hessVector, void *userParams) {
  const int result = evaluateProblem(request, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, hess, hessVector,
                                     userParams);
  if (request != ODX_EVALGA) return result;
  double away = 0.0;
  for (int j = 0; j < n; j++) away = std::max(away, std::fabs(x[j] - poison.barrierX[j]));
  if (++poison.gradientsSeen > poison.gradientsBefore && away > 1e-12) objGrad[0] = NAN;
  return result;
}

TEST(Crossover, UndefinedDerivativesGiveBackTheBarrierPoint) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  int gradients = 0;
  const LoggedSolve barrier = solveLogged(*p, [&](ODX_context *ctx) { crossover(ctx, 0); });
  {
    CallbackParams params{p, nullptr, nullptr};
    ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
    crossover(ctx, 0);
    ASSERT_EQ(loadProblem(ctx, *p), 0);
    solveLoadedProblem(ctx, &params);
    gradients = ODX_get_number_GA_evals(ctx);
    ODX_free(&ctx);
  }
  poison = PoisonedGradients{barrier.out.x, gradients, 0};
  const LoggedSolve s = solveLogged(
      *p, [](ODX_context *ctx) { crossover(ctx, 10); },
      [](ODX_context *ctx) { ODX_set_grad_callback(ctx, poisonedGradient); });
  EXPECT_GT(poison.gradientsSeen, poison.gradientsBefore);
  EXPECT_TRUE(contains(s.log, "Crossover mode unable to improve solution.\n")) << s.log;
  EXPECT_EQ(s.out.code, barrier.out.code);
  ASSERT_EQ(s.out.x.size(), barrier.out.x.size());
  for (size_t j = 0; j < s.out.x.size(); j++) EXPECT_DOUBLE_EQ(s.out.x[j], barrier.out.x[j]) << j;
  EXPECT_DOUBLE_EQ(s.out.f, barrier.out.f);
}

// The evaluation limit ends the solve with the point stored: the objective
// returned is the one of the x returned.
TEST(ActiveSetSolve, EvaluationLimitStoresThePoint) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  const LoggedSolve s = solveLogged(*p, [](ODX_context *ctx) {
    useActiveSet(ctx);
    ODX_set_int_param(ctx, ODX_PARAM_MAXFEVALS, 3);
  });
  EXPECT_TRUE(s.out.code == ODX_RC_FEVAL_LIMIT_FEAS || s.out.code == ODX_RC_FEVAL_LIMIT_INFEAS) << s.out.code;
  ASSERT_EQ(s.out.x.size(), 4u);
  EXPECT_NEAR(s.out.f, objectiveValue(*p, s.out.x.data()), 1e-9 * std::max(1.0, std::fabs(s.out.f)));
  EXPECT_LE(s.fcEvals, 4);
}

// min (x1 - 1)^2 + (x2 + 2)^2 from its minimizer, and from a point where
// the objective is undefined.
TestProblem shiftedSquares(double x1, double x2) {
  ProblemSource src;
  src.name = "squares";
  src.n = 2;
  src.m = 0;
  src.x0 = {x1, x2};
  src.eval = formulas([](const auto *x, auto *f, auto *) {
    f[0] = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] + 2.0) * (x[1] + 2.0) + 0.0 * sqrt(x[0] + 5.0);
  });
  return buildProblem(src);
}

TEST(ActiveSetSolve, StationaryStartTakesNoIteration) {
  const LoggedSolve s = solveLogged(shiftedSquares(1.0, -2.0), [](ODX_context *ctx) {
    useActiveSet(ctx);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
  });
  EXPECT_EQ(s.out.code, 0);
  EXPECT_EQ(s.iters, 0);
  EXPECT_TRUE(contains(s.log, "\nWARNING: The initial point is a stationary point and only the first order\n"
                              "         optimality conditions have been verified.\n"))
      << s.log;
}

// The driver evaluates the start point before the method runs: an
// undefined objective there ends the solve with -502 and its message.
TEST(ActiveSetSolve, UndefinedObjectiveAtTheStart) {
  const LoggedSolve s = solveLogged(shiftedSquares(-6.0, 0.0), [](ODX_context *ctx) {
    useActiveSet(ctx);
    ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
  });
  EXPECT_EQ(s.out.code, ODX_RC_EVAL_ERR);
  EXPECT_TRUE(contains(s.log, "       Objective function undefined at the initial point.\n")) << s.log;
}

}  // namespace

// The harder problems kept out of the set, each with the iterations an
// algorithm may take: HS106 (bilinear rows with terms of 1e6, multipliers
// up to 5e3) and HS116 (thirteen bilinear rows, multipliers up to 2e3).
// The active-set method took 3788 iterations on HS106: a penalty raise
// that left the LP step as it was stayed (nu ran to 1e5), the second-order
// correction aimed at the residuals of the current point instead of those
// at the trial point, and accepted steps that won a few percent of their
// predicted reduction (the rows' curvature undoing what the linearization
// removed) left the trust radius where it was, at 0.32, for thousands of
// iterations.  SQP took 172 iterations on HS106 with whole QP steps; cut
// to the trust radius it takes 14.  On HS116 whole QP steps ended at
// another local point (97.5910, x3 = x6 = 0.9); cut, SQP reaches the
// optimum, and the QP's duals let the termination test see it.  The
// active-set method reached 97.58755 on HS116 by iteration 137 and then
// crept on for 470 iterations with steps of 1e-4: with nu = 1e4 the rows'
// curvature made every longer step raise the merit, and the second-order
// correction that would repair it was cut to nothing by a component of
// 1e-16 against a bound the trial point sat on; now about 150.
struct SeparateRun {
  const char *name;
  int algorithm, maxIters;
};

class SeparateProblemsSolve : public ::testing::TestWithParam<SeparateRun> {};

TEST_P(SeparateProblemsSolve, ReachesItsOptimumWithinItsIterations) {
  const SeparateRun &c = GetParam();
  const TestProblem *p = findProblem(c.name);
  ASSERT_NE(p, nullptr);
  const LoggedSolve s =
      solveLogged(*p, [&](ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, c.algorithm); });
  EXPECT_EQ(s.out.code, 0);
  EXPECT_LE(relativeError(s.out.f, p->fOpt), 1e-6) << s.out.f;
  EXPECT_LE(s.iters, c.maxIters);
}

INSTANTIATE_TEST_SUITE_P(Runs, SeparateProblemsSolve,
                         ::testing::Values(SeparateRun{"HS106", 1, 150}, SeparateRun{"HS106", 2, 150},
                                           SeparateRun{"HS106", 3, 100}, SeparateRun{"HS106", 4, 30},
                                           SeparateRun{"HS116", 1, 50}, SeparateRun{"HS116", 2, 100},
                                           SeparateRun{"HS116", 3, 200}, SeparateRun{"HS116", 4, 40}),
                         [](const ::testing::TestParamInfo<SeparateRun> &info) {
                           return std::string(info.param.name) + "_algorithm" +
                                  std::to_string(info.param.algorithm);
                         });


// Where the active-set method or SQP ends at another first-order point
// (HS16 under both, HS33 under the active-set method), and on the
// nonconvex problems whose first QP step used to climb (HS36, HS41 under
// SQP), every accepted step lowers the l1 merit function f + nu h of the
// point it leaves, with the nu of its iteration; only the small-step
// exception may keep it level within 1e-8 relative.  Seen from the
// newpoint callback, which runs right after each accepted step.
struct DescentWatch {
  int steps = 0;
  int climbs = 0;
  double worstRise = 0.0;
};
DescentWatch *descentWatch = nullptr;

int watchMerit(ODX_context *ctx, int, int, const int, const double *, const double *, double, const double *,
               const double *, const double *, void *) {
  const ActiveSetState &a = ctx->activeSet;
  descentWatch->steps++;
  const double rise = a.merit.meritTrial - a.merit.meritCur;
  if (rise > 1e-8 * std::max(1.0, fabs(a.merit.meritCur))) {
    descentWatch->climbs++;
    descentWatch->worstRise = std::max(descentWatch->worstRise, rise);
  }
  return 0;
}

struct DescentRun {
  const char *name;
  int algorithm;
};

class EveryStepDescends : public ::testing::TestWithParam<DescentRun> {};

TEST_P(EveryStepDescends, AcceptedStepsLowerTheMerit) {
  const DescentRun &c = GetParam();
  const TestProblem *p = findProblem(c.name);
  ASSERT_NE(p, nullptr);
  DescentWatch watch;
  descentWatch = &watch;
  const LoggedSolve s = solveLogged(
      *p,
      [&](ODX_context *ctx) {
        ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, c.algorithm);
        ODX_set_int_param(ctx, ODX_PARAM_NEWPOINT, 3);
      },
      [](ODX_context *ctx) { ODX_set_newpt_callback(ctx, watchMerit); });
  descentWatch = nullptr;
  EXPECT_EQ(s.out.code, 0);
  EXPECT_GT(watch.steps, 0);
  // The count may end one above the steps: a rejected last step at a
  // point found optimal counts as an iteration.
  EXPECT_GE(watch.steps, s.iters - 1);
  EXPECT_LE(watch.steps, s.iters);
  EXPECT_EQ(watch.climbs, 0) << "largest rise " << watch.worstRise;
}

INSTANTIATE_TEST_SUITE_P(Runs, EveryStepDescends,
                         ::testing::Values(DescentRun{"HS16", 3}, DescentRun{"HS16", 4}, DescentRun{"HS33", 3},
                                           DescentRun{"HS36", 4}, DescentRun{"HS41", 4}),
                         [](const ::testing::TestParamInfo<DescentRun> &info) {
                           return std::string(info.param.name) + "_algorithm" +
                                  std::to_string(info.param.algorithm);
                         });
