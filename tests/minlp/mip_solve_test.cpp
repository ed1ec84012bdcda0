// ODX_mip_solve end to end on P1, whose root relaxation is integral: the
// driver from its start point through the root relaxation and the root's
// fixed-integer problem, its stops, and the values this build refuses;
// P3 with every option at its default.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "minlp/mip_models.h"
#include "minlp/allocation_sweep.h"
#include "minlp/mip_problem.h"

namespace {
constexpr double TOL = 1e-6;

TEST(MipSolve, IntegralRootSolvedEndToEnd) {
  P1Context p;
  p.buildableOptions();
  ASSERT_EQ(p.solve(), 0);
  const std::string log = p.log();
  EXPECT_TRUE(contains(log, "EXIT: Optimal solution found.\n")) << log;
  EXPECT_TRUE(contains(log, "Ondrix solving root node relaxation\n"));
  EXPECT_TRUE(contains(log, "# of nodes processed                =        1\n")) << log;
  EXPECT_TRUE(contains(log, "# of subproblems processed          =        2\n"));
  EXPECT_NEAR(ODX_get_mip_incumbent_obj(p.ctx()), 0.0, TOL);
  EXPECT_NEAR(ODX_get_mip_relaxation_bnd(p.ctx()), 0.0, TOL);
  EXPECT_NEAR(ODX_get_mip_lastnode_obj(p.ctx()), 0.0, TOL);
  EXPECT_NEAR(ODX_get_mip_abs_gap(p.ctx()), 0.0, TOL);
  EXPECT_EQ(ODX_get_mip_num_nodes(p.ctx()), 1);
  EXPECT_EQ(ODX_get_mip_num_solves(p.ctx()), 2);
  double x[2] = {0.0, 0.0};
  ASSERT_EQ(ODX_get_mip_incumbent_x(p.ctx(), x), 1);
  EXPECT_NEAR(x[0], 1.0, TOL);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_NEAR(p.x[0], 1.0, TOL);
  EXPECT_NEAR(p.x[1], 2.0, TOL);
  EXPECT_NEAR(p.obj, 0.0, TOL);
  EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr);
  EXPECT_EQ(p.solve(), 5);
}

TEST(MipSolve, RestartSolvesAgain) {
  P1Context p;
  p.buildableOptions();
  ASSERT_EQ(p.solve(), 0);
  const double start[2] = {2.5, 4.0};
  ASSERT_EQ(ODX_restart(p.ctx(), start, nullptr), 0);
  ASSERT_EQ(p.solve(), 0);
  EXPECT_NEAR(p.obj, 0.0, TOL);
  EXPECT_EQ(ODX_get_mip_num_solves(p.ctx()), 2);
}

TEST(MipSolve, ConcurrentEvaluationsGiveTheSameSolution) {
  P1Context p;
  p.buildableOptions();
  p.set("par_concurrent_evals", 1);
  ASSERT_EQ(p.solve(), 0);
  EXPECT_NEAR(p.x[0], 1.0, TOL);
  EXPECT_NEAR(p.x[1], 2.0, TOL);
}

TEST(MipSolve, RootRelaxationOutputAtOutlevelThree) {
  P1Context p;
  p.buildableOptions();
  p.set("mip_outlevel", 3);
  ASSERT_EQ(p.solve(), 0);
  // The nested solve of the root relaxation speaks through the MIP log;
  // the root's fixed-integer problem does not.
  const std::string log = p.log();
  EXPECT_TRUE(contains(log, "Ondrix finished solve of root node relaxation\n")) << log;
  EXPECT_TRUE(contains(log, std::string(79, '*') + "\n"));
  EXPECT_FALSE(contains(log, "**  Beginning solve of a continuous subproblem\n"));
}

TEST(MipSolve, RootLineAndHeaderAtOutlevelOne) {
  P1Context p;
  p.buildableOptions();
  p.set("mip_outlevel", 1);
  ASSERT_EQ(p.solve(), 0);
  const std::string log = p.log();
  EXPECT_TRUE(contains(log, "   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n")) << log;
  // The root line: one node, none left, no fractional variable, marked.
  EXPECT_TRUE(contains(log, "*      1       0       0 ")) << log;
  EXPECT_TRUE(contains(log, "Final integrality gap (abs / rel)   =")) << log;
}

struct LimitCase {
  const char *name;
  std::vector<double> start;
  int rc;
  const char *exitLine;
};

class SolveLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SolveLimit, SecondSubproblemHitsTheLimit) {
  const LimitCase &k = GetParam();
  P1Options o;
  o.start = k.start;
  P1Context p(o);
  p.buildableOptions();
  p.set("mip_maxsolves", 1);
  EXPECT_EQ(p.solve(), k.rc);
  EXPECT_TRUE(contains(p.log(), k.exitLine)) << p.log();
  EXPECT_EQ(ODX_get_mip_num_solves(p.ctx()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SolveLimit,
    ::testing::Values(LimitCase{"NoIncumbent", {0.5, 0.5}, ODX_RC_MIP_SOLVE_LIMIT_INFEAS,
                                "EXIT: Subproblem solve limit reached. No integer feasible point found.\n"},
                      // An integral, feasible start point is the first incumbent.
                      LimitCase{"StartIsIncumbent", {1.0, 2.0}, ODX_RC_MIP_SOLVE_LIMIT_FEAS,
                                "EXIT: Subproblem solve limit reached. Integer feasible point found.\n"}),
    [](const ::testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });

TEST(MipSolve, ConvexInfeasibleRootEndsTheSolve) {
  P1Options o;
  o.infeasibleRow = true;
  P1Context p(o);
  p.buildableOptions();
  const int rc = p.solve();
  EXPECT_LE(rc, -200);
  EXPECT_GE(rc, -205);
  EXPECT_TRUE(contains(p.log(), "EXIT: Problem appears to be infeasible.\n")) << p.log();
  EXPECT_EQ(ODX_get_mip_num_solves(p.ctx()), 1);
}

TEST(MipSolve, DefaultsResolveAutoThenSolveP3) {
  MipRun r(modelP3());
  // Every option at its default, the rounding, heuristic and knapsack
  // cuts included.
  ASSERT_EQ(ODX_reset_params_to_defaults(r.ctx()), 0);
  const int rc = r.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << r.log();
  const std::string log = r.log();
  const char *lines[] = {
      "Ondrix changing mip_method from AUTO to 1.\n",     "Ondrix changing mip_rootalg from AUTO to 1.\n",
      "Ondrix changing mip_lpalg from AUTO to 3.\n",      "Ondrix changing mip_branchrule from AUTO to 2.\n",
      "Ondrix changing mip_selectrule from AUTO to 2.\n", "Ondrix changing mip_rounding from AUTO to 3.\n",
      "Ondrix changing mip_heuristic from AUTO to 2.\n",  "Ondrix changing mip_pseudoinit from AUTO to 1.\n",
      "Ondrix MIP using Branch and Bound method\n"};
  size_t at = 0;
  for (const char *line : lines) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + 1;
  }
  EXPECT_NEAR(r.obj, 6.009759, 1e-4);
  EXPECT_EQ(r.x[3], 0.0);
  EXPECT_EQ(r.x[4], 1.0);
  EXPECT_EQ(r.x[5], 0.0);
}

TEST(MipSolve, NonRelaxableIntegersResolveToMisqp) {
  P1Context p;
  p.set("mip_relaxable", 0);
  p.set("mip_knapsack", 0);
  p.solve();
  const std::string log = p.log();
  EXPECT_TRUE(contains(log, "Ondrix changing mip_method from AUTO to 3.\n")) << log;
  EXPECT_TRUE(contains(log, "Ondrix changing mip_branchrule from AUTO to 1.\n"));
  EXPECT_TRUE(contains(log, "Ondrix MIP using mixed-integer SQP (MISQP) method\n"));
}


TEST(MipSolve, UnevaluableStartPoint) {
  P1Context p;
  p.buildableOptions();
  p.model.failFrom = 1;
  p.model.failCode = ODX_RC_EVAL_ERR;
  EXPECT_EQ(p.solve(), ODX_RC_EVAL_ERR);
  const std::string log = p.log();
  EXPECT_TRUE(contains(log, "ERROR: Could not evaluate objective or constraints at the initial point.\n")) << log;
  EXPECT_TRUE(contains(log, "EXIT: Evaluation error.\n"));
  EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr);
}

TEST(MipSolve, FailedDerivativeCheck) {
  P1Context p;
  p.buildableOptions();
  p.set("derivcheck", 1);
  p.model.wrongGradient = true;
  EXPECT_EQ(p.solve(), ODX_RC_DERIV_CHECK_FAILED);
  EXPECT_TRUE(contains(p.log(), "EXIT: Derivative check failed.\n")) << p.log();
}

TEST(MipSolve, UserTerminationInTheRootRelaxationEndsWithIt) {
  P1Context p;
  p.buildableOptions();
  // The start point's evaluation goes through; the nested solve's first
  // evaluation asks to stop.
  p.model.failFrom = 2;
  p.model.failCode = ODX_RC_USER_TERMINATION;
  EXPECT_EQ(p.solve(), ODX_RC_USER_TERMINATION);
  EXPECT_TRUE(contains(p.log(), "EXIT: Termination by user.\n")) << p.log();
  EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr);
}

TEST(MipSolve, FailingGradientAtTheStartStopsWithoutExitMessage) {
  P1Context p;
  p.buildableOptions();
  p.model.gradientResult = -1;
  EXPECT_EQ(p.solve(), ODX_RC_CALLBACK_ERR);
  EXPECT_FALSE(contains(p.log(), "EXIT:")) << p.log();
  EXPECT_EQ(p.ctx()->header.errorLatched, 1);
  EXPECT_EQ(p.ctx()->header.solving, 0);
  EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr);
  EXPECT_EQ(p.solve(), ODX_RC_ILLEGAL_CALL);
}

TEST(MipSolve, FiniteDifferenceGradientsAndQuasiNewtonHessians) {
  P1Options o;
  o.beforeLoad = {{"gradopt", 2}, {"hessopt", 2}};
  P1Context p(o);
  p.buildableOptions();
  // Differences leave y a little off 2: the root counts as integral.
  ASSERT_EQ(ODX_set_double_param_by_name(p.ctx(), "mip_integer_tol", 1e-5), 0);
  ODX_set_grad_callback(p.ctx(), nullptr);
  ODX_set_hess_callback(p.ctx(), nullptr);
  ASSERT_EQ(p.solve(), 0) << p.log();
  EXPECT_NEAR(p.x[0], 1.0, 1e-4);
  EXPECT_EQ(p.x[1], 2.0);  // fixed in the fixed-integer problem
  EXPECT_NEAR(p.obj, 0.0, 1e-6);
}

TEST(MipSolve, NoIntegerVariablesSolvesAsTheContinuousSolver) {
  P1Options o;
  o.integer = false;
  P1Context p(o);
  EXPECT_TRUE(contains(p.log(), "WARNING: There are no integer variables.  Switching to continuous solver.\n"));
  const int rc = p.solve();

  P1Context q(o);
  std::vector<double> x(2), lambda(3);
  double obj;
  const int rcSolve =
      ODX_solve(q.ctx(), x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &q);
  EXPECT_EQ(rc, rcSolve);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(p.obj, obj, 1e-12);
  EXPECT_NEAR(p.x[1], x[1], 1e-12);
  // The MIP results stay as they were.
  EXPECT_EQ(ODX_get_mip_abs_gap(p.ctx()), 0.0);
}

// A method that cannot resume between requests refuses to solve without
// callbacks; the refusal is not latched.
TEST(MipSolve, WithoutCallbacksMisqpRefusedUntilTheyAreInstalled) {
  P1Options o;
  o.callbacks = false;
  P1Context p(o);
  p.buildableOptions();
  p.set("mip_method", 3);
  EXPECT_EQ(p.solve(), ODX_RC_ILLEGAL_CALL);
  EXPECT_TRUE(contains(p.log(), "ERROR: Reverse communication is not available with mip_method=3 (MISQP).\n"
                                "       Please provide all necessary callbacks for evaluations.\n"))
      << p.log();
  EXPECT_EQ(p.ctx()->header.errorLatched, 0);
  EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr);
  EXPECT_EQ(p.solve(), 5);
  p.installCallbacks();
  p.set("mip_method", 1);
  const double start[2] = {0.5, 0.5};
  ASSERT_EQ(ODX_restart(p.ctx(), start, nullptr), 0);
  EXPECT_EQ(p.solve(), 0);
  EXPECT_NEAR(p.obj, 0.0, TOL);
}

// Without callbacks the solve asks for evaluations; an answer without the
// array it needs is refused, not read.
TEST(MipSolve, WithoutCallbacksAnswerNeedsItsArrays) {
  P1Options o;
  o.callbacks = false;
  P1Context p(o);
  p.buildableOptions();
  EXPECT_EQ(p.solve(), ODX_EVALFC);
  EXPECT_EQ(p.x[1], 0.5);
  EXPECT_EQ(p.solve(), ODX_RC_NULL_POINTER);
  EXPECT_TRUE(contains(p.log(), "ERROR: ODX_mip_solve given a null pointer for 'c'.\n")) << p.log();
}

TEST(MipSolve, NullOutputRefused) {
  P1Context p;
  p.buildableOptions();
  double obj;
  EXPECT_EQ(ODX_mip_solve(p.ctx(), nullptr, p.lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                          &p),
            ODX_RC_NULL_POINTER);
  EXPECT_TRUE(contains(p.log(), "ERROR: ODX_mip_solve given a null pointer for 'x'.\n"));
}

// Every allocation of the solve fails in turn, k = 1, 2, ... until P1 goes
// through: each failing run ends with -503 (also where a nested solver
// instance could not be created), leaves no driver and no leak, and the
// context has finished its solve.  A zero-byte request also takes its turn
// but cannot fail (the slot stays empty, as asked): such a run solves.
TEST(MipSolve, AllocationSweep) {
  int completedAt = 0, failures = 0, unwound = 0;
  for (long k = 1; k < 20000 && completedAt == 0; k++) {
    P1Context p;
    p.buildableOptions();
    // The dense solver keeps each of the many runs short.
    p.set("linsolver", 3);
    setAllocationFailureCountdown(k);
    const int rc = p.solve();
    const bool hit = allocationFailureCountdown() == 0;
    setAllocationFailureCountdown(0);
    if (!hit) {
      ASSERT_EQ(rc, 0) << "k=" << k;
      completedAt = (int)k;
      break;
    }
    EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr) << "k=" << k;
    EXPECT_EQ(p.solve(), 5) << "k=" << k;
    if (rc == 0) {
      EXPECT_FALSE(contains(p.log(), "ERROR: Not enough memory.")) << "k=" << k;
      continue;
    }
    failures++;
    // An unwinding in the MIP context itself (it logs there) leaves solving
    // set until the restart that a new solve needs anyway.
    if (contains(p.log(), "ERROR: Not enough memory.")) {
      unwound++;
      EXPECT_EQ(p.ctx()->header.solving, 1) << "k=" << k;
    }
    ASSERT_EQ(rc, ODX_RC_OUT_OF_MEMORY) << "k=" << k << "\n" << p.log();
  }
  EXPECT_GT(completedAt, 1);
  EXPECT_GT(failures, completedAt / 2);
  EXPECT_GT(unwound, 10);
}

// The nested node contexts get the string options the user set: memory
// running out while one is copied ends the solve with -503 as any other
// exhaustion, never a node solved without it.
TEST(MipSolve, StringOptionCopiesToNodeContextsThatRunOutOfMemoryEndTheSolve) {
  expectStringOptionCopiesEndOnExhaustion(
      [](const StringOptionCopy &c, const std::string &value, bool withOption, long k, int *rc) {
        P1Context p;
        p.buildableOptions();
        p.set("linsolver", 3);
        if (c.lpsolver != 0) p.set("act_lpsolver", c.lpsolver);
        if (withOption) EXPECT_EQ(ODX_set_char_param(p.ctx(), c.id, value.c_str()), 0);
        setAllocationFailureCountdown(k);
        *rc = p.solve();
        const long left = allocationFailureCountdown();
        setAllocationFailureCountdown(0);
        EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr) << "k=" << k;
        return left;
      });
}
}  // namespace
