// Values at or beyond the infinity given to the loaders and the change
// functions: a 'G' or 'L' row whose limit is infinite bounds nothing, an
// infinite equality, coefficient or impossible column bound is refused, and
// none of them reaches an engine (which asserts on them).  Also integer
// columns whose bounds hold no integer.
#include <math.h>

#include <functional>
#include <limits>

#include "vltr_test_support.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

class InfiniteValuesTest : public VltrTest {};

// Changes to twoVariableLp (optimum -11 at x = 3, y = 1): the last one is
// either refused with a reason (and leaves the problem as the earlier ones
// made it) or taken; then the optimum.
struct ValueCase {
  const char *what;
  std::function<int(VLTRprob)> change;
  const char *reason;  // nullptr: the change is taken
  std::vector<double> x;
  double objective;
};

int oneRhs(VLTRprob p, int row, double rhs) { return VLTRchgrhs(p, 1, &row, &rhs); }
int oneType(VLTRprob p, int row, char type) { return VLTRchgrowtype(p, 1, &row, &type); }
int oneBound(VLTRprob p, int col, char kind, double value) { return VLTRchgbounds(p, 1, &col, &kind, &value); }
int oneObj(VLTRprob p, int col, double value) { return VLTRchgobj(p, 1, &col, &value); }
// Appends the row x + y (type) rhs.
int addRow(VLTRprob p, char type, double rhs) {
  const int64_t start[] = {0, 2};
  const int cols[] = {0, 1};
  const double values[] = {1, 1};
  return VLTRaddrows64(p, 1, 2, &type, &rhs, nullptr, start, cols, values);
}
// Appends a column z in row 0 with objective obj and bounds [lo, up].
int addCol(VLTRprob p, double obj, double lo, double up) {
  const int64_t start[] = {0, 1};
  const int rows[] = {0};
  const double values[] = {1};
  return VLTRaddcols64(p, 1, 1, &obj, start, rows, values, &lo, &up);
}

std::vector<ValueCase> valueCases() {
  // Without row 0 the optimum is x = 3, y = 2 (x + 3y <= 9), objective -13.
  const std::vector<double> free0 = {3, 2};
  return {
      {"'L' row at +inf is free", [](VLTRprob p) { return oneRhs(p, 0, kInf); }, nullptr, free0, -13},
      {"'L' row at 1e20 is free", [](VLTRprob p) { return oneRhs(p, 0, 1e20); }, nullptr, free0, -13},
      {"'L' row at -1e20 is free", [](VLTRprob p) { return oneRhs(p, 0, -1e20); }, nullptr, free0, -13},
      {"'G' row at +inf is free",
       [](VLTRprob p) { return oneType(p, 0, 'G') || oneRhs(p, 0, kInf); }, nullptr, free0, -13},
      {"'G' row at 1e30 is free",
       [](VLTRprob p) { return oneType(p, 0, 'G') || oneRhs(p, 0, 1e30); }, nullptr, free0, -13},
      {"'E' row at +inf", [](VLTRprob p) { return oneType(p, 0, 'E') || oneRhs(p, 0, kInf); },
       "equality row 0 has the infinite right-hand side", {3, 1}, -11},
      {"'E' row at -1e20", [](VLTRprob p) { return oneType(p, 0, 'E') || oneRhs(p, 0, -1e20); },
       "equality row 0 has the infinite right-hand side", {3, 1}, -11},
      {"row at +inf made an equality", [](VLTRprob p) { return oneRhs(p, 0, kInf) || oneType(p, 0, 'E'); },
       "equality row 0 has the infinite right-hand side", free0, -13},
      {"added 'G' row at +inf is free", [](VLTRprob p) { return addRow(p, 'G', kInf); }, nullptr, {3, 1}, -11},
      {"added 'E' row at 1e20", [](VLTRprob p) { return addRow(p, 'E', 1e20); },
       "equality row 0 has the infinite right-hand side", {3, 1}, -11},
      {"objective coefficient +inf", [](VLTRprob p) { return oneObj(p, 0, kInf); },
       "objective coefficient (entry 0) is inf, at or beyond the infinity", {3, 1}, -11},
      {"objective coefficient -1e20", [](VLTRprob p) { return oneObj(p, 1, -1e20); },
       "objective coefficient (entry 0) is -1e+20, at or beyond the infinity", {3, 1}, -11},
      {"matrix entry +inf", [](VLTRprob p) { return VLTRchgcoef(p, 0, 0, kInf); }, "at or beyond the infinity", {3, 1}, -11},
      {"matrix entry -1e25", [](VLTRprob p) { return VLTRchgcoef(p, 1, 1, -1e25); }, "at or beyond the infinity", {3, 1},
       -11},
      {"column fixed at +inf", [](VLTRprob p) { return oneBound(p, 0, 'B', kInf); },
       "column 0 has lower bound inf, at or above the infinity", {3, 1}, -11},
      {"column lower bound 1e20", [](VLTRprob p) { return oneBound(p, 1, 'L', 1e20); },
       "column 1 has lower bound 1e+20, at or above the infinity", {3, 1}, -11},
      {"column fixed at -1e30", [](VLTRprob p) { return oneBound(p, 0, 'B', -1e30); },
       "column 0 has upper bound -1e+30, at or below minus the infinity", {3, 1}, -11},
      {"column upper bound +inf is no bound", [](VLTRprob p) { return oneBound(p, 0, 'U', kInf) || oneRhs(p, 0, 10); },
       nullptr, {9, 0}, -27},
      {"added column with objective +inf", [](VLTRprob p) { return addCol(p, kInf, 0, 1); },
       "at or beyond the infinity", {3, 1}, -11},
      {"added column fixed at -inf", [](VLTRprob p) { return addCol(p, 1, -kInf, -kInf); },
       "at or below minus the infinity", {3, 1}, -11},
  };
}

TEST_F(InfiniteValuesTest, ChangesAtTheInfinityAreFreeOrRefused) {
  for (const ValueCase &c : valueCases()) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, load(twoVariableLp()));
    const int rc = c.change(prob);
    if (c.reason) {
      EXPECT_NE(0, rc);
      EXPECT_NE(std::string::npos, lastError(prob).find(c.reason)) << lastError(prob);
    } else {
      ASSERT_EQ(0, rc) << lastError(prob);
    }
    // A refused value is not in the problem.
    expectOptimum(c.x, c.objective);
  }
}

// The whole-problem loaders take the same values the same way.
TEST_F(InfiniteValuesTest, LoadersTakeInfiniteRowsAsFreeAndRefuseTheRest) {
  LpCase free0 = twoVariableLp();
  free0.rowType[0] = 'G';
  free0.rhs[0] = 1e20;
  ASSERT_EQ(0, load(free0)) << lastError(prob);
  expectOptimum({3, 2}, -13);

  struct Refused {
    const char *what;
    std::function<void(LpCase &)> edit;
    const char *reason;
  };
  const std::vector<Refused> refused = {
      {"equality at +inf",
       [](LpCase &c) {
         c.rowType[0] = 'E';
         c.rhs[0] = kInf;
       },
       "equality row 0 has the infinite right-hand side"},
      {"objective -inf", [](LpCase &c) { c.obj[1] = -kInf; }, "at or beyond the infinity"},
      {"matrix entry 1e20", [](LpCase &c) { c.values[2] = 1e20; }, "at or beyond the infinity"},
      {"lower bound +inf",
       [](LpCase &c) {
         c.lower[0] = kInf;
         c.upper[0] = kInf;
       },
       "at or above the infinity"},
      {"upper bound -1e30", [](LpCase &c) { c.upper[1] = -1e30; }, "at or below minus the infinity"},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(0, load(twoVariableLp()));
    LpCase c = twoVariableLp();
    r.edit(c);
    EXPECT_NE(0, load(c));
    EXPECT_NE(std::string::npos, lastError(prob).find(r.reason)) << lastError(prob);
  }
}

// min -x for one integer column x in [lo, up] and no rows: infeasible when
// the bounds hold no integer, never a value outside them.
TEST_F(InfiniteValuesTest, IntegerColumnsWithoutAnIntegerInTheirBoundsAreInfeasible) {
  struct IntegerCase {
    double lo, up;
    int status;
    double x;
  };
  const std::vector<IntegerCase> cases = {
      {0.5, 0.7, VLTR_MIP_INFEAS, 0},  {2.2, 2.8, VLTR_MIP_INFEAS, 0}, {-0.7, -0.2, VLTR_MIP_INFEAS, 0},
      {0.5, 1.5, VLTR_MIP_OPTIMAL, 1}, {-2.5, -1.2, VLTR_MIP_OPTIMAL, -2}, {2, 2, VLTR_MIP_OPTIMAL, 2},
  };
  for (const IntegerCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.up));
    const double obj = -1;
    const int start[] = {0, 0};
    ASSERT_EQ(0, VLTRloadlp(prob, "int", 1, 0, nullptr, nullptr, nullptr, &obj, start, nullptr, nullptr, nullptr,
                            &c.lo, &c.up))
        << lastError(prob);
    const int col = 0;
    ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &col, "I"));
    ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
    ASSERT_EQ(c.status, intAttrib(VLTR_MIPSTATUS));
    if (c.status == VLTR_MIP_OPTIMAL) {
      double x = 0;
      ASSERT_EQ(0, VLTRgetmipsol(prob, &x, nullptr));
      EXPECT_NEAR(c.x, x, 1e-9);
    }
  }
}

}  // namespace
