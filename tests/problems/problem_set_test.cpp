// The test problems against their published optima, their derivatives
// against finite differences, their patterns and their callback.
#include "problems/problem_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace odx_problems;

// Published optima are printed to about ten digits, points to seven or
// more.
constexpr double kOptimumTol = 1e-6;
// Applied relative to the size of each bound, and as an absolute slack for bounds below 1 in
// magnitude: a lower bound of 25 accepts values down to 24.999975.
constexpr double kFeasibilityTol = 1e-6;
// Central differences with a relative step of 1e-5 are good to about 1e-9
// on these formulas; the tolerance leaves room for their scale.
constexpr double kDerivativeTol = 1e-5;
constexpr double kStep = 1e-5;

// The tolerance is relative to exact when |exact| exceeds 1 and absolute otherwise, so the
// argument order matters. With exact = 200 and tol = 1e-6 a difference of 2e-4 passes; with exact
// = 0 it has to stay within 1e-6. A NaN on either side makes the comparison false and so counts as
// a mismatch.
bool near(double exact, double approx, double tol) {
  return std::fabs(exact - approx) <= tol * std::max(1.0, std::fabs(exact));
}

// Dense m x n Jacobian from the pattern values.
std::vector<double> denseJacobian(const TestProblem &p, const double *x) {
  // Entries start at 0 and those outside the pattern stay there. A nonzero missing from the
  // pattern therefore shows up as a mismatch when checkDerivatives compares the whole matrix.
  std::vector<double> values(p.nnzJ()), dense(p.m * p.n, 0.0);
  jacobianValues(p, x, values.data());
  // Row-major layout: constraint i, variable j sits at i * n + j. Adding rather than assigning
  // means that a repeated entry would be summed, not overwritten.
  for (int k = 0; k < p.nnzJ(); k++) dense[p.jacCons[k] * p.n + p.jacVars[k]] += values[k];
  return dense;
}

// Gradient of sigma f + lambda^T c.
std::vector<double> lagrangianGradient(const TestProblem &p, const double *x, double sigma, const double *lambda) {
  // Reads the first m values of lambda. Its central differences give the columns that
  // checkDerivatives compares with the exact Hessian.
  std::vector<double> g(p.n);
  objectiveGradient(p, x, g.data());
  const std::vector<double> jac = denseJacobian(p, x);
  for (int j = 0; j < p.n; j++) {
    // The scaling has to come before the constraint terms are added, or sigma would multiply those
    // as well.
    g[j] *= sigma;
    for (int i = 0; i < p.m; i++) g[j] += lambda[i] * jac[i * p.n + j];
  }
  return g;
}

// Dense upper triangle (row-major n x n) of the Hessian of the Lagrangian.
std::vector<double> denseHessian(const TestProblem &p, const double *x, double sigma, const double *lambda) {
  // The part below the diagonal stays 0, so callers must read entries with i <= j or mirror them,
  // as checkCallback does for its matrix-vector product.
  std::vector<double> values(p.nnzH()), dense(p.n * p.n, 0.0);
  lagrangianHessian(p, x, sigma, lambda, values.data());
  for (int k = 0; k < p.nnzH(); k++) dense[p.hessRows[k] * p.n + p.hessCols[k]] += values[k];
  return dense;
}

// Central differences of a vector function of x, column j of the result
// at [i * n + j].
std::vector<double> centralDifferences(const TestProblem &p, const std::vector<double> &x, int rows,
                                       const std::function<std::vector<double>(const double *)> &fn) {
  // fn must return at least rows values and is called twice per variable. Rows index the
  // components of fn and columns the variables, the layout denseJacobian uses too.
  std::vector<double> d(rows * p.n);
  for (int j = 0; j < p.n; j++) {
    // The step grows with the coordinate but keeps a floor, so it is nonzero at x[j] = 0: x[j] =
    // 100 moves by 1e-3, x[j] = 0.5 by 1e-5. Nothing clamps the moved point to the variable
    // bounds, so formulas are evaluated slightly outside them when x lies on a bound.
    const double h = kStep * std::max(1.0, std::fabs(x[j]));
    // Fresh copies for each column keep the other coordinates at their original values.
    std::vector<double> up = x, down = x;
    up[j] += h;
    down[j] -= h;
    const std::vector<double> fu = fn(up.data()), fd = fn(down.data());
    for (int i = 0; i < rows; i++) d[i * p.n + j] = (fu[i] - fd[i]) / (2.0 * h);
  }
  return d;
}

std::vector<std::string> problemNames() {
  std::vector<std::string> names;
  for (const TestProblem &p : problemSet()) names.push_back(p.name);
  return names;
}

void checkPublishedOptimum(const TestProblem &p) {
  if (p.xOpt.empty()) return;  // no optimal point published
  const double f = objectiveValue(p, p.xOpt.data());
  // The published value sets the scale: an optimum of 17.0140173 allows a difference of about
  // 1.7e-5.
  EXPECT_TRUE(near(p.fOpt, f, kOptimumTol)) << "f(x*) = " << f << ", published " << p.fOpt;
  for (int j = 0; j < p.n; j++) {
    // On an open side the bound is ODX_INFBOUND in size and the slack only widens it, so no
    // special case is needed.
    EXPECT_GE(p.xOpt[j], p.xLo[j] - kFeasibilityTol * std::max(1.0, std::fabs(p.xLo[j]))) << "x" << j;
    EXPECT_LE(p.xOpt[j], p.xUp[j] + kFeasibilityTol * std::max(1.0, std::fabs(p.xUp[j]))) << "x" << j;
  }
  std::vector<double> c(p.m);
  constraintValues(p, p.xOpt.data(), c.data());
  for (int i = 0; i < p.m; i++) {
    // For an equality both sides are the same number, and the two checks together enclose c[i]: a
    // right-hand side of 40 allows 40 plus or minus 4e-5.
    EXPECT_GE(c[i], p.cLo[i] - kFeasibilityTol * std::max(1.0, std::fabs(p.cLo[i]))) << "c" << i;
    EXPECT_LE(c[i], p.cUp[i] + kFeasibilityTol * std::max(1.0, std::fabs(p.cUp[i]))) << "c" << i;
  }
}

void checkDerivatives(const TestProblem &p) {
  // Seeding from the name gives each problem its own multipliers. The value of std::hash depends
  // on the standard library, so a failure may show other multipliers on another platform.
  std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>()(p.name) & 0xffffu));
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Two points are used because a derivative error can vanish at a start point with special values
  // such as zeros or equal coordinates.
  const std::vector<std::vector<double>> points = {p.x0, perturbedPoint(p, 7)};
  for (size_t at = 0; at < points.size(); at++) {
    SCOPED_TRACE(at == 0 ? "at the start point" : "at a perturbed point");
    const std::vector<double> &x = points[at];

    std::vector<double> grad(p.n);
    objectiveGradient(p, x.data(), grad.data());
    const std::vector<double> gradFd =
        centralDifferences(p, x, 1, [&](const double *y) { return std::vector<double>{objectiveValue(p, y)}; });
    for (int j = 0; j < p.n; j++) EXPECT_TRUE(near(grad[j], gradFd[j], kDerivativeTol)) << "df/dx" << j;

    const std::vector<double> jac = denseJacobian(p, x.data());
    // All m * n entries are compared, not just those in the pattern, so this also tests that the
    // pattern is complete at both points.
    const std::vector<double> jacFd = centralDifferences(p, x, p.m, [&](const double *y) {
      std::vector<double> c(p.m);
      constraintValues(p, y, c.data());
      return c;
    });
    for (int k = 0; k < p.m * p.n; k++)
      EXPECT_TRUE(near(jac[k], jacFd[k], kDerivativeTol)) << "dc" << k / p.n << "/dx" << k % p.n;

    // Random weights bring the curvature of all constraints into one comparison. The generator
    // carries on between the two points, so the second gets different multipliers.
    std::vector<double> lambda(p.m);
    for (double &l : lambda) l = unit(rng);
    // Lies between 0.5 and 1.5, which keeps the objective's curvature in the sum.
    const double sigma = 1.0 + 0.5 * unit(rng);
    const std::vector<double> hess = denseHessian(p, x.data(), sigma, lambda.data());
    // Differencing the exact gradient once loses far less accuracy than differencing function
    // values twice. It does rest on the gradient and Jacobian, so if those comparisons fail above,
    // look at them first.
    const std::vector<double> hessFd =
        centralDifferences(p, x, p.n, [&](const double *y) { return lagrangianGradient(p, y, sigma, lambda.data()); });
    // Starts at the diagonal because denseHessian leaves the lower triangle at 0 while the
    // differences fill the full matrix.
    for (int i = 0; i < p.n; i++)
      for (int j = i; j < p.n; j++)
        EXPECT_TRUE(near(hess[i * p.n + j], hessFd[i * p.n + j], kDerivativeTol)) << "H(" << i << "," << j << ")";
  }
}

void checkPatterns(const TestProblem &p) {
  // The loops below index both arrays of a pair with the same k, so unequal lengths must end this
  // check before them.
  ASSERT_EQ(p.jacVars.size(), p.jacCons.size());
  ASSERT_EQ(p.hessRows.size(), p.hessCols.size());
  std::set<std::pair<int, int>> jac, hess;
  for (int k = 0; k < p.nnzJ(); k++) {
    EXPECT_TRUE(p.jacCons[k] >= 0 && p.jacCons[k] < p.m && p.jacVars[k] >= 0 && p.jacVars[k] < p.n) << k;
    EXPECT_TRUE(jac.insert({p.jacCons[k], p.jacVars[k]}).second) << "duplicate Jacobian entry " << k;
  }
  for (int k = 0; k < p.nnzH(); k++) {
    // Testing the row from below and the column from above is enough: together with row <= column
    // on the next line, both indices lie in 0..n-1.
    EXPECT_TRUE(p.hessRows[k] >= 0 && p.hessCols[k] < p.n) << k;
    EXPECT_LE(p.hessRows[k], p.hessCols[k]) << "Hessian entry " << k << " below the diagonal";
    EXPECT_TRUE(hess.insert({p.hessRows[k], p.hessCols[k]}).second) << "duplicate Hessian entry " << k;
  }
  // Every constraint depends on some variable.
  for (int i = 0; i < p.m; i++) EXPECT_NE(std::count(p.jacCons.begin(), p.jacCons.end(), i), 0) << "c" << i;
}

// A function declared linear has no curvature; one declared quadratic has
// the same curvature everywhere.
void checkFunctionTypes(const TestProblem &p) {
  // Guards the indexing of cType in the loop below.
  ASSERT_EQ(static_cast<int>(p.cType.size()), p.m);
  const std::vector<double> x0 = p.x0, x1 = perturbedPoint(p, 11);
  // Index -1 stands for the objective and 0..m-1 for the constraints, so one loop body serves
  // both.
  for (int r = -1; r < p.m; r++) {
    // An objective type is compared with the ODX_CONTYPE constants below, so this relies on the
    // objective and constraint constants having matching values.
    const int type = r < 0 ? p.objType : p.cType[r];
    if (type == ODX_CONTYPE_GENERAL) continue;
    // One weight of 1 and the rest 0 reduce the Hessian of the Lagrangian to that of a single
    // function: sigma for the objective, lambda[r] for constraint r.
    std::vector<double> lambda(p.m, 0.0);
    if (r >= 0) lambda[r] = 1.0;
    const double sigma = r < 0 ? 1.0 : 0.0;
    const std::vector<double> h0 = denseHessian(p, x0.data(), sigma, lambda.data());
    const std::vector<double> h1 = denseHessian(p, x1.data(), sigma, lambda.data());
    for (int k = 0; k < p.n * p.n; k++) {
      // Exact zero is demanded because the second derivatives carry no differencing error; a
      // quadratic's curvature gets a rounding tolerance instead.
      if (type == ODX_CONTYPE_LINEAR) EXPECT_EQ(h1[k], 0.0) << (r < 0 ? "objective" : "constraint ") << r;
      EXPECT_TRUE(near(h0[k], h1[k], 1e-12)) << (r < 0 ? "objective" : "constraint ") << r;
    }
  }
}

void checkCallback(const TestProblem &p) {
  CallbackParams params{&p, nullptr, nullptr};
  const std::vector<double> x = perturbedPoint(p, 3);
  // Sized like the solver's multipliers, m for the constraints and then n for the variables; the
  // Hessian helpers called here take the same array.
  std::vector<double> lambda(p.m + p.n);
  // Distinct nonzero values (0.25, 0.5, 0.75, ...) make a swapped or skipped multiplier change the
  // result.
  for (size_t i = 0; i < lambda.size(); i++) lambda[i] = 0.25 * static_cast<double>(i + 1);
  std::vector<double> c(p.m), grad(p.n), jac(p.nnzJ()), hess(p.nnzH());
  double obj = 0.0;
  // Outputs are captured by reference and shared by successive requests, so each comparison must
  // follow its own call.
  auto call = [&](int request, double *hv) {
    return evaluateProblem(request, p.n, p.m, p.nnzJ(), p.nnzH(), x.data(), lambda.data(), &obj, c.data(), grad.data(),
                           jac.data(), hess.data(), hv, &params);
  };

  ASSERT_EQ(call(ODX_EVALFC, nullptr), 0);
  EXPECT_DOUBLE_EQ(obj, objectiveValue(p, x.data()));
  std::vector<double> cWant(p.m);
  constraintValues(p, x.data(), cWant.data());
  // Exact equality: the callback has to return the same bits as the direct helper, not merely
  // close values.
  EXPECT_EQ(c, cWant);

  ASSERT_EQ(call(ODX_EVALGA, nullptr), 0);
  std::vector<double> gradWant(p.n), jacWant(p.nnzJ());
  objectiveGradient(p, x.data(), gradWant.data());
  jacobianValues(p, x.data(), jacWant.data());
  EXPECT_EQ(grad, gradWant);
  EXPECT_EQ(jac, jacWant);

  for (const int request : {ODX_EVALH, ODX_EVALH_NO_F}) {
    // The NO_F requests leave out the objective, which equals a Hessian with sigma = 0.
    const double sigma = request == ODX_EVALH ? 1.0 : 0.0;
    ASSERT_EQ(call(request, nullptr), 0);
    std::vector<double> hessWant(p.nnzH());
    lagrangianHessian(p, x.data(), sigma, lambda.data(), hessWant.data());
    EXPECT_EQ(hess, hessWant) << "request " << request;
  }

  for (const int request : {ODX_EVALHV, ODX_EVALHV_NO_F}) {
    const double sigma = request == ODX_EVALHV ? 1.0 : 0.0;
    std::vector<double> v(p.n);
    for (int j = 0; j < p.n; j++) v[j] = 1.0 - 0.3 * j;
    // The array is both input and output: it enters holding the direction and returns holding the
    // product. The separate v keeps the direction for the reference product below.
    std::vector<double> hv = v;
    ASSERT_EQ(call(request, hv.data()), 0);
    const std::vector<double> upper = denseHessian(p, x.data(), sigma, lambda.data());
    for (int i = 0; i < p.n; i++) {
      double want = 0.0;
      // Takes (j, i) from the upper triangle when i > j, which rebuilds the symmetric matrix from
      // its stored half.
      for (int j = 0; j < p.n; j++) want += (i <= j ? upper[i * p.n + j] : upper[j * p.n + i]) * v[j];
      // The tolerance covers rounding when the same terms are summed in a different order.
      EXPECT_NEAR(hv[i], want, 1e-12 * (1.0 + std::fabs(want))) << "request " << request << ", row " << i;
    }
  }

  // ODX_NEWPOINT is no evaluation request, so the callback must report an error instead of
  // returning 0 with nothing computed.
  EXPECT_EQ(call(ODX_NEWPOINT, nullptr), ODX_RC_CALLBACK_ERR);
  // Sizes of another problem are refused rather than written past.
  EXPECT_EQ(evaluateProblem(ODX_EVALFC, p.n + 1, p.m, p.nnzJ(), p.nnzH(), x.data(), nullptr, &obj, c.data(), nullptr,
                            nullptr, nullptr, nullptr, &params),
            ODX_RC_CALLBACK_ERR);
}

void checkLoad(const TestProblem &p) {
  std::string log;
  auto collect = [](const char *str, void *userParams) {
    *static_cast<std::string *>(userParams) += str;
    return 0;
  };
  // The context keeps a pointer to params, which in turn points to p and log, so all of them must
  // outlive the context.
  CallbackParams params{&p, collect, &log};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  ASSERT_NE(ctx, nullptr);
  // A non-fatal check, so that the context is still freed when the load fails.
  EXPECT_EQ(loadProblem(ctx, p), 0) << log;
  EXPECT_EQ(ODX_free(&ctx), 0);
}

// One test per check, over the whole set and the separate problems: a
// failure names the problem.
void forEveryProblem(void (*check)(const TestProblem &)) {
  for (const auto *set : {&problemSet(), &separateProblems()})
    for (const TestProblem &p : *set) {
      // The trace ends with each pass of the loop. A fatal assertion inside check returns from
      // check alone, so the remaining problems are still tested.
      SCOPED_TRACE(p.name);
      check(p);
    }
}

TEST(ProblemSet, PublishedOptimalPointIsFeasibleAndReachesThePublishedObjective) {
  forEveryProblem(checkPublishedOptimum);
}
TEST(ProblemSet, DerivativesAgreeWithCentralDifferences) { forEveryProblem(checkDerivatives); }
TEST(ProblemSet, PatternsHoldNoDuplicatesAndOneTriangle) { forEveryProblem(checkPatterns); }
TEST(ProblemSet, DeclaredFunctionTypesHold) { forEveryProblem(checkFunctionTypes); }
TEST(ProblemSet, CallbackAnswersEveryRequest) { forEveryProblem(checkCallback); }
TEST(ProblemSet, LoadsThroughThePublicApi) { forEveryProblem(checkLoad); }

TEST(ProblemSet, HoldsEnoughUniquelyNamedProblems) {
  const std::vector<std::string> names = problemNames();
  // A lower bound, so that problems can be added without touching this test.
  EXPECT_GE(names.size(), 36u);
  // The set drops repeated names, so equal sizes mean that the names are unique, which lookup by
  // name depends on.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(findProblem("no such problem"), nullptr);
}

TEST(ProblemSet, CoversEveryKindOfConstraint) {
  std::map<ProblemClass, int> count;
  // A class that no problem falls into reads as 0 through operator[] below and fails the
  // expectation.
  for (const TestProblem &p : problemSet()) count[problemClass(p)]++;
  for (const ProblemClass kind : {ProblemClass::Unconstrained, ProblemClass::BoundsOnly, ProblemClass::EqualitiesOnly,
                                  ProblemClass::Inequalities, ProblemClass::Ranges, ProblemClass::Mixed})
    EXPECT_GE(count[kind], 2) << "class " << static_cast<int>(kind);
}

// HS71 shows how Mixed arises: its first constraint has just a lower side (25) and its second is
// an equality (40).
TEST(ProblemSet, ClassifiesByBoundsAndConstraintSides) {
  const std::vector<std::pair<std::string, ProblemClass>> cases = {
      {"Rosenbrock", ProblemClass::Unconstrained},
      {"HS1", ProblemClass::BoundsOnly},
      {"HS6", ProblemClass::EqualitiesOnly},
      {"HS10", ProblemClass::Inequalities},
      {"HS21", ProblemClass::Inequalities},
      {"HS37", ProblemClass::Ranges},
      {"HS41", ProblemClass::Mixed},
      {"HS71", ProblemClass::Mixed},
  };
  for (const auto &[name, kind] : cases) {
    // Must be fatal, since the next line dereferences the result.
    ASSERT_NE(findProblem(name), nullptr) << name;
    EXPECT_EQ(problemClass(*findProblem(name)), kind) << name;
  }
}

// The four-variable problem exactly as published.
TEST(ProblemSet, FourVariableProblemMatchesItsPublishedData) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->n, 4);
  EXPECT_EQ(p->m, 2);
  EXPECT_EQ(p->x0, (std::vector<double>{1.0, 5.0, 5.0, 1.0}));
  EXPECT_EQ(p->xLo, std::vector<double>(4, 1.0));
  EXPECT_EQ(p->xUp, std::vector<double>(4, 5.0));
  EXPECT_EQ(p->cLo, (std::vector<double>{25.0, 40.0}));
  // The first constraint is open above; equal sides of 40 in cLo and cUp make the second an
  // equality.
  EXPECT_EQ(p->cUp, (std::vector<double>{ODX_INFBOUND, 40.0}));
  EXPECT_EQ(p->fOpt, 17.0140173);
  // By hand, x1 x4 (x1 + x2 + x3) + x3 at (1, 5, 5, 1) is 1 * 11 + 5 = 16.
  EXPECT_DOUBLE_EQ(objectiveValue(*p, p->x0.data()), 16.0);
  // The Hessian of the Lagrangian is dense: ten upper-triangle entries.
  EXPECT_EQ(p->nnzH(), 10);
  // Both constraints involve all four variables: 2 * 4 entries.
  EXPECT_EQ(p->nnzJ(), 8);
  EXPECT_EQ(p->objType, ODX_OBJTYPE_GENERAL);
  // The first constraint is a product of four variables, hence general; the second is a sum of
  // squares, hence quadratic.
  EXPECT_EQ(p->cType, (std::vector<int>{ODX_CONTYPE_GENERAL, ODX_CONTYPE_QUADRATIC}));
}

// Sampled patterns hold the structural nonzeros and nothing else.
TEST(ProblemSet, SparsePatternsHoldExactlyTheStructuralNonzeros) {
  // HS44's objective has only the four bilinear terms x1x3, x1x4, x2x3,
  // x2x4 and linear constraints.
  const TestProblem *hs44 = findProblem("HS44");
  ASSERT_NE(hs44, nullptr);
  // Read together with hessCols, the pairs are (0,2), (0,3), (1,2), (1,3): the four bilinear terms
  // with 0-based indices. No diagonal entry appears because no variable is squared.
  EXPECT_EQ(hs44->hessRows, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(hs44->hessCols, (std::vector<int>{2, 3, 2, 3}));
  EXPECT_EQ(hs44->objType, ODX_OBJTYPE_QUADRATIC);
  EXPECT_EQ(hs44->cType, std::vector<int>(6, ODX_CONTYPE_LINEAR));
  // HS56: each of the first three constraints ties x_i to sin(x_{i+3}), the
  // fourth joins x1, x2, x3 and x7.
  const TestProblem *hs56 = findProblem("HS56");
  ASSERT_NE(hs56, nullptr);
  EXPECT_EQ(hs56->jacCons, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 3, 3}));
  EXPECT_EQ(hs56->jacVars, (std::vector<int>{0, 3, 1, 4, 2, 5, 0, 1, 2, 6}));
  // The pairs (0,1), (0,2), (1,2) couple the first three variables; the diagonal entries (3,3) to
  // (6,6) come from the variables that enter through a sine, each curving on its own.
  EXPECT_EQ(hs56->hessRows, (std::vector<int>{0, 0, 1, 3, 4, 5, 6}));
  EXPECT_EQ(hs56->hessCols, (std::vector<int>{1, 2, 2, 3, 4, 5, 6}));
}

// ---- Hyper-dual numbers ------------------------------------------------

struct UnaryCase {
  // The expected value and derivatives at the point at are written out by hand, independently of
  // the HyperDual arithmetic under test.
  const char *name;
  HyperDual (*fn)(const HyperDual &);
  double at, value, first, second;
};

TEST(HyperDual, CarriesExactFirstAndSecondDerivatives) {
  const double x = 0.7;
  // The power cases at zero matter because a rule that divided by the base would give NaN there,
  // while the square must still report a second derivative of 2.
  const std::vector<UnaryCase> cases = {
      {"sin", [](const HyperDual &v) { return sin(v); }, x, std::sin(x), std::cos(x), -std::sin(x)},
      {"cos", [](const HyperDual &v) { return cos(v); }, x, std::cos(x), -std::sin(x), -std::cos(x)},
      {"exp", [](const HyperDual &v) { return exp(v); }, x, std::exp(x), std::exp(x), std::exp(x)},
      {"log", [](const HyperDual &v) { return log(v); }, x, std::log(x), 1.0 / x, -1.0 / (x * x)},
      {"sqrt", [](const HyperDual &v) { return sqrt(v); }, x, std::sqrt(x), 0.5 / std::sqrt(x),
       -0.25 / (x * std::sqrt(x))},
      {"reciprocal", [](const HyperDual &v) { return 1.0 / v; }, x, 1.0 / x, -1.0 / (x * x), 2.0 / (x * x * x)},
      {"product", [](const HyperDual &v) { return (v - 1.0) * (v + 2.0); }, x, (x - 1.0) * (x + 2.0), 2.0 * x + 1.0,
       2.0},
      {"cube", [](const HyperDual &v) { return ipow(v, 3); }, x, x * x * x, 3.0 * x * x, 6.0 * x},
      {"cube at zero", [](const HyperDual &v) { return ipow(v, 3); }, 0.0, 0.0, 0.0, 0.0},
      {"square at zero", [](const HyperDual &v) { return ipow(v, 2); }, 0.0, 0.0, 0.0, 2.0},
      {"first power at zero", [](const HyperDual &v) { return ipow(v, 1); }, 0.0, 0.0, 1.0, 0.0},
      {"zeroth power", [](const HyperDual &v) { return ipow(v, 0); }, x, 1.0, 0.0, 0.0},
  };
  for (const UnaryCase &t : cases) {
    // Seeding both first-order parts with 1 differentiates twice along the same variable, so b and
    // c both hold f' and d holds f''. For the product at 0.7 that gives a = -0.81, b = c = 2.4 and
    // d = 2.
    const HyperDual r = t.fn(HyperDual(t.at, 1.0, 1.0, 0.0));
    EXPECT_NEAR(r.a, t.value, 1e-15) << t.name;
    EXPECT_NEAR(r.b, t.first, 1e-14) << t.name;
    EXPECT_NEAR(r.c, t.first, 1e-14) << t.name;
    EXPECT_NEAR(r.d, t.second, 1e-13) << t.name;
  }
}

TEST(HyperDual, MixedSeedsGiveTheCrossDerivative) {
  // f(x, y) = x^2 y / (1 + y): df/dx = 2xy/(1+y), d2f/dxdy = 2x/(1+y)^2.
  const double x = 1.3, y = 0.4;
  // Each variable seeds a different part, so b collects df/dx, c collects df/dy and d the cross
  // derivative. Here b is about 0.743, c about 0.862 and d about 1.327.
  const HyperDual hx(x, 1.0, 0.0, 0.0), hy(y, 0.0, 1.0, 0.0);
  const HyperDual f = hx * hx * hy / (1.0 + hy);
  EXPECT_NEAR(f.b, 2.0 * x * y / (1.0 + y), 1e-14);
  EXPECT_NEAR(f.c, x * x / ((1.0 + y) * (1.0 + y)), 1e-14);
  EXPECT_NEAR(f.d, 2.0 * x / ((1.0 + y) * (1.0 + y)), 1e-14);
}

}  // namespace

namespace {

// The context hands its one user pointer to the output callback too, and
// ODX_solve replaces it: output still reaches the caller's puts with the
// caller's pointer, and the outcome has room for the whole solution.
TEST(ProblemSet, SolveForwardsOutputToTheCallersPuts) {
  const TestProblem *p = odx_problems::findProblem("HS71");
  ASSERT_NE(p, nullptr);
  std::string log;
  auto collect = [](const char *str, void *userParams) {
    *static_cast<std::string *>(userParams) += str;
    return 0;
  };
  const SolveOutcome out = solveProblem(*p, collect, &log);
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(out.x.size(), 4u);
  // Two constraint multipliers plus four for the variables, m + n = 6.
  EXPECT_EQ(out.lambda.size(), 6u);
}

}  // namespace
