// Several algorithms at once on a real problem: the interior-point trials
// solve it while the active-set trials end with the internal-error code of
// a method not built yet, and the run returns the interior-point solution.
#include <gtest/gtest.h>

#include <math.h>

#include <atomic>

#include <sstream>
#include <string>

#include "problem_set.h"

namespace {

using namespace odx_problems;

constexpr double OBJ_TOL = 1e-6;  // relative, on the published optimum
constexpr double X_TOL = 1e-5;

// The result row of trial number `trial`: its status and feasibility error.
bool trialRow(const std::string &log, int trial, int *status, double *feasError) {
  std::istringstream in(log);
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("   Alg      Status", 0) == 0) inTable = true;
    int number;
    double obj, optError, seconds;
    if (inTable && sscanf(line.c_str(), "%d %d %lf %lf %lf %lf", &number, status, &obj, feasError, &optError,
                          &seconds) == 6 &&
        number == trial)
      return true;
  }
  return false;
}

void expectOptimum(const TestProblem &p, const LoggedSolve &run) {
  EXPECT_EQ(run.out.code, 0) << run.log;
  EXPECT_NEAR(run.out.f, p.fOpt, OBJ_TOL * fabs(p.fOpt));
  for (int i = 0; i < p.n; i++) EXPECT_NEAR(run.out.x[i], p.xOpt[i], X_TOL) << i;
}

TEST(MultiAlgSolve, FourVariableProblemReturnsTheInteriorPointSolution) {
  const TestProblem &p = *findProblem("HS71");
  const LoggedSolve run = solveLogged(p, [](ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 5); });
  expectOptimum(p, run);
}

TEST(MultiAlgSolve, EveryAlgorithmsTrialSucceeds) {
  const TestProblem &p = *findProblem("HS71");
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const LoggedSolve run = solveLogged(p, [&](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 5);
      ODX_set_int_param(ctx, ODX_PARAM_MA_TERMINATE, 0);
      ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
      ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, threads);
    });
    expectOptimum(p, run);
    EXPECT_NE(run.log.find("Multiple algorithms stopping, all solves have completed.\n"), std::string::npos);
    for (int trial : {1, 2, 3, 4}) {
      int status = 1;
      double feasError = -1;
      ASSERT_TRUE(trialRow(run.log, trial, &status, &feasError)) << trial << run.log;
      EXPECT_EQ(status, 0) << trial;
      // Within the rows' feasibility tolerance: the active-set trial, whose
      // second-order corrections now take effect at the bound x1 = 1, stops
      // at 1.25e-6, well inside the tolerance relative to HS71's rows (25, 40).
      EXPECT_LT(feasError, 1e-5) << trial;
    }
  }
}

// newpoint 3 reaches the user's newpt callback through every trial, with
// the trial's own context; the general newpoint form is not forwarded, and
// the trials then run without a newpoint action instead of failing.
std::atomic<int> newptCalls{0};
std::atomic<int> newptFromTrial{0};
ODX_context *parentContext = nullptr;

int countNewpt(ODX_context *ctx, int, int, const int, const double *, const double *, double, const double *,
               const double *, const double *, void *) {
  newptCalls++;
  if (ctx != parentContext) newptFromTrial++;
  return 0;
}

int countGeneralNewpoint(int, int, int, int, int, const double *, const double *, double *, double *, double *,
                         double *, double *, double *, void *) {
  newptCalls++;
  return 0;
}

TEST(MultiAlgSolve, NewpointReachesOnlyTheNewptForm) {
  const TestProblem &p = *findProblem("HS71");
  struct Case {
    const char *name;
    bool newptForm;
  };
  for (const Case &c : {Case{"newpt form", true}, Case{"general form", false}}) {
    SCOPED_TRACE(c.name);
    newptCalls = 0;
    newptFromTrial = 0;
    const LoggedSolve run = solveLogged(
        p,
        [](ODX_context *ctx) {
          parentContext = ctx;
          ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 5);
          ODX_set_int_param(ctx, ODX_PARAM_NEWPOINT, 3);
          ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 2);
        },
        [&](ODX_context *ctx) {
          if (c.newptForm)
            ODX_set_newpt_callback(ctx, countNewpt);
          else
            ODX_set_newpoint_callback(ctx, countGeneralNewpoint);
        });
    expectOptimum(p, run);
    if (c.newptForm) {
      EXPECT_GT(newptCalls, 0);
      EXPECT_EQ(newptFromTrial, newptCalls);
    } else {
      EXPECT_EQ(newptCalls, 0);
    }
  }
}

// Rosenbrock's function as two residuals, r0 = 1 - x0 and
// r1 = 10 (x1 - x0^2), with a dense residual Jacobian.
int rosenbrockResiduals(int, int, int, const double *x, double *res, double *, void *) {
  res[0] = 1 - x[0];
  res[1] = 10 * (x[1] - x[0] * x[0]);
  return 0;
}

int rosenbrockJacobian(int, int, int, const double *x, double *, double *jac, void *) {
  jac[0] = -1;
  jac[1] = 0;
  jac[2] = -20 * x[0];
  jac[3] = 10;
  return 0;
}

TEST(MultiAlgSolve, LeastSquaresProblemReachesTheTrialsAsResiduals) {
  for (int algorithm : {1, 5}) {
    SCOPED_TRACE(algorithm);
    ODX_context *ctx = ODX_new_puts([](const char *, void *) { return 0; }, nullptr);
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm);
    const double x0[] = {-1.2, 1.0};
    ASSERT_EQ(ODX_lsq_init_problem(ctx, 2, nullptr, nullptr, 2, nullptr, 0, nullptr, nullptr, x0, nullptr), 0);
    ODX_lsq_set_res_callback(ctx, rosenbrockResiduals);
    ODX_lsq_set_jac_callback(ctx, rosenbrockJacobian);
    double x[2], lambda[2], obj = -1;
    EXPECT_EQ(ODX_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(x[0], 1.0, X_TOL);
    EXPECT_NEAR(x[1], 1.0, X_TOL);
    EXPECT_NEAR(obj, 0.0, 1e-10);
    ODX_free(&ctx);
  }
}

}  // namespace
