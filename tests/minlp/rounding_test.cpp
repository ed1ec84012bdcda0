// The rounding heuristic as the search's node step uses it: the direction
// of each rounding, the acceptance of the rounded point by mip_rounding,
// the fixed-integer solve, and a failed evaluation at the rounded point.
#include <gtest/gtest.h>

#include "minlp/mip_catalogue.h"
#include "minlp/search/rounding.h"

namespace {
using mip_catalogue::DriverBench;
using mip_catalogue::HyperDual;
using mip_catalogue::MipProblem;

// One binary x0 and one row c0 = scale x0 with the given bounds.
MipProblem oneBinary(double lo, double up, double scale) {
  MipProblem p;
  p.objType = ODX_OBJTYPE_LINEAR;
  p.xType = {ODX_VARTYPE_BINARY};
  p.xLo = {0};
  p.xUp = {1};
  p.start = {0.5};
  p.cType = {ODX_CONTYPE_LINEAR};
  p.cLo = {lo};
  p.cUp = {up};
  p.formula = [scale](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = x[0];
    c[0] = scale * x[0];
  };
  return p;
}

struct Rounder {
  DriverBench &b;
  MINLProunding *r;
  explicit Rounder(DriverBench &bench) : b(bench) { r = ROUNDcreate(b.ctx(), 0, nullptr); }
  ~Rounder() { ROUNDfree(r); }
  int run(int evalStatus = 0) {
    return ROUNDrun(r, b.drv, b.node, b.drv->cuts,
                    {b.x.data(), b.lambda.data(), evalStatus, &b.obj, b.c.data(), b.grad.data(), b.jac.data(),
                     b.hess.data(), b.hv.data(), &b.run},
                    &b.errors);
  }
  // From the relaxation solution to the rounded point: three requests
  // (f and c, derivatives, f and c at the rounded point), all answered.
  int toRoundedPoint(const std::vector<double> &relaxed) {
    b.x = relaxed;
    ROUNDstart(b.x.data(), r);
    int request = run();
    EXPECT_EQ(request, ODX_EVALFC);
    b.answer(request);
    request = run();
    EXPECT_EQ(request, ODX_EVALGA);
    b.answer(request);
    return run();
  }
};

struct DirectionCase {
  const char *name;
  double value;
  double lo, up;  // of the row c0 = scale x0, whose nearness gives the score
  double scale;
  double rounded;
};

class RoundingDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(RoundingDirection, ByScore) {
  const DirectionCase &k = GetParam();
  DriverBench b(oneBinary(k.lo, k.up, k.scale));
  ASSERT_EQ(ODX_set_int_param_by_name(b.ctx(), "mip_rounding", 2), 0);
  Rounder r(b);
  ASSERT_EQ(r.toRoundedPoint({k.value}), ODX_EVALFC);
  EXPECT_EQ(b.x[0], k.rounded);
  ROUNDrestorePoint(r.r, b.x.data());
  EXPECT_EQ(b.x[0], k.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundingDirection,
    ::testing::Values(DirectionCase{"NearOneAgainstItsScore", 0.995, -ODX_INFBOUND, 0.996, 1.0, 1.0},
                      DirectionCase{"NearLowerBoundRoundsUp", 0.5, 0.495, ODX_INFBOUND, 1.0, 1.0},
                      DirectionCase{"NearUpperBoundRoundsDown", 0.5, -ODX_INFBOUND, 0.505, 1.0, 0.0},
                      DirectionCase{"NoScoreTieGoesDown", 0.5, -10.0, 10.0, 1.0, 0.0},
                      // c0 = 200: a bound of about 200 counts within 1% of it.
                      DirectionCase{"LargeBoundWithinItsTolerance", 0.5, 198.5, ODX_INFBOUND, 400.0, 1.0},
                      DirectionCase{"LargeBoundBeyondItsTolerance", 0.5, 197.5, ODX_INFBOUND, 400.0, 0.0}),
    [](const ::testing::TestParamInfo<DirectionCase> &info) { return std::string(info.param.name); });

struct AcceptCase {
  const char *name;
  int rounding;
  double error;  // of the rounded point, on P2's row x + y <= 10
  int rc;
  int solves;
};

class RoundingAcceptance : public ::testing::TestWithParam<AcceptCase> {};

// P2's relaxation (1, 2.3) rounds to (1, 2); the row's value is then set to
// 10 + error as if the rounded point were that infeasible.
TEST_P(RoundingAcceptance, ByOption) {
  const AcceptCase &k = GetParam();
  DriverBench b(mip_catalogue::p2());
  ASSERT_EQ(ODX_set_int_param_by_name(b.ctx(), "mip_rounding", k.rounding), 0);
  Rounder r(b);
  ASSERT_EQ(r.toRoundedPoint({1.0, 2.3}), ODX_EVALFC);
  EXPECT_EQ(b.x[1], 2.0);
  ASSERT_EQ(b.answer(ODX_EVALFC), 0);
  b.c[0] = 10.0 + k.error;
  EXPECT_EQ(r.run(), k.rc);
  EXPECT_EQ(MINLPgetNumSolves(b.drv), k.solves);
  if (k.rc == 0) {
    EXPECT_NEAR(b.obj, 0.16, 1e-6);
    EXPECT_EQ(b.x[1], 2.0);
    EXPECT_NEAR(b.x[0], 1.0, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundingAcceptance,
    ::testing::Values(AcceptCase{"FeasibleAccepted", 2, 0.0, 0, 0}, AcceptCase{"HeurOnlyRejects", 2, 1e-6, -1, 0},
                      AcceptCase{"SometimesSolvesNearlyFeasible", 3, 5e-5, 0, 1},
                      AcceptCase{"SometimesSkipsFarPoints", 3, 2e-4, -1, 0},
                      AcceptCase{"AlwaysSolves", 4, 2e-4, 0, 1}),
    [](const ::testing::TestParamInfo<AcceptCase> &info) { return std::string(info.param.name); });

TEST(Rounding, NoneGivesUpAtOnce) {
  DriverBench b(mip_catalogue::p2());
  ASSERT_EQ(ODX_set_int_param_by_name(b.ctx(), "mip_rounding", 1), 0);
  Rounder r(b);
  ROUNDstart(b.x.data(), r.r);
  EXPECT_EQ(r.run(), -1);
}

// The evaluation at the rounded point fails; the c left over from the
// evaluation before is feasible but must not make the point a candidate.
TEST(Rounding, FailedEvaluationAtTheRoundedPointGivesUp) {
  for (int fails = 0; fails <= 1; fails++) {
    DriverBench b(mip_catalogue::p2());
    ASSERT_EQ(ODX_set_int_param_by_name(b.ctx(), "mip_rounding", 4), 0);
    Rounder r(b);
    ASSERT_EQ(r.toRoundedPoint({1.0, 2.3}), ODX_EVALFC);
    if (fails) {
      b.run.failFrom = b.run.funcCalls + 1;
      b.run.failCode = ODX_RC_EVAL_ERR;
    }
    EXPECT_EQ(b.answer(ODX_EVALFC), fails ? ODX_RC_EVAL_ERR : 0);
    EXPECT_LE(b.c[0], 10.0);
    EXPECT_EQ(r.run(), fails ? -1 : 0) << fails;
    EXPECT_EQ(MINLPgetNumSolves(b.drv), 0);
  }
}

// Bounds that are not integral clip the rounded integer to a fraction.
TEST(Rounding, FractionalClippedIntegerGivesUp) {
  DriverBench b(mip_catalogue::p7());
  b.run.rebound({0.5}, {3.7});
  ASSERT_EQ(ODX_set_int_param_by_name(b.ctx(), "mip_rounding", 4), 0);
  Rounder r(b);
  EXPECT_EQ(r.toRoundedPoint({0.5}), -1);
  EXPECT_EQ(MINLPgetNumSolves(b.drv), 0);
}
}  // namespace
