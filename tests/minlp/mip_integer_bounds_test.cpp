// The bounds of integer and binary variables, given at the load or later by
// ODX_chgvarbnds: integer bounds rounded inward at the load, a range that
// holds no integer refused as crossing bounds, binaries whose bounds leave
// {0, 1} solved as the integers their bounds hold, and the solution values
// that follow.
#include <gtest/gtest.h>

#include <string>

#include "minlp/mip_catalogue.h"

namespace {
using mip_catalogue::HyperDual;
using mip_catalogue::MipProblem;
using mip_catalogue::MipRun;

constexpr double TOL = 1e-6;
constexpr double NONE = -1.0;  // no solve: the bounds were refused

// min (y - target)^2 over one variable y of the given type and bounds.
MipProblem oneVariable(int type, double lo, double up, double target) {
  MipProblem p;
  p.objType = ODX_OBJTYPE_QUADRATIC;
  p.xType = {type};
  p.xLo = {lo};
  p.xUp = {up};
  p.start = {lo};
  p.formula = [target](const HyperDual *x, HyperDual *f, HyperDual *) { *f = (x[0] - target) * (x[0] - target); };
  return p;
}

struct BoundsCase {
  const char *name;
  int type;
  double lo, up;      // the bounds loaded
  bool rebound;       // then given lo2, up2 by ODX_chgvarbnds
  double lo2, up2;
  double target;
  int rc;             // of the load, or of ODX_chgvarbnds
  int typeAfter;
  double solution;    // y at the optimum (NONE: not solved)
  const char *message;  // a line the log must hold ("" for none)
};

const char *const WRONG_TYPE =
    "WARNING: Variable x[0] passed with the wrong type.\n"
    "         Changing from ODX_VARTYPE_BINARY to ODX_VARTYPE_INTEGER\n";
const char *const EMPTY_ONE_ZERO =
    "ERROR: Infeasible variable bound specified.\n"
    "       Variable: x[0]\n"
    "       upper bound =     0.00000000000000e+00 is less than\n"
    "       lower bound =     1.00000000000000e+00\n";

class IntegerBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(IntegerBounds, LoadOrChangeThenSolve) {
  const BoundsCase &k = GetParam();
  MipRun r(oneVariable(k.type, k.lo, k.up, k.target), k.rebound || k.rc == 0);
  int rc = r.loadCode;
  if (k.rebound) rc = ODX_chgvarbnds(r.ctx, &k.lo2, &k.up2);
  EXPECT_EQ(rc, k.rc) << r.log();
  EXPECT_TRUE(r.logs(k.message)) << r.log();
  if (k.solution == NONE) return;
  EXPECT_EQ(r.ctx->problem.xType[0], k.typeAfter);
  ASSERT_EQ(r.solve(), 0) << r.log();
  EXPECT_NEAR(r.x[0], k.solution, TOL) << r.log();
  EXPECT_NEAR(r.obj, (k.solution - k.target) * (k.solution - k.target), TOL);
  double y = NONE;
  ASSERT_EQ(ODX_get_mip_incumbent_x(r.ctx, &y), 1);
  EXPECT_EQ(y, k.solution);
}

constexpr int INT = ODX_VARTYPE_INTEGER;
constexpr int BIN = ODX_VARTYPE_BINARY;
constexpr int CROSSED = ODX_RC_INFEAS_VAR_BOUNDS;

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerBounds,
    ::testing::Values(
        BoundsCase{"BinaryInZeroOne", BIN, 0, 1, false, 0, 0, 0.8, 0, BIN, 1.0, ""},
        BoundsCase{"FractionalIntegerBoundsRoundInward", INT, 0.5, 2.5, false, 0, 0, 3.3, 0, INT, 2.0,
                   "         Tightening from   2.5000000000000000e+00 to   2.0000000000000000e+00\n"},
        BoundsCase{"IntegerRoundedToZeroOneIsBinary", INT, -0.5, 1.5, false, 0, 0, 3.3, 0, BIN, 1.0, ""},
        BoundsCase{"BinaryAboveOneIsSolvedAsInteger", BIN, 2, 3, false, 0, 0, 0.3, 0, INT, 2.0, WRONG_TYPE},
        BoundsCase{"IntegerRangeWithoutIntegerIsRefused", INT, 0.5, 0.7, false, 0, 0, 0.0, CROSSED, INT, NONE,
                   EMPTY_ONE_ZERO},
        BoundsCase{"BinaryRangeWithoutIntegerIsRefused", BIN, 0.2, 0.8, false, 0, 0, 0.0, CROSSED, BIN, NONE,
                   EMPTY_ONE_ZERO},
        BoundsCase{"ChangedBinaryAboveOneIsSolvedAsInteger", BIN, 0, 1, true, 0, 5, 3.3, 0, INT, 3.0, WRONG_TYPE},
        BoundsCase{"ChangedBinaryInTwoThree", BIN, 0, 1, true, 2, 3, 0.3, 0, INT, 2.0, WRONG_TYPE},
        BoundsCase{"ChangedIntegerToZeroOneIsBinary", INT, 0, 4, true, 0, 1, 3.3, 0, BIN, 1.0, ""},
        BoundsCase{"ChangedIntegerRangeWithoutIntegerIsRefused", INT, 0, 4, true, 0.5, 0.7, 0.0, CROSSED, INT,
                   NONE, EMPTY_ONE_ZERO},
        BoundsCase{"ChangedBinaryRangeWithoutIntegerIsRefused", BIN, 0, 1, true, 0.2, 0.8, 0.0, CROSSED, BIN, NONE,
                   EMPTY_ONE_ZERO}),
    [](const ::testing::TestParamInfo<BoundsCase> &info) { return std::string(info.param.name); });
}  // namespace
