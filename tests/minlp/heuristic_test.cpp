// The integer-feasible-point heuristic: end to end through ODX_mip_solve
// (its messages, limits and stops before the search) and as a unit (the
// perturbation, a failed evaluation at the rounded point).
#include <gtest/gtest.h>

#include <math.h>

#include "driver/context_lifecycle.h"
#include "driver/thread_setup.h"
#include "minlp/basics/mip_services.h"
#include "minlp/mip_catalogue.h"
#include "minlp/search/heuristic.h"
#include "problem/evaluation/evaluation.h"

namespace {
using mip_catalogue::MipProblem;
using mip_catalogue::MipRun;
constexpr const char *SEARCHING = "Ondrix searching for integer feasible point using heuristic\n";
constexpr const char *BRANCH_AND_BOUND = "Ondrix MIP using Branch and Bound method\n";
// Keeps the search after the heuristic short: most fractional branching,
// no rounding at the nodes.
void heuristicOptions(MipRun &r) {
  r.set("mip_branchrule", 1);
  r.set("mip_rounding", 1);
}

bool integral(double v) { return v == floor(v); }

TEST(Heuristic, FirstPointEndsTheSolveBeforeTheSearch) {
  MipRun r(mip_catalogue::p3());
  heuristicOptions(r);
  r.set("mip_terminate", 1);
  ASSERT_EQ(r.solve(), ODX_RC_MIP_TERM_FEAS) << r.log();
  EXPECT_TRUE(r.logs(SEARCHING)) << r.log();
  EXPECT_FALSE(r.logs(BRANCH_AND_BOUND));
  EXPECT_TRUE(r.logs("EXIT: Terminating at first integer feasible point.")) << r.log();
  std::vector<double> x(6);
  ASSERT_EQ(ODX_get_mip_incumbent_x(r.ctx, x.data()), 1);
  for (int j = 3; j < 6; j++) EXPECT_TRUE(integral(x[j])) << j;
  // The point is feasible: y1 + y2 <= 1 and the objective is at least the
  // optimum.
  EXPECT_LE(x[3] + x[4], 1.0);
  EXPECT_GE(r.obj, 6.009759 - 1e-4);
  EXPECT_NEAR(r.obj, ODX_get_mip_incumbent_obj(r.ctx), 1e-9);
}

TEST(Heuristic, IterationLimitZero) {
  MipRun r(mip_catalogue::p3());
  heuristicOptions(r);
  r.set("mip_heuristic_maxit", 0);
  // The search after the heuristic solves subproblems of its own: count
  // those before it, at the first node callback (the root's).
  int solvesBeforeSearch = -1;
  r.watchNodes([&solvesBeforeSearch](ODX_context *ctx) {
    if (solvesBeforeSearch < 0) solvesBeforeSearch = ODX_get_mip_num_solves(ctx);
  });
  r.solve();
  const std::string log = r.log();
  const size_t searching = log.find(SEARCHING);
  const size_t limit = log.find("Ondrix heuristic terminating at iteration limit.\n");
  ASSERT_NE(searching, std::string::npos) << log;
  ASSERT_NE(limit, std::string::npos) << log;
  EXPECT_LT(searching, limit);
  // Only the rounded point was evaluated: no heuristic subproblem after
  // the root relaxation.
  EXPECT_EQ(solvesBeforeSearch, 1);
  EXPECT_TRUE(r.logs(BRANCH_AND_BOUND)) << log;
}

struct ChoiceCase {
  const char *name;
  MipProblem (*problem)();
  int heuristic;
  bool runs;
};

class HeuristicChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(HeuristicChoice, RunsOrIsSkipped) {
  const ChoiceCase &k = GetParam();
  MipRun r(k.problem());
  heuristicOptions(r);
  r.set("mip_heuristic", k.heuristic);
  r.set("mip_terminate", 1);
  const int rc = r.solve();
  EXPECT_EQ(r.logs(SEARCHING), k.runs) << r.log();
  if (k.runs) EXPECT_EQ(rc, ODX_RC_MIP_TERM_FEAS) << r.log();
}

INSTANTIATE_TEST_SUITE_P(Table, HeuristicChoice,
                         ::testing::Values(ChoiceCase{"PumpOnP3", mip_catalogue::p3, 2, true},
                                           ChoiceCase{"MpecOnP3", mip_catalogue::p3, 3, true},
                                           ChoiceCase{"PumpOnP2", mip_catalogue::p2, 2, true},
                                           // P2's y is a general integer.
                                           ChoiceCase{"MpecSkippedOnP2", mip_catalogue::p2, 3, false},
                                           ChoiceCase{"NoneOnP3", mip_catalogue::p3, 1, false}),
                         [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

// y in [0.5, 3.7]: rounding the relaxation's 0.5 clamps to 0.5 again, which
// is never fixed; the perturbation moves the target to 1.5, whose pump
// solution rounds to 1.
TEST(Heuristic, NonIntegralBoundsGiveAnIntegralIncumbent) {
  MipRun r(mip_catalogue::p7());
  r.rebound({0.5}, {3.7});
  heuristicOptions(r);
  r.set("mip_terminate", 1);
  r.watchNodes([](ODX_context *ctx) {
    double y;
    if (ODX_get_mip_incumbent_x(ctx, &y) == 1) EXPECT_TRUE(integral(y)) << y;
  });
  ASSERT_EQ(r.solve(), ODX_RC_MIP_TERM_FEAS) << r.log();
  double y = 0.0;
  ASSERT_EQ(ODX_get_mip_incumbent_x(r.ctx, &y), 1);
  EXPECT_EQ(y, 1.0);
  EXPECT_NEAR(r.obj, 0.64, 1e-6);
}

// The search with each rounding that tries the rounded point, and with
// and without the heuristic in front, other options at default.
struct BoundsCase {
  int rounding;
  int heuristic;
};

class NonIntegralBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(NonIntegralBounds, ThroughTheSearch) {
  const BoundsCase &k = GetParam();
  MipRun r(mip_catalogue::p7());
  r.rebound({0.5}, {3.7});
  r.set("mip_rounding", k.rounding);
  r.set("mip_heuristic", k.heuristic);
  int incumbentsSeen = 0;
  r.watchNodes([&incumbentsSeen](ODX_context *ctx) {
    double y;
    if (ODX_get_mip_incumbent_x(ctx, &y) != 1) return;
    incumbentsSeen++;
    EXPECT_TRUE(integral(y)) << y;
  });
  const int rc = r.solve();
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << r.log();
  EXPECT_TRUE(r.logs(BRANCH_AND_BOUND)) << r.log();
  EXPECT_GT(incumbentsSeen, 0) << r.log();
  double y = 0.0;
  ASSERT_EQ(ODX_get_mip_incumbent_x(r.ctx, &y), 1) << r.log();
  EXPECT_EQ(y, 1.0);
  EXPECT_EQ(r.x[0], 1.0);
  EXPECT_NEAR(r.obj, 0.64, 1e-6);
  EXPECT_NEAR(ODX_get_mip_incumbent_obj(r.ctx), 0.64, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, NonIntegralBounds,
                         ::testing::Values(BoundsCase{2, 1}, BoundsCase{3, 1}, BoundsCase{4, 1}, BoundsCase{2, 2},
                                           BoundsCase{3, 2}, BoundsCase{4, 2}),
                         [](const ::testing::TestParamInfo<BoundsCase> &info) {
                           return "Rounding" + std::to_string(info.param.rounding) + "Heuristic" +
                                  std::to_string(info.param.heuristic);
                         });

TEST(Heuristic, SolveLimitEndsTheHeuristicNotTheSolve) {
  MipRun r(mip_catalogue::p3());
  heuristicOptions(r);
  r.set("mip_maxsolves", 1);
  r.solve();
  EXPECT_TRUE(r.logs("Ondrix heuristic failed; terminating heuristic.\n")) << r.log();
  EXPECT_TRUE(r.logs(BRANCH_AND_BOUND)) << r.log();
}
}  // namespace

namespace {
using mip_catalogue::DriverBench;
using mip_catalogue::freeBinaries;
using mip_catalogue::HyperDual;

struct PerturbCase {
  int iteration;
  double from;  // every rounded value
  int moved;
  double to;
};

class Perturbation : public ::testing::TestWithParam<PerturbCase> {};

TEST_P(Perturbation, FlipLimitByIteration) {
  const PerturbCase &k = GetParam();
  DriverBench b(freeBinaries(40));
  MINLPheuristic *h = HEURcreate(b.ctx(), 0, nullptr, 0, ODX_OBJGOAL_MINIMIZE, 0, 0, 1, 0, 40);
  for (int j = 0; j < 40; j++) {
    h->start[j] = 0.01 * j;  // the farthest from the rounded point move first
    h->rounded[j] = k.from;
  }
  h->iteration = k.iteration;
  EXPECT_EQ(HEURperturb(h), k.moved);
  int changed = 0;
  for (int j = 0; j < 40; j++) {
    if (h->rounded[j] == k.from) continue;
    changed++;
    EXPECT_EQ(h->rounded[j], k.to);
  }
  EXPECT_EQ(changed, k.moved);
  // The largest distances: from 0 the highest indices, from 1 the lowest.
  EXPECT_EQ(h->rounded[k.from == 0.0 ? 39 : 0], k.to);
  HEURfree(h);
}

INSTANTIATE_TEST_SUITE_P(Table, Perturbation,
                         ::testing::Values(PerturbCase{2, 0.0, 22, 1.0}, PerturbCase{3, 0.0, 28, 1.0},
                                           PerturbCase{2, 1.0, 22, 0.0}));

// The rounded point (1, 2) of P2 is feasible; when its evaluation fails
// the c left over (feasible too) must not make it a candidate.
TEST(HeuristicUnit, FailedEvaluationAtTheRoundedPointEndsTheIteration) {
  for (int fails = 0; fails <= 1; fails++) {
    DriverBench b(mip_catalogue::p2());
    MINLPheuristic *h = HEURcreate(b.ctx(), 0, nullptr, 0, ODX_OBJGOAL_MINIMIZE, 0, 0, 0, 1, 0);
    auto search = [&] {
      return HEURsearch(h, b.drv, HEURgetNode(h), b.drv->cuts,
                        {b.x.data(), b.lambda.data(), 0, &b.obj, b.c.data(), b.grad.data(), b.jac.data(),
                         b.hess.data(), b.hv.data(), &b.run},
                        &b.errors);
    };
    b.x = {1.0, 2.0};
    ASSERT_EQ(search(), ODX_EVALFC);
    b.c[0] = 3.0;
    if (fails) {
      b.run.failFrom = 1;
      b.run.failCode = ODX_RC_EVAL_ERR;
    }
    b.answer(ODX_EVALFC);
    EXPECT_EQ(b.c[0], 3.0);
    b.run.failFrom = 0;
    EXPECT_EQ(search(), fails ? -1 : 0) << fails;
    EXPECT_EQ(MINLPgetNumSolves(b.drv), fails ? 0 : 1);
    if (!fails) EXPECT_NEAR(b.obj, 0.16, 1e-6);
    HEURfree(h);
  }
}
}  // namespace

namespace {
// Every mip_* option at its default: the solves run to their optima.
struct DefaultsCase {
  const char *name;
  MipProblem (*problem)();
  double optimum;
  const char *line;  // the log must hold it
};

class WithDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(WithDefaults, LogAndOptimum) {
  const DefaultsCase &k = GetParam();
  MipRun r(k.problem());
  const int rc = r.solve();
  EXPECT_TRUE(r.logs(k.line)) << r.log();
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << r.log();
  EXPECT_NEAR(r.obj, k.optimum, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithDefaults,
    ::testing::Values(
        DefaultsCase{"P3", mip_catalogue::p3, 6.009759, SEARCHING},
        DefaultsCase{"P4", mip_catalogue::p4, 4.579582, SEARCHING},
        // Rows 1 and 3 each give x1 + x2 + x3 <= 2; row 2 fits whole.
        DefaultsCase{"P6", mip_catalogue::p6, 9.0, "Ondrix derived 2 knapsack covers after examining 3 constraints\n"}),
    [](const ::testing::TestParamInfo<DefaultsCase> &info) { return std::string(info.param.name); });

TEST(Knapsack, UnsatisfiableRowWarnsAndTheSolveGoesOn) {
  MipProblem p = mip_catalogue::p6();
  // 2x1 + 3x2 + x3 >= 7 cannot hold over binaries.
  p.cLo[0] = 7.0;
  p.cUp[0] = mip_catalogue::INF;
  MipRun r(p);
  heuristicOptions(r);
  r.set("mip_heuristic", 1);
  r.solve();
  EXPECT_TRUE(r.logs("WARNING -- constraint 0 may be unsatisfiable, continuing.\n"
                     "  Knapsack cut analysis detected infeasibility.\n"))
      << r.log();
  EXPECT_TRUE(r.logs("Ondrix derived 0 knapsack covers after examining 3 constraints\n"));
  EXPECT_TRUE(r.logs("Ondrix solving root node relaxation\n"));
}
}  // namespace

#include "core/memory.h"

namespace {
// Allocation failures at points spread over a whole solve through the
// knapsack pass, the root and the heuristic's pump and fixed-integer
// subproblems: each ends with -503 (or -600 where a nested solver could
// not be created), leaves no driver behind, and leaks nothing.
TEST(Heuristic, AllocationFailuresAcrossTheStage) {
  auto configure = [](MipRun &r) {
    heuristicOptions(r);
    r.set("mip_terminate", 1);
    r.set("linsolver", 3);
  };
  constexpr long LARGE = 1000000000L;
  long used;
  {
    MipRun r(mip_catalogue::p3());
    configure(r);
    setAllocationFailureCountdown(LARGE);
    ASSERT_EQ(r.solve(), ODX_RC_MIP_TERM_FEAS) << r.log();
    used = LARGE - allocationFailureCountdown();
    setAllocationFailureCountdown(0);
    ASSERT_TRUE(r.logs(SEARCHING));
  }
  ASSERT_GT(used, 100);
  constexpr int SAMPLES = 40;
  int failed = 0;
  for (int s = 0; s < SAMPLES; s++) {
    const long k = 1 + s * (used / SAMPLES);
    MipRun r(mip_catalogue::p3());
    configure(r);
    setAllocationFailureCountdown(k);
    const int rc = r.solve();
    const bool hit = allocationFailureCountdown() == 0;
    setAllocationFailureCountdown(0);
    EXPECT_EQ(r.ctx->driverResults.mipDriver, nullptr) << "k=" << k;
    if (!hit || rc == ODX_RC_MIP_TERM_FEAS) continue;
    failed++;
    EXPECT_TRUE(rc == ODX_RC_OUT_OF_MEMORY || rc == ODX_RC_INTERNAL_ERROR) << "k=" << k << " rc=" << rc;
  }
  // A heuristic subproblem that failed leaves the point to the search,
  // which then ends the solve at its first integer point: those samples
  // end with -404.
  EXPECT_GT(failed, SAMPLES / 4);
}
}  // namespace

namespace {
// P2 with its integer's target at 2: the root relaxation is integral, so
// every start point's solve ends at the root.
MipProblem integralRoot() {
  MipProblem p = mip_catalogue::p2();
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = (x[1] - 2.0) * (x[1] - 2.0) + (x[0] - 1.0) * (x[0] - 1.0);
    c[0] = x[0] + x[1];
  };
  return p;
}

// Start points after the first are rounded into the bounds; each is solved
// by the mixed-integer solver and reported in a row of six columns.
TEST(MipMultiStart, EveryStartPointIsAMixedIntegerSolve) {
  MipRun r(integralRoot());
  heuristicOptions(r);
  r.set("ms_enable", 1);
  r.set("ms_maxsolves", 3);
  r.set("par_msnumthreads", 1);
  const int rc = ODX_solve(r.ctx, r.x.data(), r.lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &r);
  EXPECT_EQ(rc, 0) << r.log();
  const std::string log = r.log();
  const std::string header = " Solve #  ThreadID  Status     Objective     FeasError   Real Time \n";
  const size_t at = log.find(header);
  ASSERT_NE(at, std::string::npos) << log;
  // Three rows of six columns, each with the solve's code.
  int rows = 0;
  for (size_t line = log.find('\n', at + header.size()) + 1; line < log.size();) {
    const size_t end = log.find('\n', line);
    const std::string row = log.substr(line, end - line);
    line = end + 1;
    char extra[16];
    unsigned number, thread;
    int code;
    double obj, feas, seconds;
    if (sscanf(row.c_str(), "%u %u %d %lf %lf %lf %15s", &number, &thread, &code, &obj, &feas, &seconds, extra) != 6)
      continue;
    rows++;
    EXPECT_EQ(code, 0) << row;
  }
  EXPECT_EQ(rows, 3) << log;
  EXPECT_NEAR(r.obj, 0.0, 1e-6);
  EXPECT_EQ(r.x[1], 2.0);
}

}  // namespace

namespace {
// P3 from three start points with the default options: the header, three
// rows, and the single solve's optimum.
TEST(MipMultiStart, P3BestOfThree) {
  MipRun r(mip_catalogue::p3());
  r.set("ms_enable", 1);
  r.set("ms_maxsolves", 3);
  const int rc = ODX_solve(r.ctx, r.x.data(), r.lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &r);
  const std::string log = r.log();
  EXPECT_NE(log.find(" Solve #  ThreadID  Status     Objective     FeasError   Real Time \n"), std::string::npos) << log;
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << log;
  EXPECT_NEAR(r.obj, 6.009759, 1e-4);
}
}  // namespace

#include "minlp/search/rounding.h"

namespace {
// Memory running out while a record is built: the unwinding leaves
// nothing of the half-built record behind (the sanitizer's leak check).
TEST(Heuristic, RecordsHalfBuiltWhenMemoryRunsOutAreReleased) {
  DriverBench b(mip_catalogue::p3());
  for (int kind = 0; kind < 2; kind++) {
    int unwound = 0;
    for (long k = 1; k < 100; k++) {
      setAllocationFailureCountdown(k);
      bool thrown = false;
      try {
        if (kind == 0) {
          MINLPheuristic *h = HEURcreate(b.ctx(), 0, nullptr, 0, ODX_OBJGOAL_MINIMIZE, 0, 0, 0, 0, 3);
          setAllocationFailureCountdown(0);
          HEURfree(h);
        } else {
          MINLProunding *r = ROUNDcreate(b.ctx(), 0, nullptr);
          setAllocationFailureCountdown(0);
          ROUNDfree(r);
        }
      } catch (const SolverAbort &abort) {
        thrown = true;
        EXPECT_EQ(abort.code, ODX_RC_OUT_OF_MEMORY);
      }
      setAllocationFailureCountdown(0);
      if (!thrown) break;
      unwound++;
    }
    EXPECT_GE(unwound, 4) << kind;
  }
}
}  // namespace

namespace {
// mip_heuristic_terminate 2 goes on to the iteration limit after a point
// is found, and says both.
TEST(Heuristic, RunsToItsLimitWhenAskedTo) {
  MipRun r(mip_catalogue::p3());
  heuristicOptions(r);
  r.set("mip_heuristic_terminate", 2);
  r.set("mip_heuristic_maxit", 3);
  r.set("mip_outlevel", 1);
  r.solve();
  EXPECT_TRUE(r.logs("Ondrix heuristic terminating at iteration limit.\n")) << r.log();
  EXPECT_TRUE(r.logs("Ondrix heuristic found an integer feasible point.\n")) << r.log();
  EXPECT_FALSE(r.logs("Ondrix found integer feasible point in")) << r.log();
  EXPECT_EQ(ODX_get_mip_incumbent_x(r.ctx, r.x.data()), 1);
}

// The MIP's time is up during the heuristic: the solve ends there.
TEST(Heuristic, TimeLimitEndsTheSolve) {
  MipRun r(mip_catalogue::p3());
  heuristicOptions(r);
  r.setDouble("mip_maxtime_real", 0.0);
  EXPECT_EQ(r.solve(), ODX_RC_TIME_LIMIT_INFEAS) << r.log();
  EXPECT_TRUE(r.logs(SEARCHING)) << r.log();
}
}  // namespace
