// The Tuner on a real problem: a few combinations of interior-point options
// all reach the published optimum, which becomes the run's result.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "problem_set.h"
#include "test_support.h"

namespace {

using namespace odx_problems;

constexpr double OBJ_TOL = 1e-6;  // relative, on the published optimum
// Absolute, unlike OBJ_TOL, and applied to each component of x.
constexpr double X_TOL = 1e-5;

TEST(TunerSolve, FourVariableProblemOverFourCombinations) {
  const TestProblem &p = *findProblem("HS71");
  TempDir dir;
  // Two values for each of two options give 2 * 2 = 4 combinations, the number the log must name
  // below.
  writeFile(dir.file("t.opt"), "bar_murule 1 4\nalgorithm 1 2\n");
  const std::string path = dir.file("t.opt");
  const LoggedSolve run = solveLogged(p, [&](ODX_context *ctx) {
    ODX_set_int_param(ctx, ODX_PARAM_TUNER, 1);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
    ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 2);
    // A failed ASSERT returns from this lambda alone and does not by itself end the test.
    ASSERT_EQ(ODX_load_tuner_file(ctx, path.c_str()), 0);
  });
  EXPECT_EQ(run.out.code, 0) << run.log;
  // fabs keeps the tolerance positive when the optimum is negative.
  EXPECT_NEAR(run.out.f, p.fOpt, OBJ_TOL * fabs(p.fOpt));
  for (int i = 0; i < p.n; i++) EXPECT_NEAR(run.out.x[i], p.xOpt[i], X_TOL) << i;
  EXPECT_NE(run.log.find("Ondrix Tuner will explore up to 4 option combinations.\n"), std::string::npos);
  EXPECT_NE(run.log.find("Tuner stopping, all solves have completed.\n"), std::string::npos) << run.log;
  // The text stops before the solve's number, so whichever combination is fastest passes.
  EXPECT_NE(run.log.find("\nThe fastest locally optimal solution was found by Solve "), std::string::npos);
  // Each algorithm value occurs in 2 of the 4 combinations, once per bar_murule value; the column
  // spacing must match exactly.
  EXPECT_NE(run.log.find("           algorithm           1         2   100.00"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("           algorithm           2         2   100.00"), std::string::npos) << run.log;
}

}  // namespace
