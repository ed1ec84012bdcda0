// Sensitivity ranges, dual range estimates, strong branching and MIP
// refinement, checked against re-solves of the changed problems.
#include <math.h>

#include <functional>

#include "vltr_test_support.h"

namespace {

// max x + y  s.t.  r1: x + 2y <= 4,  r2: 3x + y <= 6,  x, y >= 0.
// Optimum (1.6, 1.2), objective 2.8, duals 0.4 and 0.2.
LpCase twoRowMax() {
  return LpCase{{'L', 'L'}, {4, 6}, {1, 1}, {0, 2, 4}, {0, 1, 0, 1}, {1, 3, 2, 1}, {0, 0},
                {VLTR_INFINITY, VLTR_INFINITY}, {}, {}, {}};
}

class SensitivityTest : public VltrTest {
 protected:
  void loadMax(const LpCase &c) {
    ASSERT_EQ(0, load(c)) << lastError(prob);
    ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
    ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
    ASSERT_EQ(VLTR_LP_OPTIMAL, status());
  }
  std::vector<int> basis() {
    std::vector<int> rows(intAttrib(VLTR_ROWS)), cols(intAttrib(VLTR_COLS));
    EXPECT_EQ(0, VLTRgetbasis(prob, rows.data(), cols.data()));
    rows.insert(rows.end(), cols.begin(), cols.end());
    return rows;
  }
  // Re-solves from scratch on a copy after change and gives objective and
  // the optimal basis.
  std::pair<double, std::vector<int>> resolvedCopy(int (*change)(VLTRprob, double), double value) {
    VLTRprob copy = nullptr;
    EXPECT_EQ(0, VLTRcreateprob(&copy));
    EXPECT_EQ(0, VLTRcopyprob(copy, prob, ""));
    EXPECT_EQ(0, change(copy, value));
    EXPECT_EQ(0, VLTRlpoptimize(copy, ""));
    int st = 0, nr = 0, nc = 0;
    double f = 0;
    EXPECT_EQ(0, VLTRgetintattrib(copy, VLTR_LPSTATUS, &st));
    EXPECT_EQ(VLTR_LP_OPTIMAL, st);
    EXPECT_EQ(0, VLTRgetdblattrib(copy, VLTR_LPOBJVAL, &f));
    EXPECT_EQ(0, VLTRgetintattrib(copy, VLTR_ROWS, &nr));
    EXPECT_EQ(0, VLTRgetintattrib(copy, VLTR_COLS, &nc));
    std::vector<int> rows(nr), cols(nc);
    EXPECT_EQ(0, VLTRgetbasis(copy, rows.data(), cols.data()));
    rows.insert(rows.end(), cols.begin(), cols.end());
    EXPECT_EQ(0, VLTRdestroyprob(copy));
    return {f, rows};
  }
};

// The index the change functions of resolvedCopy act on.
int changedIndex = 0;

int setCostOfX(VLTRprob p, double c) {
  const int j = 0;
  return VLTRchgobj(p, 1, &j, &c);
}
int setRhsOfR1(VLTRprob p, double b) {
  const int i = 0;
  return VLTRchgrhs(p, 1, &i, &b);
}

TEST_F(SensitivityTest, ObjectiveRangeOfXHoldsTheBasisAtBothEnds) {
  loadMax(twoRowMax());
  const int x = 0;
  double lo = 0, up = 0;
  ASSERT_EQ(0, VLTRobjsa(prob, 1, &x, &lo, &up)) << lastError(prob);
  EXPECT_NEAR(0.5, lo, 1e-9);
  EXPECT_NEAR(3.0, up, 1e-9);
  // At each end the vertex (1.6, 1.2) is still optimal (c * 1.6 + 1.2).
  for (double c : {lo, up}) EXPECT_NEAR(c * 1.6 + 1.2, resolvedCopy(setCostOfX, c).first, 1e-7) << c;
  // Past the ends another vertex is strictly better: (0, 2) below, (2, 0) above.
  EXPECT_NEAR(2.0, resolvedCopy(setCostOfX, lo - 0.1).first, 1e-7);
  EXPECT_NEAR(2 * (up + 0.1), resolvedCopy(setCostOfX, up + 0.1).first, 1e-7);
}

TEST_F(SensitivityTest, RhsRangeOfR1MatchesTheValueFunction) {
  loadMax(twoRowMax());
  const int r1 = 0;
  double lo = 0, up = 0;
  ASSERT_EQ(0, VLTRrhssa(prob, 1, &r1, &lo, &up)) << lastError(prob);
  EXPECT_NEAR(2.0, lo, 1e-9);
  EXPECT_NEAR(12.0, up, 1e-9);
  const std::vector<int> optimalBasis = basis();
  // Inside the range the objective moves with the dual 0.4 and the basis stays.
  for (double b : {lo, 7.0, up}) {
    auto r = resolvedCopy(setRhsOfR1, b);
    EXPECT_NEAR(2.8 + 0.4 * (b - 4), r.first, 1e-7) << b;
    if (b > lo && b < up) EXPECT_EQ(optimalBasis, r.second) << b;
  }
  // Beyond the ends the slope changes (dual 1 below, 0 above).
  EXPECT_NEAR(lo - 0.5, resolvedCopy(setRhsOfR1, lo - 0.5).first, 1e-7);
  EXPECT_NEAR(6.0, resolvedCopy(setRhsOfR1, up + 1).first, 1e-7);
}

// A third row x + y <= 2.9 is inactive at the optimum (activity 2.8): it
// limits r1's range from above (x + y = (6 + 2b) / 5), and its own range
// starts at its activity.
TEST_F(SensitivityTest, InactiveRowsLimitAndAreLimited) {
  LpCase c = twoRowMax();
  c.rowType.push_back('L');
  c.rhs.push_back(2.9);
  c.start = {0, 3, 6};
  c.rows = {0, 1, 2, 0, 1, 2};
  c.values = {1, 3, 1, 2, 1, 1};
  loadMax(c);
  const int rows[] = {0, 1, 2};
  double lo[3], up[3];
  ASSERT_EQ(0, VLTRrhssa(prob, 3, rows, lo, up)) << lastError(prob);
  EXPECT_NEAR(2.0, lo[0], 1e-9);
  EXPECT_NEAR(4.25, up[0], 1e-9);
  EXPECT_NEAR(2.8, lo[2], 1e-9);
  EXPECT_EQ(VLTR_INFINITY, up[2]);
  // r2: 3x + y = b2 with x + 2y = 4: x = (2b2 - 4)/5 >= 0, y = (12 - b2)/5 >= 0,
  // x + y = (b2 + 8)/5 <= 2.9.
  EXPECT_NEAR(2.0, lo[1], 1e-9);
  EXPECT_NEAR(6.5, up[1], 1e-9);
}

TEST_F(SensitivityTest, RangesOfAMinimizationAgreeWithResolves) {
  // min -3x - 2y, x + y <= 4, x + 3y <= 9, x <= 3: optimum (3, 1).
  ASSERT_EQ(0, load(twoVariableLp()));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  const int cols[] = {0, 1}, rows[] = {0, 1};
  double clo[2], cup[2], rlo[2], rup[2];
  ASSERT_EQ(0, VLTRobjsa(prob, 2, cols, clo, cup)) << lastError(prob);
  ASSERT_EQ(0, VLTRrhssa(prob, 2, rows, rlo, rup)) << lastError(prob);
  // x is at its upper bound 3 (nonbasic): optimal while -3 <= -2, any lower cost.
  EXPECT_EQ(-VLTR_INFINITY, clo[0]);
  EXPECT_NEAR(-2.0, cup[0], 1e-9);
  // y basic: cost between -3 (x + y row ties with x) and 0.
  EXPECT_NEAR(-3.0, clo[1], 1e-9);
  EXPECT_NEAR(0.0, cup[1], 1e-9);
  // Row 0: y = b - 3 between 0 and (9 - 3) / 3 = 2: b in [3, 5].
  EXPECT_NEAR(3.0, rlo[0], 1e-9);
  EXPECT_NEAR(5.0, rup[0], 1e-9);
  // Row 1 inactive with activity 6.
  EXPECT_NEAR(6.0, rlo[1], 1e-9);
  EXPECT_EQ(VLTR_INFINITY, rup[1]);
}

// On a transportation problem (rows 'L' and 'G', a degenerate basis): at each
// finite end of a cost range the old solution is still optimal, and at each
// finite end of a rhs range the optimum moves with the row's dual.
TEST_F(SensitivityTest, RangeEndsKeepTheOptimumOfATransportationProblem) {
  const LpCase c = transportation(5, 2);
  ASSERT_EQ(0, load(c));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_EQ(VLTR_LP_OPTIMAL, status());
  const int n = intAttrib(VLTR_COLS), m = intAttrib(VLTR_ROWS);
  const std::vector<double> x = primal();
  std::vector<double> dual(m), rhs(m);
  const std::vector<double> &cost = c.obj;
  ASSERT_EQ(0, VLTRgetlpsol(prob, nullptr, nullptr, dual.data(), nullptr));
  const double f = objective();
  std::vector<int> cols(n), rows(m);
  for (int j = 0; j < n; ++j) cols[j] = j;
  for (int i = 0; i < m; ++i) rows[i] = i;
  std::vector<double> clo(n), cup(n), rlo(m), rup(m);
  ASSERT_EQ(0, VLTRobjsa(prob, n, cols.data(), clo.data(), cup.data())) << lastError(prob);
  ASSERT_EQ(0, VLTRrhssa(prob, m, rows.data(), rlo.data(), rup.data())) << lastError(prob);
  for (int j = 0; j < n; ++j) {
    EXPECT_LE(clo[j], cost[j]);
    EXPECT_GE(cup[j], cost[j]);
    for (double end : {clo[j], cup[j]}) {
      if (fabs(end) >= VLTR_INFINITY) continue;
      auto r = resolvedCopy([](VLTRprob p, double c) { return VLTRchgobj(p, 1, &changedIndex, &c); },
                            (changedIndex = j, end));
      EXPECT_NEAR(f + (end - cost[j]) * x[j], r.first, 1e-6) << "cost of column " << j << " at " << end;
    }
  }
  ASSERT_EQ(0, VLTRgetrhs(prob, rhs.data(), 0, m - 1));
  for (int i = 0; i < m; ++i) {
    EXPECT_LE(rlo[i], rhs[i]);
    EXPECT_GE(rup[i], rhs[i]);
    for (double end : {rlo[i], rup[i]}) {
      if (fabs(end) >= VLTR_INFINITY) continue;
      auto r = resolvedCopy([](VLTRprob p, double b) { return VLTRchgrhs(p, 1, &changedIndex, &b); },
                            (changedIndex = i, end));
      EXPECT_NEAR(f + (end - rhs[i]) * dual[i], r.first, 1e-6) << "rhs of row " << i << " at " << end;
    }
  }
}

TEST_F(SensitivityTest, DualRangesOfR1AreTheSlopesBeyondItsEnds) {
  loadMax(twoRowMax());
  const int r1 = 0;
  double lo = 0, hi = 0;
  ASSERT_EQ(0, VLTRestimaterowdualranges(prob, 1, &r1, 10, &lo, &hi)) << lastError(prob);
  EXPECT_NEAR(0.0, lo, 1e-7);
  EXPECT_NEAR(1.0, hi, 1e-7);
  // The problem and its solution are as they were.
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
  EXPECT_NEAR(2.8, objective(), 1e-9);
}

TEST_F(SensitivityTest, StrongBranchingOnXBoundsRestoresTheBasis) {
  loadMax(twoRowMax());
  const std::vector<int> before = basis();
  const int cols[] = {0, 0, 1, 1};
  const char types[] = {'U', 'L', 'U', 'L'};
  const double values[] = {1, 2, 1, 2.5};
  double obj[4];
  int st[4];
  ASSERT_EQ(0, VLTRstrongbranch(prob, 4, cols, types, values, 10, obj, st)) << lastError(prob);
  // x <= 1: (1, 1.5) gives 2.5; x >= 2: (2, 0) gives 2; y <= 1: (5/3, 1) gives 8/3;
  // y >= 2.5: x + 2y <= 4 is broken for every x >= 0, infeasible.
  const double expected[] = {2.5, 2.0, 8.0 / 3, -VLTR_INFINITY};
  const int expectedStatus[] = {VLTR_LP_OPTIMAL, VLTR_LP_OPTIMAL, VLTR_LP_OPTIMAL, VLTR_LP_INFEAS};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(expected[k], obj[k], 1e-7) << k;
    EXPECT_EQ(expectedStatus[k], st[k]) << k;
  }
  EXPECT_EQ(before, basis());
  double lb[2], ub[2];
  ASSERT_EQ(0, VLTRgetlb(prob, lb, 0, 1));
  ASSERT_EQ(0, VLTRgetub(prob, ub, 0, 1));
  EXPECT_EQ(0.0, lb[0]);
  EXPECT_EQ(VLTR_INFINITY, ub[0]);
}

TEST_F(SensitivityTest, StrongBranchingStopsAtTheIterationLimit) {
  LpCase c = transportation(12);
  ASSERT_EQ(0, load(c));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  const double optimum = objective();
  // Forbidding the cheapest routes out of source 0 needs several dual pivots.
  std::vector<double> x = primal();
  int used = -1;
  for (int j = 0; j < 12 && used < 0; ++j)
    if (x[j] > 0.5) used = j;
  ASSERT_GE(used, 0);
  const char type = 'U';
  const double zero = 0;
  double limited = 0, full = 0;
  int limitedStatus = 0, fullStatus = 0;
  ASSERT_EQ(0, VLTRstrongbranch(prob, 1, &used, &type, &zero, 0, &limited, &limitedStatus));
  ASSERT_EQ(0, VLTRstrongbranch(prob, 1, &used, &type, &zero, 1000, &full, &fullStatus));
  EXPECT_EQ(VLTR_LP_UNFINISHED, limitedStatus);
  EXPECT_EQ(VLTR_LP_OPTIMAL, fullStatus);
  // The dual bound after no iteration is the old optimum; the full re-solve
  // is no better than it and matches a cold solve.
  EXPECT_NEAR(optimum, limited, 1e-7);
  EXPECT_GE(full, optimum - 1e-7);
  ASSERT_EQ(0, VLTRchgbounds(prob, 1, &used, &type, &zero));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_NEAR(objective(), full, 1e-7);
}

// max 5x + 4y  s.t.  6x + 4y <= 24,  x + 2y <= 6,  x, y integer >= 0.
LpCase smallMip() {
  return LpCase{{'L', 'L'}, {24, 6}, {5, 4}, {0, 2, 4}, {0, 1, 0, 1}, {6, 1, 4, 2}, {0, 0},
                {VLTR_INFINITY, VLTR_INFINITY}, {}, {}, {}};
}

TEST_F(SensitivityTest, RefinementFixesIntegersAndSolvesTheRest) {
  ASSERT_EQ(0, load(smallMip()));
  ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
  const int cols[] = {0, 1};
  const char types[] = {'I', 'I'};
  ASSERT_EQ(0, VLTRchgcoltype(prob, 2, cols, types));
  struct Case {
    std::vector<double> given;
    int status;
    std::vector<double> refined;
  } cases[] = {
      {{4.0, 0.0}, 0, {4.0, 0.0}},
      {{3.9, 0.2}, 0, {4.0, 0.0}},
      {{5.0, 0.0}, 1, {5.0, 0.0}},  // 6 * 5 > 24
  };
  for (const Case &c : cases) {
    double refined[2] = {-1, -1};
    int st = -1;
    ASSERT_EQ(0, VLTRrefinemipsol(prob, 0, "", c.given.data(), refined, &st)) << lastError(prob);
    EXPECT_EQ(c.status, st);
    EXPECT_NEAR(c.refined[0], refined[0], 1e-9);
    EXPECT_NEAR(c.refined[1], refined[1], 1e-9);
  }
  // With y continuous the LP over it finds the best y for x fixed at 3.
  const char continuous = 'C';
  ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &cols[1], &continuous));
  const double given[] = {3.2, 0.0};
  double refined[2];
  int st = -1;
  ASSERT_EQ(0, VLTRrefinemipsol(prob, 0, nullptr, given, refined, &st)) << lastError(prob);
  EXPECT_EQ(0, st);
  EXPECT_NEAR(3.0, refined[0], 1e-9);
  EXPECT_NEAR(1.5, refined[1], 1e-9);  // min((24 - 18) / 4, (6 - 3) / 2)
}

// Bad input: a non-zero return, a text under the buffer size, nothing changed.
TEST_F(SensitivityTest, BadInputTexts) {
  loadMax(twoRowMax());
  const int x = 0, badCol = 2, badRow = 5;
  double a = 0, b = 0, refined[2];
  int st = 0;
  const char upper = 'U', wrong = 'X';
  const double one = 1, sol[] = {1, 1};
  struct Case {
    const char *what;
    std::function<int()> call;
    const char *text;
  } cases[] = {
      {"objsa index", [&] { return VLTRobjsa(prob, 1, &badCol, &a, &b); },
       "VLTRobjsa: index 2 (entry 0) out of range; the problem has 2 columns"},
      {"objsa null upper", [&] { return VLTRobjsa(prob, 1, &x, &a, nullptr); }, "VLTRobjsa: array upper is null"},
      {"rhssa index", [&] { return VLTRrhssa(prob, 1, &badRow, &a, &b); },
       "VLTRrhssa: index 5 (entry 0) out of range; the problem has 2 rows"},
      {"dual ranges limit", [&] { return VLTRestimaterowdualranges(prob, 1, &x, -1, &a, &b); },
       "VLTRestimaterowdualranges: negative iteration limit (-1)"},
      {"strongbranch type", [&] { return VLTRstrongbranch(prob, 1, &x, &wrong, &one, 5, &a, &st); },
       "VLTRstrongbranch: bound type 'X' (entry 0) is none of 'L', 'U', 'B'"},
      {"strongbranch index", [&] { return VLTRstrongbranch(prob, 1, &badCol, &upper, &one, 5, &a, &st); },
       "VLTRstrongbranch: index 2 (entry 0) out of range; the problem has 2 columns"},
      {"refine on an LP", [&] { return VLTRrefinemipsol(prob, 0, "", sol, refined, &st); },
       "VLTRrefinemipsol: the problem has no integer or semi-continuous columns"},
      {"refine options", [&] { return VLTRrefinemipsol(prob, 7, "", sol, refined, &st); },
       "VLTRrefinemipsol: unknown options 7 (expected 0)"},
      {"refine flags", [&] { return VLTRrefinemipsol(prob, 0, "z", sol, refined, &st); },
       "VLTRrefinemipsol: unknown flag 'z' (no flags are taken)"},
  };
  for (const Case &c : cases) {
    EXPECT_NE(0, c.call()) << c.what;
    const std::string text = lastError(prob);
    EXPECT_EQ(c.text, text) << c.what;
    EXPECT_LT(text.size(), static_cast<size_t>(VLTR_MAXMESSAGELENGTH));
  }
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
  EXPECT_NEAR(2.8, objective(), 1e-9);
  // Strong branching needs an LP with an optimum to start from.
  const int c1 = 1;
  const double minusOne = -1;
  ASSERT_EQ(0, VLTRchgrhs(prob, 1, &c1, &minusOne));  // 3x + y <= -1: infeasible
  EXPECT_EQ(VLTR_ERR_STATE, VLTRstrongbranch(prob, 1, &x, &upper, &one, 5, &a, &st));
  EXPECT_EQ("VLTRstrongbranch: the LP is not optimal (LP status 2), so there is no basis to start from",
            lastError(prob));
  // Without an optimal basis the ranges are refused.
  const double two = 2;
  ASSERT_EQ(0, VLTRchgrhs(prob, 1, &x, &two));
  EXPECT_EQ(VLTR_ERR_STATE, VLTRobjsa(prob, 1, &x, &a, &b));
  EXPECT_EQ("VLTRobjsa: no optimal basis (LP status 0); optimize the LP first", lastError(prob));
  EXPECT_EQ(VLTR_ERR_STATE, VLTRrhssa(prob, 1, &x, &a, &b));
}

}  // namespace
