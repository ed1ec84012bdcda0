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
// method finds too; HS36 and HS41, whose objectives are the product
// -x1 x2 x3 (plus 2 for HS41), at points with two of the three factors 0,
// where the gradient vanishes: the full QP steps (bounded by the variable
// bounds alone, not by a trust region) of their indefinite Hessians lead
// there, and a first-order method stops there.
TEST(SqpSolve, ProblemSetReachesThePublishedOptima) {
  expectPublishedOptima(useSqp, {}, {{"HS16", 23.1446609}, {"HS36", 0.0}, {"HS41", 2.0}});
}

}  // namespace
