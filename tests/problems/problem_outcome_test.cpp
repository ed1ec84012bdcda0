// Whole solves that end some other way than at an optimum (unbounded,
// infeasible, an objective target reached), or that meet an undefined
// objective on the way, through the public API with the interior-point
// method and Direct steps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string.h>

#include "problem_set.h"

namespace {

using namespace odx_problems;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

void noSetup(ODX_context *) {}

// Every function of the problem declared general, so that no linear or
// quadratic special case applies.
TestProblem asGeneral(TestProblem p) {
  p.objType = ODX_OBJTYPE_GENERAL;
  for (int &t : p.cType) t = ODX_CONTYPE_GENERAL;
  return p;
}

// ---------------------------------------------------------------------------
// Unbounded: x0 grows without limit along the feasible set x >= 0,
// x0 + x1 >= 1, and the objective falls with it.

ProblemSource unboundedSource(const char *name) {
  ProblemSource src;
  src.name = name;
  src.n = 2;
  src.m = 1;
  src.xLo = {0.0, 0.0};
  src.cLo = {1.0};
  src.cUp = {INF};
  src.x0 = {0.5, 0.5};
  return src;
}

TestProblem unboundedLinear() {
  ProblemSource src = unboundedSource("unbounded linear");
  src.eval = formulas([](const auto *x, auto *f, auto *c) {
    f[0] = -x[0];
    c[0] = x[0] + x[1];
  });
  return buildProblem(src);
}

TestProblem unboundedCubic() {
  ProblemSource src = unboundedSource("unbounded cubic");
  src.eval = formulas([](const auto *x, auto *f, auto *c) {
    f[0] = -x[0] * x[0] * x[0];
    c[0] = x[0] + x[1];
  });
  return buildProblem(src);
}

TestProblem unboundedLogarithmic() {
  ProblemSource src = unboundedSource("unbounded logarithmic");
  src.eval = formulas([](const auto *x, auto *f, auto *c) {
    f[0] = -log(1.0 + x[0]) - x[0];
    c[0] = x[0] + x[1];
  });
  return buildProblem(src);
}

// ---------------------------------------------------------------------------
// Infeasible: no point satisfies the constraints.

TestProblem squarePlusOneNonPositive() {
  ProblemSource src;
  src.name = "x^2 + 1 <= 0";
  src.n = 1;
  src.m = 1;
  src.cLo = {-INF};
  src.cUp = {0.0};
  src.x0 = {1.0};
  src.eval = formulas([](const auto *x, auto *f, auto *c) {
    f[0] = x[0];
    c[0] = x[0] * x[0] + 1.0;
  });
  return buildProblem(src);
}

TestProblem sumBeyondTheBox() {
  ProblemSource src;
  src.name = "x0 + x1 >= 3 in the unit box";
  src.n = 2;
  src.m = 1;
  src.xLo = {0.0, 0.0};
  src.xUp = {1.0, 1.0};
  src.cLo = {3.0};
  src.cUp = {INF};
  src.x0 = {0.5, 0.5};
  src.eval = formulas([](const auto *x, auto *f, auto *c) {
    f[0] = (x[0] - 0.2) * (x[0] - 0.2) + x[1];
    c[0] = x[0] + x[1];
  });
  return buildProblem(src);
}

// Each ends with its code and EXIT line, without hanging.
TEST(SolveOutcome, UnboundedAndInfeasibleProblems) {
  struct Case {
    const char *what;
    TestProblem problem;
    int code;
    const char *exitLine;
  };
  const char *unbounded = "EXIT: Problem appears to be unbounded.";
  const char *infeasible = "EXIT: Convergence to an infeasible point. Problem appears to be locally\n";
  const Case cases[] = {{"unbounded linear, loaded as an LP", unboundedLinear(), ODX_RC_UNBOUNDED, unbounded},
                        {"unbounded linear, general form", asGeneral(unboundedLinear()), ODX_RC_UNBOUNDED, unbounded},
                        {"unbounded cubic", unboundedCubic(), ODX_RC_UNBOUNDED, unbounded},
                        {"unbounded logarithmic", unboundedLogarithmic(), ODX_RC_UNBOUNDED, unbounded},
                        {"x^2 + 1 <= 0", squarePlusOneNonPositive(), ODX_RC_INFEASIBLE, infeasible},
                        {"box, general form", asGeneral(sumBeyondTheBox()), ODX_RC_INFEASIBLE, infeasible},
                        // The linear row's largest activity over the box is
                        // below its bound: the presolve tells before any iteration.
                        {"box, as built", sumBeyondTheBox(), ODX_RC_INFEAS_CON_BOUNDS,
                         "Ondrix presolver has deduced that constraint c[0] cannot be satisfied.\n"}};
  ASSERT_EQ(cases[0].problem.objType, ODX_OBJTYPE_LINEAR);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const LoggedSolve s = solveLogged(k.problem, noSetup);
    EXPECT_EQ(s.out.code, k.code) << s.log;
    EXPECT_TRUE(contains(s.log, k.exitLine)) << s.log;
    if (k.code != ODX_RC_UNBOUNDED) continue;
    // The point returned is feasible and its objective beyond the default
    // objrange of 1e20.
    EXPECT_LT(s.out.f, -1e20);
    EXPECT_GE(s.out.x[0], 0.0);
    EXPECT_GE(s.out.x[1], 0.0);
  }
}

// ---------------------------------------------------------------------------
// An objective undefined at the trial point: minimize x - log(x) from x = 3,
// whose Newton step lands at x = -3.  The step acceptance retreats and the
// solve reaches the minimum x = 1, f = 1.

TestProblem logBarrierLike() {
  ProblemSource src;
  src.name = "x - log(x)";
  src.n = 1;
  src.x0 = {3.0};
  src.eval = formulas([](const auto *x, auto *f, auto *) { f[0] = x[0] - log(x[0]); });
  return buildProblem(src);
}

int evalErrorOutsideDomain(const int request, const int n, const int m, const int nnzJ, const int nnzH,
                           const double *x, const double *lambda, double *obj, double *c, double *objGrad,
                           double *jac, double *hess, double *hessVector, void *userParams) {
  if (x[0] <= 0.0) return ODX_RC_EVAL_ERR;
  return evaluateProblem(request, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, hess, hessVector,
                         userParams);
}

TEST(SolveOutcome, UndefinedObjectiveAtATrialPointIsRetreatedFrom) {
  struct Case {
    const char *what;
    ODX_callback *func;
  };
  const Case cases[] = {{"NaN value", nullptr}, {"evaluation error", evalErrorOutsideDomain}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const LoggedSolve s = solveLogged(logBarrierLike(), noSetup, [&](ODX_context *ctx) {
      if (k.func != nullptr) ODX_set_func_callback(ctx, k.func);
    });
    EXPECT_EQ(s.out.code, 0) << s.log;
    EXPECT_NEAR(s.out.x[0], 1.0, 1e-6);
    EXPECT_NEAR(s.out.f, 1.0, 1e-10);
    EXPECT_TRUE(contains(s.log, "EXIT: Locally optimal solution found.")) << s.log;
  }
}

// ---------------------------------------------------------------------------
// fstopval: the solve stops at the first feasible iterate whose objective
// reaches the target, before the optimum.

TestProblem quarticBowl(int goal) {
  ProblemSource src;
  src.name = "quartic bowl";
  src.n = 2;
  src.m = 1;
  src.cLo = {-INF};
  src.cUp = {10.0};
  src.x0 = {0.0, 0.0};
  const double sign = goal == ODX_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
  if (sign > 0)
    src.eval = formulas([](const auto *x, auto *f, auto *c) {
      const auto a = (x[0] - 3.0) * (x[0] - 3.0), b = (x[1] - 1.0) * (x[1] - 1.0);
      f[0] = a * a + b * b;
      c[0] = x[0] + x[1];
    });
  else
    src.eval = formulas([](const auto *x, auto *f, auto *c) {
      const auto a = (x[0] - 3.0) * (x[0] - 3.0), b = (x[1] - 1.0) * (x[1] - 1.0);
      f[0] = -(a * a + b * b);
      c[0] = x[0] + x[1];
    });
  TestProblem p = buildProblem(src);
  p.objGoal = goal;
  return p;
}

TEST(SolveOutcome, FstopvalStopsAtTheFirstIterateThatReachesIt) {
  struct Case {
    int goal;
    double target;
    const char *line;
  };
  const Case cases[] = {
      {ODX_OBJGOAL_MAXIMIZE, -1.0, "      The solution estimate is feasible with objective >= -1.000000e+00\n"},
      {ODX_OBJGOAL_MINIMIZE, 1.0, "      The solution estimate is feasible with objective <= 1.000000e+00\n"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.goal);
    const TestProblem p = quarticBowl(k.goal);
    const LoggedSolve full = solveLogged(p, noSetup);
    ASSERT_EQ(full.out.code, 0);
    const LoggedSolve s = solveLogged(p, [&](ODX_context *ctx) {
      ODX_set_double_param(ctx, ODX_PARAM_FSTOPVAL, k.target);
      ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 3);
    });
    EXPECT_EQ(s.out.code, 0) << s.log;
    EXPECT_TRUE(contains(s.log, std::string("EXIT: Satisfactory solution found.\n") + k.line)) << s.log;
    if (k.goal == ODX_OBJGOAL_MAXIMIZE)
      EXPECT_GE(s.out.f, k.target);
    else
      EXPECT_LE(s.out.f, k.target);
    // It stopped early, and no earlier iterate had reached the target: the
    // objective at the start is -82 (or 82), and it changes monotonically
    // along the Newton iterates of this bowl.
    EXPECT_LT(s.iters, full.iters);
    EXPECT_GT(s.iters, 0);
    EXPECT_GT(std::fabs(s.out.f), 1e-3);
  }
}

}  // namespace
