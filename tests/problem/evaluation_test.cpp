// The general evaluation wrappers: results, messages, counters, timers
// and the evaluation limit.
#include <math.h>

#include "core/critical_sections.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem_fixtures.h"

namespace {

// What the test callbacks do and what they saw.
struct Probe {
  // The tests set result and the two value switches before an evaluation; the remaining fields are
  // filled by the callbacks, which get this object through userParams.
  CapturedLog log;
  int result = 0;
  bool infiniteC = false;
  bool nanObj = false;
  int calls = 0;
  // The initial -1 stands for no call yet.
  int lastRequest = -1;
  // These three are kept to compare addresses: they tell whether the callback was given the
  // solver's own array, a copy or null.
  const double *lastObjGrad = nullptr;
  const double *lastJac = nullptr;
  double *lastC = nullptr;
  double seenObj = 0.0;
};

// min x0^2 + x1^2  s.t.  x0 + x1 >= 1.
ProblemDef quadraticProblem() {
  // The start point (1, 2) gives the values used throughout: objective 5, constraint 3, gradient
  // (2, 4) and Jacobian (1, 1).
  ProblemDef s;
  s.n = 2;
  s.cType = {1};
  s.cLo = {1.0};
  s.cUp = {INF};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  // The Hessian is diagonal, so two entries describe it.
  s.hessRows = {0, 1};
  s.hessCols = {0, 1};
  s.x0 = {1.0, 2.0};
  return s;
}

// One function serves the function, gradient, Hessian and general newpoint callbacks and picks its
// work by request. The outputs are written before probe->result is returned, so a call told to
// fail has still filled its arrays.
int quadraticCallback(const int request, const int, const int, const int, const int, const double *x,
                      const double *, double *obj, double *c, double *objGrad, double *jac, double *hess,
                      double *hessVector, void *userParams) {
  auto *probe = static_cast<Probe *>(userParams);
  probe->calls++;
  probe->lastRequest = request;
  switch (request) {
    case ODX_EVALFC:
      *obj = probe->nanObj ? NAN : x[0] * x[0] + x[1] * x[1];
      // The objective and the constraint can be spoiled separately, which lets the table check
      // that each of them is tested for finite values.
      c[0] = probe->infiniteC ? INFINITY : x[0] + x[1];
      break;
    case ODX_EVALGA:
      objGrad[0] = 2 * x[0];
      objGrad[1] = 2 * x[1];
      jac[0] = jac[1] = 1.0;
      break;
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      // The constraint is linear and adds nothing to the second derivatives. With the objective
      // left out, the Hessian is therefore zero.
      hess[0] = hess[1] = request == ODX_EVALH ? 2.0 : 0.0;
      break;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F:
      // hessVector is input and output at once: the product replaces the vector, so repeated
      // requests build on each other.
      hessVector[0] *= 2.0;
      hessVector[1] *= 2.0;
      break;
    case ODX_NEWPOINT:
      // Read before the -1 is stored below; afterwards the value passed in would be lost.
      probe->seenObj = *obj;
      probe->lastC = c;
      probe->lastObjGrad = objGrad;
      probe->lastJac = jac;
      *obj = -1.0;  // writes into the copies must not reach the solver
      c[0] = -1.0;
      break;
    default:
      break;
  }
  return probe->result;
}

// probe comes first because owned takes its address and must be destroyed before it. The helpers
// pass the context's own arrays, so a test can look at ctx->problem after a call.
struct EvalFixture : ::testing::Test {
  Probe probe;
  OwnedContext<Probe> owned{&probe};
  ODX_context *ctx = owned.ctx;

  void load(const ProblemDef &def = quadraticProblem()) {
    ASSERT_EQ(loadProblem(ctx, def), 0);
    // Gives each test a known start: code 0 and running status, which appears as 4 in the tables.
    // A changed code or status then comes from the evaluation under test.
    ctx->returnCode = 0;
    ctx->solveStatus = SOLVE_STATUS_RUNNING;
  }
  // Returns 0 on success and a negative code otherwise, while evalGA() and evalH() return 1 on
  // success and 0 on failure.
  int evalFC() {
    ProblemData &p = ctx->problem;
    return callbackForEVALFC(ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, &probe);
  }
  int evalGA() {
    ProblemData &p = ctx->problem;
    return callbackForEVALGA(ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, &probe);
  }
  int evalH(int request) {
    ProblemData &p = ctx->problem;
    return callbackForEVALH(ctx, request, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, p.hess, p.hessVector,
                            &probe);
  }
  // The objective goes in by value here, unlike in the evaluation wrappers, which get a pointer to
  // fill.
  int newPoint() {
    ProblemData &p = ctx->problem;
    return callbackForNEWPOINT(ctx, ctx, p.x, p.lambda, p.obj, p.c, p.objGrad, p.jac, &probe);
  }
};

// Function values: callback result and values -> wrapper result, codes,
// message and the evaluation-success flag.
struct FuncCase {
  // expected is the wrapper's result, returnCode and solveStatus are what remains in the context.
  // A status of 4 means still running, and 5 goes with the rows that stop the solve.
  const char *name;
  int callbackResult;
  bool infiniteC, nanObj;
  int debug;
  int expected, returnCode, solveStatus;
  const char *message;
  int evalSucceeded;
};

class FuncResults : public EvalFixture, public ::testing::WithParamInterface<FuncCase> {};

TEST_P(FuncResults, MapsTheCallbackResult) {
  const FuncCase &t = GetParam();
  // The option is set ahead of load(), and the log is cleared only after the setup, so the message
  // column holds the evaluation's output alone.
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_DEBUG, t.debug), 0);
  load();
  ODX_set_func_callback(ctx, quadraticCallback);
  probe.result = t.callbackResult;
  probe.infiniteC = t.infiniteC;
  probe.nanObj = t.nanObj;
  probe.log.lines.clear();

  EXPECT_EQ(evalFC(), t.expected);
  EXPECT_EQ(ctx->returnCode, t.returnCode);
  EXPECT_EQ(ctx->solveStatus, t.solveStatus);
  EXPECT_EQ(probe.log.all(), t.message);
  EXPECT_EQ(ctx->progress.evalSucceeded, t.evalSucceeded);
  // The count is 1 in every row: a callback that fails or gives an infinite value has still been
  // called.
  EXPECT_EQ(ctx->stats.fcEvals, 1);
  EXPECT_EQ(ctx->stats.fcEvalsThisIter, 1);
}

// Infinite or NaN values become -502 although the callback returned 0, and this clears
// evalSucceeded without touching the code or the status. A -504 is kept as it is, while -7 is
// returned but stored as -500. In both of these rows evalSucceeded stays 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FuncResults,
    ::testing::Values(
        FuncCase{"Success", 0, false, false, 0, 0, 0, 4, "", 1},
        FuncCase{"PositiveIsSuccess", 3, false, false, 0, 0, 0, 4, "", 1},
        FuncCase{"InfiniteConstraintQuiet", 0, true, false, 0, -502, 0, 4, "", 0},
        FuncCase{"InfiniteConstraintDebug", 0, true, false, 1, -502, 0, 4,
                 "WARNING: Evaluation error occurred in user routine for func_callback.\n", 0},
        FuncCase{"NanObjective", 0, false, true, 0, -502, 0, 4, "", 0},
        FuncCase{"EvalError", -502, false, false, 0, -502, 0, 4, "", 0},
        FuncCase{"UserStop", -504, false, false, 0, -504, -504, 5, "", 1},
        FuncCase{"OtherNegative", -7, false, false, 0, -7, -500, 5,
                 "ERROR: User routine for func_callback returned -7.\n"
                 "       Could not evaluate objective or constraints at the current point.\n",
                 1}),
    [](const ::testing::TestParamInfo<FuncCase> &info) { return std::string(info.param.name); });

TEST_F(EvalFixture, FunctionValuesReachTheArraysAndTheTimers) {
  load();
  ODX_set_func_callback(ctx, quadraticCallback);
  ASSERT_EQ(evalFC(), 0);
  // 1 + 4 = 5 for the objective and 1 + 2 = 3 for the constraint.
  EXPECT_DOUBLE_EQ(ctx->problem.obj, 5.0);
  EXPECT_DOUBLE_EQ(ctx->problem.c[0], 3.0);
  EXPECT_EQ(probe.lastRequest, ODX_EVALFC);
  const float *t = ctx->timers->wallTotal;
  // The comparison is exact in float, so the total has to be formed from the three parts; a
  // separately measured time would hardly ever match.
  EXPECT_EQ(t[TIMER_EVAL_ALL], t[TIMER_EVAL_FC] + t[TIMER_EVAL_GA] + t[TIMER_EVAL_H]);
}

TEST_F(EvalFixture, DebugTwoNamesEachRequest) {
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_DEBUG, 2), 0);
  load();
  ODX_set_func_callback(ctx, quadraticCallback);
  ODX_set_grad_callback(ctx, quadraticCallback);
  ODX_set_hess_callback(ctx, quadraticCallback);
  ODX_set_newpoint_callback(ctx, quadraticCallback);
  probe.log.lines.clear();
  evalFC();
  evalGA();
  // The results are ignored on purpose, since only the order and wording of the log lines matter
  // here.
  for (int request : {ODX_EVALH, ODX_EVALHV, ODX_EVALH_NO_F, ODX_EVALHV_NO_F}) evalH(request);
  newPoint();
  EXPECT_EQ(probe.log.all(),
            "--- Debug: calling back, requesting EVALFC\n"
            "--- Debug: calling back, requesting EVALGA\n"
            "--- Debug: calling back, requesting EVALH\n"
            "--- Debug: calling back, requesting EVALHV\n"
            "--- Debug: calling back, requesting EVALH_NO_F\n"
            "--- Debug: calling back, requesting EVALHV_NO_F\n"
            "--- Debug: calling back, requesting user NEWPOINT routine\n");
}

int residualsAtOnce(const int, const int nRes, const int, const double *, double *res, double *, void *) {
  for (int i = 0; i < nRes; i++) res[i] = 1.0;
  return 0;
}
int residualOneByOne(const int, const int, const int, const int, const double *, double *res, double *, const int,
                     int *, void *) {
  *res = 1.0;
  return 0;
}

// Missing or doubly defined function callbacks.
struct FuncSetCase {
  // The flags choose which callbacks are installed; nullValues passes null in place of the array
  // that receives the constraints or residuals.
  const char *name;
  bool func, perResidual, atOnce, nullValues;
  const char *message;
};

class FuncCallbackSets : public EvalFixture, public ::testing::WithParamInterface<FuncSetCase> {};

TEST_P(FuncCallbackSets, FailAtTheFirstEvaluation) {
  const FuncSetCase &t = GetParam();
  load();
  // The setters accept conflicting callbacks without complaint in this test, and the conflict is
  // reported by the first evaluation.
  if (t.func) ODX_set_func_callback(ctx, quadraticCallback);
  if (t.perResidual) ODX_lsq_set_res_callback_nvec(ctx, residualOneByOne);
  if (t.atOnce) ODX_lsq_set_res_callback(ctx, residualsAtOnce);
  ProblemData &p = ctx->problem;
  probe.log.lines.clear();
  int r = callbackForEVALFC(ctx, p.x, nullptr, &p.obj, t.nullValues ? nullptr : p.c, p.objGrad, p.jac, nullptr,
                            nullptr, &probe);
  EXPECT_EQ(r, -500);
  EXPECT_EQ(ctx->returnCode, -500);
  EXPECT_EQ(ctx->solveStatus, 5);
  EXPECT_EQ(probe.log.all(), t.message);
  EXPECT_EQ(probe.calls, 0);
  // The check comes before any counting, so a rejected set of callbacks costs no evaluation.
  EXPECT_EQ(ctx->stats.fcEvals, 0);
}

// A general function callback beside either residual form gives the same message. The last row has
// a valid callback and fails only because there is no array to write to.
INSTANTIATE_TEST_SUITE_P(
    Table, FuncCallbackSets,
    ::testing::Values(
        FuncSetCase{"FuncAndPerResidual", true, true, false, false,
                    "ERROR: User routine for func_callback and nlsres_callback both defined.\n"},
        FuncSetCase{"FuncAndAtOnce", true, false, true, false,
                    "ERROR: User routine for func_callback and nlsres_callback both defined.\n"},
        FuncSetCase{"Nothing", false, false, false, false,
                    "ERROR: User routine for func_callback and nlsres_callback undefined.\n"},
        FuncSetCase{"BothResidualForms", false, true, true, false,
                    "ERROR: User routine for nlsres_callback and vnlsres_callback both defined.\n"},
        FuncSetCase{"NoResidualArray", false, false, true, true,
                    "ERROR: Residual is not defined for nlsres_callback or vnlsres_callback.\n"}),
    [](const ::testing::TestParamInfo<FuncSetCase> &info) { return std::string(info.param.name); });

// The maxfevals limit: where it applies and what it turns the result into.
struct LimitCase {
  // worker set to 1 marks the context as one started by a multistart run. feasible decides between
  // the two limit codes, -402 and -412.
  const char *name;
  int maxfevals;
  int earlierEvals;
  int callbackResult;
  int feasible;
  int msEnable, algorithm, tuner;
  int worker;               // isMultiStartWorker
  int mipProblem, mipMethod;
  int expected;
};

class EvalLimit : public EvalFixture, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(EvalLimit, AppliesWhereItShould) {
  const LimitCase &t = GetParam();
  load();
  ODX_set_func_callback(ctx, quadraticCallback);
  // These fields are written directly, after the problem is loaded, so each row states the exact
  // context that the limit check sees.
  ctx->options.maxfevals = t.maxfevals;
  ctx->options.ms_enable = t.msEnable;
  ctx->options.algorithm = t.algorithm;
  ctx->options.tuner = t.tuner;
  ctx->options.mip_method = t.mipMethod;
  ctx->header.isMultiStartWorker = t.worker;
  ctx->header.isMipProblem = t.mipProblem;
  ctx->progress.currentPointFeasible = t.feasible;
  // Stands for evaluations already made; the call below adds one more before the limit is
  // compared.
  ctx->stats.fcEvals = t.earlierEvals;
  probe.result = t.callbackResult;

  EXPECT_EQ(evalFC(), t.expected);
  // Reaching the limit sets the code but leaves the status at running, in contrast to a user stop,
  // which sets it to 5.
  if (t.expected == -402 || t.expected == -412) {
    EXPECT_EQ(ctx->returnCode, t.expected);
    EXPECT_EQ(ctx->solveStatus, 4);  // untouched
  }
}

// With one earlier evaluation the count becomes 2: below a limit of 3, but reached for a limit of
// 2. The limit code replaces even a -502 or -504 from the callback. Multistart, algorithm 5 and
// the tuner are exempt at the top level, while a multistart worker is not. For a MIP problem,
// method 1 is exempt and method 3 is limited.
INSTANTIATE_TEST_SUITE_P(
    Table, EvalLimit,
    ::testing::Values(LimitCase{"BelowLimit", 3, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                      LimitCase{"ReachedFeasible", 2, 1, 0, 1, 0, 0, 0, 0, 0, 0, -402},
                      LimitCase{"ReachedInfeasible", 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, -412},
                      LimitCase{"EvalErrorAtLimit", 1, 0, -502, 1, 0, 0, 0, 0, 0, 0, -402},
                      LimitCase{"UserStopAtLimit", 1, 0, -504, 0, 0, 0, 0, 0, 0, 0, -412},
                      LimitCase{"ZeroNeverLimits", 0, 50, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                      LimitCase{"NegativeNeverLimits", -1, 50, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                      LimitCase{"TopLevelMultistart", 1, 5, 0, 1, 1, 0, 0, 0, 0, 0, 0},
                      LimitCase{"TopLevelMultiAlgorithm", 1, 5, 0, 1, 0, 5, 0, 0, 0, 0, 0},
                      LimitCase{"TopLevelTuner", 1, 5, 0, 1, 0, 0, 1, 0, 0, 0, 0},
                      LimitCase{"MultistartWorker", 1, 5, 0, 1, 1, 0, 0, 1, 0, 0, -402},
                      LimitCase{"MipBranchAndBound", 1, 5, 0, 1, 0, 0, 0, 0, 1, 1, 0},
                      LimitCase{"MipSqp", 1, 5, 0, 1, 0, 0, 0, 0, 1, 3, -402}),
    [](const ::testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });

// First derivatives: counting by gradopt.
struct GradCountCase {
  // When the user's gradient comes from finite differences, it is charged as function evaluations
  // and not as a gradient evaluation.
  const char *name;
  int gradopt;
  int fcAdded, gaAdded;
};

class GradientCounts : public EvalFixture, public ::testing::WithParamInterface<GradCountCase> {};

TEST_P(GradientCounts, FollowGradopt) {
  const GradCountCase &t = GetParam();
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, t.gradopt), 0);
  load();
  ODX_set_grad_callback(ctx, quadraticCallback);
  EXPECT_EQ(evalGA(), 1);
  EXPECT_EQ(ctx->stats.fcEvals, t.fcAdded);
  EXPECT_EQ(ctx->stats.gaEvals, t.gaAdded);
  // The callback fills the same values for every gradopt, 2 * 2 = 4 here; only the bookkeeping
  // differs.
  EXPECT_DOUBLE_EQ(ctx->problem.objGrad[1], 4.0);
  EXPECT_DOUBLE_EQ(ctx->problem.jac[0], 1.0);
}

// With n = 2 variables, forward differences are charged n = 2 function evaluations and central
// differences 2n = 4.
INSTANTIATE_TEST_SUITE_P(Table, GradientCounts,
                         ::testing::Values(GradCountCase{"Exact", 1, 0, 1}, GradCountCase{"UserForward", 4, 2, 0},
                                           GradCountCase{"UserCentral", 5, 4, 0}),
                         [](const ::testing::TestParamInfo<GradCountCase> &info) { return std::string(info.param.name); });

// Neither of these two should run: the rows that install them expect the conflict to be reported
// first.
int jacobianAtOnce(const int, const int, const int, const double *, double *, double *, void *) { return 0; }
int jacobianOneByOne(const int, const int, const int, const int, const double *, double *, double *, const int,
                     int *, void *) {
  return 0;
}

// First-derivative failures: missing callbacks and negative results.
struct GradFailCase {
  // The wrapper returns 0 in every row, so the cases are told apart by returnCode and message.
  const char *name;
  bool grad, perResidual, atOnce;
  int callbackResult;
  int returnCode;
  const char *message;
};

class GradientFailures : public EvalFixture, public ::testing::WithParamInterface<GradFailCase> {};

TEST_P(GradientFailures, ReportAndStop) {
  const GradFailCase &t = GetParam();
  load();
  if (t.grad) ODX_set_grad_callback(ctx, quadraticCallback);
  if (t.perResidual) ODX_lsq_set_jac_callback_nvec(ctx, jacobianOneByOne);
  if (t.atOnce) ODX_lsq_set_jac_callback(ctx, jacobianAtOnce);
  probe.result = t.callbackResult;
  probe.log.lines.clear();
  EXPECT_EQ(evalGA(), 0);
  EXPECT_EQ(ctx->returnCode, t.returnCode);
  EXPECT_EQ(ctx->solveStatus, 5);
  EXPECT_EQ(probe.log.all(), t.message);
}

// #code turns the argument into text exactly as written, so GRAD_FAILED(-502) yields "-502" and
// joins the neighbouring literals into one expected message.
#define GRAD_FAILED(code)                                                 \
  "ERROR: User routine for grad_callback returned " #code ".\n"           \
  "       Could not evaluate first derivatives at the current point.\n" \
  "       No further progress can be made.\n"

// Only -502 keeps its own code. A -504, which a function evaluation keeps as a user stop, is an
// ordinary failure here and becomes -500, though the message still shows the number that the
// callback returned.
INSTANTIATE_TEST_SUITE_P(
    Table, GradientFailures,
    ::testing::Values(
        GradFailCase{"Undefined", false, false, false, 0, -500, "ERROR: User routine for grad_callback undefined.\n"},
        GradFailCase{"GradAndLeastSquares", true, false, true, 0, -500,
                     "ERROR: User routine for grad_callback and nonlinear least-squares residuals jacobian both "
                     "defined.\n"},
        GradFailCase{"BothJacobianForms", false, true, true, 0, -500,
                     "ERROR: User routine for nonlinear least-squares jacobian defined twice.\n"},
        GradFailCase{"EvalError", true, false, false, -502, -502, GRAD_FAILED(-502)},
        GradFailCase{"UserStopIsFailure", true, false, false, -504, -500, GRAD_FAILED(-504)},
        GradFailCase{"OtherNegative", true, false, false, -1, -500, GRAD_FAILED(-1)}),
    [](const ::testing::TestParamInfo<GradFailCase> &info) { return std::string(info.param.name); });

TEST_F(EvalFixture, FunctionsAndGradientTogether) {
  load();
  ODX_set_func_callback(ctx, quadraticCallback);
  ODX_set_grad_callback(ctx, quadraticCallback);
  ProblemData &p = ctx->problem;
  // The result follows the gradient convention, so 1 is success. Two calls with EVALGA as the last
  // show that the functions are evaluated first.
  EXPECT_EQ(callbackForEVALFCGA(ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, &probe), 1);
  EXPECT_EQ(probe.calls, 2);
  EXPECT_EQ(probe.lastRequest, ODX_EVALGA);

  probe.calls = 0;
  // -502 makes the function call fail, and the combined wrapper reports that as 0 rather than as
  // the negative code.
  probe.result = -502;
  EXPECT_EQ(callbackForEVALFCGA(ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, &probe), 0);
  EXPECT_EQ(probe.calls, 1);  // the gradient is not asked for after a failed function evaluation
}

// Second derivatives by hessopt and request.
TEST_F(EvalFixture, HessianRequestsAreCountedAndForwarded) {
  load();
  ODX_set_hess_callback(ctx, quadraticCallback);
  // ODX_EVALH_NO_F comes last, so the array keeps the zeros of the request without the objective,
  // which the final check reads.
  for (int request : {ODX_EVALH, ODX_EVALH_NO_F}) {
    EXPECT_EQ(evalH(request), 1);
    EXPECT_EQ(probe.lastRequest, request);
  }
  ctx->problem.hessVector[0] = 3.0;
  ctx->problem.hessVector[1] = -1.0;
  EXPECT_EQ(evalH(ODX_EVALHV), 1);
  EXPECT_EQ(evalH(ODX_EVALHV_NO_F), 1);
  // Each counter covers both variants of its request, with and without the objective: two matrices
  // and two products.
  EXPECT_EQ(ctx->stats.hEvals, 2);
  EXPECT_EQ(ctx->stats.hvEvals, 2);
  // Each product doubles the vector in place, so 3 becomes 6 and then 12.
  EXPECT_DOUBLE_EQ(ctx->problem.hessVector[0], 12.0);
  EXPECT_DOUBLE_EQ(ctx->problem.hess[0], 0.0);  // the last request left the objective out
}

struct HessFailCase {
  // hessopt selects where second derivatives come from, and callback tells whether a Hessian
  // routine is installed. As for gradients, the wrapper's own result is 0 in every row.
  const char *name;
  int hessopt;
  bool callback;
  int callbackResult;
  int returnCode;
  const char *message;
};

class HessianFailures : public EvalFixture, public ::testing::WithParamInterface<HessFailCase> {};

TEST_P(HessianFailures, ReportAndStop) {
  const HessFailCase &t = GetParam();
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, t.hessopt), 0);
  load();
  if (t.callback) ODX_set_hess_callback(ctx, quadraticCallback);
  probe.result = t.callbackResult;
  probe.log.lines.clear();
  EXPECT_EQ(evalH(ODX_EVALH), 0);
  EXPECT_EQ(ctx->returnCode, t.returnCode);
  EXPECT_EQ(ctx->solveStatus, 5);
  EXPECT_EQ(probe.log.all(), t.message);
}

#define HESS_FAILED(code)                                                  \
  "ERROR: User routine for hess_callback returned " #code ".\n"            \
  "       Could not evaluate second derivatives at the current point.\n" \
  "       No further progress can be made.\n"

// Options 1 and 5 need the user's routine and report when it is missing. Options 2 and 7 fail with
// the general message and -500 as the returned value: 2 offers no Hessian even with a routine
// installed, and 7 has no residuals to build one from. As for gradients, -504 ends up as -500.
INSTANTIATE_TEST_SUITE_P(
    Table, HessianFailures,
    ::testing::Values(
        HessFailCase{"ExactUndefined", 1, false, 0, -500, "ERROR: User routine for hess_callback undefined.\n"},
        HessFailCase{"ProductUndefined", 5, false, 0, -500, "ERROR: User routine for hess_callback undefined.\n"},
        HessFailCase{"EvalError", 1, true, -502, -502, HESS_FAILED(-502)},
        HessFailCase{"UserStopIsFailure", 1, true, -504, -500, HESS_FAILED(-504)},
        HessFailCase{"QuasiNewtonHasNoHessian", 2, true, 0, -500, HESS_FAILED(-500)},
        HessFailCase{"GaussNewtonWithoutResiduals", 7, false, 0, -500, HESS_FAILED(-500)}),
    [](const ::testing::TestParamInfo<HessFailCase> &info) { return std::string(info.param.name); });

// New-point notification.
int newptCallback(ODX_context *, const int, const int, const int, const double *, const double *, const double obj,
                  const double *, const double *, const double *, void *userParams) {
  // The objective arrives by value in this form and the arrays are const, so there is nothing here
  // to write back.
  auto *probe = static_cast<Probe *>(userParams);
  probe->calls++;
  probe->lastRequest = 100;  // marks the newpt form
  probe->seenObj = obj;
  return probe->result;
}

TEST_F(EvalFixture, NewptFormIsPreferred) {
  load();
  ODX_set_newpoint_callback(ctx, quadraticCallback);
  // Both forms are installed; a single call that leaves the marker 100 shows that the general form
  // is skipped, not run as well.
  ODX_set_newpt_callback(ctx, newptCallback);
  ctx->problem.obj = 7.5;
  EXPECT_EQ(newPoint(), 1);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.lastRequest, 100);
  EXPECT_EQ(probe.seenObj, 7.5);
}

TEST_F(EvalFixture, GeneralNewpointFormGetsCopies) {
  load();
  ODX_set_newpoint_callback(ctx, quadraticCallback);
  ProblemData &p = ctx->problem;
  // Values that differ from the -1 written by the callback, so a write that reached the solver's
  // data would show below.
  p.obj = 7.5;
  p.c[0] = 3.0;
  EXPECT_EQ(newPoint(), 1);
  EXPECT_EQ(probe.lastRequest, ODX_NEWPOINT);
  EXPECT_EQ(probe.seenObj, 7.5);
  // The constraint values come in an array of their own, and the two derivative pointers are null,
  // so a newpoint routine of this form cannot read derivatives.
  EXPECT_NE(probe.lastC, p.c);
  EXPECT_EQ(probe.lastObjGrad, nullptr);
  EXPECT_EQ(probe.lastJac, nullptr);
  EXPECT_EQ(p.obj, 7.5);
  EXPECT_EQ(p.c[0], 3.0);
}

TEST_F(EvalFixture, NewpointCopyThatCannotBeAllocatedUnwinds) {
  load();
  ODX_set_newpoint_callback(ctx, quadraticCallback);
  // Armed only after the setup, so that the failure hits the allocation made inside newPoint() and
  // not one made by load().
  setAllocationFailureCountdown(1);
  // The failed allocation does not return through newPoint() in the normal way; guardedCall
  // catches the unwinding and turns it into the result -503.
  int r = guardedCall(ctx, [&] { return newPoint(); });
  // Switched off at once, so that later allocations in this or another test are not affected.
  setAllocationFailureCountdown(0);
  EXPECT_EQ(r, -503);
  EXPECT_EQ(ctx->returnCode, -503);
  EXPECT_EQ(probe.calls, 0);  // never called with a copy that does not exist
}

struct NewpointCase {
  // expected is 1 when the solve may go on and 0 when it has to stop. installed false leaves the
  // context without any newpoint routine.
  const char *name;
  bool installed;
  int callbackResult, debug;
  int expected, returnCode, solveStatus;
  const char *message;
};

class NewpointResults : public EvalFixture, public ::testing::WithParamInterface<NewpointCase> {};

TEST_P(NewpointResults, MapTheResult) {
  const NewpointCase &t = GetParam();
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_DEBUG, t.debug), 0);
  load();
  if (t.installed) ODX_set_newpt_callback(ctx, newptCallback);
  probe.result = t.callbackResult;
  probe.log.lines.clear();
  EXPECT_EQ(newPoint(), t.expected);
  EXPECT_EQ(ctx->returnCode, t.returnCode);
  EXPECT_EQ(ctx->solveStatus, t.solveStatus);
  EXPECT_EQ(probe.log.all(), t.message);
}

// A stop by -504 keeps its code and prints its line only with debug 1. Any other failure, here -3,
// is reported even with debug 0 and stored as -500, and so is a missing routine.
INSTANTIATE_TEST_SUITE_P(
    Table, NewpointResults,
    ::testing::Values(NewpointCase{"GoOn", true, 0, 0, 1, 0, 4, ""},
                      NewpointCase{"StopQuiet", true, -504, 0, 0, -504, 5, ""},
                      NewpointCase{"StopDebug", true, -504, 1, 0, -504, 5,
                                   "\nEXIT: User routine for newpt_callback returned -504.\n"},
                      NewpointCase{"Failure", true, -3, 0, 0, -500, 5,
                                   "ERROR: User routine for newpt_callback returned -3.\n"
                                   "       User's newpoint operation apparently failed.\n"},
                      NewpointCase{"Undefined", false, 0, 0, 0, -500, 5,
                                   "ERROR: User routine for newpt_callback undefined.\n"}),
    [](const ::testing::TestParamInfo<NewpointCase> &info) { return std::string(info.param.name); });

// The start-point evaluation.
TEST_F(EvalFixture, EvaluateFCGAFillsTheContextArrays) {
  load();
  ODX_set_func_callback(ctx, quadraticCallback);
  ODX_set_grad_callback(ctx, quadraticCallback);
  int status = 0;
  // The last argument 1 asks for functions as well as derivatives, and status 2 afterwards says
  // that the evaluation was completed.
  EXPECT_EQ(evaluateFCGA(ctx, &status, 1), 0);
  EXPECT_EQ(status, 2);
  EXPECT_DOUBLE_EQ(ctx->problem.obj, 5.0);
  EXPECT_DOUBLE_EQ(ctx->problem.objGrad[0], 2.0);

  // Both are reset so that the second call is judged alone: one callback call, for the gradient,
  // which also shows that the function values are not recomputed.
  status = 0;
  probe.calls = 0;
  EXPECT_EQ(evaluateFCGA(ctx, &status, 0), 0);  // derivatives only
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.lastRequest, ODX_EVALGA);
}

struct FcgaCase {
  // statusAfter tells a failed evaluation, where status stays 0, from one that went through, where
  // it becomes 2.
  const char *name;
  int gradopt;
  int funcResult;
  bool grad;
  int expected, statusAfter, returnCode;
  const char *message;
};

class EvaluateFCGAResults : public EvalFixture, public ::testing::WithParamInterface<FcgaCase> {};

TEST_P(EvaluateFCGAResults, ReportFailures) {
  const FcgaCase &t = GetParam();
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, t.gradopt), 0);
  load();
  ODX_set_func_callback(ctx, quadraticCallback);
  if (t.grad) ODX_set_grad_callback(ctx, quadraticCallback);
  probe.result = t.funcResult;
  probe.log.lines.clear();
  // Starts at 0, so a 0 found afterwards means that the call left it alone.
  int status = 0;
  EXPECT_EQ(evaluateFCGA(ctx, &status, 1), t.expected);
  EXPECT_EQ(status, t.statusAfter);
  EXPECT_EQ(ctx->returnCode, t.returnCode);
  EXPECT_EQ(probe.log.all(), t.message);
}

// The callback's codes are mapped once more here: -502 becomes -2 with nothing stored or logged,
// and -9 becomes -1 with -500 and a message. Without a gradient callback the call still succeeds
// with status 2 and no message.
INSTANTIATE_TEST_SUITE_P(
    Table, EvaluateFCGAResults,
    ::testing::Values(FcgaCase{"EvalError", 1, -502, true, -2, 0, 0, ""},
                      FcgaCase{"CallbackFailure", 1, -9, true, -1, 0, -500,
                               "ERROR: User routine for func_callback returned -9.\n"
                               "       Could not evaluate objective or constraints at the current point.\n"},
                      FcgaCase{"NoGradientCallback", 1, 0, false, 0, 2, 0, ""}),
    [](const ::testing::TestParamInfo<FcgaCase> &info) { return std::string(info.param.name); });

// Threads evaluating through one context lose no count.
TEST_F(EvalFixture, ConcurrentEvaluationsCountEveryCall) {
  // Central differences make each gradient call add to fcEvals too, so both wrappers compete for
  // the same counter.
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, 5), 0);
  load();
  ODX_set_func_callback(ctx, quadraticCallback);
  ODX_set_grad_callback(ctx, quadraticCallback);
  constexpr int perThread = 200, threads = 4;
  // Each thread counts into its own copy, which the reduction adds up; the gtest checks run only
  // after the parallel region.
  int failures = 0;
#pragma omp parallel num_threads(threads) reduction(+ : failures)
  {
    // The callback increments calls without any locking, so each thread needs its own probe and
    // its own output arrays. Only the context and its counters are shared.
    Probe local;
    double obj, c[1], grad[2], jac[2];
    const double x[2] = {1.0, 2.0};
    for (int k = 0; k < perThread; k++) {
      if (callbackForEVALFC(ctx, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, &local) != 0) failures++;
      if (callbackForEVALGA(ctx, x, nullptr, &obj, c, grad, jac, nullptr, nullptr, &local) != 1) failures++;
    }
  }
  EXPECT_EQ(failures, 0);
  // 4 * 200 = 800 rounds, each with 1 function evaluation and 2 * 2 = 4 charged for the
  // central-difference gradient, make 4000. The per-iteration counter takes only the direct
  // evaluations, 800. A lost update would leave either number too low.
  EXPECT_EQ(ctx->stats.fcEvals, threads * perThread * (1 + 2 * 2));
  EXPECT_EQ(ctx->stats.fcEvalsThisIter, threads * perThread);
}

}  // namespace
