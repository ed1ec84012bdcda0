// The feasibility pump on problems whose roundings used to go round a
// cycle until the heuristic's iteration limit: the pump's stall flips every
// binary of a small problem, the same flips each time, and the pump led
// from the flipped point back to a rounding seen a few iterations before.
// End to end (the pump's iterations and the optimum) and as a unit (what
// a rounding equal to a remembered one does).
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/numeric_utils.h"
#include "minlp/mip_catalogue.h"
#include "minlp/search/heuristic.h"

namespace {
using mip_catalogue::DriverBench;
using mip_catalogue::HyperDual;
using mip_catalogue::INF;
using mip_catalogue::MipProblem;
using mip_catalogue::MipRun;

// One asset of the portfolio: expected return, largest share, own risk and
// its loads on three factors.
struct Asset {
  double mu, share, risk, load[3];
};

// Portfolio selection with cardinality: min z'z + sum d_i x_i^2 with
// z = F'x, mu'x >= halfway from the mean return to the best one, sum x = 1,
// x_i <= u_i y_i, at most four of the binaries y_i.
MipProblem portfolio(const std::vector<Asset> &assets) {
  constexpr int FACTORS = 3;
  constexpr double CARDINALITY = 4;
  const int k = (int)assets.size();
  double mean = 0.0, best = 0.0;
  for (const Asset &a : assets) {
    mean += a.mu / k;
    best = std::max(best, a.mu);
  }
  MipProblem p;
  p.objType = ODX_OBJTYPE_QUADRATIC;
  for (const Asset &a : assets) {
    p.xType.push_back(ODX_VARTYPE_CONTINUOUS);
    p.xLo.push_back(0.0);
    p.xUp.push_back(a.share);
    p.start.push_back(1.0 / k);
  }
  for (int i = 0; i < k; i++) {
    p.xType.push_back(ODX_VARTYPE_BINARY);
    p.xLo.push_back(0.0);
    p.xUp.push_back(1.0);
    p.start.push_back(0.5);
  }
  for (int j = 0; j < FACTORS; j++) {
    p.xType.push_back(ODX_VARTYPE_CONTINUOUS);
    p.xLo.push_back(-INF);
    p.xUp.push_back(INF);
    p.start.push_back(0.0);
  }
  auto row = [&p](double lo, double up) {
    p.cType.push_back(ODX_CONTYPE_LINEAR);
    p.cLo.push_back(lo);
    p.cUp.push_back(up);
  };
  row(mean + 0.5 * (best - mean), INF);
  row(1.0, 1.0);
  for (int i = 0; i < k; i++) row(-INF, 0.0);
  row(-INF, CARDINALITY);
  for (int j = 0; j < FACTORS; j++) row(0.0, 0.0);
  p.formula = [assets, k](const HyperDual *v, HyperDual *f, HyperDual *c) {
    const HyperDual *x = v, *y = v + k, *z = v + 2 * k;
    *f = 0.0;
    for (int j = 0; j < FACTORS; j++) *f += z[j] * z[j];
    c[0] = c[1] = c[k + 2] = 0.0;
    for (int j = 0; j < FACTORS; j++) c[k + 3 + j] = z[j];
    for (int i = 0; i < k; i++) {
      const Asset &a = assets[i];
      *f += a.risk * x[i] * x[i];
      c[0] += a.mu * x[i];
      c[1] += x[i];
      c[2 + i] = x[i] - a.share * y[i];
      c[k + 2] += y[i];
      for (int j = 0; j < FACTORS; j++) c[k + 3 + j] -= a.load[j] * x[i];
    }
  };
  return p;
}

MipProblem eightAssets() {
  return portfolio({{0.0555, 0.2461, 0.0420, {-0.2575, -0.2701, -0.1638}},
                    {0.1300, 0.3545, 0.0294, {-0.0778, -0.1419, -0.0957}},
                    {0.0914, 0.2317, 0.0230, {-0.1566, 0.0955, 0.1091}},
                    {0.1108, 0.3011, 0.0434, {-0.0824, -0.2428, 0.0080}},
                    {0.0849, 0.2941, 0.0486, {-0.1411, 0.1436, 0.1381}},
                    {0.0625, 0.2199, 0.0108, {-0.2026, -0.2970, 0.0514}},
                    {0.1019, 0.3807, 0.0184, {-0.0206, -0.1687, -0.2970}},
                    {0.0696, 0.2315, 0.0150, {0.2355, -0.1461, -0.2292}}});
}

MipProblem tenAssets() {
  return portfolio({{0.0428, 0.3332, 0.0381, {0.1416, -0.1700, -0.0636}},
                    {0.1451, 0.2128, 0.0294, {-0.0549, 0.2690, -0.0883}},
                    {0.0589, 0.3256, 0.0347, {-0.1690, 0.0517, 0.1969}},
                    {0.1442, 0.3916, 0.0204, {0.0335, -0.0103, 0.2108}},
                    {0.0840, 0.3924, 0.0328, {0.2099, -0.0555, 0.0996}},
                    {0.1252, 0.2153, 0.0236, {-0.1976, 0.2037, 0.0937}},
                    {0.1060, 0.2449, 0.0243, {-0.1223, 0.0897, -0.2852}},
                    {0.1234, 0.3283, 0.0428, {0.0355, 0.0142, -0.1148}},
                    {0.0886, 0.3417, 0.0260, {0.0621, -0.0412, 0.2240}},
                    {0.1246, 0.3774, 0.0346, {0.0439, 0.2334, 0.2616}}});
}

// Six binaries in one GUB row: min sum_i (i + 1) (x_i - 0.4)^2, sum x = 1;
// optimum 3.56 at x_5 = 1.
MipProblem sixBinaries() {
  MipProblem p;
  p.objType = ODX_OBJTYPE_QUADRATIC;
  p.xType.assign(6, ODX_VARTYPE_BINARY);
  p.xLo.assign(6, 0.0);
  p.xUp.assign(6, 1.0);
  p.start.assign(6, 0.5);
  p.cType = {ODX_CONTYPE_LINEAR};
  p.cLo = {1.0};
  p.cUp = {1.0};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = 0.0;
    c[0] = 0.0;
    for (int i = 0; i < 6; i++) {
      *f += (i + 1.0) * (x[i] - 0.4) * (x[i] - 0.4);
      c[0] += x[i];
    }
  };
  return p;
}

int occurrences(const std::string &text, const std::string &part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

struct CycleCase {
  const char *name;
  MipProblem (*problem)();
  double optimum;
};

class PumpCycle : public ::testing::TestWithParam<CycleCase> {};

// The pump finds its point within a few iterations instead of running to
// its limit of 100; the search then proves the optimum.
TEST_P(PumpCycle, EndsWellBeforeTheIterationLimit) {
  constexpr int FEW_ITERATIONS = 15;
  constexpr double OPTIMUM_REL_TOL = 1e-6;
  const CycleCase &k = GetParam();
  MipRun r(k.problem());
  r.set("mip_heuristic", 2);
  r.set("mip_outlevel", 1);
  r.setDouble("opttol_abs", 1e-8);
  EXPECT_EQ(r.solve(), 0) << r.log();
  const std::string log = r.log();
  const int pumpIterations = occurrences(log, "   iter = ") + occurrences(log, "*  iter = ");
  EXPECT_GE(pumpIterations, 1) << log;
  EXPECT_LE(pumpIterations, FEW_ITERATIONS) << log;
  EXPECT_FALSE(r.logs("Ondrix heuristic terminating at iteration limit.\n")) << log;
  EXPECT_TRUE(r.logs("Ondrix found integer feasible point in ")) << log;
  EXPECT_NEAR(r.obj, k.optimum, OPTIMUM_REL_TOL * fabs(k.optimum));
}

INSTANTIATE_TEST_SUITE_P(Table, PumpCycle,
                         ::testing::Values(CycleCase{"EightAssets", eightAssets, 2.55261951e-2},
                                           CycleCase{"TenAssets", tenAssets, 8.65311841e-3},
                                           CycleCase{"SixBinariesOneGub", sixBinaries, 3.56}),
                         [](const ::testing::TestParamInfo<CycleCase> &info) { return info.param.name; });
}  // namespace

namespace {
using mip_catalogue::DriverBench;
using mip_catalogue::freeBinaries;

constexpr int BINARIES = 12;

// A point of the binaries: bit j of the pattern.
std::vector<double> pattern(unsigned bits) {
  std::vector<double> v(BINARIES);
  for (int j = 0; j < BINARIES; j++) v[j] = (bits >> j) & 1u;
  return v;
}

struct Heuristic {
  DriverBench b{freeBinaries(BINARIES)};
  MINLPheuristic *h = HEURcreate(b.ctx(), 0, nullptr, 0, ODX_OBJGOAL_MINIMIZE, 0, 0, 1, 0, BINARIES);
  ~Heuristic() { HEURfree(h); }
  // The rounded points of the last iterations, the oldest first.
  void remember(const std::vector<std::vector<double>> &points) {
    for (const std::vector<double> &v : points) {
      memcpy(h->previous + (size_t)h->nextSlot * BINARIES, v.data(), sizeof(double) * BINARIES);
      h->nextSlot = (h->nextSlot + 1) % HEUR_MEMORY;
      h->numPrevious = std::min(h->numPrevious + 1, HEUR_MEMORY);
    }
  }
  // The point of the next iteration's rounding step, handed out for
  // evaluation.
  std::vector<double> roundingStep() {
    h->state = HEUR_ROUND;
    const int r = HEURsearch(h, b.drv, HEURgetNode(h), b.drv->cuts,
                             {b.x.data(), b.lambda.data(), 0, &b.obj, b.c.data(), b.grad.data(), b.jac.data(),
                              b.hess.data(), b.hv.data(), &b.run},
                             &b.errors);
    EXPECT_EQ(r, ODX_EVALFC);
    return std::vector<double>(b.x.begin(), b.x.begin() + BINARIES);
  }
};

enum class Expected { Kept, Perturbed, Restarted };

struct RepeatCase {
  const char *name;
  std::vector<unsigned> remembered;  // the oldest first
  Expected expected;
};

class RoundingRepeat : public ::testing::TestWithParam<RepeatCase> {};

// The point to round is the binaries' pattern 0x0F3: a rounding equal to
// the previous one is perturbed, one equal to an older remembered one is
// restarted, and a new one (or one forgotten) is kept.
TEST_P(RoundingRepeat, PerturbsOrRestarts) {
  constexpr unsigned ROUNDED = 0x0F3;
  constexpr int ITERATIONS_BEFORE = 6;
  const RepeatCase &k = GetParam();
  Heuristic run;
  std::vector<std::vector<double>> points;
  for (unsigned bits : k.remembered) points.push_back(pattern(bits));
  run.remember(points);
  const std::vector<double> start = pattern(ROUNDED);
  memcpy(run.h->start, start.data(), sizeof(double) * BINARIES);
  run.h->iteration = ITERATIONS_BEFORE;
  const std::vector<double> x = run.roundingStep();
  EXPECT_EQ(run.h->iteration, ITERATIONS_BEFORE + 1);

  // The same rounding step by hand on a second record.
  Heuristic hand;
  memcpy(hand.h->start, start.data(), sizeof(double) * BINARIES);
  memcpy(hand.h->rounded, start.data(), sizeof(double) * BINARIES);
  hand.h->iteration = ITERATIONS_BEFORE + 1;
  int moved = 0;
  if (k.expected == Expected::Perturbed) moved = HEURperturb(hand.h);
  if (k.expected == Expected::Restarted) moved = HEURrestart(hand.h);
  EXPECT_EQ(x, std::vector<double>(hand.h->rounded, hand.h->rounded + BINARIES));
  if (k.expected == Expected::Kept) EXPECT_EQ(x, start);
  if (k.expected != Expected::Kept) EXPECT_GT(moved, 0);
  // The stall flips every binary of so small a problem; the restart does
  // not, or the cycle would come round again.
  if (k.expected == Expected::Perturbed) EXPECT_EQ(moved, BINARIES);
  if (k.expected == Expected::Restarted) EXPECT_LT(moved, BINARIES);
  // The point handed out is remembered as the previous one.
  const int slot = (run.h->nextSlot + HEUR_MEMORY - 1) % HEUR_MEMORY;
  EXPECT_EQ(std::vector<double>(run.h->previous + (size_t)slot * BINARIES,
                                run.h->previous + (size_t)(slot + 1) * BINARIES),
            x);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundingRepeat,
    ::testing::Values(RepeatCase{"Nothing", {}, Expected::Kept},
                      RepeatCase{"OthersOnly", {0x001, 0x002, 0x003}, Expected::Kept},
                      RepeatCase{"Previous", {0x001, 0x0F3}, Expected::Perturbed},
                      RepeatCase{"TwoBack", {0x0F3, 0xF0C}, Expected::Restarted},
                      RepeatCase{"FourBack", {0x0F3, 0xF0C, 0x001, 0x002}, Expected::Restarted},
                      // Five back is no longer remembered.
                      RepeatCase{"FiveBack", {0x0F3, 0xF0C, 0x001, 0x002, 0x003}, Expected::Kept}),
    [](const ::testing::TestParamInfo<RepeatCase> &info) { return info.param.name; });

struct RestartCase {
  const char *name;
  double distance;  // |start_j - rounded_j| of every binary
  bool fromOne;     // every rounded binary at 1, else at 0
};

class Restart : public ::testing::TestWithParam<RestartCase> {};

// A binary moves when its distance plus max(rho, 0) exceeds 1/2, rho =
// -0.3 + one draw of the generator seeded with the iteration, one draw per
// integer variable in index order; it moves off its bound.
TEST_P(Restart, MovesByDistanceAndDraw) {
  constexpr int ITERATION = 9;
  const RestartCase &k = GetParam();
  Heuristic run;
  const double from = k.fromOne ? 1.0 : 0.0;
  for (int j = 0; j < BINARIES; j++) {
    run.h->rounded[j] = from;
    run.h->start[j] = k.fromOne ? from - k.distance : from + k.distance;
  }
  run.h->iteration = ITERATION;
  const int moved = HEURrestart(run.h);
  int seed = ITERATION, expectedMoves = 0;
  for (int j = 0; j < BINARIES; j++) {
    const double rho = -0.3 + nextRandom(&seed);
    const bool moves = k.distance + fmax(rho, 0.0) > 0.5;
    expectedMoves += moves;
    EXPECT_EQ(run.h->rounded[j], moves ? 1.0 - from : from) << j;
  }
  EXPECT_EQ(moved, expectedMoves);
  if (k.distance > 0.5) EXPECT_EQ(moved, BINARIES);
}

INSTANTIATE_TEST_SUITE_P(Table, Restart,
                         ::testing::Values(RestartCase{"AtTheRounding", 0.0, false},
                                           RestartCase{"AtTheRoundingFromOne", 0.0, true},
                                           RestartCase{"Halfway", 0.45, false},
                                           RestartCase{"BeyondHalf", 0.6, true}),
                         [](const ::testing::TestParamInfo<RestartCase> &info) { return info.param.name; });
}  // namespace
