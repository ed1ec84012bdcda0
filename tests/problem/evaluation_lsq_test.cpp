// The least-squares side of the evaluation layer: objective, gradient
// J^T r and Gauss-Newton Hessian from the residual callbacks.
#include <math.h>

#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem_fixtures.h"

namespace {

// Residuals r0 = x0 - 1, r1 = 10 (x1 - x0^2), r2 = x0 x1 over a dense
// residual-major Jacobian (entry 2i + j is dr_i/dx_j).
void residuals(const double *x, double *r) {
  // At the start point x0 = (0.5, 2) used by the tests this gives r = (-0.5, 17.5, 1), so half the
  // sum of squares is 0.5 * (0.25 + 306.25 + 1) = 153.75.
  r[0] = x[0] - 1.0;
  r[1] = 10.0 * (x[1] - x[0] * x[0]);
  r[2] = x[0] * x[1];
}
void jacobian(const double *x, double *J) {
  // At (0.5, 2) the rows are (1, 0), (-10, 10) and (2, 0.5). The zero dr_0/dx_1 is stored like the
  // other entries, which is why the callbacks count 6 nonzeros.
  const double values[6] = {1.0, 0.0, -20.0 * x[0], 10.0, x[1], x[0]};
  for (int k = 0; k < 6; k++) J[k] = values[k];
}

// The callbacks reach this through userParams, so one object both steers a failure and records
// what happened. With failOn at -1 no residual index matches and the calls succeed.
struct LsqProbe {
  CapturedLog log;
  int failOn = -1;  // residual (or Jacobian row) whose call fails
  int failResult = 0;
  int calls = 0;
  std::vector<int> positions;  // *pos seen by the per-residual Jacobian calls
};

// A mismatch in the dimensions, or a Jacobian array handed to a residual request, comes back as
// -99, which the tests see as a wrong result. The residuals are written before failResult is
// returned, so a failing call still leaves usable values behind.
int residualsAtOnce(const int n, const int nRes, const int, const double *x, double *res, double *jac,
                    void *userParams) {
  auto *probe = static_cast<LsqProbe *>(userParams);
  probe->calls++;
  if (n != 2 || nRes != 3 || jac != nullptr) return -99;
  residuals(x, res);
  return probe->failOn >= 0 ? probe->failResult : 0;
}

// Here failOn is only a switch: with the whole Jacobian formed in one call, a value of 0 or more
// fails that call, after jac has been filled.
int jacobianAtOnce(const int, const int, const int nnzJ, const double *x, double *, double *jac, void *userParams) {
  auto *probe = static_cast<LsqProbe *>(userParams);
  probe->calls++;
  if (nnzJ != 6) return -99;
  jacobian(x, jac);
  return probe->failOn >= 0 ? probe->failResult : 0;
}

// Evaluates the three residuals but hands back only number i. Since calls grows by one per
// residual, it tells how far the loop over the residuals got before a failure ended it.
int residualOneByOne(const int request, const int, const int, const int, const double *x, double *res, double *jac,
                     const int i, int *pos, void *userParams) {
  auto *probe = static_cast<LsqProbe *>(userParams);
  probe->calls++;
  if (request != ODX_EVALFC || jac != nullptr || pos != nullptr) return -99;
  double all[3];
  residuals(x, all);
  *res = all[i];
  return i == probe->failOn ? probe->failResult : 0;
}

// The caller owns the position and this callback advances it by two per row. The value is recorded
// before the advance, so the positions list holds where each row starts.
int jacobianOneByOne(const int request, const int, const int, const int, const double *x, double *, double *jac,
                     const int i, int *pos, void *userParams) {
  auto *probe = static_cast<LsqProbe *>(userParams);
  probe->calls++;
  if (request != ODX_EVALGA) return -99;
  probe->positions.push_back(*pos);
  double all[6];
  jacobian(x, all);
  // Keeps its own place in jac through *pos.
  jac[(*pos)++] = all[2 * i];
  jac[(*pos)++] = all[2 * i + 1];
  return i == probe->failOn ? probe->failResult : 0;
}

// The member order matters: probe is built before owned, which takes its address, and is destroyed
// after it. ctx is read from owned and so has to follow it.
struct LsqFixture : ::testing::Test {
  LsqProbe probe;
  OwnedContext<LsqProbe> owned{&probe};
  ODX_context *ctx = owned.ctx;
  const double x0[2] = {0.5, 2.0};

  // The wrappers are called directly, without a solve, so the running status is set by hand. A
  // failed ASSERT in here leaves only load(), not the test that called it.
  void load(int numRes = 3) {
    ASSERT_EQ(ODX_lsq_init_problem(ctx, 2, nullptr, nullptr, numRes, nullptr, 0, nullptr, nullptr, x0, nullptr), 0);
    ctx->solveStatus = SOLVE_STATUS_RUNNING;
  }
  // Installs matching residual and Jacobian forms. Exactly one form is set per call, because the
  // general tests show that defining both forms at once is an error.
  void install(bool perResidual) {
    if (perResidual) {
      ODX_lsq_set_res_callback_nvec(ctx, residualOneByOne);
      ODX_lsq_set_jac_callback_nvec(ctx, jacobianOneByOne);
    } else {
      ODX_lsq_set_res_callback(ctx, residualsAtOnce);
      ODX_lsq_set_jac_callback(ctx, jacobianAtOnce);
    }
  }
  // The residuals and their Jacobian go into the argument slots that hold c and jac for a general
  // problem. The result is 0 on success and the negative code on failure.
  int evalFC() {
    ProblemData &p = ctx->problem;
    return callbackForEVALFC(ctx, p.x, nullptr, &p.obj, p.lsq.res, p.objGrad, p.lsq.resJac, nullptr, nullptr, &probe);
  }
  // The result convention differs from evalFC(): 1 means success and 0 means failure, with the
  // reason left in ctx->returnCode.
  int evalGA() {
    ProblemData &p = ctx->problem;
    return callbackForEVALGA(ctx, p.x, nullptr, &p.obj, p.lsq.res, p.objGrad, p.lsq.resJac, nullptr, nullptr,
                             &probe);
  }
};

class LeastSquaresForms : public LsqFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(LeastSquaresForms, ObjectiveGradientAndGaussNewtonHessian) {
  load();
  install(GetParam());
  ProblemData &p = ctx->problem;
  double r[3], J[6];
  residuals(x0, r);
  jacobian(x0, J);

  // This has to come before evalGA(): the gradient J^T r needs the residuals in p.lsq.res, and the
  // Jacobian callbacks do not write them.
  ASSERT_EQ(evalFC(), 0);
  EXPECT_NEAR(p.obj, 0.5 * (r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 1e-14);
  ASSERT_EQ(evalGA(), 1);
  // With r = (-0.5, 17.5, 1), entry 0 is -0.5 - 175 + 2 = -173.5 and entry 1 is 0 + 175 + 0.5 =
  // 175.5.
  for (int j = 0; j < 2; j++) {
    double expected = 0.0;
    for (int i = 0; i < 3; i++) expected += J[2 * i + j] * r[i];
    EXPECT_NEAR(p.objGrad[j], expected, 1e-13) << "gradient entry " << j;
  }

  // hessopt 1 became Gauss-Newton at the load; no Hessian callback exists.
  ASSERT_EQ(ctx->options.hessopt, 7);
  ASSERT_EQ(callbackForEVALH(ctx, ODX_EVALH, p.x, p.lambda, &p.obj, p.lsq.res, p.objGrad, p.lsq.resJac, p.hess,
                             p.hessVector, &probe),
            1);
  ASSERT_EQ(p.nnzH, 3);
  // J^T J is symmetric, so only its upper triangle is stored, row by row: 3 entries for 2
  // variables. At x0 they are 1 + 100 + 4 = 105, 0 - 100 + 1 = -99 and 0 + 100 + 0.25 = 100.25.
  const int rows[3] = {0, 0, 1}, cols[3] = {0, 1, 1};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(p.hessIndexRows[k], rows[k]);
    EXPECT_EQ(p.hessIndexCols[k], cols[k]);
    double expected = 0.0;
    for (int i = 0; i < 3; i++) expected += J[2 * i + rows[k]] * J[2 * i + cols[k]];
    EXPECT_NEAR(p.hess[k], expected, 1e-12) << "entry " << k;
  }
  // The Hessian formed from the Jacobian is counted like one from a user callback.
  EXPECT_EQ(ctx->stats.hEvals, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, LeastSquaresForms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "PerResidual" : "AllAtOnce");
                         });

// Each row fills two entries, so the starts are 0, 2 and 4. Passing a fresh zero for each residual
// would let every row overwrite the first one.
TEST_F(LsqFixture, PerResidualJacobianKeepsItsPosition) {
  load();
  install(true);
  ASSERT_EQ(evalGA(), 1);
  EXPECT_EQ(probe.positions, (std::vector<int>{0, 2, 4}));
}

TEST_F(LsqFixture, FuncAndResidualCallbacksConflict) {
  load();
  install(false);
  ODX_set_func_callback(ctx, [](const int, const int, const int, const int, const int, const double *, const double *,
                                double *, double *, double *, double *, double *, double *, void *) { return 0; });
  // Drops whatever the setup logged, so that the comparison below sees only the lines of the
  // evaluation.
  probe.log.lines.clear();
  EXPECT_EQ(evalFC(), -500);
  EXPECT_EQ(ctx->returnCode, -500);
  EXPECT_EQ(probe.log.all(), "ERROR: User routine for func_callback and nlsres_callback both defined.\n");
}

// A failing residual is never hidden by the residuals after it.
struct ResidualFailCase {
  // expected is what the wrapper returns and returnCode is what it leaves in the context; the two
  // can differ. callsMade is failOn + 1, because the failing residual is the last one asked for.
  const char *name;
  int failOn, failResult;
  int expected, returnCode, callsMade;
  const char *message;
};

class PerResidualFailures : public LsqFixture, public ::testing::WithParamInterface<ResidualFailCase> {};

TEST_P(PerResidualFailures, StopAtTheFirstFailure) {
  const ResidualFailCase &t = GetParam();
  load();
  install(true);
  probe.failOn = t.failOn;
  probe.failResult = t.failResult;
  // Cleared here because this load() does not do it; the evaluation-error row checks that the code
  // is still 0 afterwards.
  ctx->returnCode = 0;
  probe.log.lines.clear();
  EXPECT_EQ(evalFC(), t.expected);
  EXPECT_EQ(ctx->returnCode, t.returnCode);
  EXPECT_EQ(probe.calls, t.callsMade);
  EXPECT_EQ(probe.log.all(), t.message);
}

// In the last row residual 0 succeeds, residual 1 returns -504 and residual 2 is never requested,
// hence 2 calls. An ordinary negative such as -7 is returned unchanged but stored as -500 with a
// message, while -502 passes silently.
INSTANTIATE_TEST_SUITE_P(
    Table, PerResidualFailures,
    ::testing::Values(ResidualFailCase{"ErrorOnFirst", 0, -7, -7, -500, 1,
                                       "ERROR: User routine for func_callback returned -7.\n"
                                       "       Could not evaluate objective or constraints at the current point.\n"},
                      ResidualFailCase{"EvalErrorOnFirst", 0, -502, -502, 0, 1, ""},
                      ResidualFailCase{"StopOnSecond", 1, -504, -504, -504, 2, ""}),
    [](const ::testing::TestParamInfo<ResidualFailCase> &info) { return std::string(info.param.name); });

TEST_F(LsqFixture, PerResidualJacobianFailureOnFirstResidual) {
  load();
  install(true);
  probe.failOn = 0;
  probe.failResult = -3;
  probe.log.lines.clear();
  // The raw -3 shows up only in the message; the result is 0 and the context gets -500.
  EXPECT_EQ(evalGA(), 0);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(ctx->returnCode, -500);
  EXPECT_EQ(probe.log.all(),
            "ERROR: User routine for grad_callback returned -3.\n"
            "       Could not evaluate first derivatives at the current point.\n"
            "       No further progress can be made.\n");
}

// A failed all-at-once call still leaves the objective and the gradient
// formed from what the callback wrote; only the result reports the failure.
struct FailedFormsCase {
  const char *name;
  bool jacobian;
  int failResult;
  int expected;
};

class FailedAllAtOnceCalls : public LsqFixture, public ::testing::WithParamInterface<FailedFormsCase> {};

TEST_P(FailedAllAtOnceCalls, StillFormObjectiveAndGradient) {
  const FailedFormsCase &t = GetParam();
  load();
  install(false);
  ProblemData &p = ctx->problem;
  double r[3], J[6];
  residuals(x0, r);
  jacobian(x0, J);
  // The Jacobian rows need valid residuals for J^T r, so a clean function evaluation runs before
  // the failure is switched on below.
  if (t.jacobian) ASSERT_EQ(evalFC(), 0);
  // 42 is none of the values expected at x0 (153.75 and the gradient -173.5, 175.5), so an output
  // that was never formed would be noticed.
  p.obj = 42.0;
  p.objGrad[0] = p.objGrad[1] = 42.0;
  probe.failOn = 0;
  probe.failResult = t.failResult;
  EXPECT_EQ(t.jacobian ? evalGA() : evalFC(), t.expected);
  if (t.jacobian) {
    for (int j = 0; j < 2; j++) {
      double expected = 0.0;
      for (int i = 0; i < 3; i++) expected += J[2 * i + j] * r[i];
      EXPECT_NEAR(p.objGrad[j], expected, 1e-13) << "gradient entry " << j;
    }
  } else {
    EXPECT_NEAR(p.obj, 0.5 * (r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 1e-14);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FailedAllAtOnceCalls,
                         ::testing::Values(FailedFormsCase{"ResidualsEvalError", false, -502, -502},
                                           FailedFormsCase{"ResidualsStop", false, -504, -504},
                                           FailedFormsCase{"ResidualsFailure", false, -7, -7},
                                           FailedFormsCase{"JacobianEvalError", true, -502, 0},
                                           FailedFormsCase{"JacobianFailure", true, -7, 0}),
                         [](const ::testing::TestParamInfo<FailedFormsCase> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(LsqFixture, InfiniteResidualIsAnEvaluationError) {
  load();
  ODX_lsq_set_res_callback(ctx, [](const int, const int, const int, const double *, double *res, double *, void *) {
    res[0] = res[1] = 0.0;
    // The callback reports success, so the error has to be found in the values. Squaring turns the
    // negative infinity into a positive one, and the objective is not finite.
    res[2] = -INFINITY;
    return 0;
  });
  EXPECT_EQ(evalFC(), -502);
  EXPECT_EQ(ctx->progress.evalSucceeded, 0);
}

TEST_F(LsqFixture, NoResidualsGiveZeroObjective) {
  load(0);
  install(true);
  // The empty sum must overwrite the 42 with 0, even though no callback runs.
  ctx->problem.obj = 42.0;
  EXPECT_EQ(evalFC(), 0);
  EXPECT_EQ(ctx->problem.obj, 0.0);
  EXPECT_EQ(probe.calls, 0);
  EXPECT_EQ(evalGA(), 1);
}

// The forwarding wrappers: residuals without objective, Jacobian without
// gradient.
TEST_F(LsqFixture, ForwardingWrappersFormNothing) {
  load();
  ProblemData &p = ctx->problem;
  probe.log.lines.clear();
  // The two wrappers follow the conventions of evalFC() and evalGA(): a missing residual callback
  // gives a negative code, a missing Jacobian callback gives 0.
  EXPECT_EQ(callbackForNLSR(ctx, p.x, p.lsq.res, p.lsq.resJac, &probe), -500);
  EXPECT_EQ(callbackForNLSJ(ctx, p.x, p.lsq.res, p.lsq.resJac, &probe), 0);
  EXPECT_EQ(probe.log.all(),
            "ERROR: User routine for vectorial nls residuals undefined.\n"
            "ERROR: User routine for nonlinear least-squares jacobian not defined.\n");

  install(false);
  ctx->returnCode = 0;
  p.obj = 42.0;
  p.objGrad[0] = p.objGrad[1] = 42.0;
  EXPECT_EQ(callbackForNLSR(ctx, p.x, p.lsq.res, p.lsq.resJac, &probe), 0);
  EXPECT_EQ(callbackForNLSJ(ctx, p.x, p.lsq.res, p.lsq.resJac, &probe), 1);
  double r[3], J[6];
  residuals(x0, r);
  jacobian(x0, J);
  // Exact equality is fair because the callback and the test run the same function on the same
  // point.
  EXPECT_EQ(asVector(p.lsq.res, 3), asVector(r, 3));
  EXPECT_EQ(asVector(p.lsq.resJac, 6), asVector(J, 6));
  EXPECT_EQ(p.obj, 42.0);
  EXPECT_EQ(p.objGrad[0], 42.0);
  // The two calls made before the callbacks were installed did not count, so one evaluation of
  // each kind remains.
  EXPECT_EQ(ctx->stats.fcEvals, 1);
  EXPECT_EQ(ctx->stats.gaEvals, 1);

  probe.failOn = 0;
  probe.failResult = -502;
  EXPECT_EQ(callbackForNLSJ(ctx, p.x, p.lsq.res, p.lsq.resJac, &probe), 0);
  EXPECT_EQ(ctx->returnCode, -502);
}

TEST_F(LsqFixture, StartPointEvaluationUsesTheResidualArrays) {
  load();
  install(false);
  int status = 0;
  ASSERT_EQ(evaluateFCGA(ctx, &status, 1), 0);
  EXPECT_EQ(status, 2);
  double r[3];
  residuals(x0, r);
  EXPECT_EQ(asVector(ctx->problem.lsq.res, 3), asVector(r, 3));
  // Entry 2 is row 1, column 0 of the residual-major layout, -20 * 0.5 = -10 at the start point.
  EXPECT_EQ(ctx->problem.lsq.resJac[2], -20.0 * x0[0]);
}

}  // namespace
