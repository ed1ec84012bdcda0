// Whole SQP solves (algorithm 4) through the public API: every QP step on a
// nested solver context.
#include <gtest/gtest.h>

#include <limits.h>

#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "linalg/solver_kits/mumps_kit.h"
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

// From its standard start SQP ends HS16 at another first-order point: the
// vertex (-0.5, sqrt(2)/2), the strict local minimum the active-set method
// finds too.  HS41, whose objective is 2 - x1 x2 x3, reaches its optimum:
// from the start projected into the box, (1, 1, 1, 2), the whole step of
// its indefinite QP led to the corner x = 0, where gradient and Hessian
// vanish and a second-order method stops; the QP step is now cut to the
// trust radius.
TEST(SqpSolve, ProblemSetReachesThePublishedOptima) {
  expectPublishedOptima(useSqp, {}, {{"HS16", 23.1446609}});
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

// The nested contexts an SQP solve's QPs ran on, seen from its evaluation
// callbacks, which run between the QPs.
struct NestedSeen {
  ODX_context *outer = nullptr;
  std::set<const ODX_context *> nested;
  int callsAfterQps = 0;  // evaluations with a nested context in place
  long armAfterQp = 0;    // > 0: the allocation countdown armed with it at the first such evaluation
  bool unwoundWithNested = false;
};
NestedSeen *seen = nullptr;

int observingEvaluation(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                        const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                        double *hessVector, void *userParams) {
  if (seen->outer->activeSet.lpEngine.qpNested != nullptr) {
    seen->nested.insert(seen->outer->activeSet.lpEngine.qpNested);
    if (seen->callsAfterQps++ == 0 && seen->armAfterQp > 0) setAllocationFailureCountdown(seen->armAfterQp);
  }
  return evaluateProblem(req, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
}

// An SQP solve of HS71 whose callbacks watch the nested context; the
// allocation countdown, when given, is armed for the solve alone.
struct WatchedSqpSolve {
  NestedSeen watch;
  SolveOutcome out;
  int iterations = 0;
  const ODX_context *nestedAfter = nullptr;
  long enginesAfter = 0;
  long countdownLeft = 0;

  explicit WatchedSqpSolve(long allocationCountdown = 0, long armAfterQp = 0) {
    const TestProblem *p = findProblem("HS71");
    CallbackParams params{p};
    ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
    useSqp(ctx);
    EXPECT_EQ(loadProblem(ctx, *p), 0);
    for (auto set : {ODX_set_func_callback, ODX_set_grad_callback, ODX_set_hess_callback})
      EXPECT_EQ(set(ctx, observingEvaluation), 0);
    watch.outer = ctx;
    watch.armAfterQp = armAfterQp;
    seen = &watch;
    setAllocationFailureCountdown(allocationCountdown);
    out = solveLoadedProblem(ctx, &params);
    countdownLeft = allocationFailureCountdown();
    setAllocationFailureCountdown(0);
    seen = nullptr;
    iterations = ODX_get_number_iters(ctx);
    nestedAfter = ctx->activeSet.lpEngine.qpNested;
    ODX_free(&ctx);
    enginesAfter = engineLiveInstances();
  }
};

// The QPs of one solve share one nested context, which ends with the solve
// together with the sparse-engine instances it kept.
TEST(SqpSolve, OneNestedContextServesTheQpsOfASolveAndEndsWithIt) {
  const long engines = engineLiveInstances();
  const WatchedSqpSolve solve;
  EXPECT_EQ(solve.out.code, 0);
  expectFourVariableOptimum(solve.out);
  // A QP in every iteration, each followed by evaluations.
  EXPECT_GT(solve.iterations, 2);
  EXPECT_GE(solve.watch.callsAfterQps, solve.iterations);
  EXPECT_EQ(solve.watch.nested.size(), 1u);
  EXPECT_EQ(solve.nestedAfter, nullptr);
  EXPECT_EQ(solve.enginesAfter, engines);
}

// Memory running out anywhere in the solve, in the SQP context or in the
// nested one, ends the SQP solve with -503; however the solve ends, the
// nested context and its engines end with it (the leak checker sees the
// rest).
TEST(SqpSolve, NestedContextEndsWhenTheSolveRunsOutOfMemory) {
  const long engines = engineLiveInstances();
  const long allocations = LONG_MAX - WatchedSqpSolve(LONG_MAX).countdownLeft;
  ASSERT_GT(allocations, 100);
  auto expectReleased = [&](const WatchedSqpSolve &solve) {
    EXPECT_EQ(solve.nestedAfter, nullptr);
    EXPECT_EQ(solve.enginesAfter, engines);
  };
  // Failures spread over the whole solve.
  constexpr int TRIALS = 12;
  for (int t = 1; t <= TRIALS; t++) {
    const long k = allocations * t / (TRIALS + 1);
    SCOPED_TRACE(k);
    expectReleased(WatchedSqpSolve(k));
  }
  // Failures soon after the first QP, while its nested context is kept,
  // fall in the SQP context or in the next nested solve: either way the
  // SQP solve unwinds with -503.
  for (long k : {1, 4, 8, 16, 32, 64}) {
    SCOPED_TRACE(k);
    const WatchedSqpSolve solve(0, k);
    EXPECT_EQ(solve.out.code, ODX_RC_OUT_OF_MEMORY);
    expectReleased(solve);
  }
}

}  // namespace
