// The derivative checker: the solve's check with its report, verdict and
// exit codes, and ODX_check_first_ders through callbacks or by reverse
// communication.
#include <math.h>

#include <string>
#include <vector>

#include "problem/deriv_check/deriv_check.h"
#include "problem_fixtures.h"

namespace {

// f = x0^2 + 3 x0 x1, c0 = x0 x1^2; Jacobian (x0, c0), (x1, c0); Hessian
// upper triangle (0,0), (0,1), (1,1).  Each derivative can be made wrong.
struct CheckModel {
  CapturedLog log;
  double gradError = 0.0;  // added to objGrad[1]
  double jacError = 0.0;   // added to jac[1]
  double hessError = 0.0;  // added to hess[1] and to the product's entry 0
  double failAbove = INFINITY;  // func gives -502 once x0 exceeds this
  std::vector<double> firstX;   // the first point evaluated

  // The callbacks are static and hold no state, so the model of the running test reaches them
  // through the user pointer.
  static CheckModel *of(void *p) { return static_cast<CheckModel *>(p); }

  // Used by the callback and by the reverse-communication driver alike, so both forms check the
  // same functions. The deliberate errors go into the derivatives and leave these values exact.
  static void functions(const double *x, double *obj, double *c) {
    *obj = x[0] * x[0] + 3 * x[0] * x[1];
    c[0] = x[0] * x[1] * x[1];
  }
  // At the start point (1.5, -0.5) the exact values are (1.5, 4.5) for the gradient and (0.25,
  // -1.5) for the Jacobian.
  static void derivatives(const CheckModel &m, const double *x, double *g, double *jac) {
    g[0] = 2 * x[0] + 3 * x[1];
    g[1] = 3 * x[0] + m.gradError;
    jac[0] = x[1] * x[1];
    jac[1] = 2 * x[0] * x[1] + m.jacError;
  }
  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *p) {
    // An empty vector marks that nothing has been recorded, so later perturbed points do not
    // overwrite the first one. A test clears it to record again.
    if (of(p)->firstX.empty()) of(p)->firstX.assign(x, x + 2);
    functions(x, obj, c);
    // The comparison is strict: with a limit of 1.5 the start point itself still evaluates, and
    // the first step above it fails.
    return x[0] > of(p)->failAbove ? ODX_RC_EVAL_ERR : 0;
  }
  static int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
                  double *jac, double *, double *, void *p) {
    derivatives(*of(p), x, g, jac);
    return 0;
  }
  static int hess(int request, int, int, int, int, const double *x, const double *lambda, double *, double *,
                  double *, double *, double *h, double *hv, void *p) {
    // The constraint's multiplier is the first entry; the two after it belong to the variables and
    // do not enter the Hessian.
    const double l = lambda[0];
    // At the start point with multiplier 0.7 these are 2, 3 - 0.7 = 2.3 and 2.1.
    const double h00 = 2, h01 = 3 + 2 * l * x[1], h11 = 2 * l * x[0];
    if (request == ODX_EVALH) {
      h[0] = h00;
      h[1] = h01 + of(p)->hessError;
      h[2] = h11;
    } else {
      // hv carries the vector in and the product out. Both entries are saved first because the
      // second result still needs the old hv[0].
      const double v0 = hv[0], v1 = hv[1];
      hv[0] = h00 * v0 + h01 * v1 + of(p)->hessError;
      hv[1] = h01 * v0 + h11 * v1;
    }
    return 0;
  }
};

ProblemDef checkProblem() {
  ProblemDef s;
  s.n = 2;
  s.cType = {ODX_CONTYPE_GENERAL};
  s.cLo = {-INF};
  s.cUp = {100};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.hessRows = {0, 0, 1};
  s.hessCols = {0, 1, 1};
  s.x0 = {1.5, -0.5};
  // A nonzero multiplier brings the constraint's curvature into the Hessian; with 0 the entry
  // (1,1) would vanish. The length is m + n = 3.
  s.lambda0 = {0.7, 0, 0};
  return s;
}

struct CheckFixture : ::testing::Test {
  // Declared before the context, which is built with its address; members are destroyed in reverse
  // order, so the model outlives it.
  CheckModel model;
  OwnedContext<CheckModel> owned{&model};
  // A plain second pointer to the same context, which a test may redirect for a while.
  ODX_context *ctx = owned.ctx;

  // A failed ASSERT in a helper leaves the helper but not the test that called it.
  void setInt(int id, int value) { ASSERT_EQ(ODX_set_int_param(ctx, id, value), 0) << id; }
  // Without callbacks the context is ready for reverse communication, where the caller computes
  // the values.
  void load(bool callbacks = true, ProblemDef s = checkProblem()) {
    ASSERT_EQ(loadProblem(ctx, s), 0);
    if (!callbacks) return;
    ODX_set_func_callback(ctx, CheckModel::func);
    ODX_set_grad_callback(ctx, CheckModel::grad);
    ODX_set_hess_callback(ctx, CheckModel::hess);
  }
  int solve() {
    // These vectors start at zero, yet the check runs at the loaded start point, as the logged
    // gradient value 4.6 shows.
    std::vector<double> x(2), lambda(3);
    double obj = 0;
    return ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &model);
  }
  // Searches the joined log, so the text may lie anywhere in it; lineOf compares whole entries
  // instead.
  bool logs(const std::string &text) const { return model.log.all().find(text) != std::string::npos; }
  // The position of the line, or -1.
  int lineOf(const std::string &text) const {
    for (size_t i = 0; i < model.log.lines.size(); i++)
      if (model.log.lines[i] == text) return (int)i;
    return -1;
  }
  bool lineStarts(int i, const std::string &prefix) const {
    // The range test comes first so that the -1 of a failed lineOf yields false instead of an
    // invalid access.
    return i >= 0 && i < (int)model.log.lines.size() && model.log.lines[i].rfind(prefix, 0) == 0;
  }
};

// ---- the solve's checker -----------------------------------------------------

struct SolveCase {
  const char *name;
  // derivcheck 1 covers first derivatives, 2 the Hessian and 3 both; type 1 takes forward and 2
  // central differences. With terminate 2 the solve ends even after a check that passed.
  int derivcheck, type, hessopt, gradopt, terminate;
  double gradError, jacError, hessError, failAbove;
  // The code is -523 when the check fails or an evaluation error cuts it short, and -524 when it
  // ends the solve without a failure.
  int expectedCode;
  std::vector<const char *> present, absent;
};

class SolveCheck : public CheckFixture, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(SolveCheck, ReportsAndEnds) {
  const SolveCase &t = GetParam();
  setInt(ODX_PARAM_DERIVCHECK, t.derivcheck);
  setInt(ODX_PARAM_DERIVCHECK_TYPE, t.type);
  setInt(ODX_PARAM_HESSOPT, t.hessopt);
  setInt(ODX_PARAM_GRADOPT, t.gradopt);
  setInt(ODX_PARAM_DERIVCHECK_TERMINATE, t.terminate);
  load();
  // The callbacks read these fields when they run, so setting them after the load is early enough.
  model.gradError = t.gradError;
  model.jacError = t.jacError;
  model.hessError = t.hessError;
  model.failAbove = t.failAbove;
  EXPECT_EQ(solve(), t.expectedCode);
  for (const char *text : t.present) EXPECT_TRUE(logs(text)) << "missing: " << text << "\n" << model.log.all();
  // Absent: no line begins with the text.
  for (const char *text : t.absent)
    for (const std::string &line : model.log.lines) EXPECT_NE(line.rfind(text, 0), 0u) << "present: " << text;
}

// This text is also the tail of EXIT_FAILED. Absent texts are therefore matched at the start of a
// line, or the evaluation error row, which has the exit line but no verdict, would fail.
const char *FAILED = "Derivative check failed.\n";
const char *PASSED = "Derivative check passed.\n";
const char *EXIT_FAILED = "EXIT: Derivative check failed.\n";
const char *EXIT_FINISHED = "EXIT: Derivative check finished.\n";
const char *HEADER = "Ondrix Derivative Check Information\n\n";
// The leading line break belongs to the first summary line. When the Hessian alone is checked, its
// summary carries the break instead.
const char *GRAD_SUMMARY = "\nMaximum relative difference in the objective gradient = ";
const char *SKIP = "\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n";

// The errors are far above the tolerance of 1e-6: the wrong gradient is 4.6 against 4.5, the wrong
// Jacobian entry -1 against -1.5 and the wrong Hessian entry 2.55 against 2.3. A wrong gradient
// goes unnoticed when gradients come from finite differences, because then the check is left out,
// though terminate 2 still ends the solve. The last row fails at the first perturbed point, after
// the header but before any summary.
INSTANTIATE_TEST_SUITE_P(
    Cases, SolveCheck,
    ::testing::Values(
        SolveCase{"wrong_gradient", 1, 1, 1, 1, 1, 0.1, 0, 0, INFINITY, -523,
                  {HEADER, "Checking 1st derivatives with forward finite differences.\n",
                   "Derivative check performed at user-supplied initial 'x' point.\n",
                   "Printing relative differences >   1.0000e-06.\n",
                   "\nWARNING: The discrepancy for objective gradient element objGrad[1]\n", GRAD_SUMMARY,
                   "Maximum relative difference in the Jacobian           = ", FAILED, EXIT_FAILED},
                  {PASSED, "\nWARNING: The discrepancy for objective gradient element objGrad[0]",
                   "\nWARNING: The discrepancy for Jacobian"}},
        SolveCase{"wrong_jacobian_central", 1, 2, 1, 1, 1, 0, 0.5, 0, INFINITY, -523,
                  {"Checking 1st derivatives with central finite differences.\n",
                   "\nWARNING: The discrepancy for Jacobian element jac[1]\n",
                   "     corresponding to constraint c[0], variable x[1],\n", FAILED, EXIT_FAILED},
                  {"\nWARNING: The discrepancy for objective gradient", PASSED}},
        SolveCase{"correct_always_terminates", 3, 2, 1, 1, 2, 0, 0, 0, INFINITY, -524,
                  {"Checking all derivatives with central finite differences.\n",
                   "Derivative check performed at user-supplied initial 'lambda'.\n",
                   "Maximum relative difference in the Hessian            = ", PASSED, EXIT_FINISHED},
                  {"\nWARNING: The discrepancy", FAILED}},
        SolveCase{"finite_difference_gradients_print_nothing", 1, 1, 1, 2, 2, 0.1, 0, 0, INFINITY, -524,
                  {EXIT_FINISHED},
                  {HEADER, FAILED, PASSED}},
        SolveCase{"wrong_hessian", 2, 1, 1, 1, 1, 0, 0, 0.25, INFINITY, -523,
                  {"Checking 2nd derivatives (Hessian) with forward finite differences.\n",
                   "\nWARNING: The discrepancy for Hessian element hess[1]\n",
                   "     corresponding to Row Index           0, Column Index         1,\n",
                   "\nMaximum relative difference in the Hessian            = ", FAILED, EXIT_FAILED},
                  {PASSED, GRAD_SUMMARY}},
        SolveCase{"wrong_hessian_product", 2, 2, 5, 1, 1, 0, 0, 0.25, INFINITY, -523,
                  {"\nWARNING: The discrepancy for Hessian-vector product element hessvec[0]\n",
                   "     corresponding to Variable Index         0,\n",
                   "Maximum relative difference in the Hessian product    = ", FAILED},
                  {"\nWARNING: The discrepancy for Hessian-vector product element hessvec[1]", PASSED}},
        SolveCase{"correct_hessian_product_forward", 3, 1, 5, 1, 2, 0, 0, 0, INFINITY, -524,
                  {"Maximum relative difference in the Hessian product    = ", PASSED, EXIT_FINISHED},
                  {"\nWARNING: The discrepancy"}},
        SolveCase{"quasi_newton_skips_hessian", 2, 1, 2, 1, 2, 0, 0, 0, INFINITY, -524,
                  {SKIP, "         Skipping the Hessian derivative check.\n", PASSED, EXIT_FINISHED},
                  {"Maximum relative difference in the Hessian", "\nMaximum relative difference in the Hessian",
                   FAILED}},
        SolveCase{"evaluation_error_ends_without_verdict", 1, 1, 1, 1, 1, 0, 0, 0, 1.5, -523,
                  {HEADER, EXIT_FAILED},
                  {GRAD_SUMMARY, FAILED, PASSED}}),
    [](const ::testing::TestParamInfo<SolveCase> &info) { return std::string(info.param.name); });

TEST_F(CheckFixture, ReportedEntryHasFiveLinesAndSixWithNames) {
  setInt(ODX_PARAM_DERIVCHECK, 1);
  load();
  model.gradError = 0.1;
  EXPECT_EQ(solve(), ODX_RC_DERIV_CHECK_FAILED);
  int i = lineOf("\nWARNING: The discrepancy for objective gradient element objGrad[1]\n");
  // Must stop the test on failure, since the lines after it are indexed from i without a range
  // check.
  ASSERT_GE(i, 0);
  EXPECT_EQ(model.log.lines[i + 1], "     exceeds the derivative check relative tolerance of 1.000000e-06.\n");
  // The analytic value is 3 * 1.5 + 0.1 = 4.6 and the difference quotient is about 4.5, which
  // gives 0.1 / 4.6 = 0.0217.
  EXPECT_EQ(model.log.lines[i + 2], "     analytic (user-supplied) value =   4.600000000000e+00,\n");
  EXPECT_TRUE(lineStarts(i + 3, "     finite-difference value        =   4.5"));
  EXPECT_TRUE(lineStarts(i + 4, "     |rel diff| =  2.17"));
  // The entry's block ends there: the summary follows.
  EXPECT_TRUE(lineStarts(i + 5, GRAD_SUMMARY));

  CheckModel named;
  OwnedContext<CheckModel> second(&named);
  // Redirecting the plain pointer frees nothing; it is set back at the end of the test.
  ctx = second.ctx;
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_DERIVCHECK, 1), 0);
  ASSERT_EQ(loadProblem(ctx, checkProblem()), 0);
  ODX_set_func_callback(ctx, CheckModel::func);
  ODX_set_grad_callback(ctx, CheckModel::grad);
  ODX_set_hess_callback(ctx, CheckModel::hess);
  // Writable arrays are used because the name lists are of type char *, to which a string literal
  // does not convert.
  char x0[] = "alpha", x1[] = "beta", c0[] = "ring";
  char *varNames[] = {x0, x1}, *conNames[] = {c0};
  ASSERT_EQ(ODX_set_names(ctx, "cost", varNames, conNames), 0);
  named.gradError = 0.1;
  named.jacError = 0.1;
  std::vector<double> x(2), lambda(3);
  double obj = 0;
  // The solve helper would pass the fixture's own model as user pointer, so the call is written
  // out with the named one.
  EXPECT_EQ(ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &named),
            ODX_RC_DERIV_CHECK_FAILED);
  const std::vector<std::string> &lines = named.log.lines;
  size_t j = 0;
  while (j < lines.size() && lines[j] != "\nWARNING: The discrepancy for objective gradient element objGrad[1]\n") j++;
  // Stops the test if the warning was not found or if fewer than five lines follow it.
  ASSERT_LT(j + 5, lines.size());
  // The line with the name comes right after the headline and moves the rest down by one, so the
  // relative difference stands at j + 5 rather than i + 4.
  EXPECT_EQ(lines[j + 1], "     corresponding to variable beta,\n");
  EXPECT_EQ(lines[j + 2], "     exceeds the derivative check relative tolerance of 1.000000e-06.\n");
  EXPECT_TRUE(lines[j + 5].rfind("     |rel diff| = ", 0) == 0);
  // A Jacobian entry names its row and its column, so both kinds of name appear in one line.
  EXPECT_NE(named.log.all().find("     corresponding to constraint ring, variable beta,\n"), std::string::npos);
  ctx = owned.ctx;
}

TEST_F(CheckFixture, RandomCheckPointHonoursTheBounds) {
  ProblemDef s = checkProblem();
  s.xLo = {2.0, -INF};
  s.xUp = {2.0, INF};  // x0 fixed: the point takes its upper bound
  load(true, s);
  ctx->options.derivcheck = 1;
  // A null x asks the checker to generate the point itself.
  EXPECT_EQ(derivCheck(ctx, nullptr, ctx->problem.lambda, 1, &model, 1e-6, 1e-6), 0);
  ASSERT_EQ(model.firstX.size(), 2u);
  EXPECT_EQ(model.firstX[0], 2.0);
  // A variable without bounds gets a value from 0 up to but not including 1.
  EXPECT_GE(model.firstX[1], 0.0);
  EXPECT_LT(model.firstX[1], 1.0);
  EXPECT_TRUE(logs("Derivative check performed at randomly generated 'x' point.\n"));
  // The same point in every run.
  const std::vector<double> first = model.firstX;
  // Emptied so that the callback records the first point of the second run.
  model.firstX.clear();
  EXPECT_EQ(derivCheck(ctx, nullptr, ctx->problem.lambda, 1, &model, 1e-6, 1e-6), 0);
  // Exact equality holds only if the generator starts from the same state in both runs.
  EXPECT_EQ(model.firstX, first);
}

TEST_F(CheckFixture, SolveCheckerLeavesTheCallersPointAlone) {
  load();
  ctx->options.derivcheck = 1;
  model.failAbove = 1.5;  // fails at the first perturbation of x0
  std::vector<double> x = {1.5, -0.5};
  const int result = derivCheck(ctx, x.data(), ctx->problem.lambda, 1, &model, 1e-6, 1e-6);
  EXPECT_EQ(result, ODX_RC_EVAL_ERR);
  // The failure strikes while x0 is perturbed, and the caller must still find the original values.
  EXPECT_EQ(x, (std::vector<double>{1.5, -0.5}));
  // The scratch arrays have to be released on the error path as well.
  EXPECT_EQ(ctx->derivCheck.scratchRows, nullptr);
}

// ---- ODX_check_first_ders ----------------------------------------------------

// Drives a reverse-communication pass with the model's values and returns
// the sequence of results.
std::vector<int> drivePass(ODX_context *ctx, CheckModel &model, int method, std::vector<double> &x,
                           double absTol = 1e-6, double relTol = 1e-6) {
  std::vector<int> results;
  // The first call has no request to answer yet, so it passes these zeros.
  double obj = 0, c[1] = {0}, g[2] = {0, 0}, jac[2] = {0, 0};
  // Bounds the loop, so a checker that keeps asking produces a wrong sequence instead of a test
  // that hangs.
  for (int guard = 0; guard < 100; guard++) {
    // The values computed for one request are handed over by the next call. The checker changes x
    // in place between calls, so they must be computed at the current x.
    const int r = ODX_check_first_ders(ctx, x.data(), method, 0, absTol, relTol, obj, c, g, jac, nullptr);
    results.push_back(r);
    // Result 1 asks for function values and 2 for derivatives; 0 or a negative code ends the pass.
    if (r == 1) CheckModel::functions(x.data(), &obj, c);
    else if (r == 2) CheckModel::derivatives(model, x.data(), g, jac);
    else break;
  }
  return results;
}

TEST_F(CheckFixture, ReverseCommunicationSequences) {
  load(false);
  std::vector<double> x = {1.5, -0.5};
  // Forward differences need the base values, the derivatives and one perturbed evaluation for
  // each of the two variables.
  EXPECT_EQ(drivePass(ctx, model, 1, x), (std::vector<int>{1, 2, 1, 1, 0}));
  EXPECT_EQ(x, (std::vector<double>{1.5, -0.5}));
  // Central differences need no base values, but they take a step up and a step down for each
  // variable, hence four evaluations.
  EXPECT_EQ(drivePass(ctx, model, 2, x), (std::vector<int>{2, 1, 1, 1, 1, 0}));
  EXPECT_EQ(x, (std::vector<double>{1.5, -0.5}));
  EXPECT_FALSE(logs("WARNING: The discrepancy"));
  EXPECT_TRUE(logs("Check 1st Derivatives with Forward Finite Differences\n"));
  EXPECT_TRUE(logs("Check 1st Derivatives with Central Finite Differences\n"));
  EXPECT_TRUE(logs("    Print absolute differences >   1.0000e-06\n"));
  EXPECT_TRUE(logs("      and relative differences >   1.0000e-06\n"));
  // Phase 0 means that no pass is open, so the next call starts a new one.
  EXPECT_EQ(ctx->derivCheck.phase, 0);
  EXPECT_EQ(ctx->derivCheck.scratchRows, nullptr);
}

TEST_F(CheckFixture, ReverseCommunicationReportsWithTheAbsoluteTest) {
  load(false);
  // The analytic entry becomes -1.5 + 0.5 = -1, while the differences give -1.5.
  model.jacError = 0.5;
  std::vector<double> x = {1.5, -0.5};
  // The pass ends with 0 although an entry is reported: discrepancies go to the log, not into the
  // result.
  EXPECT_EQ(drivePass(ctx, model, 1, x, 1e-3, 0.9).back(), 0);
  // |diff| 0.5 passes the relative test (0.9 * 1.5) but not the absolute one.
  EXPECT_TRUE(logs("\nWARNING: The discrepancy for Jacobian element jac[1]\n"));
  EXPECT_TRUE(logs("     corresponding to:\n"));
  EXPECT_TRUE(logs("     Constraint        0,"));
  EXPECT_TRUE(logs("  Variable          1,\n"));
  EXPECT_TRUE(logs("     exceeds the derivative check absolute tolerance of 1.000000e-03.\n"));
  // Emptied so that the next message cannot be one left from the first pass.
  model.log.lines.clear();
  // Now 0.5 exceeds both limits, and the message names both tolerances.
  EXPECT_EQ(drivePass(ctx, model, 1, x, 1e-3, 1e-6).back(), 0);
  EXPECT_TRUE(
      logs("     exceeds the derivative check relative and absolute tolerances of 1.000000e-06 / 1.000000e-03.\n"));
}

struct EndCase {
  const char *name;
  int method;
  int callsBeforeFailure;  // answered requests before the failing call
  // Selects between the two ways an answer can fail, and with it the code: -502 for the flag, -517
  // for a missing array.
  bool flag;               // evalFailed set (else a missing array)
  int expected;
};

class ReverseEnd : public CheckFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ReverseEnd, EndsThePassAndRestoresX) {
  const EndCase &t = GetParam();
  load(false);
  std::vector<double> x = {1.5, -0.5};
  double obj = 0, c[1] = {0}, g[2] = {0, 0}, jac[2] = {0, 0};
  // Opens the pass and returns the first request.
  int r = ODX_check_first_ders(ctx, x.data(), t.method, 0, 1e-6, 1e-6, obj, c, g, jac, nullptr);
  for (int k = 0; k < t.callsBeforeFailure; k++) {
    if (r == 1) CheckModel::functions(x.data(), &obj, c);
    if (r == 2) CheckModel::derivatives(model, x.data(), g, jac);
    r = ODX_check_first_ders(ctx, x.data(), t.method, 0, 1e-6, 1e-6, obj, c, g, jac, nullptr);
    // The pass must still be open here, or the failing call below would start a new one.
    ASSERT_GT(r, 0);
  }
  // Remembers the pending request, because a missing array is an error for the arrays that were
  // asked for.
  const bool wantsFunctions = r == 1;
  // With the flag set all arrays are given, so the flag is the sole cause of the failure.
  // Otherwise the requested arrays are null and the others are valid.
  r = ODX_check_first_ders(ctx, x.data(), t.method, t.flag ? 1 : 0, 1e-6, 1e-6, obj,
                           t.flag || !wantsFunctions ? c : nullptr, t.flag || wantsFunctions ? g : nullptr,
                           t.flag || wantsFunctions ? jac : nullptr, nullptr);
  EXPECT_EQ(r, t.expected);
  // In the rows that fail at a perturbed point, x has been moved when the error arrives and must
  // be put back.
  EXPECT_EQ(x, (std::vector<double>{1.5, -0.5}));
  EXPECT_EQ(ctx->derivCheck.phase, 0);
  EXPECT_EQ(ctx->derivCheck.scratchRows, nullptr);
  // A fresh pass starts from the beginning.
  EXPECT_EQ(drivePass(ctx, model, 1, x), (std::vector<int>{1, 2, 1, 1, 0}));
}

// The call counts follow the request sequences. Forward asks 1, 2, 1, 1, so after two answers the
// evaluation at the perturbed x0 is pending. Central asks 2 first, so one answer leads to the step
// up and two answers to the step down.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReverseEnd,
    ::testing::Values(EndCase{"forward_base_flag", 1, 0, true, -502},
                      EndCase{"forward_perturbed_flag", 1, 2, true, -502},
                      EndCase{"forward_perturbed_missing_c", 1, 2, false, -517},
                      EndCase{"central_plus_flag", 2, 1, true, -502},
                      EndCase{"central_minus_flag", 2, 2, true, -502},
                      EndCase{"central_missing_gradient", 2, 0, false, -517}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST_F(CheckFixture, CallbackFormRestoresXAfterAFailedEvaluation) {
  load();
  model.failAbove = 1.5;
  std::vector<double> x = {1.5, -0.5};
  // The value arrays may be null here because both callbacks are set and supply the values.
  EXPECT_EQ(ODX_check_first_ders(ctx, x.data(), 2, 0, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, &model),
            ODX_RC_EVAL_ERR);
  EXPECT_EQ(x, (std::vector<double>{1.5, -0.5}));
  // Lifts the limit so that the next check runs to its end.
  model.failAbove = INFINITY;
  model.gradError = 1.0;
  EXPECT_EQ(ODX_check_first_ders(ctx, x.data(), 1, 0, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, &model), 0);
  EXPECT_TRUE(logs("\nWARNING: The discrepancy for objective gradient element objGrad[1]\n"));
  EXPECT_EQ(x, (std::vector<double>{1.5, -0.5}));
}

struct RefusalCase {
  const char *name;
  bool loaded;
  bool func, grad;
  bool nullX;
  int method;
  int expected;
  // An empty text means that the refusal must log nothing at all.
  const char *message;
};

class CheckRefusals : public CheckFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CheckRefusals, RefuseWithTheirMessage) {
  const RefusalCase &t = GetParam();
  // Loads without callbacks, so that the row alone decides which of the two are set.
  if (t.loaded) load(false);
  if (t.func) ODX_set_func_callback(ctx, CheckModel::func);
  if (t.grad) ODX_set_grad_callback(ctx, CheckModel::grad);
  // Drops the lines from loading, since some rows expect an empty log.
  model.log.lines.clear();
  std::vector<double> x = {1.5, -0.5};
  EXPECT_EQ(ODX_check_first_ders(ctx, t.nullX ? nullptr : x.data(), t.method, 0, 1e-6, 1e-6, 0, nullptr, nullptr,
                                 nullptr, &model),
            t.expected);
  if (t.message[0] != '\0')
    EXPECT_TRUE(logs(t.message)) << model.log.all();
  else
    EXPECT_EQ(model.log.all(), "");
  // A refused call must not leave a pass open, or the next call would be taken for an answer.
  EXPECT_EQ(ctx->derivCheck.phase, 0);
}

// One callback without the other is refused with -500 under either method, because it fits neither
// the callback form nor reverse communication.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRefusals,
    ::testing::Values(
        RefusalCase{"not_loaded", false, false, false, false, 1, -515, ""},
        RefusalCase{"null_x", true, false, false, true, 1, -515,
                    "ERROR: ODX_check_first_ders given a NULL pointer for x.\n"},
        RefusalCase{"bad_method", true, false, false, false, 3, -515,
                    "ERROR: Bad value 3 for 'finiteDiffMethod' in ODX_check_first_ders.\n"},
        RefusalCase{"only_func", true, true, false, false, 1, -500,
                    "ERROR: ODX_check_first_ders cannot run with partial callbacks.\n"
                    "       Must set both func_callback and grad_callback, or neither.\n"},
        RefusalCase{"only_grad", true, false, true, false, 2, -500,
                    "ERROR: ODX_check_first_ders cannot run with partial callbacks.\n"
                    "       Must set both func_callback and grad_callback, or neither.\n"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST(CheckFirstDers, BadContext) {
  // x is valid, so the null context is what gets refused.
  double x[1] = {0};
  EXPECT_EQ(ODX_check_first_ders(nullptr, x, 1, 0, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, nullptr),
            ODX_RC_BAD_CONTEXT);
}

}  // namespace
