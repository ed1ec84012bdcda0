// The formula evaluator's forward-mode gradients and Hessians against
// central differences of its values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "nonlinear_record/slp_formula.h"

namespace {

using vltr::Formula;
using vltr::SlpToken;

// Turns formula texts into tokens, compiles them and compares what the evaluator returns with
// differences or with values worked out by hand. A text passes through the infix lexer and the
// converter in parse, compileFormula makes a Formula of the tokens, and evaluateFormula runs it at
// a point, where order 0, 1 or 2 asks for the value, the gradient as well, or the Hessian as well.
// Compiling has to come first, because f.cols gives the sizes of the derivative arrays and the
// column behind each entry. Further tests cover folded constants, programs shared through a pool,
// kinks and user functions.
std::vector<SlpToken> parse(const char *text) {
  std::vector<SlpToken> infix, parsed;
  EXPECT_EQ("", vltr::lexFormula(text, nullptr, &infix, nullptr)) << text;
  EXPECT_EQ("", vltr::infixToParsed(infix, &parsed)) << text;
  return parsed;
}

// Order 0 with null derivative arrays asks for the value alone, and the empty UserCaller will do
// because the formulas evaluated here call no user function.
double valueAt(const Formula &f, double factor, const std::vector<double> &x) {
  std::vector<double> scratch;
  double v = 0;
  EXPECT_TRUE(vltr::evaluateFormula(f, factor, x.data(), 0, vltr::UserCaller(), &v, nullptr, nullptr, scratch));
  return v;
}

struct Case {
  const char *text;
  int col;  // the coefficient's column, -1 none
  std::vector<double> x;
};

TEST(SlpDerivatives, GradientsAndHessiansMatchCentralDifferences) {
  // The points stay clear of kinks and domain limits by far more than the difference step. In the
  // max case the arguments are -1.08, 0.5 and -2.1, so a shift of 1e-5 cannot change which one is
  // active; a point near a tie would make the differences meaningless.
  const Case cases[] = {
      {"exp(#0) * sin(#1) + #2 ^ 3 / (1 + #0 ^ 2)", -1, {0.3, 1.1, -0.7}},
      {"log(#0 * #1) - sqrt(#2) * atan(#0 - #1)", 2, {1.5, 0.8, 2.0}},
      {"#0 ^ #1 + tan(#2) - asin(#2 / 2) + acos(#2 / 3)", 0, {1.7, 0.6, 0.4}},
      {"erf(#0) * erfc(#1) + log10(#2) + cos(#0 * #1 * #2)", -1, {0.4, -0.3, 2.5}},
      {"max(#0 * #1, #2, #1 - #0) + min(#0, #2) * abs(#1)", 1, {1.2, -0.9, 0.5}},
      {"2 ^ #0 + -(#1 - #2) ^ 2", -1, {0.7, 0.2, 1.9}},
      // Constants folded into the steps around them.
      {"3 - #0 / 2 + 5 / #1 - (2 * 3) ^ #2 + max(#0, 2 + 1, #1) * (4 - #2) ^ 3 - #0 ^ 0.5", -1, {3.4, 0.8, 0.3}},
      {"#0 ^ (1 + 1) + exp(2) * #1 + -#2 - 7 / (#0 + #1) + min(#2, -(-2))", 1, {0.9, 1.3, 1.1}},
      {"max(1, 2) * #0 ^ 1 - #1 ^ 0 * #2 + (#0 * #1) ^ (#2 - #2 + 1.5)", 2, {1.2, 0.7, 0.4}},
  };
  for (const Case &c : cases) {
    const std::vector<SlpToken> tokens = parse(c.text);
    Formula f;
    ASSERT_EQ("", vltr::compileFormula(tokens.data(), static_cast<int>(tokens.size()), 3, 0, c.col, &f)) << c.text;
    const int s = static_cast<int>(f.cols.size());
    // The Hessian is symmetric and packed as its upper triangle, row by row: for s = 3 it has 6
    // entries in the order 00, 01, 02, 11, 12, 22.
    std::vector<double> grad(s), hess(s * (s + 1) / 2), scratch;
    double v = 0;
    const double factor = 1.5;
    ASSERT_TRUE(vltr::evaluateFormula(f, factor, c.x.data(), 2, vltr::UserCaller(), &v, grad.data(), hess.data(), scratch));
    EXPECT_NEAR(valueAt(f, factor, c.x), v, 1e-14) << c.text;
    // A central difference errs by about h squared, here 1e-10, plus rounding of about 1e-16 / h =
    // 1e-11, both well under the tolerances of 1e-7 and 1e-6.
    const double h = 1e-5;
    // Runs on across the rows and is not reset, which matches the packing of hess.
    int k = 0;
    for (int i = 0; i < s; ++i) {
      std::vector<double> up = c.x, down = c.x;
      // Gradient entry i belongs to column f.cols[i], so the point is shifted there and not at i.
      up[f.cols[i]] += h;
      down[f.cols[i]] -= h;
      EXPECT_NEAR((valueAt(f, factor, up) - valueAt(f, factor, down)) / (2 * h), grad[i], 1e-7) << c.text << " d/dx" << i;
      // Hessian row i: differences of the gradient.
      std::vector<double> gUp(s), gDown(s);
      double dummy = 0;
      ASSERT_TRUE(vltr::evaluateFormula(f, factor, up.data(), 1, vltr::UserCaller(), &dummy, gUp.data(), nullptr, scratch));
      ASSERT_TRUE(vltr::evaluateFormula(f, factor, down.data(), 1, vltr::UserCaller(), &dummy, gDown.data(), nullptr, scratch));
      for (int j = i; j < s; ++j, ++k)
        EXPECT_NEAR((gUp[j] - gDown[j]) / (2 * h), hess[k], 1e-6) << c.text << " H" << i << j;
    }
  }
}

TEST(SlpDerivatives, FoldedConstantsKeepTheValues) {
  const std::vector<double> x{3.4, 0.8, 0.3};
  const double a = x[0], b = x[1], c = x[2];
  // The expected values are written out in plain C++. For example min(2 * 2, sqrt(16) + 1) is
  // min(4, 5) = 4 and exp(0) is 1, which leaves 4 - b = 3.2.
  const struct {
    const char *text;
    double expected;
  } cases[] = {
      {"3 - #0 / 2 + 5 / #1 - (2 * 3) ^ #2", 3 - a / 2 + 5 / b - std::pow(6.0, c)},
      {"max(#0, 2 + 1, #1) * (4 - #2) ^ 3 - #0 ^ 0.5", std::max(a, 3.0) * std::pow(4 - c, 3) - std::sqrt(a)},
      {"min(2 * 2, sqrt(16) + 1) + -#1 * exp(0)", 4 - b},
      {"(1 + 2) * (4 - 1) / 9 - #2", 1 - c},
  };
  for (const auto &k : cases) {
    const std::vector<SlpToken> tokens = parse(k.text);
    Formula f;
    ASSERT_EQ("", vltr::compileFormula(tokens.data(), static_cast<int>(tokens.size()), 3, 0, -1, &f)) << k.text;
    EXPECT_NEAR(k.expected, valueAt(f, 1.0, x), 1e-12) << k.text;
  }
}

TEST(SlpDerivatives, FormulasOfOneShapeShareOneProgram) {
  vltr::ProgramPool pool;
  Formula f, g, h;
  const std::vector<SlpToken> first = parse("exp(0.1 * #0) + sin(#0 + #1)");
  const std::vector<SlpToken> second = parse("exp(0.1 * #2) + sin(#2 + #3)");
  const std::vector<SlpToken> other = parse("exp(0.2 * #2) + sin(#2 + #3)");
  ASSERT_EQ("", vltr::compileFormula(first.data(), static_cast<int>(first.size()), 4, 0, -1, &f, &pool));
  ASSERT_EQ("", vltr::compileFormula(second.data(), static_cast<int>(second.size()), 4, 0, -1, &g, &pool));
  ASSERT_EQ("", vltr::compileFormula(other.data(), static_cast<int>(other.size()), 4, 0, -1, &h, &pool));
  // The first two texts differ just in the columns they read, so the pool hands out one program;
  // the constant 0.2 in place of 0.1 is enough to need another.
  EXPECT_EQ(f.program, g.program);
  EXPECT_NE(f.program, h.program);
  const std::vector<double> x{0.5, 1.0, -0.25, 2.0};
  EXPECT_NEAR(std::exp(0.05) + std::sin(1.5), valueAt(f, 1.0, x), 1e-14);
  // Sharing must not mix up the columns: g reads x[2] and x[3], so its arguments are 0.1 * -0.25 =
  // -0.025 and -0.25 + 2 = 1.75.
  EXPECT_NEAR(std::exp(-0.025) + std::sin(1.75), valueAt(g, 1.0, x), 1e-14);
  EXPECT_NEAR(std::exp(-0.05) + std::sin(1.75), valueAt(h, 1.0, x), 1e-14);
}

TEST(SlpDerivatives, KinksTakeTheActiveArgumentAndZeroAtZero) {
  const std::vector<SlpToken> tokens = parse("max(#0, #1) + abs(#2) + sign(#2)");
  Formula f;
  ASSERT_EQ("", vltr::compileFormula(tokens.data(), static_cast<int>(tokens.size()), 3, 0, -1, &f));
  std::vector<double> grad(3), scratch;
  double v = 0;
  // max(2, 1) picks #0, so its partial is 1 and that of #1 is 0. At #2 = 0 both abs and sign count
  // as 0 with slope 0, which leaves the value 2.
  const std::vector<double> x{2.0, 1.0, 0.0};
  ASSERT_TRUE(vltr::evaluateFormula(f, 1.0, x.data(), 1, vltr::UserCaller(), &v, grad.data(), nullptr, scratch));
  EXPECT_EQ(2.0, v);
  EXPECT_EQ(1.0, grad[0]);
  EXPECT_EQ(0.0, grad[1]);
  EXPECT_EQ(0.0, grad[2]);
}

TEST(SlpDerivatives, UserFunctionsWithoutPartialsAreDifferenced) {
  // Written directly in parsed order: the bracket opens the argument list, the arguments follow,
  // then the function that takes them.
  std::vector<SlpToken> tokens{{vltr::kTokBracket, 0}, {vltr::kTokColumn, 0}, {vltr::kTokColumn, 1},
                               {vltr::kTokUserFunction, 1}, {vltr::kTokEnd, 0}};
  Formula f;
  ASSERT_EQ("", vltr::compileFormula(tokens.data(), static_cast<int>(tokens.size()), 2, 1, -1, &f));
  EXPECT_TRUE(f.hasUserFunction);
  int calls = 0;
  vltr::UserCaller user = [&](int index, const double *a, int n, double *value, double *partials) {
    EXPECT_EQ(1, index);
    EXPECT_EQ(2, n);
    ++calls;
    *value = a[0] * a[0] * a[1];
    if (partials) partials[1] = a[0] * a[0];  // partials[0] left NaN
    return true;
  };
  std::vector<double> grad(2), scratch;
  double v = 0;
  const std::vector<double> x{3.0, 2.0};
  ASSERT_TRUE(vltr::evaluateFormula(f, 1.0, x.data(), 1, user, &v, grad.data(), nullptr, scratch));
  EXPECT_EQ(18.0, v);
  // The differenced partial, 2 * 3 * 2 = 12, is approximate, while the supplied one, 3 * 3 = 9,
  // must come through exactly.
  EXPECT_NEAR(12.0, grad[0], 1e-6);
  EXPECT_EQ(9.0, grad[1]);
  EXPECT_EQ(3, calls);  // the call and the two differences of input 0
}

}  // namespace
