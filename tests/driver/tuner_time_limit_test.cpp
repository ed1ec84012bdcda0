// The Tuner stopped by its wall-clock limit while its first trial runs: the
// user's function sleeps past the limit on the trial's first evaluation, so
// the stop falls inside that trial whatever the machine's speed.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <string>

#include "test_support.h"

namespace {
// The first call is the set-up's evaluation of the start point, before the
// trials; the second is the first trial's.
constexpr int SLEEPING_CALL = 1;
constexpr long SLEEP_NS = 200 * 1000 * 1000;  // ten times the Tuner's limit
constexpr double TUNER_LIMIT = 0.02;

double objective(const double *x) { return (x[0] - 0.6) * (x[0] - 0.6) + x[1] * x[1]; }

// minimize (x0 - 0.6)^2 + x1^2 subject to x0 + x1 >= 1, 0 <= x <= 10.
struct SleepyModel {
  std::string text;
  ODX_context *ctx = nullptr;
  std::atomic<int> funcCalls{0};

  static int puts(const char *str, void *userParams) {
    static_cast<SleepyModel *>(userParams)->text += str;
    return 0;
  }
  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *userParams) {
    auto *m = static_cast<SleepyModel *>(userParams);
    if (m->funcCalls++ == SLEEPING_CALL) {
      const struct timespec pause = {0, SLEEP_NS};
      nanosleep(&pause, nullptr);
    }
    *obj = objective(x);
    c[0] = x[0] + x[1];
    return 0;
  }
  static int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *) {
    objGrad[0] = 2 * (x[0] - 0.6);
    objGrad[1] = 2 * x[1];
    jac[0] = jac[1] = 1;
    return 0;
  }

  SleepyModel(int terminate, const double *x0) {
    ctx = ODX_new_puts(puts, this);
    ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 2);
    ODX_set_int_param(ctx, ODX_PARAM_TUNER, 1);
    ODX_set_int_param(ctx, ODX_PARAM_TUNER_TERMINATE, terminate);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
    ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 1);
    ODX_set_double_param(ctx, ODX_PARAM_TUNER_MAXTIME_REAL, TUNER_LIMIT);
    const double xLo[] = {0, 0}, xUp[] = {10, 10}, cLo[] = {1}, cUp[] = {ODX_INFBOUND};
    const int cType[] = {ODX_CONTYPE_LINEAR}, jacVars[] = {0, 1}, jacCons[] = {0, 0};
    EXPECT_EQ(ODX_init_problem(ctx, 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, xLo, xUp, 1, cType, cLo, cUp, 2,
                               jacVars, jacCons, 0, nullptr, nullptr, x0, nullptr),
              0);
    ODX_set_func_callback(ctx, func);
    ODX_set_grad_callback(ctx, grad);
  }
  ~SleepyModel() { ODX_free(&ctx); }
};

// Whatever tuner_terminate asks, the run ends by its time limit: the time
// limit's code (a feasible point found when the start point is feasible),
// the start point with its own objective and constraint value, and the
// trials' count of the evaluations the user's function served.
TEST(TunerTimeLimit, StopInsideTheFirstTrialKeepsTheTimeLimitCode) {
  struct Start {
    double x[2];
    int rc;
  };
  const Start starts[] = {{{2.0, 0.0}, ODX_RC_TIME_LIMIT_FEAS}, {{0.2, 0.1}, ODX_RC_TIME_LIMIT_INFEAS}};
  for (const Start &start : starts) {
    for (int terminate : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(start.x[0]) + ", tuner_terminate " + std::to_string(terminate));
      SleepyModel m(terminate, start.x);
      double x[2] = {-1, -1}, lambda[3], obj = -1;
      EXPECT_EQ(ODX_solve(m.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &m), start.rc)
          << m.text;
      EXPECT_EQ(x[0], start.x[0]);
      EXPECT_EQ(x[1], start.x[1]);
      EXPECT_EQ(obj, objective(x));
      double c[1];
      ASSERT_EQ(ODX_get_constraint_values(m.ctx, c), 0);
      EXPECT_EQ(c[0], start.x[0] + start.x[1]);
      // The start point is the one measured.
      EXPECT_NEAR(ODX_get_abs_feas_error(m.ctx), start.x[0] + start.x[1] >= 1 ? 0.0 : 1 - c[0], 1e-15);
      // The trial's evaluation; the set-up's is no trial's.
      EXPECT_EQ(m.funcCalls.load(), SLEEPING_CALL + 1);
      EXPECT_EQ(ODX_get_number_FC_evals(m.ctx), m.funcCalls.load() - 1);
      // The trial either ends by its own time limit, as a completed solve
      // (which tuner_terminate 3 stops after), or is cut short by the run's.
      const bool timeLine = m.text.find("Tuner stopping, reached time limit.\n") != std::string::npos;
      const bool firstLine = m.text.find("Tuner stopping after first completed solve.\n") != std::string::npos;
      EXPECT_TRUE(terminate == 3 ? timeLine != firstLine : timeLine && !firstLine) << m.text;
    }
  }
}
}  // namespace
