// Values a hostile application may hand the mixed-integer solver: integer
// variables whose values lie beyond the int range, solved by every method,
// and option values outside their ranges set after the load.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "minlp/mip_catalogue.h"

namespace {
using mip_catalogue::HyperDual;
using mip_catalogue::MipProblem;
using mip_catalogue::MipRun;

// A solve in a child process takes less than this; a hang is stopped here.
constexpr unsigned CHILD_SECONDS = 120;

// Runs check() in a child process (the test binary started again for this
// test alone) that is stopped after CHILD_SECONDS: a crash, a sanitizer's
// abort or a hang fails the case.  check() returns whether the case held
// and says on stderr what did not.
#define EXPECT_HOLDS_IN_CHILD(check)                                              \
  do {                                                                            \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                               \
    EXPECT_EXIT(                                                                  \
        {                                                                         \
          alarm(CHILD_SECONDS);                                                   \
          _exit((check) ? 0 : 1);                                                 \
        },                                                                        \
        ::testing::ExitedWithCode(0), "");                                        \
  } while (0)

// In a child the gtest macros do not reach the parent: failures go to
// stderr, which the parent shows when the case fails.
bool holds(bool ok, const std::string &what, const MipRun &r) {
  if (!ok) fprintf(stderr, "FAILED: %s\n--- log ---\n%s\n", what.c_str(), r.log().c_str());
  return ok;
}

// ---------------------------------------------------------------------------
// Integer values beyond the int range.
//
// min (x0 + 3e9 + 0.3)^2 + (x1 - 2.6)^2 over two integers, x1 in [-10, 10],
// with the linear row x0 + x1 <= 10, inactive at the optimum
// x = (-3e9, 3), objective 0.09 + 0.16 = 0.25.  The start lies near the
// optimum: from far away (x0 = 0, a gradient of 6e9) the relaxations'
// stopping test, relative to the start's gradient, ends them far from
// their optima.
constexpr double X0_OPT = -3e9;
constexpr double X0_START = -2999999999.5;
constexpr double X1_OPT = 3.0;
constexpr double OBJ_OPT = 0.25;
constexpr double OBJ_TOL = 1e-6;

MipProblem farIntegers(double lo0, double up0) {
  MipProblem p;
  p.objType = ODX_OBJTYPE_QUADRATIC;
  p.xType = {ODX_VARTYPE_INTEGER, ODX_VARTYPE_INTEGER};
  p.xLo = {lo0, -10.0};
  p.xUp = {up0, 10.0};
  p.start = {X0_START, 0.0};
  p.cType = {ODX_CONTYPE_LINEAR};
  p.cLo = {-mip_catalogue::INF};
  p.cUp = {10.0};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = (x[0] + 3e9 + 0.3) * (x[0] + 3e9 + 0.3) + (x[1] - 2.6) * (x[1] - 2.6);
    c[0] = x[0] + x[1];
  };
  return p;
}

struct RangeCase {
  const char *name;
  int method;  // mip_method
  double lo0, up0;
  int rc;
};

bool solvesFarIntegers(const RangeCase &k) {
  MipRun r(farIntegers(k.lo0, k.up0));
  r.set("mip_method", k.method);
  const int rc = r.solve();
  bool ok = holds(rc == k.rc, "return code " + std::to_string(rc), r);
  ok = ok && holds(r.x[0] == X0_OPT && r.x[1] == X1_OPT,
                   "x = (" + std::to_string(r.x[0]) + ", " + std::to_string(r.x[1]) + ")", r);
  ok = ok && holds(fabs(r.obj - OBJ_OPT) <= OBJ_TOL, "objective " + std::to_string(r.obj), r);
  double y[2] = {0.0, 0.0};
  ok = ok && holds(ODX_get_mip_incumbent_x(r.ctx, y) == 1 && y[0] == X0_OPT && y[1] == X1_OPT, "incumbent x", r);
  ok = ok && holds(fabs(ODX_get_mip_incumbent_obj(r.ctx) - OBJ_OPT) <= OBJ_TOL, "incumbent objective", r);
  ok = ok && holds(!r.logs("-2147483648") && !r.logs("2147483647"), "log", r);
  return ok;
}

// MISQP ends when its steps stop changing x.
constexpr int MISQP_RC = ODX_RC_FEAS_XTOL;

class FarIntegers : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FarIntegers, SolvedAtTheOptimum) { EXPECT_HOLDS_IN_CHILD(solvesFarIntegers(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Methods, FarIntegers,
    ::testing::Values(RangeCase{"Auto", 0, -1e10, 0, 0}, RangeCase{"BranchAndBound", 1, -1e10, 0, 0},
                      RangeCase{"HybridQG", 2, -1e10, 0, 0}, RangeCase{"Misqp", 3, -1e10, 0, MISQP_RC},
                      RangeCase{"AutoBounds1e19", 0, -1e19, 1e19, 0},
                      RangeCase{"BranchAndBoundBounds1e19", 1, -1e19, 1e19, 0},
                      RangeCase{"HybridQGBounds1e19", 2, -1e19, 1e19, 0},
                      RangeCase{"HybridQGBelow0From1e19", 2, -1e19, 0, 0},
                      RangeCase{"MisqpBounds1e19", 3, -1e19, 1e19, MISQP_RC}),
    [](const ::testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Option values outside their ranges, set after the load (the load's
// validation never saw them): each is replaced as the validation does, with
// its warning, and the solve ends at the optimum.
struct OptionCase {
  const char *name;
  const char *option;
  int value;
  int method;
  bool refused;         // by the setter, with the message
  const char *message;  // the setter's refusal, or the change line of the solve
  int after;            // the option's value after the solve
};

constexpr double P4_OPT = 4.579582;
constexpr double P4_TOL = 1e-5;

bool solvesWithOption(const OptionCase &k) {
  TempDir dir;
  MipRun r(mip_catalogue::p4());
  r.set("mip_method", k.method);
  const int set = ODX_set_int_param_by_name(r.ctx, k.option, k.value);
  bool ok = holds((set != 0) == k.refused, "the setter returned " + std::to_string(set), r);
  if (ODX_set_char_param_by_name(r.ctx, "outdir", dir.path.c_str()) != 0) return false;
  const int rc = r.solve();
  ok = ok && holds(rc == (k.method == 3 ? MISQP_RC : 0), "return code " + std::to_string(rc), r);
  ok = ok && holds(fabs(r.obj - P4_OPT) <= P4_TOL, "objective " + std::to_string(r.obj), r);
  const std::string message =
      k.refused ? k.message : std::string("WARNING:  Detected an illegal value for a user option.\n") + k.message;
  ok = ok && holds(r.logs(message), "the message", r);
  int after = -1;
  ODX_get_int_param_by_name(r.ctx, k.option, &after);
  ok = ok && holds(after == k.after, "value after the solve " + std::to_string(after), r);
  ok = ok && holds(!fileExists(dir.file("odbg_mip.log")), "a debug log was written", r);
  return ok;
}

class OutOfRangeOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OutOfRangeOption, ReplacedBeforeTheSearch) { EXPECT_HOLDS_IN_CHILD(solvesWithOption(GetParam())); }

const char *const INTERVAL_0 = "          Changing 'mip_outinterval' from 0 to 10.\n";
const char *const INTERVAL_MIN = "          Changing 'mip_outinterval' from -2147483648 to 10.\n";
const char *const DEBUG_M1 = "          Changing 'mip_debug' from -1 to 0.\n";
const char *const DEBUG_MIN = "          Changing 'mip_debug' from -2147483648 to 0.\n";
const char *const DEBUG_MAX = "ODX_set_param finds value 2147483647 for 'mip_debug' out of range (maximum is 1)";

INSTANTIATE_TEST_SUITE_P(
    Values, OutOfRangeOption,
    ::testing::Values(OptionCase{"IntervalZeroBB", "mip_outinterval", 0, 1, false, INTERVAL_0, 10},
                      OptionCase{"IntervalZeroHQG", "mip_outinterval", 0, 2, false, INTERVAL_0, 10},
                      OptionCase{"IntervalZeroMisqp", "mip_outinterval", 0, 3, false, INTERVAL_0, 10},
                      OptionCase{"IntervalMinBB", "mip_outinterval", INT_MIN, 1, false, INTERVAL_MIN, 10},
                      OptionCase{"DebugMinusOneBB", "mip_debug", -1, 1, false, DEBUG_M1, 0},
                      OptionCase{"DebugMinusOneHQG", "mip_debug", -1, 2, false, DEBUG_M1, 0},
                      OptionCase{"DebugMinusOneMisqp", "mip_debug", -1, 3, false, DEBUG_M1, 0},
                      OptionCase{"DebugMinBB", "mip_debug", INT_MIN, 1, false, DEBUG_MIN, 0},
                      OptionCase{"DebugMaxIsRefusedBB", "mip_debug", INT_MAX, 1, true, DEBUG_MAX, 0}),
    [](const ::testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });

}  // namespace
