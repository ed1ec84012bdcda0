// Re-solves after changes of the objective, bounds, right-hand sides and
// matrix entries start from the last basis and reach the new optimum.
#include "vltr_test_support.h"

namespace {

using WarmResolveTest = VltrTest;

// Each change applied to the optimal two-variable LP, with the new optimum
// (worked out by hand from the vertices of the changed polytope).
TEST_F(WarmResolveTest, ChangesReachTheNewOptimum) {
  struct Case {
    const char *what;
    int (*change)(VLTRprob);
    std::vector<double> x;
    double f;
  } cases[] = {
      {"objective of y to -4",
       [](VLTRprob p) {
         const int j = 1;
         const double c = -4;
         return VLTRchgobj(p, 1, &j, &c);
       },
       {1.5, 2.5}, -14.5},
      {"upper bound of x to 1",
       [](VLTRprob p) {
         const int j = 0;
         const char t = 'U';
         const double b = 1;
         return VLTRchgbounds(p, 1, &j, &t, &b);
       },
       {1, 8.0 / 3}, -25.0 / 3},
      {"both bounds of y to 0.5",
       [](VLTRprob p) {
         const int j = 1;
         const char t = 'B';
         const double b = 0.5;
         return VLTRchgbounds(p, 1, &j, &t, &b);
       },
       {3, 0.5}, -10},
      {"lower bound of x to 3.5 (above its upper bound 3), then its upper bound to 4",
       [](VLTRprob p) {
         const int j[] = {0, 0};
         const char t[] = {'L', 'U'};
         const double b[] = {3.5, 4};
         return VLTRchgbounds(p, 2, j, t, b);
       },
       {4, 0}, -12},
      {"rhs of row 0 to 3.5",
       [](VLTRprob p) {
         const int i = 0;
         const double r = 3.5;
         return VLTRchgrhs(p, 1, &i, &r);
       },
       {3, 0.5}, -10},
      {"coefficient of y in row 0 to 2",
       [](VLTRprob p) {
         const int i = 0, j = 1;
         const double v = 2;
         return VLTRchgmcoef(p, 1, &i, &j, &v);
       },
       {3, 0.5}, -10},
      {"coefficient of x in row 0 removed",
       [](VLTRprob p) {
         const int i = 0, j = 0;
         const double v = 0;
         return VLTRchgmcoef(p, 1, &i, &j, &v);
       },
       {3, 2}, -13},
      {"coefficient of x in row 0 set twice: the last wins",
       [](VLTRprob p) {
         const int i[] = {0, 0}, j[] = {0, 0};
         const double v[] = {5, 0};
         return VLTRchgmcoef(p, 2, i, j, v);
       },
       {3, 2}, -13},
      {"x removed from row 0 and set to 3 in row 1",
       [](VLTRprob p) {
         const int i[] = {0, 1}, j[] = {0, 0};
         const double v[] = {0, 3};
         return VLTRchgmcoef(p, 2, i, j, v);
       },
       {3, 0}, -9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, load(twoVariableLp()));
    expectOptimum({3, 1}, -11);
    ASSERT_EQ(0, c.change(prob)) << lastError(prob);
    EXPECT_EQ(VLTR_LP_UNSTARTED, status());
    expectOptimum(c.x, c.f);
  }
}

// An entry removed and then put back with another value is a new entry of
// its column.
TEST_F(WarmResolveTest, NewMatrixEntry) {
  ASSERT_EQ(0, load(twoVariableLp()));
  const int row = 0, col = 1;
  const double zero = 0, eight = 8;
  ASSERT_EQ(0, VLTRchgmcoef(prob, 1, &row, &col, &zero));
  // x <= 4, x + 3y <= 9, x <= 3: x = 3, y = 2.
  expectOptimum({3, 2}, -13);
  ASSERT_EQ(0, VLTRchgmcoef(prob, 1, &row, &col, &eight));
  // x + 8y <= 4 with x = 3: y = 1/8.
  expectOptimum({3, 0.125}, -9.25);
}

// Re-optimizing an unchanged problem, or one whose optimal basis stays
// optimal, takes no simplex iteration.
TEST_F(WarmResolveTest, UnchangedProblemNeedsNoIteration) {
  ASSERT_EQ(0, load(twoVariableLp()));
  expectOptimum({3, 1}, -11);
  expectOptimum({3, 1}, -11);
  EXPECT_EQ(0, intAttrib(VLTR_SIMPLEXITER));
  // The slack of row 1 is 3: its rhs from 9 to 8 keeps the basis optimal.
  const int i = 1;
  const double r = 8;
  ASSERT_EQ(0, VLTRchgrhs(prob, 1, &i, &r));
  expectOptimum({3, 1}, -11);
  EXPECT_EQ(0, intAttrib(VLTR_SIMPLEXITER));
}

// A reload drops the old basis and solution.
TEST_F(WarmResolveTest, ReloadStartsAfresh) {
  ASSERT_EQ(0, load(twoVariableLp()));
  expectOptimum({3, 1}, -11);
  ASSERT_EQ(0, load(twoVariableLp()));
  EXPECT_EQ(VLTR_LP_UNSTARTED, status());
  // Row 0 and x were at their upper limits; the slack basis is back.
  int rstatus[2], cstatus[2];
  ASSERT_EQ(0, VLTRgetbasis(prob, rstatus, cstatus));
  EXPECT_EQ(VLTR_BASIS_BASIC, rstatus[0]);
  EXPECT_EQ(VLTR_BASIS_LOWER, cstatus[0]);
}

constexpr int kSide = 8;

// A warm re-solve reaches the objective of a cold solve of the changed
// problem, in fewer iterations.
TEST_F(WarmResolveTest, WarmAgreesWithColdInFewerIterations) {
  struct Case {
    const char *what;
    void (*onData)(LpCase &);
    int (*onProblem)(VLTRprob);
  } cases[] = {
      {"cheaper route 3 -> 5", [](LpCase &c) { c.obj[3 * kSide + 5] = 0.5; },
       [](VLTRprob p) {
         const int j = 3 * kSide + 5;
         const double v = 0.5;
         return VLTRchgobj(p, 1, &j, &v);
       }},
      {"route 0 -> 0 capped at 2", [](LpCase &c) { c.upper[0] = 2; },
       [](VLTRprob p) {
         const int j = 0;
         const char t = 'U';
         const double v = 2;
         return VLTRchgbounds(p, 1, &j, &t, &v);
       }},
      {"source 7 supplies 5 more, sink 0 takes 5 more",
       [](LpCase &c) {
         c.rhs[7] += 5;
         c.rhs[kSide] += 5;
       },
       [](VLTRprob p) {
         const int i[] = {7, kSide};
         const double v[] = {22, 22};
         return VLTRchgrhs(p, 2, i, v);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LpCase changed = transportation(kSide);
    c.onData(changed);
    ASSERT_EQ(0, load(changed));
    ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, 0));
    ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
    ASSERT_EQ(VLTR_LP_OPTIMAL, status());
    const double cold = objective();
    const int coldIterations = intAttrib(VLTR_SIMPLEXITER);

    ASSERT_EQ(0, load(transportation(kSide)));
    ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
    ASSERT_EQ(0, c.onProblem(prob)) << lastError(prob);
    ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
    ASSERT_EQ(VLTR_LP_OPTIMAL, status());
    EXPECT_NEAR(cold, objective(), 1e-7);
    EXPECT_LT(intAttrib(VLTR_SIMPLEXITER), coldIterations);
  }
}

}  // namespace
