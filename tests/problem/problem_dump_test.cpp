// The problem-definition dump: small problems loaded through the public
// loaders, their dump captured line by line and compared with the text
// written out here; and the presolve's call of it under presolve_dbg.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "model_fixture.h"
#include "problem/problem_data/problem_dump.h"

namespace {
using Lines = std::vector<std::string>;

// One row of the dump table: the problem to load, the settings and names to apply to it, and the
// exact lines the dump must then produce. The test body applies the fields in a fixed sequence:
// hessopt, then def, then the names, then the pairs.
struct DumpCase {
  const char *name;
  ProblemDef def;
  int hessopt;
  const char *objName;           // null: not set
  // An empty list reaches ODX_set_names as a null table through nameTable, so variables and rows
  // can be named independently of each other.
  std::vector<const char *> varNames, conNames;  // empty: not set
  // Each pair holds two variable indices, written straight into the loaded problem by storePairs.
  std::vector<std::pair<int, int>> pairs;
  Lines expected;
};

// Five variables, one of each bound kind and a fixed one; rows of every
// bound kind and type.
ProblemDef everyBoundKind(int goal, int objType) {
  ProblemDef s;
  s.n = 5;
  s.goal = goal;
  s.objType = objType;
  // x4 has the bounds [3, 3]. The expected text has no count for fixed variables, so x4 is counted
  // with x3 under "2 both bnds", and 1 + 1 + 1 + 2 gives the 5 variables.
  s.xLo = {-INF, 0, -INF, -1, 3};
  s.xUp = {INF, INF, 5, 2, 3};
  s.cType = {ODX_CONTYPE_LINEAR, ODX_CONTYPE_QUADRATIC, ODX_CONTYPE_GENERAL, ODX_CONTYPE_LINEAR};
  // Row 0 is an equality, shown with the same value on both sides. Row 1 has only an upper bound,
  // row 2 has both and row 3 only a lower one, so each layout of a row line with a finite bound
  // occurs once.
  s.cLo = {1, -INF, -2, 0};
  s.cUp = {1, 4, 2.5, INF};
  // jacVars and jacCons are parallel lists, one (variable, row) entry per position: x0 and x1 in
  // row 0, x2 and x3 in row 1, x3 and x4 in row 2, x1 in row 3. Their common length is the 7
  // Jacobian nonzeroes of the expected text.
  s.jacVars = {0, 1, 2, 3, 3, 4, 1};
  s.jacCons = {0, 0, 1, 1, 2, 2, 3};
  // The entries are (0,0), (1,1) and (2,3). The off-diagonal one is listed once and counted once,
  // which gives 3 Hessian nonzeroes.
  s.hessRows = {0, 1, 2};
  s.hessCols = {0, 1, 3};
  return s;
}

ProblemDef noConstraints() {
  ProblemDef s;
  s.n = 2;
  s.goal = ODX_OBJGOAL_MAXIMIZE;
  s.objType = ODX_OBJTYPE_QUADRATIC;
  // 0.125 is a power of two, so it is held exactly and prints as 1.25000000000e-01 with no
  // rounding in the last digits.
  s.xLo = {-INF, 0.125};
  s.xUp = {INF, INF};
  return s;
}

// Nonnegative variables and one linear row over all of them.
ProblemDef nonnegativeWithOneRow(int n, int cType, double cLo, double cUp) {
  // The goal is left at its default, which the dump shows as Minimize.
  ProblemDef s;
  s.n = n;
  s.objType = ODX_OBJTYPE_LINEAR;
  s.xLo.assign(n, 0.0);
  s.xUp.assign(n, INF);
  s.cType = {cType};
  s.cLo = {cLo};
  s.cUp = {cUp};
  for (int i = 0; i < n; i++) {
    s.jacVars.push_back(i);
    s.jacCons.push_back(0);
  }
  return s;
}

// CASES calls withHeader while it is being initialized, and objects at namespace scope in one
// source file are constructed in the order of their definitions. HEADER therefore has to stay
// above CASES, or withHeader would copy a vector that is not yet constructed.
const Lines HEADER = {
    "--- -- Application problem definition --\n",
    "--- ------------------------------------\n",
};

Lines withHeader(const Lines &body) {
  Lines all = HEADER;
  all.insert(all.end(), body.begin(), body.end());
  return all;
}

// The initializers follow the member order of DumpCase, so a new member has to be added in the
// same place here. The name becomes part of the test name, so it must be unique and made of
// letters and digits. Names are right-aligned in 15 characters, "balance" after 8 blanks for
// instance, while an unnamed x[       0] takes 11.
const DumpCase CASES[] = {
    {"NamedEveryBoundKind", everyBoundKind(ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL), 1, "cost",
     {"free", "lower", "upper", "range", "fixed"}, {"balance", "ball", "band", "floor"}, {},
     withHeader({
         "--- Minimize, objName=cost, objType=G\n",
         "--- 5 vars:  1 free, 1 lo bnd, 1 up bnd, 2 both bnds\n",
         "---                                     free\n",
         "---     0.00000000000e+00 <=           lower\n",
         "---                                    upper <=   5.00000000000e+00\n",
         "---    -1.00000000000e+00 <=           range <=   2.00000000000e+00\n",
         "---     3.00000000000e+00 <=           fixed <=   3.00000000000e+00\n",
         "--- 4 constraints\n",
         "---   (L)   1.00000000000e+00 <=         balance <=   1.00000000000e+00\n",
         "---   (Q)                                   ball <=   4.00000000000e+00\n",
         "---   (G)  -2.00000000000e+00 <=            band <=   2.50000000000e+00\n",
         "---   (L)   0.00000000000e+00 <=           floor\n",
         "--- 7 Jacobian nonzeroes\n",
         "--- 3 Hessian nonzeroes (hessopt=1)\n",
         "--- 0 complementarity constraints\n",
         "--- \n",
     })},
    {"UnnamedMaximizedLinear", everyBoundKind(ODX_OBJGOAL_MAXIMIZE, ODX_OBJTYPE_LINEAR), 1, nullptr, {}, {}, {},
     withHeader({
         "--- Maximize, objType=L\n",
         "--- 5 vars:  1 free, 1 lo bnd, 1 up bnd, 2 both bnds\n",
         "---                          x[       0]\n",
         "---     0.00000000000e+00 <= x[       1]\n",
         "---                          x[       2] <=   5.00000000000e+00\n",
         "---    -1.00000000000e+00 <= x[       3] <=   2.00000000000e+00\n",
         "---     3.00000000000e+00 <= x[       4] <=   3.00000000000e+00\n",
         "--- 4 constraints\n",
         "---   (L)   1.00000000000e+00 <= c[       0] <=   1.00000000000e+00\n",
         "---   (Q)                        c[       1] <=   4.00000000000e+00\n",
         "---   (G)  -2.00000000000e+00 <= c[       2] <=   2.50000000000e+00\n",
         "---   (L)   0.00000000000e+00 <= c[       3]\n",
         "--- 7 Jacobian nonzeroes\n",
         "--- 3 Hessian nonzeroes (hessopt=1)\n",
         "--- 0 complementarity constraints\n",
         "--- \n",
     })},
    // The dense quasi-Newton pattern counts n(n+1)/2 entries.
    {"NoConstraintsMaximizedNamedObjective", noConstraints(), 2, "profit", {}, {}, {},
     withHeader({
         "--- Maximize, objName=profit, objType=Q\n",
         "--- 2 vars:  1 free, 1 lo bnd, 0 up bnd, 0 both bnds\n",
         "---                          x[       0]\n",
         "---     1.25000000000e-01 <= x[       1]\n",
         "--- 0 constraints\n",
         "--- 0 Jacobian nonzeroes\n",
         "--- 3 Hessian nonzeroes (hessopt=2)\n",
         "--- 0 complementarity constraints\n",
         "--- \n",
     })},
    {"UnnamedComplementarityPairs", nonnegativeWithOneRow(4, ODX_CONTYPE_LINEAR, 1, INF), 4, nullptr, {}, {},
     {{0, 2}, {1, 3}},
     withHeader({
         "--- Minimize, objType=L\n",
         "--- 4 vars:  0 free, 4 lo bnd, 0 up bnd, 0 both bnds\n",
         "---     0.00000000000e+00 <= x[       0]\n",
         "---     0.00000000000e+00 <= x[       1]\n",
         "---     0.00000000000e+00 <= x[       2]\n",
         "---     0.00000000000e+00 <= x[       3]\n",
         "--- 1 constraints\n",
         "---   (L)   1.00000000000e+00 <= c[       0]\n",
         "--- 4 Jacobian nonzeroes\n",
         "--- 0 Hessian nonzeroes (hessopt=4)\n",
         "--- 2 complementarity constraints\n",
         "---   0 <= x[       0] comp x[       2] >= 0\n",
         "---   0 <= x[       1] comp x[       3] >= 0\n",
         "--- \n",
     })},
    // Names wider than the field are printed whole; rows without names
    // keep their indices when only the variables are named.
    {"LongVariableNamesOnlyAndNamedPair", nonnegativeWithOneRow(2, ODX_CONTYPE_GENERAL, -INF, 7), 6, "energy",
     {"a_rather_long_variable_name", "y"}, {}, {{0, 1}},
     withHeader({
         "--- Minimize, objName=energy, objType=L\n",
         "--- 2 vars:  0 free, 2 lo bnd, 0 up bnd, 0 both bnds\n",
         "---     0.00000000000e+00 <= a_rather_long_variable_name\n",
         "---     0.00000000000e+00 <=               y\n",
         "--- 1 constraints\n",
         "---   (G)                        c[       0] <=   7.00000000000e+00\n",
         "--- 2 Jacobian nonzeroes\n",
         "--- 0 Hessian nonzeroes (hessopt=6)\n",
         "--- 1 complementarity constraints\n",
         "---   0 <= a_rather_long_variable_name comp               y >= 0\n",
         "--- \n",
     })},
};

class ProblemDumpCases : public ::testing::TestWithParam<DumpCase> {};

// Complementarity pairs as the pair loader leaves them in the problem.
void storePairs(ODX_context *ctx, const std::vector<std::pair<int, int>> &pairs) {
  ProblemData &p = ctx->problem;
  p.numCompCons = (int)pairs.size();
  resizeInts(ctx, &p.compIndexList1, pairs.size());
  resizeInts(ctx, &p.compIndexList2, pairs.size());
  // Position k in both lists forms pair k, so {0, 2} and {1, 3} are stored as the lists 0, 1 and
  // 2, 3.
  for (size_t k = 0; k < pairs.size(); k++) {
    p.compIndexList1[k] = pairs[k].first;
    p.compIndexList2[k] = pairs[k].second;
  }
}

// The result points into the vector's own storage, so the vector must outlive the call that uses
// it and must not grow meanwhile. The cast only adapts the pointer type to the parameter of
// ODX_set_names.
char *const *nameTable(std::vector<const char *> &names) {
  return names.empty() ? nullptr : const_cast<char *const *>(names.data());
}
}  // namespace

TEST_P(ProblemDumpCases, PrintsTheUserProblem) {
  // A copy, because GetParam returns a const reference and nameTable takes a vector it may modify.
  DumpCase tc = GetParam();
  CapturedContext c;
  ASSERT_EQ(ODX_set_int_param(c.ctx, ODX_PARAM_HESSOPT, tc.hessopt), 0);
  ASSERT_EQ(loadProblem(c.ctx, tc.def), 0);
  if (tc.objName != nullptr || !tc.varNames.empty() || !tc.conNames.empty())
    ASSERT_EQ(ODX_set_names(c.ctx, tc.objName, nameTable(tc.varNames), nameTable(tc.conNames)), 0);
  if (!tc.pairs.empty()) storePairs(c.ctx, tc.pairs);
  // Drops whatever the setup calls printed, since the comparison below is with the whole log.
  c.log.lines.clear();

  printProblemDefinition(c.ctx);
  // Comparing the vectors checks how the text is divided into lines as well as the text itself.
  EXPECT_EQ(c.log.lines, tc.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ProblemDumpCases, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// The loader refuses a row with no finite bound, but the dump still shows
// one in the form without a lower bound, its upper bound 1e20.
TEST(ProblemDump, FreeRowShowsItsInfiniteUpperBound) {
  CapturedContext c;
  // The row is loaded with the bounds [0, INF], which the loader accepts. Its lower bound is then
  // overwritten in the stored problem.
  ASSERT_EQ(loadProblem(c.ctx, nonnegativeWithOneRow(1, ODX_CONTYPE_LINEAR, 0, INF)), 0);
  c.ctx->problem.cLoBnds[0] = -INF;
  c.log.lines.clear();

  printProblemDefinition(c.ctx);
  // Two header lines, the objective, the variable count, one variable, the row count, one row,
  // three more counts and the closing line make 11. The row is thus at index 6, and the assertion
  // stops the test before a shorter log is indexed.
  ASSERT_EQ(c.log.lines.size(), 11u);
  EXPECT_EQ(c.log.lines[6], "---   (L)                        c[       0] <=   1.00000000000e+20\n");
}

TEST(ProblemDump, SilentAtOutputLevelZero) {
  CapturedContext c;
  ASSERT_EQ(loadProblem(c.ctx, noConstraints()), 0);
  ASSERT_EQ(ODX_set_int_param(c.ctx, ODX_PARAM_OUTLEV, 0), 0);
  c.log.lines.clear();
  printProblemDefinition(c.ctx);
  EXPECT_TRUE(c.log.lines.empty());
}

// The presolve writes the dump first, before its own summary, at
// presolve_dbg 2 whether or not it reduces anything.
TEST(ProblemDump, WrittenByThePresolveAtDebugLevelTwo) {
  struct Case {
    int presolveDbg;
    int presolve;
    bool dumped;
  };
  // The pair with presolve 0 shows that the dump depends on the debug level alone, and level 1
  // shows that 2 is needed for it.
  const Case cases[] = {{2, 1, true}, {2, 0, true}, {1, 1, false}, {0, 1, false}};
  for (const Case &tc : cases) {
    ModelContext m;
    // The objective is x0 + x1 and the row is x0 + x1 >= 1 over nonnegative variables, so a finite
    // minimum of 1 exists and the solve can return 0.
    m.model.g = {1, 1};
    m.model.coef = {1, 1};
    ASSERT_EQ(m.model.load(m.ctx(), nonnegativeWithOneRow(2, ODX_CONTYPE_LINEAR, 1, INF)), 0);
    ASSERT_EQ(ODX_set_int_param_by_name(m.ctx(), "presolve_dbg", tc.presolveDbg), 0);
    ASSERT_EQ(ODX_set_int_param(m.ctx(), ODX_PARAM_PRESOLVE, tc.presolve), 0);
    m.model.log.lines.clear();
    EXPECT_EQ(m.solve(), 0);

    const std::string log = m.model.log.all();
    const std::string dump =
        "--- -- Application problem definition --\n"
        "--- ------------------------------------\n"
        "--- Minimize, objType=L\n"
        "--- 2 vars:  0 free, 2 lo bnd, 0 up bnd, 0 both bnds\n"
        "---     0.00000000000e+00 <= x[       0]\n"
        "---     0.00000000000e+00 <= x[       1]\n"
        "--- 1 constraints\n"
        "---   (L)   1.00000000000e+00 <= c[       0]\n"
        "--- 2 Jacobian nonzeroes\n"
        "--- 2 Hessian nonzeroes (hessopt=1)\n"
        "--- 0 complementarity constraints\n"
        "--- \n";
    // The dump is searched for as one block, so a line printed in between would make the search
    // fail.
    const size_t at = log.find(dump);
    EXPECT_EQ(at != std::string::npos, tc.dumped) << tc.presolveDbg << " " << tc.presolve;
    const size_t summary = log.find("Ondrix presolve eliminated");
    EXPECT_EQ(summary != std::string::npos, tc.presolve == 1);
    // Both positions must exist before they are compared: with presolve 0 there is no summary, and
    // below level 2 there is no dump.
    if (tc.dumped && summary != std::string::npos) EXPECT_LT(at, summary);
  }
}
