// Node subproblems: the layout a builder loads, the nested time limits and
// the output relay.
#include <gtest/gtest.h>
#include <time.h>

#include "driver/context_lifecycle.h"
#include "driver/thread_setup.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/mip_services.h"
#include "minlp/mip_problem.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/search/node_builders.h"

namespace {
// Tests the nested solver that a branch-and-bound node gets for its subproblem. The builder tests
// load cut rows or integer fixings into a node and read back the bounds, Jacobian indices and
// multipliers the nested solver received. The relay tests then call the evaluation and output
// callbacks directly, with the node's subproblem as their user data. The time limit tests start
// the MIP timers first, because the nested limits come from what is left of the budget.
const MipServices SERVICES{createSubsolverContext, setupThreads};

// A root node of P1's context with the driver floor's services in place.
struct RootNode {
  MINLPnode *node;
  explicit RootNode(ODX_context *ctx) {
    // The context keeps this pointer, so the services live at file scope, where they outlast each
    // test's context.
    ctx->driverResults.mipServices = &SERVICES;
    node = NODEcreate(ctx, -1, 0, nullptr, 0);
    NODEinitChild(node, nullptr, ODX_OBJGOAL_MINIMIZE, 0);
  }
  // A RootNode is declared after the context, and in an inner block where there are cuts, so the
  // node goes before both.
  ~RootNode() { NODEfree(node, 1); }
};

TEST(NodeBuilders, CutRowsFollowTheProblemsRowsAndBoundMultipliersFollowAllRows) {
  P1Options o;
  o.lambda = {0.25, 3.0, 4.0};  // constraint multiplier, then the two bound ones
  P1Context p(o);
  ODX_context *ctx = p.ctx();
  MINLPlinearCons *cuts = CUTScreate(2, ctx);
  const double lo[2] = {1.0, -ODX_INFBOUND}, up[2] = {ODX_INFBOUND, 6.0};
  // Cut 0 is x0 + 2 x1 >= 1 and cut 1 is 3 x1 <= 6, three entries in all. Row numbers here count
  // from the first cut, not from the problem's rows.
  const int rows[3] = {0, 0, 1}, cols[3] = {0, 1, 1};
  const double values[3] = {1.0, 2.0, 3.0};
  CUTSaddRows(2, lo, up, 3, rows, cols, values, cuts);
  {
    RootNode root(ctx);
    ASSERT_EQ(NODEinitAppRelaxation(ctx, cuts, ctx->problem.xLoBnds, ctx->problem.xUpBnds, root.node), 1);
    const NODEsubproblem *d = root.node->subproblem;
    const ProblemData &sub = root.node->solver->problem;
    const int m = ctx->problem.m;
    // With m = 1 the subproblem has 3 rows. Jacobian entries 0 and 1 are the problem's, 2 and 3
    // belong to the first cut (row 1) and 4 to the second (row 2).
    EXPECT_EQ(d->mSub, m + 2);
    EXPECT_EQ(sub.m, m + 2);
    EXPECT_EQ(d->nnzJSub, 2 + 3);
    EXPECT_EQ(d->rootSolve, 1);
    EXPECT_EQ(d->parent, ctx);
    // The cut rows behind the problem's row, with their bounds and entries.
    EXPECT_EQ(sub.cLoBnds[m], 1.0);
    EXPECT_EQ(sub.cUpBnds[m + 1], 6.0);
    EXPECT_EQ(sub.cType[m + 1], ODX_CONTYPE_LINEAR);
    EXPECT_EQ(sub.jacIndexCons[2], m);
    EXPECT_EQ(sub.jacIndexCons[4], m + 1);
    // Multipliers: the constraint one first, the bound ones at mSub.
    EXPECT_EQ(sub.lambda[0], 0.25);
    // The cut rows have no multipliers in the parent, so they start at 0. The bound multipliers
    // move from index 1 to index 3 to make room.
    EXPECT_EQ(sub.lambda[1], 0.0);
    EXPECT_EQ(sub.lambda[2], 0.0);
    EXPECT_EQ(sub.lambda[d->mSub], 3.0);
    EXPECT_EQ(sub.lambda[d->mSub + 1], 4.0);
  }
  CUTSfree(cuts);
}

TEST(NodeBuilders, FixedIntegerProblemFixesTheIntegers) {
  P1Context p;
  ODX_context *ctx = p.ctx();
  MINLPlinearCons *cuts = CUTScreate(2, ctx);
  {
    RootNode root(ctx);
    // Only the second variable is fixed, to 4. The first keeps its range 0 to 3, so its fixing
    // value 0 is ignored.
    const double fixings[2] = {0, 4};
    ASSERT_EQ(NODEinitAppFixedInt(ctx, cuts, ctx->problem.xLoBnds, ctx->problem.xUpBnds, fixings, root.node), 1);
    const ProblemData &sub = root.node->solver->problem;
    EXPECT_EQ(sub.xLoBnds[0], 0.0);
    EXPECT_EQ(sub.xUpBnds[0], 3.0);
    EXPECT_EQ(sub.xLoBnds[1], 4.0);
    EXPECT_EQ(sub.xUpBnds[1], 4.0);
    EXPECT_EQ(root.node->subproblem->rootSolve, 0);
  }
  CUTSfree(cuts);
}

struct RelayCase {
  const char *name;
  int callbackResult;  // of the problem's function callback (0: evaluates)
  int rc;
};

class FunctionRelay : public ::testing::TestWithParam<RelayCase> {};

// The relay maps the subproblem's point, calls the problem's evaluation and
// completes the cut rows, also after an evaluation error.
TEST_P(FunctionRelay, ResultAndCompletedRows) {
  const RelayCase &k = GetParam();
  P1Context p;
  ODX_context *ctx = p.ctx();
  MINLPlinearCons *cuts = CUTScreate(2, ctx);
  const double lo[1] = {-ODX_INFBOUND}, up[1] = {4.0};
  const int row[1] = {0}, col[1] = {1};
  const double coef[1] = {3.0};
  CUTSaddRows(1, lo, up, 1, row, col, coef, cuts);
  {
    RootNode root(ctx);
    ASSERT_EQ(NODEinitAppRelaxation(ctx, cuts, ctx->problem.xLoBnds, ctx->problem.xUpBnds, root.node), 1);
    NODEsubproblem *d = root.node->subproblem;
    d->userParams = &p;
    // The relay evaluates once, so the failure has to start at the first call.
    if (k.callbackResult != 0) {
      p.model.failFrom = 1;
      p.model.failCode = k.callbackResult;
    }
    const double x[2] = {2.0, 5.0};
    const double lambda[4] = {0.0, 0.0, 0.0, 0.0};
    double obj = 0.0, c[2] = {-1.0, -1.0};
    EXPECT_EQ(nodeForwardFunc(ODX_EVALFC, 2, 2, 3, 2, x, lambda, &obj, c, nullptr, nullptr, nullptr, nullptr, d),
              k.rc);
    EXPECT_EQ(p.model.calls, 1);
    // The cut row is 3 * 5 = 15. The starting value -1 shows that the relay wrote it, and its
    // upper bound 4 plays no part in evaluation.
    if (k.rc != ODX_RC_CALLBACK_ERR) EXPECT_EQ(c[1], 15.0);
    if (k.callbackResult == 0) {
      EXPECT_EQ(c[0], 7.0);
      EXPECT_EQ(obj, 10.0);
    }
    // Without a subproblem as user data the relay reports a callback error, whatever the model
    // would return.
    EXPECT_EQ(nodeForwardFunc(ODX_EVALFC, 2, 2, 3, 2, x, lambda, &obj, c, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              ODX_RC_CALLBACK_ERR);
  }
  CUTSfree(cuts);
}

// Evaluation errors and user stops pass through unchanged, while another nonzero result such as -3
// becomes the general callback error.
INSTANTIATE_TEST_SUITE_P(Table, FunctionRelay,
                         ::testing::Values(RelayCase{"Evaluates", 0, 0},
                                           RelayCase{"EvaluationError", ODX_RC_EVAL_ERR, ODX_RC_EVAL_ERR},
                                           RelayCase{"UserStop", ODX_RC_USER_TERMINATION, ODX_RC_USER_TERMINATION},
                                           RelayCase{"Failure", -3, ODX_RC_CALLBACK_ERR}),
                         [](const ::testing::TestParamInfo<RelayCase> &info) { return std::string(info.param.name); });

// Spins instead of sleeping, because clock() measures processor time, which a sleep would hardly
// advance. The volatile sink keeps the loop's work from being optimized away.
void burnCpu(double seconds) {
  const clock_t start = clock();
  volatile double sink = 0.0;
  while ((double)(clock() - start) / CLOCKS_PER_SEC < seconds) sink = sink + 1.0;
}

TEST(NodeSolver, SpentBudgetGivesZeroNestedTimeLimits) {
  P1Context p;
  ODX_context *ctx = p.ctx();
  ASSERT_EQ(ODX_set_double_param_by_name(ctx, "mip_maxtime_cpu", 1e-4), 0);
  ASSERT_EQ(ODX_set_double_param_by_name(ctx, "mip_maxtime_real", 1e-4), 0);
  startCpuTimer(ctx->timers, CPU_TIMER_MIP);
  startWallTimer(ctx->timers, TIMER_MIP_TOTAL);
  // 0.02 s is 200 times the budget of 1e-4 s, so both the CPU and the wall limit are overdrawn.
  // The nested limits must then stop at 0 and not turn negative.
  burnCpu(0.02);
  RootNode root(ctx);
  root.node->isNLP = 1;
  ASSERT_EQ(NODEcreateSolver(ctx, 2, 1, 2, 2, 1, root.node), 1);
  const char *names[] = {"maxtime_cpu", "maxtime_real", "ms_maxtime_cpu", "ms_maxtime_real"};
  for (const char *name : names) {
    double value = -1.0;
    ASSERT_EQ(ODX_get_double_param_by_name(root.node->solver, name, &value), 0);
    EXPECT_EQ(value, 0.0) << name;
  }
}

TEST(NodeSolver, RemainingBudgetBoundsTheNestedLimits) {
  P1Context p;
  ODX_context *ctx = p.ctx();
  ASSERT_EQ(ODX_set_double_param_by_name(ctx, "mip_maxtime_real", 5.0), 0);
  startCpuTimer(ctx->timers, CPU_TIMER_MIP);
  startWallTimer(ctx->timers, TIMER_MIP_TOTAL);
  RootNode root(ctx);
  root.node->isNLP = 1;
  ASSERT_EQ(NODEcreateSolver(ctx, 2, 1, 2, 2, 1, root.node), 1);
  double value = 0.0;
  ASSERT_EQ(ODX_get_double_param_by_name(root.node->solver, "maxtime_real", &value), 0);
  // The tolerance covers the time that passes between starting the timers and creating the solver.
  EXPECT_NEAR(value, 5.0, 0.5);
  EXPECT_EQ(root.node->solver->header.nodeKindFlag, 1);
  EXPECT_EQ(root.node->solver->header.isNodeSubsolver, 1);
}

TEST(NodeSolver, ForwardedTextIsNotAFormat) {
  P1Context p;
  NODEsubproblem d{};
  d.outlevel = 3;
  d.rootSolve = 1;
  d.parent = p.ctx();
  // Drops what was logged while the context was set up, so the log holds just the forwarded text.
  p.captured.lines.clear();
  EXPECT_EQ(nodeForwardPuts("100% %s %n", &d), 0);
  EXPECT_EQ(p.log(), "100% %s %n");
  // Below mip_outlevel 3, or for another subproblem, nothing reaches the log.
  d.outlevel = 2;
  // Suppressed text still returns 0, so dropping output does not count as an error.
  EXPECT_EQ(nodeForwardPuts("hidden", &d), 0);
  d.outlevel = 3;
  d.rootSolve = 0;
  EXPECT_EQ(nodeForwardPuts("hidden", &d), 0);
  EXPECT_EQ(nodeForwardPuts("hidden", nullptr), 0);
  EXPECT_EQ(p.log(), "100% %s %n");
}

TEST(CutRows, AppendAndEvaluate) {
  P1Context p;
  MINLPlinearCons *cuts = CUTScreate(2, p.ctx());
  const double lo[1] = {0.0}, up[1] = {1.0};
  const int row[1] = {0}, col0[1] = {0}, col1[1] = {1};
  const double v2[1] = {2.0}, v3[1] = {3.0};
  // Each call numbers its rows from 0 and the rows are appended, so row 0 of the second call is
  // stored as row 1.
  CUTSaddRows(1, lo, up, 1, row, col0, v2, cuts);
  CUTSaddRows(1, lo, up, 1, row, col1, v3, cuts);
  CUTSaddRows(1, lo, up, 0, row, col1, v3, cuts);  // a row without entries
  EXPECT_EQ(CUTSgetNumRows(cuts), 3);
  EXPECT_EQ(cuts->rowIdx[1], 1);
  const double x[2] = {5.0, 7.0};
  // The 9.0 entries show that each row is overwritten: 2 * 5 = 10, 3 * 7 = 21, and 0 for the row
  // without entries.
  double c[3] = {9.0, 9.0, 9.0};
  CUTSevaluate(cuts, x, c);
  EXPECT_EQ(c[0], 10.0);
  EXPECT_EQ(c[1], 21.0);
  EXPECT_EQ(c[2], 0.0);
  CUTSfree(cuts);
}
}  // namespace
