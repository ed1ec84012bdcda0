// Whole SQP solves (algorithm 4) through the public API: every QP step on a
// nested solver context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problem_set.h"
#include "published_optima.h"

namespace {

using namespace odx_problems;

constexpr int SQP = 4;

void useSqp(ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, SQP); }

TEST(SqpSolve, FourVariableProblemReachesTheInteriorPointSolution) {
  const LoggedSolve barrier = solveNamed("HS71", [](ODX_context *) {});
  const LoggedSolve sqp = solveNamed("HS71", useSqp);
  expectFourVariableOptimum(sqp.out);
  ASSERT_EQ(barrier.out.x.size(), sqp.out.x.size());
  for (size_t j = 0; j < sqp.out.x.size(); j++) EXPECT_NEAR(sqp.out.x[j], barrier.out.x[j], 1e-6) << j;
}

// From their standard starts SQP ends at other first-order points: HS16 at
// the vertex (-0.5, sqrt(2)/2), the strict local minimum the active-set
// method finds too; HS41, whose objective is 2 - x1 x2 x3, at the corner
// x = 0: from the start projected into the box, (1, 1, 1, 2), the full QP
// step (bounded by the variable bounds alone, not by a trust region) of
// its indefinite Hessian leads there in one step that lowers the merit
// function (the start is infeasible), and at x = 0 gradient and Hessian
// vanish, so a second-order method stops there.
TEST(SqpSolve, ProblemSetReachesThePublishedOptima) {
  expectPublishedOptima(useSqp, {}, {{"HS16", 23.1446609}, {"HS41", 2.0}});
}

// From the feasible start of HS36 (f = -1000) the first QP with nu = 10 is
// linearly infeasible and the feasibility QP is not.  A raise to 100 left
// the QP step at the box corner (f = -9240, the row violated by 54) and the
// steering stopped there, so nu = 100 took that step and the repair that
// followed at nu = 1000 ended at x2 = x3 = 0 (f = 0, a first-order point
// that is no minimum).  The raises now go on while a linearly feasible
// step exists.
TEST(SqpSolve, NonconvexProblemFromAFeasibleStartReachesItsOptimum) {
  const LoggedSolve s = solveNamed("HS36", useSqp);
  EXPECT_EQ(s.out.code, 0);
  EXPECT_LE(relativeError(s.out.f, -3300.0), 1e-6) << s.out.f;
  EXPECT_LE(s.iters, 5);
}

}  // namespace
