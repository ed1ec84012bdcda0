// Options set after the problem is loaded are brought into their legal
// ranges when the solve starts, whichever driver runs it, with the same
// warnings as at the load: the multistart, Tuner, multi-algorithm and
// mixed-integer drivers read them as the single solve does.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support.h"

namespace {
// minimize (x0 - 1)^2 + (x1 - 2)^2 over -5 <= x <= 5 from (3, 3): f* = 0 at
// (1, 2), also with x1 integer.
int func(int, int, int, int, int, const double *x, const double *, double *obj, double *, double *, double *,
         double *, double *, void *) {
  *obj = (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
  return 0;
}
// The gradient of func above: (4, 2) at the start point (3, 3), and (0, 0) at the minimum (1, 2).
int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad, double *,
         double *, double *, void *) {
  objGrad[0] = 2 * (x[0] - 1);
  objGrad[1] = 2 * (x[1] - 2);
  return 0;
}

// Builds the complete warning expected in the log. The values come in as text because they must
// match the printed form: 1e8 has to be passed as "1e+08".
std::string changing(const std::string &name, const std::string &from, const std::string &to) {
  return "WARNING:  Detected an illegal value for a user option.\n          Changing '" + name + "' from " + from +
         " to " + to + ".\n";
}

// Multistart, Tuner and MultiAlgorithm are chosen by options set before the load. MixedInteger is
// chosen by the functions that load and solve the problem.
enum class Driver { Multistart, Tuner, MultiAlgorithm, MixedInteger };

// One complete run: the constructor loads, changes options and solves, and the tests then read the
// results from the members. The context lives as long as the object, so options can still be
// queried after the solve.
struct SolveRun {
  CapturedContext c;
  // The objective is a sum of squares, so -1 can't be a computed value: a solve that delivers
  // nothing fails the check against 0. Likewise rc starts at a value other than the expected 0.
  double x[2] = {0, 0}, lambda[2] = {0, 0}, obj = -1;
  int rc = 1;

  // Loads the problem for the driver, sets the options after the load and
  // solves.
  SolveRun(Driver driver, const std::function<void(ODX_context *)> &afterLoad) {
    ODX_context *ctx = c.ctx;
    ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 2);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
    ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
    switch (driver) {
      case Driver::Multistart:
        ODX_set_int_param(ctx, ODX_PARAM_MS_ENABLE, 1);
        // Cases that test another multistart option run with this legal count. Those that test
        // ms_maxsolves itself overwrite it after the load.
        ODX_set_int_param(ctx, ODX_PARAM_MS_MAXSOLVES, 3);
        break;
      case Driver::Tuner:
        // One combination: the active-set algorithm with one solver.
        ODX_set_int_param(ctx, ODX_PARAM_TUNER, 1);
        ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 3);
        ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, 5);
        break;
      case Driver::MultiAlgorithm:
        // Algorithm 5 is the multi-algorithm choice, which runs several algorithms rather than
        // naming one.
        ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 5);
        break;
      // Nothing to set here: the mixed-integer load and solve calls below make the choice.
      case Driver::MixedInteger:
        break;
    }
    // Both the start point and the minimum lie strictly inside the bounds. The start objective is
    // 4 + 1 = 5, so a run that stays at the start can't pass for a solved one.
    const double lo[] = {-5, -5}, up[] = {5, 5}, x0[] = {3, 3};
    int loaded;
    if (driver == Driver::MixedInteger) {
      // The minimum has x1 = 2, already an integer, so this driver shares the expected solution
      // with the others.
      const int xType[] = {ODX_VARTYPE_CONTINUOUS, ODX_VARTYPE_INTEGER};
      loaded = ODX_mip_init_problem(ctx, 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, ODX_FNTYPE_CONVEX, xType, lo,
                                    up, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                    nullptr, x0, nullptr);
    } else {
      loaded = ODX_init_problem(ctx, 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, lo, up, 0, nullptr, nullptr,
                                nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, x0, nullptr);
    }
    // Fatal assertions need a function returning void and don't compile in a constructor, so a
    // failed load is recorded here and the run carries on.
    EXPECT_EQ(loaded, 0);
    ODX_set_func_callback(ctx, func);
    ODX_set_grad_callback(ctx, grad);
    // Whatever the load reported is not what the solve start reports.
    c.log.lines.clear();
    // The illegal value goes in at this point, after the checks made by the load, so only the
    // solve call below is left to correct it.
    afterLoad(ctx);
    if (driver == Driver::MixedInteger)
      rc = ODX_mip_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &c.log);
    else
      rc = ODX_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &c.log);
  }
  // Reads an option back after the solve. If the getter fails, -99 remains, which matches none of
  // the expected values.
  int intOption(int id) {
    int value = -99;
    EXPECT_EQ(ODX_get_int_param(c.ctx, id, &value), 0);
    return value;
  }
  double doubleOption(int id) {
    double value = -99;
    EXPECT_EQ(ODX_get_double_param(c.ctx, id, &value), 0);
    return value;
  }
};

// One illegal option value and what must become of it. bad and legal are doubles for both kinds of
// option, and isInt picks the setter and getter. legal can differ from the value named in the
// warning: ms_maxsolves is changed to 0 but reads 20 afterwards.
struct Case {
  const char *what;
  Driver driver;
  int id;
  bool isInt;
  double bad;
  double legal;  // the value after the solve
  std::string warning;
};

void expectValidatedAndSolved(const Case &tc) {
  SCOPED_TRACE(tc.what);
  SolveRun r(tc.driver, [&](ODX_context *ctx) {
    // A fatal failure in here leaves only the lambda. SolveRun would still go on to solve, with
    // the option unchanged.
    if (tc.isInt)
      ASSERT_EQ(ODX_set_int_param(ctx, tc.id, (int)tc.bad), 0);
    else
      ASSERT_EQ(ODX_set_double_param(ctx, tc.id, tc.bad), 0);
  });
  const std::string log = r.c.log.all();
  EXPECT_EQ(r.rc, 0) << log;
  // This bound already implies the next two: a squared distance of at most 1e-8 means each
  // variable is within 1e-4 of the minimum.
  EXPECT_NEAR(r.obj, 0.0, 1e-8) << log;
  EXPECT_NEAR(r.x[0], 1.0, 1e-4);
  EXPECT_NEAR(r.x[1], 2.0, 1e-4);
  // Once, at the start of the solve, before anything the driver logs.
  const size_t at = log.find(tc.warning);
  EXPECT_NE(at, std::string::npos) << log;
  // If the warning is missing, at + 1 wraps round to 0 and the search finds nothing again, so only
  // the check above fails.
  EXPECT_EQ(log.find(tc.warning, at + 1), std::string::npos) << log;
  if (tc.isInt)
    EXPECT_EQ(r.intOption(tc.id), (int)tc.legal);
  else
    EXPECT_EQ(r.doubleOption(tc.id), tc.legal);
}
}  // namespace

TEST(SolveStartValidation, MultistartOptionsSetAfterTheLoad) {
  const Case cases[] = {
      // 0 asks for the default count, min(10 n, 200), which stays in the option.
      {"ms_maxsolves", Driver::Multistart, ODX_PARAM_MS_MAXSOLVES, true, -1, 20, changing("ms_maxsolves", "-1", "0")},
      {"ms_maxtime_real", Driver::Multistart, ODX_PARAM_MS_MAXTIME_REAL, false, -1, 1e8,
       changing("ms_maxtime_real", "-1", "1e+08")},
      {"ms_maxtime_cpu", Driver::Multistart, ODX_PARAM_MS_MAXTIME_CPU, false, -2, 1e8,
       changing("ms_maxtime_cpu", "-2", "1e+08")},
      {"ms_maxbndrange", Driver::Multistart, ODX_PARAM_MS_MAXBNDRANGE, false, -1, 1000,
       changing("ms_maxbndrange", "-1", "1000")},
      {"ms_startptrange", Driver::Multistart, ODX_PARAM_MS_STARTPTRANGE, false, -5, 1e20,
       changing("ms_startptrange", "-5", "1e+20")},
      {"ms_seed", Driver::Multistart, ODX_PARAM_MS_SEED, true, -3, 0, changing("ms_seed", "-3", "0")},
      {"ms_num_to_save", Driver::Multistart, ODX_PARAM_MS_NUM_TO_SAVE, true, -1, 0,
       changing("ms_num_to_save", "-1", "0")},
      {"ms_savetol", Driver::Multistart, ODX_PARAM_MS_SAVETOL, false, -1, 1e-6, changing("ms_savetol", "-1", "1e-06")},
      {"ms_terminate", Driver::Multistart, ODX_PARAM_MS_TERMINATE, true, 7, 0, changing("ms_terminate", "7", "0")},
      {"maxit", Driver::Multistart, ODX_PARAM_MAXIT, true, -1, 0, changing("maxit", "-1", "0")},
  };
  // Each case gets its own context, so a corrected option doesn't carry over to the next one.
  for (const Case &tc : cases) expectValidatedAndSolved(tc);
}

// The -1 is first replaced by 0, and 0 then becomes min(10 * 2, 200) = 20 for the two variables.
// The count announced in the log must be that final one.
TEST(SolveStartValidation, MultistartNeverRunsAnIllegalSolveCount) {
  SolveRun r(Driver::Multistart, [](ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_MS_MAXSOLVES, -1); });
  const std::string log = r.c.log.all();
  EXPECT_EQ(r.rc, 0) << log;
  EXPECT_EQ(log.find("Multistart will generate -1 start points"), std::string::npos) << log;
  EXPECT_NE(log.find("Multistart will generate 20 start points"), std::string::npos) << log;
}

// The replacement isn't simply 0 throughout: tuner_terminate goes from 5 to 0, but ma_terminate
// from 9 to 1.
TEST(SolveStartValidation, OtherDriversOptionsSetAfterTheLoad) {
  const Case cases[] = {
      // Without the check the Tuner would stop before its first trial.
      {"tuner_maxtime_real", Driver::Tuner, ODX_PARAM_TUNER_MAXTIME_REAL, false, -1, 1e8,
       changing("tuner_maxtime_real", "-1", "1e+08")},
      {"tuner_terminate", Driver::Tuner, ODX_PARAM_TUNER_TERMINATE, true, 5, 0, changing("tuner_terminate", "5", "0")},
      {"tuner maxit", Driver::Tuner, ODX_PARAM_MAXIT, true, -4, 0, changing("maxit", "-4", "0")},
      {"ma_maxtime_real", Driver::MultiAlgorithm, ODX_PARAM_MA_MAXTIME_REAL, false, -1, 1e8,
       changing("ma_maxtime_real", "-1", "1e+08")},
      {"ma_terminate", Driver::MultiAlgorithm, ODX_PARAM_MA_TERMINATE, true, 9, 1, changing("ma_terminate", "9", "1")},
      {"mip_maxnodes", Driver::MixedInteger, ODX_PARAM_MIP_MAXNODES, true, -1, 100000,
       changing("mip_maxnodes", "-1", "100000")},
      {"mip_maxtime_real", Driver::MixedInteger, ODX_PARAM_MIP_MAXTIME_REAL, false, -1, 1e8,
       changing("mip_maxtime_real", "-1", "1e+08")},
  };
  for (const Case &tc : cases) expectValidatedAndSolved(tc);
}
