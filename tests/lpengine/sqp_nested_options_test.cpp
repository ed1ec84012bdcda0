// The options of the nested context that solves an SQP step's QP.
#include <gtest/gtest.h>

#include "core/resolved_options.h"
#include "lpengine/qp_nested_options.h"
#include "test_support.h"

namespace {

// Owns an outer and a nested context for one test and frees both at its end. Tests set options on
// the outer one, call setQPSubsolverOptions and read the nested one back through the public
// getters.
struct NestedPair {
  ODX_context *outer = ODX_new();
  ODX_context *nested = ODX_new();
  // No solve runs on the outer context in these tests, so its resolved QP algorithm is set by
  // hand. A test may replace it before the options are passed on.
  NestedPair() { outer->resolved.act_qpalg = ALGORITHM_BAR_DIRECT; }
  ~NestedPair() {
    ODX_free(&nested);
    ODX_free(&outer);
  }
  int intParam(int id) const {
    // No test expects this value, so a getter that writes nothing shows up as a mismatch.
    int v = -12345;
    ODX_get_int_param(nested, id, &v);
    return v;
  }
  double doubleParam(int id) const {
    double v = -12345;
    ODX_get_double_param(nested, id, &v);
    return v;
  }
};

struct HessoptCase {
  int outer;
  int nested;
};

TEST(SqpNestedOptions, HessianOptionFollowsTheSqpHessian) {
  // The L-BFGS matrix reaches the QP as products, every other one as values.
  const HessoptCase cases[] = {{1, 1}, {2, 1}, {3, 1}, {6, 5}, {7, 1}};
  for (const HessoptCase &c : cases) {
    NestedPair p;
    ASSERT_EQ(0, ODX_set_int_param(p.outer, ODX_PARAM_HESSOPT, c.outer));
    // Only outer 6 gives 5, the products; outer 1, 2, 3 and 7 all give 1.
    setQPSubsolverOptions(p.outer, p.nested, false);
    EXPECT_EQ(c.nested, p.intParam(ODX_PARAM_HESSOPT)) << "outer hessopt " << c.outer;
  }
}

struct NodesCase {
  int outer;
  int nested;
};

// The nested limit is the smaller of the outer one and 10000: 50000 is cut to 10000, while 500
// passes unchanged. The last argument, true, is what brings in the MIP settings.
TEST(SqpNestedOptions, MisqpNodeLimitIsCapped) {
  const NodesCase cases[] = {{50000, 10000}, {10000, 10000}, {500, 500}};
  for (const NodesCase &c : cases) {
    NestedPair p;
    ASSERT_EQ(0, ODX_set_int_param(p.outer, ODX_PARAM_MIP_MAXNODES, c.outer));
    setQPSubsolverOptions(p.outer, p.nested, true);
    EXPECT_EQ(c.nested, p.intParam(ODX_PARAM_MIP_MAXNODES)) << "outer mip_maxnodes " << c.outer;
    EXPECT_EQ(1, p.intParam(ODX_PARAM_MIP_METHOD));
    EXPECT_EQ(1, p.intParam(ODX_PARAM_MIP_RELAXABLE));
    EXPECT_EQ(2, p.intParam(ODX_PARAM_MIP_HEURISTIC));
  }
}

// Both outer values differ from what the nested context starts with, so copying either one would
// be seen. With the last argument false, the nested node limit stays 100000, neither the outer
// 50000 nor the cap of 10000.
TEST(SqpNestedOptions, ContinuousQpLeavesTheMipOptionsAlone) {
  NestedPair p;
  ASSERT_EQ(0, ODX_set_int_param(p.outer, ODX_PARAM_MIP_MAXNODES, 50000));
  ASSERT_EQ(0, ODX_set_int_param(p.outer, ODX_PARAM_MIP_BRANCHRULE, 2));
  setQPSubsolverOptions(p.outer, p.nested, false);
  EXPECT_EQ(100000, p.intParam(ODX_PARAM_MIP_MAXNODES));
  EXPECT_EQ(0, p.intParam(ODX_PARAM_MIP_BRANCHRULE));
}

TEST(SqpNestedOptions, CopiedAndForcedSettings) {
  NestedPair p;
  // Replaces the algorithm set by NestedPair; the nested ODX_PARAM_ALGORITHM is expected to be 3
  // with it.
  p.outer->resolved.act_qpalg = ALGORITHM_ACTIVE_SET;
  ASSERT_EQ(0, ODX_set_int_param(p.outer, ODX_PARAM_LINSOLVER, 4));
  ASSERT_EQ(0, ODX_set_int_param(p.outer, ODX_PARAM_PAR_LSNUMTHREADS, 3));
  ASSERT_EQ(0, ODX_set_int_param(p.outer, ODX_PARAM_MIP_BRANCHRULE, 2));
  ASSERT_EQ(0, ODX_set_double_param(p.outer, ODX_PARAM_MIP_INTEGRAL_GAP_ABS, 0.25));
  setQPSubsolverOptions(p.outer, p.nested, true);
  // The first three entries repeat what was set on the outer context above. The others were not
  // set there and are the values the nested solve is expected to run with.
  const struct {
    int id;
    int value;
  } ints[] = {{ODX_PARAM_LINSOLVER, 4},     {ODX_PARAM_PAR_LSNUMTHREADS, 3}, {ODX_PARAM_MIP_BRANCHRULE, 2},
              {ODX_PARAM_OUTLEV, 4},        {ODX_PARAM_DATACHECK, 0},        {ODX_PARAM_DERIVCHECK, 0},
              {ODX_PARAM_HESSIAN_NO_F, 1},  {ODX_PARAM_ALGORITHM, 3},        {ODX_PARAM_SCALE, 0},
              {ODX_PARAM_BAR_REFINEMENT, 1}, {ODX_PARAM_MAXIT, 100},         {ODX_PARAM_BAR_MAXCROSSIT, 1},
              {ODX_PARAM_BAR_DIRECTINTERVAL, 0}, {ODX_PARAM_NEWPOINT, 3}};
  for (const auto &c : ints) EXPECT_EQ(c.value, p.intParam(c.id)) << "option " << c.id;
  // Only the absolute gap of 0.25 was set on the outer context.
  const struct {
    int id;
    double value;
  } doubles[] = {{ODX_PARAM_FEASTOL, 1e-8},
                 {ODX_PARAM_OPTTOL_ABS, 1e-6},
                 {ODX_PARAM_FEASTOL_ABS, 1e-8},
                 {ODX_PARAM_MIP_INTEGRAL_GAP_ABS, 0.25}};
  for (const auto &c : doubles) EXPECT_EQ(c.value, p.doubleParam(c.id)) << "option " << c.id;
}

// The first three fields go in and the last two are the expected limits.
struct TimeCase {
  double maxtimeCpu, mipMaxtimeCpu, cpuUsed;
  double cpu, mipCpu;
};

// Each limit is the outer one less the time used, not below 0, and the MIP limit is also capped by
// that remainder. With 10 s allowed and 12 s used, the remainder of -2 becomes 0 for both.
TEST(SqpNestedOptions, TimeLeftPassesDown) {
  const TimeCase cases[] = {
      {10.0, 1.0, 8.0, 2.0, 1.0},   // 2 s left, MIP limit 1 s: both kept
      {10.0, 5.0, 8.0, 2.0, 2.0},   // the MIP limit is capped by the time left
      {10.0, 1e8, 0.0, 10.0, 10.0},
      {10.0, 1e8, 12.0, 0.0, 0.0},  // exhausted: the nested solve stops at once
  };
  for (const TimeCase &c : cases) {
    OptionFields o{};
    o.maxtime_cpu = c.maxtimeCpu;
    o.mip_maxtime_cpu = c.mipMaxtimeCpu;
    o.maxtime_real = 30.0;
    o.mip_maxtime_real = 4.0;
    // The real times are the same in every row: 30 - 27 leaves 3 s, which also cuts the MIP limit
    // of 4 s to 3 s.
    const QPTimeLimits t = qpTimeLimits(o, c.cpuUsed, 27.0);
    EXPECT_DOUBLE_EQ(c.cpu, t.cpu);
    EXPECT_DOUBLE_EQ(c.mipCpu, t.mipCpu);
    EXPECT_DOUBLE_EQ(3.0, t.real);
    EXPECT_DOUBLE_EQ(3.0, t.mipReal);
  }
}

TEST(SqpNestedOptions, TimeLimitsReachTheNestedContext) {
  NestedPair p;
  ASSERT_EQ(0, ODX_set_double_param(p.outer, ODX_PARAM_MAXTIME_CPU, 1000.0));
  ASSERT_EQ(0, ODX_set_double_param(p.outer, ODX_PARAM_MIP_MAXTIME_CPU, 1.0));
  // The time used is measured from these starts, so both clocks must be running before the options
  // are set.
  startCpuTimer(p.outer->timers, CPU_TIMER_TOTAL);
  startWallTimer(p.outer->timers, TIMER_TOTAL);
  setQPSubsolverOptions(p.outer, p.nested, false);
  const double cpu = p.doubleParam(ODX_PARAM_MAXTIME_CPU);
  EXPECT_LE(cpu, 1000.0);
  // The limit shrinks by the CPU time used since the start, hence a range and not an exact value.
  EXPECT_GT(cpu, 990.0);
  // The limit of 1 s is far below the time left, so it passes down exactly.
  EXPECT_EQ(1.0, p.doubleParam(ODX_PARAM_MIP_MAXTIME_CPU));
  EXPECT_GT(p.doubleParam(ODX_PARAM_MAXTIME_REAL), 0.99e8);
}

// An exhausted SQP clock used to leave the nested limit at its default
// (a negative limit is refused): the nested solve now gets 0.
TEST(SqpNestedOptions, ExhaustedClockGivesZeroNotTheDefault) {
  NestedPair p;
  ASSERT_EQ(0, ODX_set_double_param(p.outer, ODX_PARAM_MAXTIME_REAL, 5.0));
  // Sets the start by hand so that it can be moved back, which uses up the limit without any
  // waiting: 5 s allowed less 60 s used is negative and has to become 0.
  gettimeofday(&p.outer->timers->wallStart[TIMER_TOTAL], nullptr);
  p.outer->timers->wallStart[TIMER_TOTAL].tv_sec -= 60;  // a minute ago
  startCpuTimer(p.outer->timers, CPU_TIMER_TOTAL);
  setQPSubsolverOptions(p.outer, p.nested, false);
  EXPECT_EQ(0.0, p.doubleParam(ODX_PARAM_MAXTIME_REAL));
  // The MIP limit was not set here, but the time left caps it as well, so it also falls to 0.
  EXPECT_EQ(0.0, p.doubleParam(ODX_PARAM_MIP_MAXTIME_REAL));
}

}  // namespace
