// Whole solves of the test set through the public API with the default
// options (the interior-point method with Direct steps): each problem ends
// with 0 at its published optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string.h>

#include "problem_set.h"

namespace {

using namespace odx_problems;

// From their standard starts these end at another published local
// minimum, a KKT point: HS2 on the bound x2 = 1.5 (x1 = -sqrt(1.5)), HS15
// at (-0.79212, -1.26243), HS20 at (-0.5, sqrt(3)/2).
const std::map<std::string, double> OTHER_LOCAL_MINIMUM = {
    {"HS2", 4.94122931}, {"HS15", 360.379767}, {"HS20", 40.1987298}};

// Constraint and bound violations allowed at the returned point: the
// default absolute feasibility tolerance bounds what the solver accepts.
constexpr double FEASIBILITY_SLACK = 1e-4;

double relativeError(double f, double fOpt) { return std::fabs(f - fOpt) / std::max(1.0, std::fabs(fOpt)); }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(ProblemSetSolve, DefaultsReachThePublishedOptima) {
  int solved = 0;
  for (const TestProblem &p : problemSet()) {
    SCOPED_TRACE(p.name);
    const SolveOutcome r = solveProblem(p);
    EXPECT_EQ(r.code, 0);
    const auto other = OTHER_LOCAL_MINIMUM.find(p.name);
    const double fOpt = other != OTHER_LOCAL_MINIMUM.end() ? other->second : p.fOpt;
    EXPECT_LE(relativeError(r.f, fOpt), 1e-6) << r.f << " against " << fOpt;
    // The point returned is feasible to the default tolerances.
    std::vector<double> c(p.m);
    if (p.m > 0) constraintValues(p, r.x.data(), c.data());
    for (int i = 0; i < p.m; i++) {
      EXPECT_GE(c[i], p.cLo[i] - FEASIBILITY_SLACK * std::max(1.0, std::fabs(p.cLo[i]))) << "c" << i;
      EXPECT_LE(c[i], p.cUp[i] + FEASIBILITY_SLACK * std::max(1.0, std::fabs(p.cUp[i]))) << "c" << i;
    }
    for (int j = 0; j < p.n; j++) {
      EXPECT_GE(r.x[j], p.xLo[j] - FEASIBILITY_SLACK * std::max(1.0, std::fabs(p.xLo[j]))) << "x" << j;
      EXPECT_LE(r.x[j], p.xUp[j] + FEASIBILITY_SLACK * std::max(1.0, std::fabs(p.xUp[j]))) << "x" << j;
    }
    if (r.code == 0) solved++;
  }
  EXPECT_EQ(solved, (int)problemSet().size());
}

// The 4-variable problem (Hock-Schittkowski 71) needs a Hessian shift of
// 100 at its start: with the default budget its first step is a CG step;
// with a larger budget the Direct steps alone reach the published
// solution.  Every barrier-parameter rule gets there.
TEST(ProblemSetSolve, FourVariableProblemUnderEveryRuleAndShiftBudget) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  for (int budget : {-1, 10})
  for (int rule : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(rule);
    SCOPED_TRACE(budget);
    const LoggedSolve s = solveLogged(*p, [&](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXREFACTOR, budget);
      ODX_set_int_param(ctx, ODX_PARAM_BAR_MURULE, rule);
    });
    const SolveOutcome &r = s.out;
    EXPECT_TRUE(contains(s.log, "EXIT: Locally optimal solution found.")) << s.log;
    EXPECT_EQ(r.code, 0);
    EXPECT_LE(relativeError(r.f, 17.0140173), 1e-6) << r.f;
    const double xOpt[4] = {1.0, 4.742999, 3.821150, 1.379408};
    for (int j = 0; j < 4; j++) EXPECT_NEAR(r.x[j], xOpt[j], 1e-5) << "x" << j;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The main loop's stops, limits and callbacks.

namespace {

TestProblem shiftedSquare() {
  ProblemSource src;
  src.name = "shifted square";
  src.n = 1;
  src.x0 = {1.0};
  src.eval = formulas([](const auto *x, auto *f, auto *) { f[0] = (x[0] - 1.0) * (x[0] - 1.0); });
  return buildProblem(src);
}

TestProblem convexQuadratic() {
  ProblemSource src;
  src.name = "convex quadratic";
  src.n = 3;
  src.x0 = {5.0, -3.0, 2.0};
  src.eval = formulas([](const auto *x, auto *f, auto *) {
    f[0] = 2.0 * x[0] * x[0] + x[1] * x[1] + 3.0 * x[2] * x[2] + x[0] * x[1] - 4.0 * x[0] + x[2];
  });
  return buildProblem(src);
}

TEST(BarrierLoop, StationaryStartStopsAtIterationZero) {
  const LoggedSolve s = solveLogged(shiftedSquare(), [](ODX_context *) {});
  EXPECT_EQ(s.out.code, 0);
  EXPECT_EQ(s.iters, 0);
  EXPECT_TRUE(contains(s.log,
                       "\nWARNING: The initial point is a stationary point and only the first order\n"
                       "         optimality conditions have been verified.\n"))
      << s.log;
  EXPECT_TRUE(contains(s.log, "EXIT: Locally optimal solution found.")) << s.log;
}

TEST(BarrierLoop, StrictlyConvexQuadraticTakesOneIteration) {
  const LoggedSolve s = solveLogged(convexQuadratic(), [](ODX_context *) {});
  EXPECT_EQ(s.out.code, 0);
  EXPECT_EQ(s.iters, 1);
  // 4 x0 + x1 = 4, 2 x1 + x0 = 0, 6 x2 = -1.
  EXPECT_NEAR(s.out.x[0], 8.0 / 7.0, 1e-9);
  EXPECT_NEAR(s.out.x[1], -4.0 / 7.0, 1e-9);
  EXPECT_NEAR(s.out.x[2], -1.0 / 6.0, 1e-9);
}

TEST(BarrierLoop, IterationLimitEndsAfterExactlyThatManyIterations) {
  const TestProblem *p = findProblem("HS76");
  ASSERT_NE(p, nullptr);
  const LoggedSolve s = solveLogged(*p, [](ODX_context *ctx) {
    ODX_set_int_param(ctx, ODX_PARAM_MAXIT, 3);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
  });
  EXPECT_TRUE(s.out.code == -400 || s.out.code == -410) << s.out.code;
  EXPECT_EQ(s.iters, 3);
  const char *line = s.out.code == -400 ? "EXIT: Iteration limit reached. Current point is feasible."
                                        : "EXIT: Iteration limit reached. Current point is infeasible.";
  EXPECT_TRUE(contains(s.log, line)) << s.log;
}

// The newpoint callback's result stops the solve after the iteration that
// called it.
int newpointResult = 0;
int newpointCalls = 0;
int newpointStop(ODX_context *, const int, const int, const int, const double *, const double *, const double,
                 const double *, const double *, const double *, void *) {
  newpointCalls++;
  return newpointResult;
}

TEST(BarrierLoop, NewpointCallbackStopsTheSolve) {
  const TestProblem *p = findProblem("HS76");
  ASSERT_NE(p, nullptr);
  struct Case {
    int result, code;
    const char *line;
  };
  const Case cases[] = {{-504, -504, ""}, {-7, -500, "ERROR: User routine for newpt_callback returned -7."}};
  for (const Case &k : cases) {
    newpointResult = k.result;
    newpointCalls = 0;
    const LoggedSolve s = solveLogged(*p, [](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_NEWPOINT, 3);
      ODX_set_newpt_callback(ctx, newpointStop);
    });
    EXPECT_EQ(s.out.code, k.code);
    EXPECT_EQ(newpointCalls, 1);
    EXPECT_EQ(s.iters, 1);
    EXPECT_TRUE(contains(s.log, k.line)) << s.log;
  }
}

// The 4-variable problem with the switching and penalty rules set to their
// other values.
TEST(BarrierLoop, FourVariableProblemUnderTheOtherSwitchAndPenaltyRules) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  struct Case {
    int param, value;
  };
  const Case cases[] = {{ODX_PARAM_BAR_SWITCHRULE, 1}, {ODX_PARAM_BAR_PENRULE, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.param);
    const LoggedSolve s = solveLogged(*p, [&](ODX_context *ctx) { ODX_set_int_param(ctx, k.param, k.value); });
    EXPECT_EQ(s.out.code, 0);
    EXPECT_LE(relativeError(s.out.f, 17.0140173), 1e-6) << s.out.f;
  }
}

}  // namespace
