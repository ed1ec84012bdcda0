// The mixed-integer SQP method: the MIP context solved by the SQP
// algorithm, whose QPs keep the integer variables.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "minlp/allocation_sweep.h"
#include "minlp/mip_problem.h"
#include "minlp/synthes_problem.h"

namespace {

int countOf(const std::string &text, const std::string &part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

void useMisqp(P3Context &p) {
  p.set("mip_method", 3);
  // Knapsack covers are derived for every method; the solve here does
  // without.
  p.set("mip_knapsack", 0);
}

// A few SQP iterations, each with its mixed-integer QP: enough for the
// tests of what happens around the method's solve.
void useShortMisqp(P3Context &p, int iterations = 3) {
  useMisqp(p);
  p.set("maxit", iterations);
}

// The EXIT line of a MISQP solve for its code; null for codes the
// method's solve does not end with.
const char *misqpExitLine(int rc) {
  switch (rc) {
    case -403: return "EXIT: MISQP algorithm completed. Integer feasible point found.\n";
    case -413:
    case -200:
    case -201:
    case -202: return "EXIT: MISQP algorithm completed. No integer feasible point found.\n";
    case -101: return "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n";
    case -102: return "EXIT: MISQP feasible solution estimate cannot be improved.\n";
    case -103: return "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n";
    case -400: return "EXIT: Iteration limit reached. Integer feasible point found.\n";
    case -410: return "EXIT: Iteration limit reached. No integer feasible point found.\n";
    default: return nullptr;
  }
}

TEST(MisqpMethod, HeaderReportAndReturnCode) {
  P3Context p;
  ASSERT_EQ(p.loadResult, 0);
  useShortMisqp(p);
  const int rc = p.solve();
  const std::string log = p.log();
  // Without fstopval the SQP solve's successes (0, -100) are no MIP
  // result: the method completed, with or without an integer point.
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, ODX_RC_NEAR_OPT);
  const char *exitLine = misqpExitLine(rc);
  ASSERT_NE(exitLine, nullptr) << rc << "\n" << log;
  const char *ordered[] = {
      "Ondrix MIP using mixed-integer SQP (MISQP) method\n",
      "                                              Best\n",
      "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||\n",
      "  ------  --------  ----------  ---------  ----------  --------  ---------\n",
      exitLine,
      "Final Statistics for MIP\n",
      "Final feasibility error (abs / rel) =   ",
      "# of iterations                     = ",
      "# of function evaluations           = ",
  };
  size_t at = 0;
  for (const char *line : ordered) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + 1;
  }
  EXPECT_FALSE(contains(log, "Final integrality gap")) << log;
  EXPECT_FALSE(contains(log, "Ondrix solving root node relaxation")) << log;
  EXPECT_EQ(countOf(log, "EXIT: "), 1) << log;
  EXPECT_EQ(p.ctx()->returnCode, rc);
  EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr);
  EXPECT_EQ(p.solve(), 5);
}

// The options the method changes for its SQP solve are given back, except
// the time limits, which keep the MIP's.
TEST(MisqpMethod, OptionsAfterTheSolve) {
  P3Context p;
  useShortMisqp(p);
  p.set("algorithm", 1);
  p.set("datacheck", 1);
  p.set("presolve", 0);
  p.set("mip_maxtime_cpu", 500.0);
  p.set("maxtime_cpu", 1000.0);
  p.solve();
  struct Expected {
    int id;
    int value;
  };
  for (const Expected &e : {Expected{ODX_PARAM_ALGORITHM, 1}, Expected{ODX_PARAM_DATACHECK, 1},
                            Expected{ODX_PARAM_PRESOLVE, 0}, Expected{ODX_PARAM_DERIVCHECK, 0}}) {
    int value = -1;
    ASSERT_EQ(ODX_get_int_param(p.ctx(), e.id, &value), 0);
    EXPECT_EQ(value, e.value) << "option " << e.id;
  }
  double maxtime = 0.0;
  ASSERT_EQ(ODX_get_double_param(p.ctx(), ODX_PARAM_MAXTIME_CPU, &maxtime), 0);
  EXPECT_EQ(maxtime, 500.0);
  // The MIP solve listed the options and the problem; the SQP solve does
  // not list them again.
  const std::string log = p.log();
  EXPECT_EQ(countOf(log, "algorithm:               1\n"), 1) << log;
  EXPECT_EQ(countOf(log, "maxtime_cpu:             1000\n"), 1) << log;
  EXPECT_EQ(countOf(log, "Problem Characteristics"), 1) << log;
  EXPECT_EQ(p.ctx()->header.quietSetup, 0);
}

TEST(MisqpMethod, DerivativeCheckRunsOnce) {
  P3Context p;
  useShortMisqp(p);
  p.set("derivcheck", 1);
  p.solve();
  EXPECT_EQ(countOf(p.log(), "Ondrix Derivative Check Information"), 1) << p.log();
  int value = -1;
  ODX_get_int_param(p.ctx(), ODX_PARAM_DERIVCHECK, &value);
  EXPECT_EQ(value, 1);
}

// The start point is moved into the bounds and its integer variables
// rounded (ties to the floor) before the first evaluation.
TEST(MisqpMethod, StartPointIsRoundedIntoBounds) {
  P3Options o;
  o.start = {3.0, 0.5, 0.5, 0.5, 0.6, 0.4};
  P3Context p(o);
  useShortMisqp(p);
  p.set("honorbnds", 0);
  p.solve();
  EXPECT_TRUE(contains(p.log(), "MISQP solver shifted start point to satisfy bounds (1 variable).\n")) << p.log();
  EXPECT_EQ(p.model.firstX, (std::vector<double>{2.0, 0.5, 0.5, 0.0, 1.0, 0.0}));
}

// A reached fstopval is the one success of the method: from a feasible
// start with objective 10, fstopval 11 ends the solve at once.
TEST(MisqpMethod, ReachedFstopvalIsASuccess) {
  P3Options o;
  o.start = {0, 0, 0, 0, 0, 0};
  P3Context p(o);
  useMisqp(p);
  p.set("fstopval", 11.0);
  EXPECT_EQ(p.solve(), 0);
  EXPECT_DOUBLE_EQ(p.obj, 10.0);
  const std::string log = p.log();
  EXPECT_EQ(countOf(log, "EXIT: "), 1) << log;
  EXPECT_TRUE(contains(log,
                       "EXIT: Satisfactory solution found.\n"
                       "      The solution estimate is feasible with objective <= 1.100000e+01\n"))
      << log;
}

// Memory running out inside the SQP solve lands in that solve's guard and
// reaches the method as -503, which the MIP report then shows; running
// out in the MIP solve around it lands in the MIP solve's guard, which
// frees the driver and lets go of the lock without a report.  Either way
// the context takes a restart and is freed cleanly.
TEST(MisqpMethod, AllocationFailureSweep) {
  auto prepare = [](P3Context &p) { useShortMisqp(p, 1); };
  P3Context dry;
  prepare(dry);
  int normal = 0;
  const long total = countAllocations([&] { normal = dry.solve(); });
  ASSERT_GT(total, 50);
  int inSqpSolve = 0, inMipSolve = 0;
  // About thirty runs, however many allocations the solve makes: each
  // runs a mixed-integer QP.
  const long stride = std::max(5L, (total - 15) / 10);
  sweepAllocations(total, 15, stride, 3, [&](long k) {
    P3Context p;
    prepare(p);
    setAllocationFailureCountdown(k);
    const int rc = p.solve();
    setAllocationFailureCountdown(0);
    if (rc != normal) {
      ASSERT_EQ(rc, ODX_RC_OUT_OF_MEMORY) << "k = " << k << "\n" << p.log();
      if (contains(p.log(), "EXIT: Not enough memory available to solve problem.\n")) {
        inSqpSolve++;
        EXPECT_EQ(p.ctx()->header.solving, 0) << "k = " << k;
      } else {
        inMipSolve++;
        EXPECT_FALSE(contains(p.log(), "EXIT: ")) << "k = " << k;
      }
      EXPECT_EQ(p.ctx()->driverResults.mipDriver, nullptr) << "k = " << k;
      EXPECT_EQ(p.ctx()->solveStatus, 5) << "k = " << k;
      // The lock is free again: the restart takes it.
      EXPECT_EQ(ODX_restart(p.ctx(), nullptr, nullptr), 0) << "k = " << k;
    }
    EXPECT_EQ(ODX_free(&p.handle), 0) << "k = " << k;
  });
  EXPECT_GT(inSqpSolve, 0);
  EXPECT_GT(inMipSolve, 0);
}

// The method's SQP steps are mixed-integer QPs solved by branch and bound.
TEST(MisqpMethod, SolvesP3ToAnIntegerPoint) {
  {
    P3Context p;
    p.set("mip_method", 3);
    const int rc = p.solve();
    const std::string log = p.log();
    EXPECT_TRUE(contains(log, "Ondrix MIP using mixed-integer SQP (MISQP) method\n")) << log;
    ASSERT_TRUE(rc == ODX_RC_MIP_EXH_FEAS || (rc <= -101 && rc >= -103)) << rc << "\n" << log;
    EXPECT_TRUE(contains(log, misqpExitLine(rc))) << log;
    double tol = 0.0;
    ODX_get_double_param_by_name(p.ctx(), "mip_integer_tol", &tol);
    for (int i = 3; i < 6; i++) EXPECT_TRUE(fabs(p.x[i]) <= tol || fabs(p.x[i] - 1.0) <= tol) << p.x[i];
    EXPECT_GE(p.obj, P3_OPTIMUM - 1e-6);
    EXPECT_TRUE(contains(log, "Final feasibility error (abs / rel) =")) << log;
  }
}

}  // namespace
