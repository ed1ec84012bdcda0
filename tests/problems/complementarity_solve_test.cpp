// Small mathematical programs with complementarity constraints, solved
// through the public API with their pairs declared by ODX_addcompcons.
//
// The problems follow examples of S. Leyffer's MacMPEC collection (and the
// papers it cites); a pair "0 <= a complements expr >= 0" on an expression
// is written with a slack s = expr, s >= 0, paired with a.  Each optimum
// below is the published one and is also checked by hand for the formula
// written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "problem_set.h"

namespace odx_problems {
namespace {

struct MpecCase {
  const char *name;
  ProblemSource source;
  std::vector<int> list1, list2;
  double tol;  // on the objective and every entry of xOpt
  // Another optimum of the same value, or empty.
  std::vector<double> xOptOther;
  // The leading entries of xOpt that the optimum fixes (0: all).
  int fixedEntries = 0;
};

std::ostream &operator<<(std::ostream &os, const MpecCase &c) { return os << c.name; }

template <class T>
T sq(const T &v) {
  return v * v;
}

std::vector<MpecCase> mpecCases() {
  std::vector<MpecCase> cases;

  // scholtes3 (Scholtes 2001): min ((x0 - 1)^2 + (x1 - 1)^2) / 2,
  // 0 <= x0 complements x1 >= 0.  f* = 0.5 at (1, 0) or (0, 1).
  cases.push_back({"scholtes3",
                   {"scholtes3",
                    2,
                    0,
                    {0.0, 0.0},
                    {},
                    {},
                    {},
                    {2.0, 0.5},
                    0.5,
                    {1.0, 0.0},
                    formulas([](const auto *x, auto *f, auto *c) {
                      (void)c;
                      f[0] = 0.5 * (sq(x[0] - 1.0) + sq(x[1] - 1.0));
                    })},
                   {0},
                   {1},
                   1e-5,
                   {0.0, 1.0}});

  // jr1 (Jiang and Ralph): min (x1 - 1)^2 + x0^2, 0 <= x1 complements
  // x1 - x0 >= 0, with s = x1 - x0.  f* = 0.5 at x = (0.5, 0.5), s = 0.
  // There x1 > 0 = s, and the bound multiplier of s has the sign the
  // problem without the pair forbids: only the penalized objective is
  // stationary, which the optimality test must measure.
  cases.push_back({"jr1",
                   {"jr1",
                    3,
                    1,
                    {-INF, 0.0, 0.0},
                    {},
                    {0.0},
                    {0.0},
                    {0.2, 1.0, 0.8},
                    0.5,
                    {0.5, 0.5, 0.0},
                    formulas([](const auto *x, auto *f, auto *c) {
                      f[0] = sq(x[1] - 1.0) + sq(x[0]);
                      c[0] = x[2] - x[1] + x[0];
                    })},
                   {1},
                   {2},
                   1e-5,
                   {}});

  // bard1 (Bard 1988), the lower level replaced by its optimality
  // conditions: x, y, multipliers l1..l3 (x2..x4) and slacks s0..s3
  // (x5..x8), all non-negative:
  //   s0 = 2(y - 1) - 1.5x + l1 - 0.5 l2 + l3   complements y
  //   s1 = 3x - y - 3                           complements l1
  //   s2 = -x + 0.5y + 4                        complements l2
  //   s3 = -x - y + 7                           complements l3
  // f* = 17 at x = 1, y = 0 (then s1 = 0, s2 = 3, s3 = 6, l2 = l3 = 0 and
  // any l1 >= 3.5 with s0 = l1 - 3.5).
  cases.push_back({"bard1",
                   {"bard1",
                    9,
                    4,
                    std::vector<double>(9, 0.0),
                    {},
                    std::vector<double>(4, 0.0),
                    std::vector<double>(4, 0.0),
                    {2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
                    17.0,
                    {1.0, 0.0, 3.5, 0.0, 0.0, 0.0, 0.0, 3.0, 6.0},
                    formulas([](const auto *x, auto *f, auto *c) {
                      f[0] = sq(x[0] - 5.0) + sq(2.0 * x[1] + 1.0);
                      c[0] = x[5] - (2.0 * (x[1] - 1.0) - 1.5 * x[0] + x[2] - 0.5 * x[3] + x[4]);
                      c[1] = x[6] - (3.0 * x[0] - x[1] - 3.0);
                      c[2] = x[7] - (-x[0] + 0.5 * x[1] + 4.0);
                      c[3] = x[8] - (-x[0] - x[1] + 7.0);
                    })},
                   {1, 2, 3, 4},
                   {5, 6, 7, 8},
                   1e-5,
                   {},
                   2});

  // ralph2 (Ralph): min x0^2 + x1^2 - 4 x0 x1, 0 <= x0 complements x1 >= 0.
  // f* = 0 at (0, 0), where both variables of the pair vanish.
  cases.push_back({"ralph2_degenerate",
                   {"ralph2",
                    2,
                    0,
                    {0.0, 0.0},
                    {},
                    {},
                    {},
                    {1.0, 1.0},
                    0.0,
                    {0.0, 0.0},
                    formulas([](const auto *x, auto *f, auto *c) {
                      (void)c;
                      f[0] = sq(x[0]) + sq(x[1]) - 4.0 * x[0] * x[1];
                    })},
                   {0},
                   {1},
                   1e-5,
                   {}});

  return cases;
}

// ralph1 (Ralph): min 2 x0 - x1, x0 >= 0, 0 <= x1 complements x1 - x0 >= 0,
// with s = x1 - x0.  f* = 0 at (0, 0, 0): both variables of the pair
// vanish and the optimum is B-stationary only (no multipliers exist), so the
// penalty must grow until the violation 1/(2 pi) meets the tolerance: the
// Direct step reaches tiny steps at each penalty on the way, which must not
// end the solve as infeasible (-202) while the penalty can still grow.
MpecCase ralph1() {
  return {"ralph1_degenerate",
          {"ralph1",
           3,
           1,
           {0.0, 0.0, 0.0},
           {},
           {0.0},
           {0.0},
           {1.0, 2.0, 1.0},
           0.0,
           {0.0, 0.0, 0.0},
           formulas([](const auto *x, auto *f, auto *c) {
             f[0] = 2.0 * x[0] - x[1];
             c[0] = x[2] - x[1] + x[0];
           })},
          {1},
          {2},
          1e-5,
          {}};
}

bool near(const std::vector<double> &x, const std::vector<double> &opt, double tol, int entries) {
  for (size_t j = 0; j < (entries > 0 ? (size_t)entries : opt.size()); j++)
    if (!(std::fabs(x[j] - opt[j]) <= tol)) return false;
  return true;
}

struct HessCase {
  const char *name;
  int hessopt;        // 0: the default
  int algorithm = 0;  // 0: the default
};

struct SolveCase {
  MpecCase mpec;
  HessCase hess;
};

std::ostream &operator<<(std::ostream &os, const SolveCase &c) { return os << c.mpec.name << "_" << c.hess.name; }

class MpecSolve : public ::testing::TestWithParam<SolveCase> {};

TEST_P(MpecSolve, ReachesThePublishedOptimum) {
  const SolveCase &row = GetParam();
  const MpecCase &c = row.mpec;
  const TestProblem p = buildProblem(c.source);
  const LoggedSolve s = solveLogged(
      p,
      [&](ODX_context *ctx) {
        if (row.hess.hessopt != 0) ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, row.hess.hessopt), 0);
        if (row.hess.algorithm != 0) ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, row.hess.algorithm), 0);
      },
      [&](ODX_context *ctx) {
        ASSERT_EQ(ODX_addcompcons(ctx, (int)c.list1.size(), c.list1.data(), c.list2.data()), 0);
      });
  EXPECT_EQ(s.out.code, 0) << s.log;
  EXPECT_NEAR(s.out.f, c.source.fOpt, c.tol) << s.log;
  ASSERT_EQ((int)s.out.x.size(), p.n);
  const bool atOpt = near(s.out.x, c.source.xOpt, c.tol, c.fixedEntries) ||
                     (!c.xOptOther.empty() && near(s.out.x, c.xOptOther, c.tol, c.fixedEntries));
  EXPECT_TRUE(atOpt) << s.log;
  // Every pair holds at the result.
  for (size_t k = 0; k < c.list1.size(); k++) {
    const double a = s.out.x[c.list1[k]], b = s.out.x[c.list2[k]];
    EXPECT_GE(a, -c.tol);
    EXPECT_GE(b, -c.tol);
    EXPECT_LE(std::min(a, b), c.tol) << "pair " << k;
  }
}

std::vector<SolveCase> solveCases(const std::vector<MpecCase> &problems, const std::vector<HessCase> &modes) {
  std::vector<SolveCase> out;
  for (const MpecCase &m : problems)
    for (const HessCase &h : modes) out.push_back({m, h});
  return out;
}

std::vector<MpecCase> withRalph1() {
  std::vector<MpecCase> cases = mpecCases();
  cases.push_back(ralph1());
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<SolveCase> &info) {
  return std::string(info.param.mpec.name) + "_" + info.param.hess.name;
}

INSTANTIATE_TEST_SUITE_P(DefaultOptions, MpecSolve, ::testing::ValuesIn(solveCases(withRalph1(), {{"default", 0}})),
                         caseName);

// The other Hessian modes and the CG algorithm.
const std::vector<HessCase> OTHER_MODES = {{"bfgs", 2}, {"sr1", 3}, {"product", 5}, {"lbfgs", 6}, {"cg", 0, 2}, {"active_set", 0, 3}};

INSTANTIATE_TEST_SUITE_P(HessianModes, MpecSolve, ::testing::ValuesIn(solveCases(withRalph1(), OTHER_MODES)), caseName);

// SQP reaches ralph1's solution x = 0 too, but no multipliers exist there
// (the point is not strongly stationary): its full QP steps leave no
// penalty term to absorb the stationarity error, and it ends with -102.
INSTANTIATE_TEST_SUITE_P(Sqp, MpecSolve, ::testing::ValuesIn(solveCases(mpecCases(), {{"sqp", 0, 4}})), caseName);

// Pairs declared after a solve reach the next one: its presolve rebuilds
// the internal pairs.
TEST(MpecSolveAgain, PairsAddedAfterASolveReachTheNextOne) {
  const MpecCase c = mpecCases()[0];  // scholtes3
  const TestProblem p = buildProblem(c.source);
  CallbackParams params{&p, nullptr, nullptr};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(loadProblem(ctx, p), 0);
  // Without the pair: (1, 1), f = 0.
  const SolveOutcome free = solveLoadedProblem(ctx, &params);
  EXPECT_EQ(free.code, 0);
  EXPECT_NEAR(free.f, 0.0, 1e-8);
  EXPECT_NEAR(free.x[0], 1.0, 1e-5);
  EXPECT_NEAR(free.x[1], 1.0, 1e-5);
  ASSERT_EQ(ODX_addcompcons(ctx, 1, c.list1.data(), c.list2.data()), 0);
  ASSERT_EQ(ODX_restart(ctx, p.x0.data(), nullptr), 0);
  const SolveOutcome paired = solveLoadedProblem(ctx, &params);
  EXPECT_EQ(paired.code, 0);
  EXPECT_NEAR(paired.f, 0.5, c.tol);
  EXPECT_LE(std::min(paired.x[0], paired.x[1]), c.tol);
  ODX_free(&ctx);
}

}  // namespace
}  // namespace odx_problems
