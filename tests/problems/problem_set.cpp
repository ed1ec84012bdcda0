// Builds the test problems from their sources: bounds filled in, exact
// derivatives through hyper-dual numbers, patterns and function types found
// by sampling.
#include "problem_set.h"

#include <cmath>
#include <random>
#include <stdexcept>

#include "problem_catalogue.h"

namespace odx_problems {

namespace {

// Points besides the start point and the optimum at which the patterns are
// sampled: a structural nonzero vanishes at a random point with
// probability zero.
constexpr int kPatternSamples = 3;
// Seeds of those points; the tests perturb with other seeds.
constexpr unsigned kPatternSeedBase = 1000;

// The objective and the m constraints with x[i] seeded along e1 and x[j]
// along e2 (i or j negative: no seed).
std::vector<HyperDual> seededValues(const TestProblem &p, const double *x, int i, int j) {
  std::vector<HyperDual> xd(p.n), fc(1 + p.m);
  for (int k = 0; k < p.n; k++) xd[k] = HyperDual(x[k]);
  if (i >= 0) xd[i].b = 1.0;
  if (j >= 0) xd[j].c = 1.0;
  p.eval.dual(xd.data(), &fc[0], p.m > 0 ? &fc[1] : nullptr);
  return fc;
}

// Row r (0: objective, 1 + i: constraint i) of the dense (1 + m) x n first
// derivatives.
std::vector<double> denseFirstDerivatives(const TestProblem &p, const double *x) {
  std::vector<double> d((1 + p.m) * p.n);
  for (int i = 0; i < p.n; i++) {
    const std::vector<HyperDual> fc = seededValues(p, x, i, -1);
    for (int r = 0; r <= p.m; r++) d[r * p.n + i] = fc[r].b;
  }
  return d;
}

// Entry (r, i, j), i <= j, of the upper triangles of the Hessians of the
// objective (r = 0) and the constraints (r = 1 + i).
std::vector<double> denseSecondDerivatives(const TestProblem &p, const double *x) {
  std::vector<double> d((1 + p.m) * p.n * p.n, 0.0);
  for (int i = 0; i < p.n; i++) {
    for (int j = i; j < p.n; j++) {
      const std::vector<HyperDual> fc = seededValues(p, x, i, j);
      for (int r = 0; r <= p.m; r++) d[(r * p.n + i) * p.n + j] = fc[r].d;
    }
  }
  return d;
}

std::vector<double> filled(const std::vector<double> &given, int n, double open, const std::string &name,
                           const char *what) {
  if (given.empty()) return std::vector<double>(n, open);
  if (static_cast<int>(given.size()) != n) throw std::logic_error(name + ": wrong number of " + what);
  return given;
}

void checkSize(const std::vector<double> &v, int n, const std::string &name, const char *what) {
  if (static_cast<int>(v.size()) != n) throw std::logic_error(name + ": wrong number of " + what);
}

// The linear, quadratic or general type of a function from its Hessians at
// the sample points.
int functionType(const std::vector<std::vector<double>> &hessians, int r, int n) {
  bool zero = true, constant = true;
  for (const auto &h : hessians) {
    for (int k = 0; k < n * n; k++) {
      const double v = h[r * n * n + k], v0 = hessians[0][r * n * n + k];
      if (v != 0.0) zero = false;
      if (std::fabs(v - v0) > 1e-12 * (1.0 + std::fabs(v0))) constant = false;
    }
  }
  if (zero) return ODX_CONTYPE_LINEAR;
  return constant ? ODX_CONTYPE_QUADRATIC : ODX_CONTYPE_GENERAL;
}

TestProblem build(const ProblemSource &src) {
  TestProblem p;
  p.name = src.name;
  p.n = src.n;
  p.m = src.m;
  p.xLo = filled(src.xLo, p.n, -INF, p.name, "lower bounds");
  p.xUp = filled(src.xUp, p.n, INF, p.name, "upper bounds");
  p.cLo = src.cLo;
  p.cUp = src.cUp;
  checkSize(p.cLo, p.m, p.name, "constraint lower bounds");
  checkSize(p.cUp, p.m, p.name, "constraint upper bounds");
  p.x0 = src.x0;
  checkSize(p.x0, p.n, p.name, "start values");
  p.fOpt = src.fOpt;
  p.xOpt = src.xOpt;
  if (!p.xOpt.empty()) checkSize(p.xOpt, p.n, p.name, "optimal values");
  p.eval = src.eval;

  std::vector<std::vector<double>> points = {p.x0};
  if (!p.xOpt.empty()) points.push_back(p.xOpt);
  for (int k = 0; k < kPatternSamples; k++) points.push_back(perturbedPoint(p, kPatternSeedBase + k));

  std::vector<char> jacUsed((1 + p.m) * p.n, 0), hessUsed(p.n * p.n, 0);
  std::vector<std::vector<double>> hessians;
  for (const auto &x : points) {
    const std::vector<double> first = denseFirstDerivatives(p, x.data());
    for (size_t k = 0; k < first.size(); k++) jacUsed[k] |= first[k] != 0.0;
    hessians.push_back(denseSecondDerivatives(p, x.data()));
    for (int r = 0; r <= p.m; r++)
      for (int k = 0; k < p.n * p.n; k++) hessUsed[k] |= hessians.back()[r * p.n * p.n + k] != 0.0;
  }
  for (int i = 0; i < p.m; i++)
    for (int j = 0; j < p.n; j++)
      if (jacUsed[(1 + i) * p.n + j]) {
        p.jacCons.push_back(i);
        p.jacVars.push_back(j);
      }
  for (int i = 0; i < p.n; i++)
    for (int j = i; j < p.n; j++)
      if (hessUsed[i * p.n + j]) {
        p.hessRows.push_back(i);
        p.hessCols.push_back(j);
      }
  // The constraint and objective type constants agree (general 0, linear 1,
  // quadratic 2).
  p.objType = functionType(hessians, 0, p.n);
  for (int i = 0; i < p.m; i++) p.cType.push_back(functionType(hessians, 1 + i, p.n));
  return p;
}

bool finite(double bound) { return std::fabs(bound) < INF; }

}  // namespace

TestProblem buildProblem(const ProblemSource &src) { return build(src); }

const std::vector<TestProblem> &problemSet() {
  static const std::vector<TestProblem> set = [] {
    std::vector<TestProblem> built;
    for (const ProblemSource &src : problemSources()) built.push_back(build(src));
    return built;
  }();
  return set;
}

const std::vector<TestProblem> &separateProblems() {
  static const std::vector<TestProblem> set = [] {
    std::vector<TestProblem> built;
    for (const ProblemSource &src : separateProblemSources()) built.push_back(build(src));
    return built;
  }();
  return set;
}

const TestProblem *findProblem(const std::string &name) {
  for (const auto *set : {&problemSet(), &separateProblems()})
    for (const TestProblem &p : *set)
      if (p.name == name) return &p;
  return nullptr;
}

ProblemClass problemClass(const TestProblem &p) {
  bool bounds = false, equalities = false, inequalities = false, ranges = false;
  for (int j = 0; j < p.n; j++) bounds |= finite(p.xLo[j]) || finite(p.xUp[j]);
  for (int i = 0; i < p.m; i++) {
    if (p.cLo[i] == p.cUp[i])
      equalities = true;
    else if (finite(p.cLo[i]) && finite(p.cUp[i]))
      ranges = true;
    else
      inequalities = true;
  }
  if (ranges) return ProblemClass::Ranges;
  if (equalities) return inequalities || bounds ? ProblemClass::Mixed : ProblemClass::EqualitiesOnly;
  if (inequalities) return ProblemClass::Inequalities;
  return bounds ? ProblemClass::BoundsOnly : ProblemClass::Unconstrained;
}

std::vector<double> perturbedPoint(const TestProblem &p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> x = p.x0;
  // Small relative steps keep the point inside the domains of the formulas
  // (the reciprocals of Hock-Schittkowski 64 start at 1).
  for (double &v : x) v += 0.1 * (1.0 + 0.5 * std::fabs(v)) * unit(rng);
  return x;
}

double objectiveValue(const TestProblem &p, const double *x) {
  double f = 0.0;
  std::vector<double> c(p.m);
  p.eval.plain(x, &f, c.data());
  return f;
}

void constraintValues(const TestProblem &p, const double *x, double *c) {
  double f = 0.0;
  p.eval.plain(x, &f, c);
}

void objectiveGradient(const TestProblem &p, const double *x, double *grad) {
  const std::vector<double> d = denseFirstDerivatives(p, x);
  for (int j = 0; j < p.n; j++) grad[j] = d[j];
}

void jacobianValues(const TestProblem &p, const double *x, double *jac) {
  const std::vector<double> d = denseFirstDerivatives(p, x);
  for (int k = 0; k < p.nnzJ(); k++) jac[k] = d[(1 + p.jacCons[k]) * p.n + p.jacVars[k]];
}

void lagrangianHessian(const TestProblem &p, const double *x, double sigma, const double *lambda, double *hess) {
  const std::vector<double> d = denseSecondDerivatives(p, x);
  for (int k = 0; k < p.nnzH(); k++) {
    const int at = p.hessRows[k] * p.n + p.hessCols[k];
    double v = sigma * d[at];
    for (int i = 0; i < p.m; i++) v += lambda[i] * d[(1 + i) * p.n * p.n + at];
    hess[k] = v;
  }
}

}  // namespace odx_problems
