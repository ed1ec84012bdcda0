// Mixed-integer solves of P3 whose evaluation callbacks start failing at
// their 20th call, for good or now and then: the mixed-integer SQP method
// and Hybrid QG end on their own with the evaluation-error code, and a code
// that says feasible carries a point that is feasible, with its own errors.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "minlp/mip_p3_p4.h"
#include "test_support.h"
#include "watchdog.h"

namespace {
// Serves as a floor only: a reported objective may be worse than this after failures, but no
// feasible point of the minimisation can lie below it.
constexpr double P3_OPTIMUM = 6.009759;
constexpr double OPTIMUM_TOL = 1e-5;
constexpr double FEAS_TOL = 1e-6;     // the default feastol_abs
constexpr double INTEGER_TOL = 1e-6;  // above mip_integer_tol
// Only a safety net: every case ends long before it, and must not end by it.
constexpr double SAFETY_TIME_LIMIT = 600.0;
// Half of SAFETY_TIME_LIMIT, so a hanging solve exceeds this bound before the solver's own limit
// can end it.
constexpr int SOLVE_WATCHDOG_SECONDS = 300;
// Calls are counted from 1, so calls 1 to 19 return true values and the solve is under way when
// the first failure comes.
constexpr int FIRST_FAILING_CALL = 20;

// What the failing calls return.
enum class Failure { Code, NanObjective, InfConstraint, NanGradient };

// One record per solve, shared by the evaluation callbacks and the log collector through their
// user pointer. Only the counter of the callback chosen by failure advances; the other stays at 0.
struct FailingCallbacks {
  Failure failure = Failure::Code;
  int every = 0;  // from the first failing call on, every this many calls fail; 0: all of them
  int funcCalls = 0, gradCalls = 0;
  CapturedLog log;

  // Takes the 1-based call number. With every = 3 the calls 20, 23, 26 and so on fail; with every
  // = 0 the test for a nonpositive period comes first, which also keeps the modulo from dividing
  // by zero.
  bool fails(int call) const {
    if (call < FIRST_FAILING_CALL) return false;
    return every <= 0 || (call - FIRST_FAILING_CALL) % every == 0;
  }
};

FailingCallbacks *of(void *user) { return static_cast<FailingCallbacks *>(user); }

int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
         double *, double *, void *user) {
  FailingCallbacks *f = of(user);
  // The short circuit leaves funcCalls untouched in gradient mode. Otherwise each call counts,
  // also one at a point where P3 is undefined, because the increment comes before that check.
  const bool fails = f->failure != Failure::NanGradient && f->fails(++f->funcCalls);
  if (fails && f->failure == Failure::Code) return ODX_RC_EVAL_ERR;
  // A genuine refusal, possible in every mode and before call 20 too; obj and c are left
  // unwritten.
  if (!p3Defined(x)) return ODX_RC_EVAL_ERR;
  p3Formula(x, obj, c);
  // The true values are written first and one of them is then spoiled. The return code stays 0, so
  // the solver can learn of the failure only from the number itself.
  if (fails && f->failure == Failure::NanObjective) *obj = NAN;
  if (fails && f->failure == Failure::InfConstraint) c[1] = INFINITY;
  return 0;
}

int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g, double *jac,
         double *, double *, void *user) {
  FailingCallbacks *f = of(user);
  const bool fails = f->failure == Failure::NanGradient && f->fails(++f->gradCalls);
  if (!p3Defined(x)) return ODX_RC_EVAL_ERR;
  p3Derivatives(x, g, jac);
  // Only the first objective derivative is spoiled; the Jacobian stays correct and the call
  // reports success.
  if (fails) g[0] = NAN;
  return 0;
}

// Never fails on purpose. A request without the objective gives it weight 0, so h then holds the
// constraint terms alone.
int hess(int request, int, int, int, int, const double *x, const double *lambda, double *, double *, double *,
         double *, double *h, double *, void *) {
  if (!p3Defined(x)) return ODX_RC_EVAL_ERR;
  p3Hessian(x, lambda, request == ODX_EVALH_NO_F ? 0.0 : 1.0, h);
  return 0;
}

int collect(const char *text, void *user) { return CapturedLog::collect(text, &of(user)->log); }

struct Outcome {
  int rc = 0;
  double obj = 0.0;
  double feasError = 0.0;
  std::vector<double> x;
};

// Builds P3, solves it once and copies out what the checks need. The checks in here are EXPECT
// because the fatal ASSERT forms need a function returning void.
Outcome solveP3(int method, FailingCallbacks &f) {
  Outcome out;
  // The log collector gets the same record that the solve call hands to the callbacks, so f has to
  // outlive the context.
  ODX_context *ctx = ODX_new_puts(collect, &f);
  const SmallMipData d = p3Data();
  const int n = (int)d.xType.size(), m = (int)d.cType.size();
  const std::vector<int> cFnType(m, ODX_FNTYPE_CONVEX);
  EXPECT_EQ(ODX_mip_init_problem(ctx, n, d.goal, d.objType, ODX_FNTYPE_CONVEX, d.xType.data(), d.xLo.data(),
                                 d.xUp.data(), m, d.cType.data(), cFnType.data(), d.cLo.data(), d.cUp.data(),
                                 (int)d.jacVars.size(), d.jacVars.data(), d.jacCons.data(), (int)d.hessRows.size(),
                                 d.hessRows.data(), d.hessCols.data(), d.start.data(), nullptr),
            0);
  ODX_set_func_callback(ctx, func);
  ODX_set_grad_callback(ctx, grad);
  ODX_set_hess_callback(ctx, hess);
  EXPECT_EQ(ODX_set_int_param_by_name(ctx, "mip_method", method), 0);
  EXPECT_EQ(ODX_set_double_param_by_name(ctx, "mip_maxtime_real", SAFETY_TIME_LIMIT), 0);
  // Room for one multiplier per constraint and one per variable.
  std::vector<double> lambda(n + m, 0.0);
  out.x.assign(n, 0.0);
  out.rc = ODX_mip_solve(ctx, out.x.data(), lambda.data(), 0, &out.obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &f);
  // Has to be read before the context is freed on the next line.
  out.feasError = ODX_get_abs_feas_error(ctx);
  ODX_free(&ctx);
  return out;
}

// The codes of each range run downwards, so the first name is the upper end and the second the
// lower one. Only these codes trigger the checks of the returned point.
bool saysFeasible(int rc) {
  return rc == 0 || (rc <= ODX_RC_NEAR_OPT && rc >= ODX_RC_FEAS_FTOL) ||
         (rc <= ODX_RC_ITER_LIMIT_FEAS && rc >= ODX_RC_MIP_NODE_LIMIT_FEAS);
}

// The largest violation of P3's bounds and rows at x.
double violationAt(const std::vector<double> &x) {
  const SmallMipData d = p3Data();
  std::vector<double> c(d.cType.size());
  double f;
  p3Formula(x.data(), &f, c.data());
  // Starting from 0 makes a point strictly inside its limits give 0, not a negative slack. With a
  // lower bound of 0, x = -0.002 gives 0.002.
  double worst = 0.0;
  for (size_t i = 0; i < x.size(); i++) worst = std::max({worst, d.xLo[i] - x[i], x[i] - d.xUp[i]});
  for (size_t i = 0; i < c.size(); i++) worst = std::max({worst, d.cLo[i] - c[i], c[i] - d.cUp[i]});
  return worst;
}

double fractionalityAt(const std::vector<double> &x) {
  const SmallMipData d = p3Data();
  double worst = 0.0;
  for (size_t i = 0; i < x.size(); i++)
    if (d.xType[i] != ODX_VARTYPE_CONTINUOUS) worst = std::max(worst, fabs(x[i] - round(x[i])));
  return worst;
}

// Recomputed from the formula without any injected failure; c is there only because p3Formula
// writes the rows as well.
double objectiveAt(const std::vector<double> &x) {
  std::vector<double> c(p3Data().cType.size());
  double f;
  p3Formula(x.data(), &f, c.data());
  return f;
}

struct FailureCase {
  const char *name;
  int method;  // mip_method
  Failure failure;
  int every;
};

class FailingEvaluations : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailingEvaluations, EndWithoutTheTimeLimit) {
  const FailureCase &k = GetParam();
  // A fresh record per case, so the call counters start at 0 and the log holds this solve alone.
  FailingCallbacks f;
  f.failure = k.failure;
  f.every = k.every;
  Outcome o;
  runWithWatchdog("the failing solve", [&] { o = solveP3(k.method, f); }, SOLVE_WATCHDOG_SECONDS);
  EXPECT_NE(o.rc, ODX_RC_TIME_LIMIT_FEAS) << f.log.all();
  EXPECT_NE(o.rc, ODX_RC_TIME_LIMIT_INFEAS) << f.log.all();
  EXPECT_NE(o.rc, ODX_RC_INTERNAL_ERROR) << f.log.all();
  // Only a lasting failure fixes the code. With periodic failures the solver may get past a
  // refused point, so other endings are accepted.
  if (k.every == 0) EXPECT_EQ(o.rc, ODX_RC_EVAL_ERR) << f.log.all();
  // Other codes promise nothing about x, so there is nothing further to check.
  if (!saysFeasible(o.rc)) return;
  const double own = violationAt(o.x);
  EXPECT_LE(own, FEAS_TOL) << "rc " << o.rc;
  EXPECT_LE(fractionalityAt(o.x), INTEGER_TOL) << "rc " << o.rc;
  // Compares the solver's reported error with the one recomputed at the returned point, which
  // exposes a point handed out with the errors of another.
  EXPECT_NEAR(o.feasError, own, FEAS_TOL) << "rc " << o.rc;
  // The tolerance grows with the objective: near 6.01 it is about 7e-5.
  EXPECT_NEAR(o.obj, objectiveAt(o.x), OPTIMUM_TOL * (1.0 + fabs(o.obj))) << "rc " << o.rc;
  EXPECT_GE(o.obj, P3_OPTIMUM - OPTIMUM_TOL) << "rc " << o.rc;
}

// Method 3 is used by the Misqp rows and method 2 by the Hybrid rows. The last number is the
// period: 2 fails calls 20, 22, 24, and 7 fails calls 20, 27, 34. NanGradient rows count gradient
// calls, the others function calls.
INSTANTIATE_TEST_SUITE_P(
    Table, FailingEvaluations,
    ::testing::Values(FailureCase{"MisqpCodeFromThenOn", 3, Failure::Code, 0},
                      FailureCase{"MisqpNanObjectiveFromThenOn", 3, Failure::NanObjective, 0},
                      FailureCase{"MisqpInfConstraintFromThenOn", 3, Failure::InfConstraint, 0},
                      FailureCase{"MisqpNanGradientFromThenOn", 3, Failure::NanGradient, 0},
                      // Every second trial point refused: the result is the
                      // current point, not the last trial with the current
                      // point's errors.
                      FailureCase{"MisqpCodeEverySecond", 3, Failure::Code, 2},
                      FailureCase{"MisqpInfConstraintEverySecond", 3, Failure::InfConstraint, 2},
                      FailureCase{"MisqpCodeEveryThird", 3, Failure::Code, 3},
                      FailureCase{"MisqpNanObjectiveEveryThird", 3, Failure::NanObjective, 3},
                      FailureCase{"MisqpInfConstraintEveryThird", 3, Failure::InfConstraint, 3},
                      FailureCase{"MisqpCodeEverySeventh", 3, Failure::Code, 7},
                      FailureCase{"MisqpNanGradientEverySeventh", 3, Failure::NanGradient, 7},
                      FailureCase{"HybridCodeFromThenOn", 2, Failure::Code, 0},
                      FailureCase{"HybridNanObjectiveFromThenOn", 2, Failure::NanObjective, 0},
                      FailureCase{"HybridInfConstraintFromThenOn", 2, Failure::InfConstraint, 0},
                      FailureCase{"HybridNanGradientFromThenOn", 2, Failure::NanGradient, 0},
                      FailureCase{"HybridInfConstraintEverySecond", 2, Failure::InfConstraint, 2},
                      FailureCase{"HybridCodeEveryThird", 2, Failure::Code, 3},
                      FailureCase{"HybridNanObjectiveEverySeventh", 2, Failure::NanObjective, 7},
                      FailureCase{"HybridNanGradientEveryThird", 2, Failure::NanGradient, 3},
                      FailureCase{"HybridNanGradientEverySeventh", 2, Failure::NanGradient, 7}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

}  // namespace
