// Whole solves seen from outside one solve: iteration counts kept as
// regression guards, the iteration log's cadence, a restart from a new
// point, two contexts solving at once on two threads, and contexts solved
// one after another in one process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <string.h>
#include <thread>
#include <vector>

#include "problem_set.h"

namespace {

using namespace odx_problems;

void defaults(ODX_context *) {}

const TestProblem &problem(const char *name) {
  const TestProblem *p = findProblem(name);
  if (p == nullptr) std::abort();
  return *p;
}

// ---------------------------------------------------------------------------
// Iteration counts of the 4-variable problem (Hock-Schittkowski 71).  These
// are the counts the method takes today; a change in them is a change in
// the method's path and must be looked at and explained, not silently
// written over.

TEST(IterationCounts, FourVariableProblem) {
  struct Case {
    const char *what;
    int param, value;
    int iters;
  };
  const Case cases[] = {
      {"defaults", 0, 0, 6},
      {"bar_murule 1", ODX_PARAM_BAR_MURULE, 1, 8},
      {"bar_murule 2", ODX_PARAM_BAR_MURULE, 2, 8},
      {"bar_murule 3", ODX_PARAM_BAR_MURULE, 3, 7},
      {"bar_murule 4", ODX_PARAM_BAR_MURULE, 4, 6},
      {"bar_murule 5", ODX_PARAM_BAR_MURULE, 5, 5},
      {"bar_murule 6", ODX_PARAM_BAR_MURULE, 6, 7},
      {"bar_switchrule 1", ODX_PARAM_BAR_SWITCHRULE, 1, 6},
      {"bar_penaltyrule 1", ODX_PARAM_BAR_PENRULE, 1, 6},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const LoggedSolve run = solveLogged(problem("HS71"), [&](ODX_context *ctx) {
      if (k.param != 0) ODX_set_int_param(ctx, k.param, k.value);
    });
    EXPECT_EQ(run.out.code, 0);
    EXPECT_EQ(run.iters, k.iters);
  }
}

// ---------------------------------------------------------------------------
// outlev 2: the header and the start line once, then the lines of the
// iterations 10, 20, ... and the last one.

std::vector<int> iterationLineNumbers(const std::string &log, int *headers) {
  std::vector<int> numbers;
  std::istringstream in(log);
  std::string line;
  bool inTable = false;
  *headers = 0;
  while (std::getline(in, line)) {
    if (line == "  Iter      Objective      FeasError   OptError    ||Step||    CGits ") {
      ++*headers;
      inTable = true;
      continue;
    }
    if (!inTable || line.rfind("--------", 0) == 0) continue;
    if (line.empty()) {
      inTable = false;
      continue;
    }
    numbers.push_back(std::atoi(line.c_str()));
  }
  return numbers;
}

TEST(IterationLog, OutlevTwoPrintsEveryTenthIterationAndTheLast) {
  const LoggedSolve run = solveLogged(problem("HS38"), [](ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2); });
  ASSERT_EQ(run.out.code, 0) << run.log;
  ASSERT_GT(run.iters, 20);
  ASSERT_NE(run.iters % 10, 0);
  std::vector<int> expected;
  for (int i = 0; i <= run.iters; i += 10) expected.push_back(i);
  expected.push_back(run.iters);
  int headers = 0;
  EXPECT_EQ(iterationLineNumbers(run.log, &headers), expected) << run.log;
  EXPECT_EQ(headers, 1) << run.log;
}

// ---------------------------------------------------------------------------
// ODX_restart from a new start point solves the same problem again and
// counts from zero.

TEST(Restart, NewStartPointReachesTheSameOptimumAndCountsAfresh) {
  const TestProblem &p = problem("HS71");
  const std::vector<double> start = {1.5, 4.5, 4.0, 1.5};
  TestProblem moved = p;
  moved.x0 = start;
  const LoggedSolve fresh = solveLogged(moved, defaults);
  ASSERT_EQ(fresh.out.code, 0);

  CallbackParams params{&p, nullptr, nullptr};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(loadProblem(ctx, p), 0);
  const SolveOutcome first = solveLoadedProblem(ctx, &params);
  ASSERT_EQ(first.code, 0);
  const int firstIters = ODX_get_number_iters(ctx);
  ASSERT_EQ(ODX_restart(ctx, start.data(), nullptr), 0);
  const SolveOutcome again = solveLoadedProblem(ctx, &params);
  EXPECT_EQ(again.code, 0);
  EXPECT_NEAR(again.f, first.f, 1e-8 * std::fabs(first.f));
  for (int j = 0; j < p.n; j++) EXPECT_NEAR(again.x[j], first.x[j], 1e-6) << "x" << j;
  // The second solve's counters are its own: those of a fresh context
  // started there.
  EXPECT_EQ(ODX_get_number_iters(ctx), fresh.iters);
  EXPECT_EQ(ODX_get_number_FC_evals(ctx), fresh.fcEvals);
  EXPECT_GT(firstIters, 0);
  ODX_free(&ctx);
}

// ---------------------------------------------------------------------------
// Two contexts solving at the same time on two threads get what one gets
// alone, to the bit.

TEST(Threads, TwoContextsAtOnceGiveTheLoneAnswer) {
  for (const char *name : {"HS71", "HS100", "HS113"}) {
    SCOPED_TRACE(name);
    const TestProblem &p = problem(name);
    const LoggedSolve alone = solveLogged(p, defaults);
    ASSERT_EQ(alone.out.code, 0);
    LoggedSolve both[2];
    std::thread a([&] { both[0] = solveLogged(p, defaults); });
    std::thread b([&] { both[1] = solveLogged(p, defaults); });
    a.join();
    b.join();
    for (const LoggedSolve &r : both) {
      EXPECT_EQ(r.out.code, alone.out.code);
      EXPECT_EQ(r.iters, alone.iters);
      EXPECT_EQ(memcmp(&r.out.f, &alone.out.f, sizeof(double)), 0) << r.out.f << " against " << alone.out.f;
      ASSERT_EQ(r.out.x.size(), alone.out.x.size());
      EXPECT_EQ(memcmp(r.out.x.data(), alone.out.x.data(), r.out.x.size() * sizeof(double)), 0);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The CPU-time limit reached inside the conjugate gradients of a CG step:
// every Hessian-vector product of the user burns CPU time, so the limit
// passes between two CG iterations of the first step.

namespace {

using namespace odx_problems;

constexpr double CPU_PER_PRODUCT = 0.05;  // seconds burnt by each product
int productCalls = 0;

int slowProducts(const int evalRequestCode, const int n, const int m, const int nnzJ, const int nnzH,
                 const double *x, const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                 double *hess, double *hessVector, void *userParams) {
  if (evalRequestCode == ODX_EVALHV || evalRequestCode == ODX_EVALHV_NO_F) {
    productCalls++;
    const clock_t start = clock();
    while ((double)(clock() - start) / CLOCKS_PER_SEC < CPU_PER_PRODUCT) {
    }
  }
  return evaluateProblem(evalRequestCode, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, hess, hessVector,
                         userParams);
}

// An unconstrained quartic whose quadratic part has condition number about
// 1600: the conjugate gradients of its first step need many iterations.
TestProblem illConditionedQuartic() {
  constexpr int N = 40;
  ProblemSource src;
  src.name = "ill-conditioned quartic";
  src.n = N;
  src.x0.assign(N, 3.0);
  src.eval = formulas([](const auto *x, auto *f, auto *) {
    f[0] = 0.0 * x[0];
    for (int i = 0; i < N; i++) f[0] = f[0] + (1.0 + i * i) * (x[i] - 1.0) * (x[i] - 1.0) + x[i] * x[i] * x[i] * x[i];
    for (int i = 0; i + 1 < N; i++) f[0] = f[0] + (x[i] - x[i + 1]) * (x[i] - x[i + 1]);
  });
  return buildProblem(src);
}

}  // namespace

TEST(CgStep, CpuTimeLimitInsideTheConjugateGradientsEndsTheSolve) {
  const TestProblem p = illConditionedQuartic();
  productCalls = 0;
  const LoggedSolve s = solveLogged(
      p,
      [](ODX_context *ctx) {
        ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 2);
        ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 5);  // the user's products
        ODX_set_double_param(ctx, ODX_PARAM_MAXTIME_CPU, 8 * CPU_PER_PRODUCT);
      },
      [](ODX_context *ctx) { ODX_set_hess_callback(ctx, slowProducts); });
  // The point is unconstrained, hence feasible.
  EXPECT_EQ(s.out.code, ODX_RC_TIME_LIMIT_FEAS) << s.log;
  EXPECT_NE(s.log.find("EXIT: Time limit reached. Current point is feasible."), std::string::npos) << s.log;
  // The limit passed during the first step's conjugate gradients: several
  // products, no finished iteration beyond the first.
  EXPECT_GE(productCalls, 4);
  EXPECT_LE(s.iters, 1);
}
