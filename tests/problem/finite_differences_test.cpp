// Finite-difference gradients: the per-variable step, serial and parallel
// differences with their retries and failures, integer steps, the
// reverse-communication form and the relative-step setter.
#include <math.h>
#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/finite_differences.h"
#include "problem/problem_data/problem_setters.h"
#include "problem_fixtures.h"

namespace {

// 2^-26, about 1.5e-8, is the square root of the double epsilon 2^-52. It is the default forward
// step wherever |x| is at most 1.
constexpr double FWD = 0x1p-26;

// f = sum (x_i^2 + sin x_i) + x_0 x_1,  c_0 = sum (i + 1) x_i^2,
// c_1 = exp(x_0) - x_1: a dense Jacobian, entries grouped by row.
struct SmoothModel {
  CapturedLog log;
  // Incremented under an OpenMP atomic, because several threads can be inside func at once. Tests
  // reset it after the base evaluation so that it counts only the pass being measured.
  int calls = 0;
  double failAbove = INFINITY;  // -502 once x_0 exceeds this
  // Number of calls inside func at this moment. It goes up on entry and down before the return, on
  // the failing path too, so an evaluation error leaves no stale count behind.
  std::atomic<int> active{0};
  std::atomic<int> maxActive{0};
  bool slow = false;

  static int func(int, int n, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *userParams) {
    auto *self = static_cast<SmoothModel *>(userParams);
    const int now = ++self->active;
    int seen = self->maxActive.load();
    // Lock-free maximum. When the exchange fails, seen is reloaded with the current value and the
    // test runs again, so a smaller count can't overwrite a larger one stored by another thread.
    while (now > seen && !self->maxActive.compare_exchange_weak(seen, now)) {
    }
    // Holding the call open for 300 microseconds makes overlapping calls very likely to meet, so
    // maxActive would show a missing serialisation.
    if (self->slow) usleep(300);
#pragma omp atomic
    self->calls++;
    double f = x[0] * x[1], c0 = 0.0;
    for (int i = 0; i < n; i++) {
      f += x[i] * x[i] + sin(x[i]);
      c0 += (i + 1) * x[i] * x[i];
    }
    *obj = f;
    c[0] = c0;
    c[1] = exp(x[0]) - x[1];
    --self->active;
    // The outputs are already filled in when the error is returned, so only the return code tells
    // the caller not to use them. With failAbove at -INF every finite x_0 fails.
    return x[0] > self->failAbove ? ODX_RC_EVAL_ERR : 0;
  }

  // Fills jac in the entry order of smoothProblem: n entries for c_0, then the two of c_1, n + 2
  // in total. Needs n of at least 2, since x_0 and x_1 are both used.
  static void gradient(int n, const double *x, double *g, double *jac) {
    for (int i = 0; i < n; i++) g[i] = 2 * x[i] + cos(x[i]);
    g[0] += x[1];
    g[1] += x[0];
    for (int i = 0; i < n; i++) jac[i] = 2.0 * (i + 1) * x[i];
    jac[n] = exp(x[0]);
    jac[n + 1] = -1.0;
  }
};

// Builds the definition that matches SmoothModel. The start values are 0.3 (i + 1) - 1, so n = 5
// gives -0.7, -0.4, -0.1, 0.2, 0.5. All have magnitude below 1, so their default steps are not
// scaled up.
ProblemDef smoothProblem(int n) {
  ProblemDef s;
  s.n = n;
  s.cType = {ODX_CONTYPE_GENERAL, ODX_CONTYPE_GENERAL};
  s.cLo = {-INF, -INF};
  s.cUp = {100, 100};
  for (int i = 0; i < n; i++) {
    s.jacVars.push_back(i);
    s.jacCons.push_back(0);
    s.x0.push_back(0.3 * (i + 1) - 1.0);
  }
  // The row of c_1 comes last and holds only variables 0 and 1. SmoothModel::gradient relies on
  // this order when it writes jac[n] and jac[n + 1].
  s.jacVars.insert(s.jacVars.end(), {0, 1});
  s.jacCons.insert(s.jacCons.end(), {1, 1});
  return s;
}

struct FindiffFixture : ::testing::Test {
  SmoothModel model;
  // Takes the address of model, so model has to be declared first; it is then also destroyed after
  // the context that refers to it.
  OwnedContext<SmoothModel> owned{&model};
  ODX_context *ctx = owned.ctx;
  // The OpenMP thread count outlives a test. It is recorded here and put back in TearDown so that
  // a test choosing 1 or 4 threads does not influence the next one.
  int savedThreads = omp_get_max_threads();

  void TearDown() override { omp_set_num_threads(savedThreads); }

  // The gradient mode is set before the problem is loaded, because the setter does not change the
  // mode of a loaded problem. An ASSERT that fails in here leaves only this helper, not the test
  // that called it.
  void load(int gradopt, int n = 5) {
    ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, gradopt), 0);
    ASSERT_EQ(loadProblem(ctx, smoothProblem(n)), 0);
    ODX_set_func_callback(ctx, SmoothModel::func);
    setupHonorBounds(ctx);
  }
  // Base values at the context's x, as the callers leave them.
  void evaluateBase() {
    ProblemData &p = ctx->problem;
    ASSERT_EQ(callbackForEVALFC(ctx, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, &model), 0);
  }
  // Differences at the context's own x and writes into its own arrays. The result is 1 for a
  // finished pass and 0 for one that was stopped.
  int gradient() {
    ProblemData &p = ctx->problem;
    return findiffGradient(ctx, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, &model);
  }
  // Every entry against the exact derivatives, relative to max(1, |value|).
  void expectExact(double tol) {
    // The exact values are computed at the current p.x, so the pass must have put every variable
    // back before this is called.
    const ProblemData &p = ctx->problem;
    std::vector<double> g(p.n), jac(p.nnzJ);
    SmoothModel::gradient(p.n, p.x, g.data(), jac.data());
    for (int i = 0; i < p.n; i++) EXPECT_NEAR(p.objGrad[i], g[i], tol * fmax(1.0, fabs(g[i]))) << "objGrad " << i;
    for (int k = 0; k < p.nnzJ; k++) EXPECT_NEAR(p.jac[k], jac[k], tol * fmax(1.0, fabs(jac[k]))) << "jac " << k;
  }
  int countLines(const std::string &text) const {
    int count = 0;
    // Adds the comparison result as 0 or 1. The whole line has to match, including its newline.
    for (const std::string &line : model.log.lines) count += line == text;
    return count;
  }
};

// ---- the step --------------------------------------------------------------

struct StepCase {
  const char *name;
  int gradopt;
  double lo, up;   // bounds of variable 0
  int honor;       // honorbnds of the solve
  double rel;      // relative step of variable 0 (NAN: none set)
  double x;
  // 1 asks for the plus step and 2 for the minus step of a central difference. Forward mode gives
  // the same step for both.
  int sign;
  double expected;
};

// Without bounds the expected step is rel * max(1, |x|), with the default for rel when none is
// set, negated for sign 2 in central mode. For example, rel 1e-3 at x = 2 gives 2e-3, and rel
// -1e-4 at x = 0.5 with sign 2 gives +1e-4.
class StepTable : public FindiffFixture, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepTable, GivesTheStep) {
  const StepCase &t = GetParam();
  ProblemDef s = smoothProblem(2);
  s.xLo = {t.lo, -INF};
  s.xUp = {t.up, INF};
  s.x0 = {t.x, 0.0};
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, t.gradopt), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, t.honor), 0);
  ASSERT_EQ(loadProblem(ctx, s), 0);
  // NAN skips the setter altogether, whereas 0.0 goes through it and must still lead to the
  // default step. The two cases reach the same value by different routes.
  if (!isnan(t.rel)) {
    const double rel[2] = {t.rel, 0.0};
    ASSERT_EQ(ODX_set_findiff_relstepsizes(ctx, rel), 0);
  }
  setupHonorBounds(ctx);
  const double x[2] = {t.x, 0.0};
  EXPECT_DOUBLE_EQ(findiffStep(ctx, 0, x, t.sign), t.expected);
}

// About 6.06e-6, close to the cube root of epsilon. The exponent has to stay 0.333333: 1.0 / 3
// would shift the value by roughly 1.2e-5 relative, far more than the 4 ULPs EXPECT_DOUBLE_EQ
// accepts.
const double CEN = pow(0x1p-52, 0.333333);

// Bounds matter only in forward mode with honorbnds 1; 0 and 2 ignore them. A step that would
// leave the box turns round. If the box is narrower than the step, half its width is used: in [0,
// 1e-9] that is 0.5e-9, forward from 0.5e-9, where it just reaches the bound, and backward from
// 0.9e-9 to 0.4e-9. A fixed variable has no room either way and keeps the default step.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepTable,
    ::testing::Values(
        StepCase{"forward_large_x", 2, -INF, INF, 0, NAN, 1000.0, 1, 1000.0 * FWD},
        StepCase{"forward_small_x", 2, -INF, INF, 0, NAN, 0.5, 1, FWD},
        StepCase{"forward_negative_large_x", 2, -INF, INF, 0, NAN, -4.0, 1, 4.0 * FWD},
        StepCase{"forward_ignores_sign", 2, -INF, INF, 0, NAN, 0.5, 2, FWD},
        StepCase{"central_plus", 3, -INF, INF, 0, NAN, 1000.0, 1, 1000.0 * CEN},
        StepCase{"central_minus", 3, -INF, INF, 0, NAN, 0.5, 2, -CEN},
        StepCase{"central_ignores_bounds", 3, 0, 1, 1, NAN, 1.0, 1, CEN},
        StepCase{"user_step", 2, -INF, INF, 0, 1e-3, 2.0, 1, 2e-3},
        StepCase{"user_step_keeps_sign", 2, -INF, INF, 0, -1e-3, 2.0, 1, -2e-3},
        StepCase{"user_step_zero_is_default", 2, -INF, INF, 0, 0.0, 0.5, 1, FWD},
        StepCase{"user_step_central", 3, -INF, INF, 0, -1e-4, 0.5, 2, 1e-4},
        StepCase{"at_upper_bound_steps_back", 2, 0, 1, 1, NAN, 1.0, 1, -FWD},
        StepCase{"upper_only_steps_back", 2, -INF, 1, 1, NAN, 1.0, 1, -FWD},
        StepCase{"bounds_ignored_without_honor", 2, 0, 1, 0, NAN, 1.0, 1, FWD},
        StepCase{"bounds_ignored_for_initpt", 2, 0, 1, 2, NAN, 1.0, 1, FWD},
        StepCase{"narrow_box_is_halved", 2, 0, 1e-9, 1, NAN, 0.5e-9, 1, 0.5e-9},
        StepCase{"narrow_box_goes_back", 2, 0, 1e-9, 1, NAN, 0.9e-9, 1, -0.5e-9},
        StepCase{"negative_step_at_lower_turns", 2, 0, 1, 1, -1e-3, 0.0, 1, 1e-3},
        StepCase{"negative_step_lower_only_turns", 2, 0, INF, 1, -1e-3, 0.0, 1, 1e-3},
        StepCase{"fixed_variable_keeps_step", 2, 1, 1, 1, NAN, 1.0, 1, FWD}),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

// ---- serial and parallel gradients -----------------------------------------

TEST_F(FindiffFixture, ForwardAndCentralMatchTheExactDerivatives) {
  for (int gradopt : {GRADOPT_FORWARD, GRADOPT_CENTRAL}) {
    SCOPED_TRACE(gradopt);
    // Each mode gets its own model and context, since the mode has to be chosen before the problem
    // is loaded.
    SmoothModel fresh;
    OwnedContext<SmoothModel> other(&fresh);
    ctx = other.ctx;
    ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, gradopt), 0);
    ASSERT_EQ(loadProblem(ctx, smoothProblem(5)), 0);
    ODX_set_func_callback(ctx, SmoothModel::func);
    setupHonorBounds(ctx);
    ProblemData &p = ctx->problem;
    ASSERT_EQ(callbackForEVALFC(ctx, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, &fresh), 0);
    // Drops the base evaluation from the count, so the check below sees only what the pass itself
    // requested.
    fresh.calls = 0;
    ASSERT_EQ(findiffGradient(ctx, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, &fresh), 1);
    // Forward differences keep about half the digits, central two thirds.
    std::vector<double> g(5), jac(7);
    SmoothModel::gradient(5, p.x, g.data(), jac.data());
    const double tol = gradopt == GRADOPT_FORWARD ? 1e-6 : 1e-9;
    for (int i = 0; i < 5; i++) EXPECT_NEAR(p.objGrad[i], g[i], tol * fmax(1.0, fabs(g[i])));
    for (int k = 0; k < 7; k++) EXPECT_NEAR(p.jac[k], jac[k], tol * fmax(1.0, fabs(jac[k])));
    // One evaluation per variable for forward differences, two for central ones. The base point is
    // not evaluated again here.
    EXPECT_EQ(fresh.calls, gradopt == GRADOPT_FORWARD ? 5 : 10);
  }
  // The context of the last iteration is already gone, so the fixture's pointer must not keep
  // referring to it.
  ctx = owned.ctx;
}

// Compares with EXPECT_EQ, not a tolerance: which thread handles a variable must not change a
// single bit of its entries. Eleven variables do not divide evenly among four threads.
TEST_F(FindiffFixture, FourThreadsGiveTheSerialValuesEntryByEntry) {
  for (int gradopt : {GRADOPT_FORWARD, GRADOPT_CENTRAL}) {
    SCOPED_TRACE(gradopt);
    if (ctx->header.problemLoaded == 0) {
      ASSERT_EQ(loadProblem(ctx, smoothProblem(11)), 0);
      ODX_set_func_callback(ctx, SmoothModel::func);
      setupHonorBounds(ctx);
    }
    ctx->options.gradopt = gradopt;  // the setter leaves a loaded problem's mode
    evaluateBase();
    const ProblemData &p = ctx->problem;
    omp_set_num_threads(1);
    ASSERT_EQ(gradient(), 1);
    // Copies are needed because the parallel pass writes into the same problem arrays.
    const std::vector<double> serialGrad = asVector(p.objGrad, p.n), serialJac = asVector(p.jac, p.nnzJ);
    omp_set_num_threads(4);
    // NAN compares unequal to everything, so an entry the parallel pass fails to write can't pass
    // by still holding its serial value.
    for (int i = 0; i < p.n; i++) p.objGrad[i] = NAN;
    for (int k = 0; k < p.nnzJ; k++) p.jac[k] = NAN;
    ASSERT_EQ(gradient(), 1);
    for (int i = 0; i < p.n; i++) EXPECT_EQ(p.objGrad[i], serialGrad[i]) << i;
    for (int k = 0; k < p.nnzJ; k++) EXPECT_EQ(p.jac[k], serialJac[k]) << k;
  }
}

TEST_F(FindiffFixture, ThreadCountLineIsPrintedOncePerContext) {
  load(GRADOPT_FORWARD);
  evaluateBase();
  omp_set_num_threads(4);
  ASSERT_EQ(gradient(), 1);
  ASSERT_EQ(gradient(), 1);
  // The change to one thread must not print a second line: the message belongs to the first pass
  // of the context, not to each thread count.
  omp_set_num_threads(1);
  ASSERT_EQ(gradient(), 1);
  EXPECT_EQ(countLines("Ondrix performing finite-difference gradient computation in parallel with 4 threads.\n"),
            1);
  EXPECT_EQ(countLines("Ondrix performing finite-difference gradient computation with 1 thread.\n"), 0);

  // A second context prints its own line even though the first has already printed, so the
  // once-only state is not shared between contexts. No base values are evaluated, as only the log
  // and the return value are checked.
  SmoothModel other;
  OwnedContext<SmoothModel> second(&other);
  ASSERT_EQ(ODX_set_int_param(second.ctx, ODX_PARAM_GRADOPT, GRADOPT_CENTRAL), 0);
  ASSERT_EQ(loadProblem(second.ctx, smoothProblem(3)), 0);
  ODX_set_func_callback(second.ctx, SmoothModel::func);
  ProblemData &p = second.ctx->problem;
  ASSERT_EQ(findiffGradient(second.ctx, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, &other), 1);
  EXPECT_EQ(other.log.all(), "Ondrix performing finite-difference gradient computation with 1 thread.\n");
}

TEST_F(FindiffFixture, SerialisedEvaluationsNeverOverlap) {
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_PAR_CONCURRENT_EVALS, 0), 0);
  load(GRADOPT_CENTRAL, 8);
  evaluateBase();
  model.slow = true;
  // The base evaluation has already raised the maximum to 1. Clearing it makes the value checked
  // below come from the pass alone.
  model.maxActive = 0;
  omp_set_num_threads(4);
  ASSERT_EQ(gradient(), 1);
  EXPECT_EQ(model.maxActive.load(), 1);
  expectExact(1e-9);
}

// ---- retries and failures ----------------------------------------------------

TEST_F(FindiffFixture, ForwardEvaluationErrorIsRetriedWithHalfTheStep) {
  load(GRADOPT_FORWARD);
  evaluateBase();
  // x_0 is -0.7, so its step is FWD unscaled. The limit lies 0.75 FWD above it: x_0 + FWD fails
  // and x_0 + 0.5 FWD succeeds.
  const double x0 = ctx->problem.x[0];
  // The full step fails; half of it succeeds.
  model.failAbove = x0 + 0.75 * FWD;
  model.calls = 0;
  omp_set_num_threads(1);
  ASSERT_EQ(gradient(), 1);
  // One call for each of the five variables plus the single retry for variable 0. The others leave
  // x_0 at its base value, below the limit.
  EXPECT_EQ(model.calls, 5 + 1);
  expectExact(1e-6);
  EXPECT_EQ(ctx->problem.x[0], x0);
}

TEST_F(FindiffFixture, CentralEvaluationErrorIsNotRetried) {
  load(GRADOPT_CENTRAL);
  evaluateBase();
  // The base point itself still passes, but any increase of x_0 fails. The plus step of variable 0
  // is therefore the first call and the last one.
  model.failAbove = ctx->problem.x[0];
  model.calls = 0;
  omp_set_num_threads(1);
  EXPECT_EQ(gradient(), 0);
  EXPECT_EQ(model.calls, 1);
  EXPECT_EQ(ctx->solveStatus, SOLVE_STATUS_DONE);
  // The layer stores no code for an evaluation error: the pass does.
  EXPECT_EQ(ctx->returnCode, ODX_RC_EVAL_ERR);
}

TEST_F(FindiffFixture, CallbackFailureOnAThreadStopsThePass) {
  load(GRADOPT_FORWARD, 12);
  evaluateBase();
  // Installed after the base evaluation, which still ran with the model's function. Only the
  // difference steps meet this callback.
  ODX_set_func_callback(ctx, [](int, int, int, int, int, const double *x, const double *, double *obj, double *c,
                                double *, double *, double *, double *, void *) {
    *obj = 0;
    c[0] = c[1] = 0;
    // Repeats the start-value expression of smoothProblem for i = 7, so the unmoved variable
    // compares exactly equal. Any step of variable 7, however small, returns -7, which is reported
    // as a callback error and not as an evaluation error.
    return x[7] != 0.3 * 8 - 1.0 ? -7 : 0;  // variable 7 cannot be moved
  });
  omp_set_num_threads(4);
  EXPECT_EQ(gradient(), 0);
  EXPECT_EQ(ctx->solveStatus, SOLVE_STATUS_DONE);
  EXPECT_EQ(ctx->returnCode, ODX_RC_CALLBACK_ERR);
  // Searches the log instead of comparing all of it, because the thread-count line can be there
  // too.
  EXPECT_NE(model.log.all().find("ERROR: User routine for func_callback returned -7.\n"), std::string::npos);
}

TEST_F(FindiffFixture, FailedBasePointEvaluationEndsThePass) {
  load(GRADOPT_FORWARD);
  ctx->internal.presolve.numColSingletons = 1;  // the base point is evaluated again
  model.failAbove = -INF;
  model.calls = 0;
  EXPECT_EQ(gradient(), 0);
  // The pass ends at the base point, before any variable is stepped.
  EXPECT_EQ(model.calls, 1);
  EXPECT_EQ(ctx->solveStatus, SOLVE_STATUS_DONE);
  EXPECT_EQ(ctx->returnCode, ODX_RC_EVAL_ERR);
}

TEST_F(FindiffFixture, AllocationFailureUnwindsOnTheCallingThread) {
  load(GRADOPT_CENTRAL);
  evaluateBase();
  omp_set_num_threads(4);
  // Arms the test allocator to fail, after loading and the base evaluation so that the failure
  // falls inside the gradient pass.
  setAllocationFailureCountdown(1);
  // guardedCall turns the failure into a return code. It has to arrive here as
  // ODX_RC_OUT_OF_MEMORY and also be stored in the context.
  const int code = guardedCall(ctx, [&] { return gradient(); });
  setAllocationFailureCountdown(0);
  EXPECT_EQ(code, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(ctx->returnCode, ODX_RC_OUT_OF_MEMORY);
}

// ---- integer variables -------------------------------------------------------

struct IntegerCase {
  const char *name;
  double lo, up;  // bounds of the integer variable 0 at x_0 = 2
  double expectedGrad0, expectedJac0;
};

// f = x_0^2 + x_0 x_1 + ... at x_0 = 2, x_1 = 0: unit steps difference
// 2 x_0 exactly for two-sided steps, and add 1 for a forward unit step.
class IntegerSteps : public FindiffFixture, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerSteps, UseUnitStepsOrNone) {
  const IntegerCase &t = GetParam();
  ProblemDef s = smoothProblem(2);
  const int xType[2] = {ODX_VARTYPE_INTEGER, ODX_VARTYPE_CONTINUOUS};
  const double xLo[2] = {t.lo, -INF}, xUp[2] = {t.up, INF}, x0[2] = {2.0, 0.0};
  const int cFnType[2] = {0, 0};
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, GRADOPT_FORWARD), 0);
  // With 0 the integer variable is differenced by whole units, which the expected values of the
  // table depend on.
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_MIP_RELAXABLE, 0), 0);
  // The four Jacobian entries are the two of c_0 followed by the two of c_1, so jac[0] is the
  // slope of c_0 and jac[2] that of c_1, both in x_0.
  ASSERT_EQ(ODX_mip_init_problem(ctx, 2, 0, 0, 0, xType, xLo, xUp, 2, s.cType.data(), cFnType, s.cLo.data(),
                                 s.cUp.data(), 4, s.jacVars.data(), s.jacCons.data(), 0, nullptr, nullptr, x0,
                                 nullptr),
            0);
  ODX_set_func_callback(ctx, SmoothModel::func);
  setupHonorBounds(ctx);
  evaluateBase();
  omp_set_num_threads(1);
  ASSERT_EQ(gradient(), 1);
  const ProblemData &p = ctx->problem;
  EXPECT_NEAR(p.objGrad[0], t.expectedGrad0, 1e-12);
  EXPECT_NEAR(p.jac[0], t.expectedJac0, 1e-12);
  // The slope of exp(x_0) is not tabulated. It only has to be finite, which also rules out a
  // division by a zero step in the boxed-in case.
  EXPECT_TRUE(std::isfinite(p.jac[2]));
  EXPECT_NEAR(p.objGrad[1], 2.0 + 1.0, 1e-6);  // 2 x_1 + cos x_1 + x_0
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerSteps,
    ::testing::Values(
        // (f(3) - f(1)) / 2 and (c(3) - c(1)) / 2 with c_0 = x_0^2.
        IntegerCase{"two_sided", 0, 5, (9 + sin(3.0) - 1 - sin(1.0)) / 2, 4.0},
        // (f(3) - f(2)) and (c(3) - c(2)).
        IntegerCase{"forward_unit", 1.5, 5, 9 + sin(3.0) - 4 - sin(2.0), 5.0},
        // (f(2) - f(1)) / 1 with the backward step -1: quotient over -1.
        IntegerCase{"backward_unit", 0, 2.5, -((1 + sin(1.0)) - (4 + sin(2.0))), 3.0},
        // Boxed in: no step fits, no slope is measured.
        IntegerCase{"boxed_in", 1.5, 2.5, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<IntegerCase> &info) { return std::string(info.param.name); });

// ---- reverse communication -----------------------------------------------

TEST_F(FindiffFixture, ReverseCommunicationPasses) {
  for (int gradopt : {GRADOPT_FORWARD, GRADOPT_CENTRAL}) {
    SCOPED_TRACE(gradopt);
    if (ctx->header.problemLoaded == 0) load(gradopt, 4);
    ctx->options.gradopt = gradopt;  // the setter leaves a loaded problem's mode
    ProblemData &p = ctx->problem;
    const std::vector<double> start = asVector(p.x, p.n);
    std::vector<double> x = start, c(2), grad(4, NAN), jac(6, NAN);
    double f = 0;
    // The caller supplies f and c at the base point before the first request; the routine does not
    // call the user function itself.
    SmoothModel::func(1, 4, 2, 6, 0, x.data(), nullptr, &f, c.data(), nullptr, nullptr, nullptr, nullptr, &model);
    // Phase 0 starts a new pass. The previous one left -1, so the second mode needs this reset.
    ctx->findiff.phase = 0;
    int requests = 0;
    // A result of 1 means x has been changed in place and f and c are wanted there. The loop hands
    // them back with the next call, and any other result ends it.
    while (findiffGradientRC(ctx, c.data(), x.data(), grad.data(), jac.data(), f) == 1) {
      requests++;
      SmoothModel::func(1, 4, 2, 6, 0, x.data(), nullptr, &f, c.data(), nullptr, nullptr, nullptr, nullptr, &model);
    }
    EXPECT_EQ(ctx->findiff.phase, -1);
    EXPECT_EQ(requests, gradopt == GRADOPT_FORWARD ? 4 : 8);
    // Exact equality: the caller's x must come back bit for bit, not merely close after adding and
    // subtracting steps.
    EXPECT_EQ(x, start);
    std::vector<double> g(4), j(6);
    SmoothModel::gradient(4, start.data(), g.data(), j.data());
    const double tol = gradopt == GRADOPT_FORWARD ? 1e-6 : 1e-9;
    for (int i = 0; i < 4; i++) EXPECT_NEAR(grad[i], g[i], tol * fmax(1.0, fabs(g[i])));
    for (int k = 0; k < 6; k++) EXPECT_NEAR(jac[k], j[k], tol * fmax(1.0, fabs(j[k])));
  }
}

// ---- the Hessian-vector point, the stub, the setter -------------------------

TEST_F(FindiffFixture, HessianVectorPoint) {
  load(GRADOPT_FORWARD, 2);
  const double x[2] = {3.0, 4.0}, v[2] = {1.0, -2.0};
  double out[2], h = 0;
  // The norm of (3, 4) is 5, so the step is (5 + 1) * 1e-7 = 6e-7. The length of v does not enter.
  // The same value is returned and stored through h, and the point is x + h v.
  const double expected = (5.0 + 1.0) * 1e-7;
  EXPECT_DOUBLE_EQ(findiffHessVecPoint(ctx, 2, x, v, out, &h), expected);
  EXPECT_DOUBLE_EQ(h, expected);
  EXPECT_DOUBLE_EQ(out[0], 3.0 + expected);
  EXPECT_DOUBLE_EQ(out[1], 4.0 - 2.0 * expected);
}

TEST_F(FindiffFixture, HessianStubOnlySaysSo) {
  EXPECT_EQ(findiffHessianStub(ctx), 1);
  EXPECT_EQ(model.log.all(), "TBD: Finite-difference Hessian routine.\n");
}

TEST_F(FindiffFixture, RelativeStepSetter) {
  EXPECT_EQ(ODX_set_findiff_relstepsizes(nullptr, nullptr), ODX_RC_BAD_CONTEXT);
  const double rel[2] = {1e-3, 0.0};
  // The context exists but has no problem loaded yet, so the number of variables is not known and
  // the call is refused with a logged error.
  EXPECT_EQ(ODX_set_findiff_relstepsizes(ctx, rel), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(model.log.all(),
            "ERROR: Cannot call ODX_set_findiff_relstepsizes before ODX_init_problem/ODX_mip_init_problem.\n");
  load(GRADOPT_FORWARD, 2);
  const double x[2] = {0.5, 0.5};
  ASSERT_EQ(ODX_set_findiff_relstepsizes(ctx, rel), 0);
  // At x = 0.5 the scale is max(1, 0.5) = 1, so the step equals the relative value. The zero given
  // for variable 1 selects the default.
  EXPECT_DOUBLE_EQ(findiffStep(ctx, 0, x, 1), 1e-3);
  EXPECT_DOUBLE_EQ(findiffStep(ctx, 1, x, 1), FWD);
  // A null array removes the user steps: variable 0 returns to the default and the stored pointer
  // is null again.
  ASSERT_EQ(ODX_set_findiff_relstepsizes(ctx, nullptr), 0);
  EXPECT_DOUBLE_EQ(findiffStep(ctx, 0, x, 1), FWD);
  EXPECT_EQ(ctx->problem.findiffRelStepSizes, nullptr);
}

TEST_F(FindiffFixture, RelativeStepSetterReportsExhaustedMemory) {
  load(GRADOPT_FORWARD, 2);
  const double rel[2] = {1e-3, 2e-3};
  setAllocationFailureCountdown(1);
  // Called without guardedCall: the setter itself turns the failed allocation into a return code
  // and leaves no array behind.
  EXPECT_EQ(ODX_set_findiff_relstepsizes(ctx, rel), ODX_RC_OUT_OF_MEMORY);
  setAllocationFailureCountdown(0);
  EXPECT_EQ(ctx->problem.findiffRelStepSizes, nullptr);
  // The mutex was released: the next call succeeds.
  EXPECT_EQ(ODX_set_findiff_relstepsizes(ctx, rel), 0);
  ASSERT_NE(ctx->problem.findiffRelStepSizes, nullptr);
  EXPECT_EQ(ctx->problem.findiffRelStepSizes[1], 2e-3);
}

}  // namespace
