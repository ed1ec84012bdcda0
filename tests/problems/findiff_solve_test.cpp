// Whole solves of the test set with finite-difference gradients (forward
// and central): the optima of the exact-derivative solves, within 1e-5
// relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "problem_set.h"

namespace {

using namespace odx_problems;

struct Outcome {
  int code = -1;
  double f = 0.0;
};

Outcome solveWith(const TestProblem &p, int gradopt, int threads) {
  CallbackParams params{&p, nullptr, nullptr};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  Outcome out;
  if (ctx == nullptr) return out;
  ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, gradopt);
  ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, threads);
  out.code = loadProblem(ctx, p);
  if (out.code == 0) {
    ODX_set_grad_callback(ctx, nullptr);  // the library differences f and c
    const SolveOutcome r = solveLoadedProblem(ctx, &params);
    out.code = r.code;
    out.f = r.f;
  }
  ODX_free(&ctx);
  return out;
}

double relativeGap(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

class FiniteDifferenceSolves : public ::testing::TestWithParam<int> {};

TEST_P(FiniteDifferenceSolves, ReachTheExactDerivativeOptima) {
  const int gradopt = GetParam();
  int matched = 0;
  for (const TestProblem &p : problemSet()) {
    SCOPED_TRACE(p.name);
    const SolveOutcome exact = solveProblem(p);
    ASSERT_EQ(exact.code, 0);
    const Outcome fd = solveWith(p, gradopt, 1);
    EXPECT_EQ(fd.code, 0);
    EXPECT_LE(relativeGap(fd.f, exact.f), 1e-5) << fd.f << " against " << exact.f;
    if (fd.code == 0 && relativeGap(fd.f, exact.f) <= 1e-5) matched++;
  }
  EXPECT_EQ(matched, (int)problemSet().size());
}

INSTANTIATE_TEST_SUITE_P(Gradopt, FiniteDifferenceSolves, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(info.param == 2 ? "forward" : "central");
                         });

// Two threads difference the gradient of a solve in parallel and end at
// the same optimum.
TEST(FiniteDifferenceSolves, ParallelGradientSolvesLikeTheSerialOne) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  const Outcome serial = solveWith(*p, 3, 1), parallel = solveWith(*p, 3, 2);
  EXPECT_EQ(serial.code, 0);
  EXPECT_EQ(parallel.code, 0);
  EXPECT_EQ(parallel.f, serial.f);
}

}  // namespace

namespace {

// Hessian-vector products by differences of exact gradients (hessopt 4)
// reach the optima of the exact Hessian on a few problems of each kind.
TEST(FiniteDifferenceSolves, HessianVectorDifferencesReachTheOptima) {
  for (const char *name : {"Rosenbrock", "HS6", "HS71"}) {
    SCOPED_TRACE(name);
    const TestProblem *p = findProblem(name);
    ASSERT_NE(p, nullptr);
    const SolveOutcome exact = solveProblem(*p);
    // No Hessian is loaded with this mode: the pattern goes.
    TestProblem q = *p;
    q.hessRows.clear();
    q.hessCols.clear();
    CallbackParams params{&q, nullptr, nullptr};
    ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
    ASSERT_NE(ctx, nullptr);
    ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 4);
    ODX_set_int_param(ctx, ODX_PARAM_MAXIT, 300);
    ASSERT_EQ(loadProblem(ctx, q), 0);
    const SolveOutcome r = solveLoadedProblem(ctx, &params);
    ODX_free(&ctx);
    EXPECT_EQ(r.code, 0);
    EXPECT_LE(relativeGap(r.f, exact.f), 1e-5) << r.f << " against " << exact.f;
  }
}

}  // namespace
