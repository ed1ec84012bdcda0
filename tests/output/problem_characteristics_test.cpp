/*
 * Checks the problem summary printed before a solve: the classification of variables and
 * constraints by countProblemCharacteristics and the layout produced by
 * printProblemCharacteristics. SmallProblem loads a user problem through the public call, while
 * setInternalProblem writes a presolved counterpart by hand, so no presolver runs and the two
 * columns can be told apart. The options, the problem kind and a few counts are then changed in
 * the context, which decides between the plain form and the two-column form. The text is captured
 * through the callback and compared in full or by section.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "output/problem_characteristics.h"
#include "test_support.h"

namespace {
// The block is allocated with the context's own memory functions inside guardedCall and handed
// back as a raw pointer. The tests store it in the context's internal problem and do not free it
// themselves.
template <class T>
T *ownedCopy(ODX_context *ctx, const std::vector<T> &values) {
  T *block = nullptr;
  guardedCall(ctx, [&] {
    resizeBlock(ctx, reinterpret_cast<void **>(&block), values.size() * sizeof(T));
    return 0;
  });
  std::copy(values.begin(), values.end(), block);
  return block;
}

// Three variables (fixed, lower-bounded, free) and three constraints (a
// linear equality, a nonlinear range, a linear upper bound).
struct SmallProblem {
  // Bounds of 1e20 and beyond in magnitude stand for infinity. The variables are therefore [1, 1],
  // [0, inf) and (-inf, inf).
  std::vector<double> xLo{1.0, 0.0, -1e20}, xUp{1.0, 1e20, 1e20};
  // Type 1 is a linear constraint and type 0 a nonlinear one. The bounds decide the rest: [2, 2]
  // is an equality, [0, 5] a range and (-inf, 4] a one-sided inequality.
  std::vector<int> cType{1, 0, 1};
  std::vector<double> cLo{2.0, 0.0, -1e20}, cUp{2.0, 5.0, 4.0};
  std::vector<int> jacVars{0, 1, 2, 0, 1}, jacCons{0, 0, 1, 2, 2};
  std::vector<int> hessRows{1, 2}, hessCols{1, 2};
  int objGoal = 0;

  // Returns the status of the load, 0 on success. The counts 3, 3, 5 and 2 passed here must match
  // the lengths of the vectors above, since the callee gets only pointers.
  int load(ODX_context *ctx) const {
    return ODX_init_problem(ctx, 3, objGoal, 0, xLo.data(), xUp.data(), 3, cType.data(), cLo.data(), cUp.data(), 5,
                            jacVars.data(), jacCons.data(), 2, hessRows.data(), hessCols.data(), nullptr, nullptr);
  }
};

// A presolved internal problem: the fixed variable and the equality removed.
void setInternalProblem(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  // What remains is one variable bounded below, one free variable, a nonlinear range and a linear
  // upper bound. These are the figures expected in parentheses: 2 variables and 2 constraints,
  // with no fixed variable and no equality.
  ip.numVars = 2;
  ip.xLo = ownedCopy<double>(ctx, {0.0, -1e20});
  ip.xUp = ownedCopy<double>(ctx, {1e20, 1e20});
  ip.numCons = 2;
  ip.cType = ownedCopy<int>(ctx, {0, 1});
  ip.cLo = ownedCopy<double>(ctx, {0.0, -1e20});
  ip.cUp = ownedCopy<double>(ctx, {5.0, 3.0});
  ip.nnzJ = 3;
  ip.nnzH = 2;
}

std::string characteristics(CapturedContext &c) {
  c.log.lines.clear();
  printProblemCharacteristics(c.ctx);
  return c.log.all();
}
}  // namespace

TEST(ProblemCharacteristics, CountsByBoundsAndLinearity) {
  // One variable for each class, plus a second free one. In double precision 1.0 + 1e-16 rounds to
  // 1.0, so the first is fixed, while the gap of 0.001 in the second is wide enough to count as
  // bounded on both sides.
  const std::vector<double> xLo{1.0, 1.0, 0.0, -1e20, -1e20, -2e20};
  const std::vector<double> xUp{1.0 + 1e-16, 1.001, 1e20, 5.0, 1e20, 3e20};
  // Type 2, the quadratic row, counts as nonlinear. The six rows split into 1 + 1 equalities and 2
  // + 2 inequalities; the range is counted on top of that, so the classes including it add up to
  // 7.
  const std::vector<int> cType{1, 0, 1, 0, 2, 1};
  const std::vector<double> cLo{2.0, 3.0, 0.0, -1e20, 1.0, -1e20};
  const std::vector<double> cUp{2.0, 3.0, 5.0, 1e20, 1e20, 7.0};
  CapturedContext c;
  // The braces zero the counters. This is needed because countProblemCharacteristics adds to what
  // it finds and does not reset anything.
  ProblemCharacteristicCounts n{};
  countProblemCharacteristics(c.ctx, 6, xLo.data(), xUp.data(), 6, cType.data(), cLo.data(), cUp.data(), n);
  EXPECT_EQ(n.fixed, 1);
  EXPECT_EQ(n.boundedBoth, 1);
  EXPECT_EQ(n.boundedBelow, 1);
  EXPECT_EQ(n.boundedAbove, 1);
  EXPECT_EQ(n.free, 2);  // beyond +-1e20 is infinite too
  EXPECT_EQ(n.linearEqualities, 1);
  EXPECT_EQ(n.nonlinearEqualities, 1);
  EXPECT_EQ(n.range, 1);                  // [0, 5], also a linear inequality
  EXPECT_EQ(n.linearInequalities, 2);     // the range and x <= 7
  EXPECT_EQ(n.nonlinearInequalities, 2);  // the free row and the quadratic one

  // The counters accumulate.
  countProblemCharacteristics(c.ctx, 6, xLo.data(), xUp.data(), 6, cType.data(), cLo.data(), cUp.data(), n);
  // A second pass over the same data doubles the counts: 2 + 2 free variables and 1 + 1 ranges.
  EXPECT_EQ(n.free, 4);
  EXPECT_EQ(n.range, 2);
}

TEST(ProblemCharacteristics, PlainForm) {
  CapturedContext c;
  SmallProblem problem;
  problem.objGoal = 1;
  ASSERT_EQ(problem.load(c.ctx), 0);
  // With presolve off the summary has a single column, so this test needs no internal problem.
  c.ctx->options.presolve = 0;
  EXPECT_EQ(characteristics(c),
            "\n"
            "Problem Characteristics\n"
            "-----------------------\n"
            "Objective goal:  Maximize\n"
            "Number of variables:                     3\n"
            "    bounded below:                       1\n"
            "    bounded above:                       0\n"
            "    bounded below and above:             0\n"
            "    fixed:                               1\n"
            "    free:                                1\n"
            "Number of constraints:                   3\n"
            "    linear equalities:                   1\n"
            "    nonlinear equalities:                0\n"
            "    linear inequalities:                 1\n"
            "    nonlinear inequalities:              1\n"
            "    range:                               1\n"
            "Number of nonzeros in Jacobian:          5\n"
            "Number of nonzeros in Hessian:           2\n");
}

TEST(ProblemCharacteristics, PresolvedFormWithComplementarities) {
  CapturedContext c;
  ASSERT_EQ(SmallProblem().load(c.ctx), 0);
  setInternalProblem(c.ctx);
  // Both counts are set by hand to bring up the complementarity row, which the plain form above
  // does not show when there are none. The first number comes from the user problem, the one in
  // parentheses from the internal problem.
  c.ctx->problem.numCompCons = 1;
  c.ctx->internal.numCompPairs = 1;
  EXPECT_EQ(characteristics(c),
            "\n"
            "Problem Characteristics                    ( Presolved)\n"
            "-----------------------\n"
            "Objective goal:  Minimize\n"
            "Number of variables:                     3 (         2)\n"
            "    bounded below:                       1 (         1)\n"
            "    bounded above:                       0 (         0)\n"
            "    bounded below and above:             0 (         0)\n"
            "    fixed:                               1 (         0)\n"
            "    free:                                1 (         1)\n"
            "Number of constraints:                   3 (         2)\n"
            "    linear equalities:                   1 (         0)\n"
            "    nonlinear equalities:                0 (         0)\n"
            "    linear inequalities:                 1 (         1)\n"
            "    nonlinear inequalities:              1 (         1)\n"
            "    range:                               1 (         1)\n"
            "Number of complementarities:             1 (         1)\n"
            "Number of nonzeros in Jacobian:          5 (         3)\n"
            "Number of nonzeros in Hessian:           2 (         2)\n");
  c.ctx->problem.numCompCons = 0;  // nothing allocated behind the count
}

TEST(ProblemCharacteristics, LinearProblemShowsNoHessianEntries) {
  CapturedContext c;
  ASSERT_EQ(SmallProblem().load(c.ctx), 0);
  setInternalProblem(c.ctx);
  // The loaded problem declares two Hessian entries, yet the user's column must show 0 as well
  // once the problem is marked as linear. The second half checks the same without presolve.
  c.ctx->internal.isLP = 1;
  c.ctx->internal.nnzH = 0;
  std::string out = characteristics(c);
  EXPECT_NE(out.find("Number of nonzeros in Hessian:           0 (         0)\n"), std::string::npos) << out;
  c.ctx->options.presolve = 0;
  out = characteristics(c);
  EXPECT_NE(out.find("Number of nonzeros in Hessian:           0\n"), std::string::npos) << out;
}

TEST(ProblemCharacteristics, MixedIntegerProblemUsesThePlainFormWithIntegerCounts) {
  CapturedContext c;
  const double xLo[3] = {0, 0, -5}, xUp[3] = {1, 10, 5};
  // One binary, one integer and one continuous variable. The binary one is not counted among the
  // integers too, and all three have two finite bounds, hence the 3 in that row.
  const int xType[3] = {2, 1, 0};
  ASSERT_EQ(ODX_mip_init_problem(c.ctx, 3, 0, 0, 0, xType, xLo, xUp, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  // Presolve is still on here, so the plain form below is due to the integer problem and not to
  // the option.
  ASSERT_EQ(c.ctx->options.presolve, 1);
  EXPECT_EQ(characteristics(c),
            "\n"
            "Problem Characteristics\n"
            "-----------------------\n"
            "Objective goal:  Minimize\n"
            "Number of variables:                     3\n"
            "    bounded below:                       0\n"
            "    bounded above:                       0\n"
            "    bounded below and above:             3\n"
            "    fixed:                               0\n"
            "    free:                                0\n"
            "Number of binary variables:              1\n"
            "Number of integer variables:             1\n"
            "Number of constraints:                   0\n"
            "    linear equalities:                   0\n"
            "    nonlinear equalities:                0\n"
            "    linear inequalities:                 0\n"
            "    nonlinear inequalities:              0\n"
            "    range:                               0\n"
            "Number of nonzeros in Jacobian:          0\n"
            "Number of nonzeros in Hessian:           0\n");
}

TEST(ProblemCharacteristics, LeastSquaresShowsResiduals) {
  CapturedContext c;
  ASSERT_EQ(SmallProblem().load(c.ctx), 0);
  c.ctx->options.presolve = 0;
  c.ctx->header.isLeastSquares = 1;
  // The residual counts replace the constraint section, and the Jacobian line shows the 9 entries
  // of the residual Jacobian instead of the 5 loaded with the constraints.
  c.ctx->problem.lsq.numRes = 4;
  c.ctx->problem.lsq.resNnzJ = 9;
  std::string out = characteristics(c);
  EXPECT_NE(out.find("    free:                                1\n"
                     "Number of residuals:                     4\n"
                     "Number of nonzeros in Jacobian:          9\n"
                     "Number of nonzeros in Hessian:           2\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Number of constraints"), std::string::npos);

  c.ctx->options.presolve = 1;
  // The internal problem has nnzJ = 3, but a least-squares summary repeats the residual figures 4
  // and 9 in both columns.
  setInternalProblem(c.ctx);
  out = characteristics(c);
  EXPECT_NE(out.find("Number of residuals:                     4 (         4)\n"
                     "Number of nonzeros in Jacobian:          9 (         9)\n"),
            std::string::npos)
      << out;
}

TEST(ProblemCharacteristics, WarningWhenEqualitiesOutnumberVariables) {
  struct Case {
    std::vector<double> xLo, xUp, cLo, cUp;
    bool warning;
  };
  // Two variables; one linear constraint.
  const std::vector<Case> cases = {
      {{1, 2}, {1, 2}, {0}, {0}, true},           // two fixed + one equality
      {{1, 0}, {1, 5}, {0}, {0}, false},          // one fixed + one equality
      {{1, 2}, {1, 2}, {0}, {1}, false},          // two fixed, an inequality
  };
  for (const Case &k : cases) {
    CapturedContext c;
    const int cType[1] = {1}, jacVars[2] = {0, 1}, jacCons[2] = {0, 0};
    ASSERT_EQ(ODX_init_problem(c.ctx, 2, 0, 0, k.xLo.data(), k.xUp.data(), 1, cType, k.cLo.data(), k.cUp.data(), 2,
                               jacVars, jacCons, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    c.ctx->options.presolve = 0;
    const std::string out = characteristics(c);
    const std::string warning = "Number of nonzeros in Hessian:           0\n"
                                "\nWARNING: Problem has more equality constraints than variables.\n";
    // The warning has to be the very end of the output, directly after the Hessian line. The size
    // is tested first because the unsigned subtraction would wrap around on a shorter text.
    EXPECT_EQ(out.size() >= warning.size() && out.compare(out.size() - warning.size(), warning.size(), warning) == 0,
              k.warning)
        << out;
  }
}
