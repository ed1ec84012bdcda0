// Knapsack covers derived from linear rows over binaries: the fixings, the
// extended cover and the dependent-set covers of each row, the choice of
// candidates and the unsatisfiable row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minlp/basics/cut_rows.h"
#include "minlp/basics/knapsack_cuts.h"
#include "test_support.h"

namespace {
constexpr double INF = ODX_INFBOUND;

struct Row {
  std::vector<int> vars;
  std::vector<double> coefs;
  double lo;
  double up;
};

// A context holding linear rows over the given variables (binary unless
// listed in `continuous` with their bounds).
struct KnapsackProblem {
  CapturedContext cc;
  std::vector<double> jac;
  KnapsackProblem(int n, const std::vector<Row> &rows, std::vector<int> types = {}, std::vector<double> lo = {},
                  std::vector<double> up = {}) {
    if (types.empty()) types.assign(n, ODX_VARTYPE_BINARY);
    if (lo.empty()) lo.assign(n, 0.0);
    if (up.empty()) up.assign(n, 1.0);
    std::vector<int> cType, cFn, jv, jc;
    std::vector<double> cLo, cUp;
    for (size_t i = 0; i < rows.size(); i++) {
      cType.push_back(ODX_CONTYPE_LINEAR);
      cFn.push_back(ODX_FNTYPE_CONVEX);
      cLo.push_back(rows[i].lo);
      cUp.push_back(rows[i].up);
      for (size_t t = 0; t < rows[i].vars.size(); t++) {
        jv.push_back(rows[i].vars[t]);
        jc.push_back((int)i);
        jac.push_back(rows[i].coefs[t]);
      }
    }
    const int rc = ODX_mip_init_problem(cc.ctx, n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_LINEAR, ODX_FNTYPE_CONVEX,
                                        types.data(), lo.data(), up.data(), (int)rows.size(), cType.data(), cFn.data(),
                                        cLo.data(), cUp.data(), (int)jac.size(), jv.data(), jc.data(), 0, nullptr,
                                        nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, 0);
  }
  // The derived rows, each as "lo <= c1*x1 + ... <= up" text.
  std::vector<std::string> derive(int *examined, int *covers) {
    MINLPlinearCons *cuts = CUTScreate(cc.ctx->problem.n, cc.ctx);
    CUTSaddKnapsack(cc.ctx, jac.data(), 0, cuts, examined, covers);
    std::vector<std::string> out(CUTSgetNumRows(cuts));
    for (int r = 0; r < CUTSgetNumRows(cuts); r++) {
      std::string s = cuts->lower[r] <= -INF ? "" : std::to_string((int)cuts->lower[r]) + " <= ";
      for (int e = 0; e < CUTSgetNumNonzeros(cuts); e++) {
        if (cuts->rowIdx[e] != r) continue;
        s += (cuts->values[e] > 0 ? "+x" : "-x") + std::to_string(cuts->colIdx[e]);
      }
      s += " <= " + std::to_string((int)cuts->upper[r]);
      out[r] = s;
    }
    CUTSfree(cuts);
    return out;
  }
};

struct KnapsackCase {
  const char *name;
  int n;
  std::vector<Row> rows;
  int knapsackOption;
  int examined;
  std::vector<std::string> cuts;
};

class Knapsack : public ::testing::TestWithParam<KnapsackCase> {};

TEST_P(Knapsack, DerivedRows) {
  const KnapsackCase &k = GetParam();
  KnapsackProblem p(k.n, k.rows);
  ASSERT_EQ(ODX_set_int_param_by_name(p.cc.ctx, "mip_knapsack", k.knapsackOption), 0);
  int examined = -1, covers = -1;
  const std::vector<std::string> cuts = p.derive(&examined, &covers);
  EXPECT_EQ(examined, k.examined);
  EXPECT_EQ(covers, (int)k.cuts.size());
  EXPECT_EQ(cuts, k.cuts);
  EXPECT_EQ(p.cc.log.all(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Knapsack,
    ::testing::Values(
        KnapsackCase{"OneCover", 3, {{{0, 1, 2}, {3, 3, 3}, -INF, 5}}, 1, 1, {"+x0+x1+x2 <= 1"}},
        KnapsackCase{"ImpliedByTheRelaxation", 3, {{{0, 1, 2}, {2, 2, 2}, -INF, 4}}, 1, 1, {}},
        // Equal weights keep the row's order.
        KnapsackCase{"TiesKeepTheRowOrder", 3, {{{0, 1, 2}, {3, 2, 3}, -INF, 5}}, 1, 1, {"+x1+x0+x2 <= 2", "+x0+x2 <= 1"}},
        KnapsackCase{"FixingOnly", 3, {{{0, 1, 2}, {6, 2, 2}, -INF, 5}}, 1, 1, {"0 <= +x0 <= 0"}},
        KnapsackCase{"ExtendedAndDependentCovers",
                     5,
                     {{{0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, -INF, 7}},
                     1,
                     1,
                     {"+x0+x1+x2+x3+x4 <= 3", "+x1+x2+x3+x4 <= 2", "+x3+x4 <= 1"}},
        // x0 + x1 + (1 - x2) <= 1: three items of weight 1, k = 1 = q.
        KnapsackCase{"ComplementedBinary", 3, {{{0, 1, 2}, {1, 1, -1}, -INF, 0}}, 1, 1, {}},
        KnapsackCase{"GreaterEqualSideComplements",
                     3,
                     {{{0, 1, 2}, {3, 3, 3}, 4, INF}},
                     1,
                     1,
                     // 3x0 + 3x1 + 3x2 >= 4: (1-x0) + (1-x1) + (1-x2) <= 1
                     {"-x0-x1-x2 <= -2"}},
        // x0 + x1 + x2 >= 2 complemented is the relaxation itself.
        KnapsackCase{"GreaterEqualImplied", 3, {{{0, 1, 2}, {1, 1, 1}, 2, INF}}, 1, 1, {}},
        KnapsackCase{"EqualityRowSkipped", 3, {{{0, 1, 2}, {3, 3, 3}, 5, 5}}, 1, 0, {}},
        // 3x0 + 3x1 + 3x2 = 5: the >= side has the smaller capacity (4).
        KnapsackCase{"EqualityRowWithOptionTwo", 3, {{{0, 1, 2}, {3, 3, 3}, 5, 5}}, 2, 1, {"-x0-x1-x2 <= -2"}},
        // P6: rows 1 and 3 give x1 + x2 + x3 <= 2, row 2 fits whole.
        KnapsackCase{"P6",
                     3,
                     {{{0, 1, 2}, {2, 3, 1}, -INF, 5}, {{0, 1, 2}, {4, 1, 2}, -INF, 11}, {{0, 1, 2}, {3, 4, 2}, -INF, 8}},
                     1,
                     3,
                     {"+x2+x0+x1 <= 2", "+x2+x0+x1 <= 2"}}),
    [](const ::testing::TestParamInfo<KnapsackCase> &info) { return std::string(info.param.name); });

TEST(Knapsack, UnsatisfiableRowEndsTheDerivationKeepingEarlierCovers) {
  KnapsackProblem p(3, {{{0, 1, 2}, {3, 3, 3}, -INF, 5}, {{0, 1}, {1, 1}, 3, INF}, {{0, 1, 2}, {3, 3, 3}, -INF, 5}});
  int examined, covers;
  const std::vector<std::string> cuts = p.derive(&examined, &covers);
  EXPECT_EQ(cuts, std::vector<std::string>{"+x0+x1+x2 <= 1"});
  EXPECT_EQ(covers, 1);
  EXPECT_EQ(examined, 3);
  EXPECT_EQ(p.cc.log.all(),
            "WARNING -- constraint 1 may be unsatisfiable, continuing.\n"
            "  Knapsack cut analysis detected infeasibility.\n");
}

TEST(Knapsack, ContinuousVariablesMoveIntoTheBounds) {
  // x3 continuous in [0, 2] at its lower bound leaves capacity 7 for three
  // weights 3: the cover sum <= 2.  A free continuous variable (x4)
  // excludes its row.
  const std::vector<int> types = {ODX_VARTYPE_BINARY, ODX_VARTYPE_BINARY, ODX_VARTYPE_BINARY,
                                  ODX_VARTYPE_CONTINUOUS, ODX_VARTYPE_CONTINUOUS};
  KnapsackProblem p(5, {{{0, 1, 2, 3}, {3, 3, 3, 1}, -INF, 7}, {{0, 1, 2, 4}, {3, 3, 3, 1}, -INF, 5}}, types,
                    {0, 0, 0, 0, -INF}, {1, 1, 1, 2, INF});
  int examined, covers;
  EXPECT_EQ(p.derive(&examined, &covers), std::vector<std::string>{"+x0+x1+x2 <= 2"});
  EXPECT_EQ(examined, 1);
}

TEST(Knapsack, BinaryFixedAtOneLeavesNoCut) {
  // x1 + x2 - x3 <= 1 with x3 fixed at 1: x1 + x2 <= 2.
  KnapsackProblem p(3, {{{0, 1, 2}, {1, 1, -1}, -INF, 1}}, {}, {0, 0, 1}, {1, 1, 1});
  int examined, covers;
  EXPECT_TRUE(p.derive(&examined, &covers).empty());
  EXPECT_EQ(examined, 1);
}
}  // namespace
