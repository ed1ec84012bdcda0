// A Tuner run from a file whose int values beyond the int range were
// refused at the load: the trials apply, and the summaries print, only the
// values the table took.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {
// minimize (x0 - 1)^2 + (x1 - 2)^2 subject to x0 + x1 <= 2, 0 <= x <= 5:
// f* = 0.5 at (0.5, 1.5).
int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
         double *, double *, void *) {
  *obj = (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
  c[0] = x[0] + x[1];
  return 0;
}
int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
         double *jac, double *, double *, void *) {
  objGrad[0] = 2 * (x[0] - 1);
  objGrad[1] = 2 * (x[1] - 2);
  // The two entries follow the jacVars and jacCons order given to ODX_init_problem: row 0 with x0,
  // then row 0 with x1.
  jac[0] = jac[1] = 1;
  return 0;
}
}  // namespace

TEST(TunerFileSolve, RefusedLinesLeaveOnlyTheTakenValuesToTry) {
  TempDir dir;
  // Three of the four lines hold a value of magnitude 1e300, which no int can represent. Only 1
  // and 4 for bar_murule may survive, and the last line names both again without a bad value
  // beside them.
  writeFile(dir.file("tune.opt"), "bar_murule 1e300\nbar_murule 1 4 -1e300\nalgorithm 3 1e300\nbar_murule 1 4\n");
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 2);
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
  ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
  ODX_set_int_param(ctx, ODX_PARAM_TUNER, 1);
  ODX_set_int_param(ctx, ODX_PARAM_TUNER_OUTSUB, 1);
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
  ASSERT_EQ(ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, dir.path.c_str()), 0);
  // The load still returns 0 although the file has values it refuses, so the return code alone
  // does not show that something was dropped.
  ASSERT_EQ(ODX_load_tuner_file(ctx, dir.file("tune.opt").c_str()), 0);
  const double lo[] = {0, 0}, up[] = {5, 5}, cLo[] = {-ODX_INFBOUND}, cUp[] = {2}, x0[] = {0, 0};
  const int cType[] = {ODX_CONTYPE_LINEAR}, jacVars[] = {0, 1}, jacCons[] = {0, 0};
  ASSERT_EQ(ODX_init_problem(ctx, 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, lo, up, 1, cType, cLo, cUp, 2, jacVars,
                             jacCons, 0, nullptr, nullptr, x0, nullptr),
            0);
  ODX_set_func_callback(ctx, func);
  ODX_set_grad_callback(ctx, grad);
  double x[2], lambda[3], obj = -1;
  EXPECT_EQ(ODX_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &c.log), 0);
  const std::string log = c.log.all();
  // The unconstrained minimum (1, 2) has sum 3 and breaks x0 + x1 <= 2, so the constraint is
  // active: 0.25 + 0.25 = 0.5.
  EXPECT_NEAR(obj, 0.5, 1e-7) << log;
  EXPECT_NEAR(x[0], 0.5, 1e-4);
  EXPECT_NEAR(x[1], 1.5, 1e-4);
  // One option with the two values 1 and 4 gives the 2 combinations.
  EXPECT_NE(log.find("Ondrix Tuner will explore up to 2 option combinations.\n"), std::string::npos) << log;
  const std::string csv = readFile(dir.file("ondrix_tuner_summary.csv"));
  // The newline straight after "bar_murule," proves that no algorithm column follows it, and "Real
  // Time," just before it that none precedes it.
  EXPECT_NE(csv.find("Solve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,bar_murule,\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find(",1,\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",4,\n"), std::string::npos) << csv;
  // These rows begin with the option's name and value. The header cannot match by accident,
  // because a newline follows its bar_murule.
  EXPECT_NE(csv.find("bar_murule,1,1,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("bar_murule,4,1,"), std::string::npos) << csv;
}
