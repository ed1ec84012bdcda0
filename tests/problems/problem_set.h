// A set of small test problems with published optima (the Hock-Schittkowski
// collection and a few classic unconstrained ones), for tests that load and
// solve them through the public API.
//
// Each problem writes its objective and constraints once, as a template
// formula; gradients, Jacobians and Hessians come exactly from that formula
// through hyper-dual numbers, and the sparsity patterns are the union of the
// nonzeros found at several points.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hyper_dual.h"
#include "ondrix.h"

namespace odx_problems {

constexpr double INF = ODX_INFBOUND;

// f[0] receives the objective, c[0..m-1] the constraints.
template <class T>
using Formulas = void (*)(const T *x, T *f, T *c);

struct FormulaPair {
  Formulas<double> plain = nullptr;
  Formulas<HyperDual> dual = nullptr;
};

// Both instantiations of one generic lambda [](const auto *x, auto *f, auto *c).
template <class Lambda>
FormulaPair formulas(Lambda lambda) {
  return {lambda, lambda};
}

// A problem as its source gives it.  Empty xLo/xUp mean unbounded below/above;
// empty xOpt means that no optimal point is published.
struct ProblemSource {
  std::string name;
  int n = 0, m = 0;
  std::vector<double> xLo, xUp;
  std::vector<double> cLo, cUp;
  std::vector<double> x0;
  double fOpt = 0.0;
  std::vector<double> xOpt;
  FormulaPair eval;
};

enum class ProblemClass { Unconstrained, BoundsOnly, EqualitiesOnly, Inequalities, Ranges, Mixed };

struct TestProblem {
  std::string name;
  int n = 0, m = 0;
  std::vector<double> xLo, xUp;  // n values each, ODX_INFBOUND for an open side
  std::vector<double> cLo, cUp;  // m values each; equal for an equality
  std::vector<double> x0;        // the standard start point
  double fOpt = 0.0;             // the published optimal objective
  std::vector<double> xOpt;      // the published optimal point, or empty
  FormulaPair eval;
  int objType = ODX_OBJTYPE_GENERAL;  // linear or quadratic where the formula is
  int objGoal = ODX_OBJGOAL_MINIMIZE;  // the set minimizes; a test may maximize
  std::vector<int> cType;             // likewise per constraint
  std::vector<int> jacVars, jacCons;  // 0-based, grouped by constraint
  std::vector<int> hessRows, hessCols;  // upper triangle, row-major
  int nnzJ() const { return static_cast<int>(jacVars.size()); }
  int nnzH() const { return static_cast<int>(hessRows.size()); }
};

// The whole set, built once.
const std::vector<TestProblem> &problemSet();
// The harder problems kept out of the set (HS106, HS116), built once.
const std::vector<TestProblem> &separateProblems();
// A problem of the tests' own from its formulas (patterns and types found
// as for the set).
TestProblem buildProblem(const ProblemSource &src);
// The problem of that name (as "HS71") in the set or among the separate
// ones, or nullptr.
const TestProblem *findProblem(const std::string &name);

ProblemClass problemClass(const TestProblem &p);

// A point near the start point, the same for the same seed.
std::vector<double> perturbedPoint(const TestProblem &p, unsigned seed);

// Values at x, plain double evaluation.
double objectiveValue(const TestProblem &p, const double *x);
void constraintValues(const TestProblem &p, const double *x, double *c);
// The n gradient values.
void objectiveGradient(const TestProblem &p, const double *x, double *grad);
// The nnzJ Jacobian values in pattern order.
void jacobianValues(const TestProblem &p, const double *x, double *jac);
// The nnzH values of sigma * Hessian(f) + sum lambda[i] * Hessian(c[i]) in
// pattern order.
void lagrangianHessian(const TestProblem &p, const double *x, double sigma, const double *lambda, double *hess);

// What the callbacks receive as userParams.  The context hands one pointer
// to every callback, its output callback included, and ODX_solve replaces
// it: so the context is made with forwardPuts and these same parameters,
// and the output reaches puts with putsParams.
struct CallbackParams {
  const TestProblem *problem = nullptr;
  ODX_puts *puts = nullptr;  // nullptr: output dropped
  void *putsParams = nullptr;
};

// The output callback for ODX_new_puts(forwardPuts, &params).
int forwardPuts(const char *str, void *userParams);

// The evaluation callback for every request code; userParams is a
// CallbackParams.
int evaluateProblem(const int evalRequestCode, const int n, const int m, const int nnzJ, const int nnzH,
                    const double *x, const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                    double *hess, double *hessVector, void *userParams);

// ODX_init_problem with the problem's data and, when it succeeds, the
// callbacks installed: the result of ODX_init_problem.
int loadProblem(ODX_context *ctx, const TestProblem &p);

struct SolveOutcome {
  int code = 0;
  double f = 0.0;
  std::vector<double> x, lambda;  // n and m + n values
};

// ODX_solve on a context made with ODX_new_puts(forwardPuts, params) (or
// ODX_new) and loaded with params->problem by loadProblem.
SolveOutcome solveLoadedProblem(ODX_context *ctx, CallbackParams *params);
// A fresh context that reports to puts (silent when nullptr), loaded with p
// and solved with the default options; the code is the load's result when
// the load fails.
SolveOutcome solveProblem(const TestProblem &p, ODX_puts *puts = nullptr, void *putsParams = nullptr);

// A solve whose log is collected: setup runs before the load (options),
// afterLoad after it (callbacks replaced); the counters are read before the
// context is freed.
struct LoggedSolve {
  std::string log;
  SolveOutcome out;
  int iters = -1;
  int fcEvals = -1;
};
LoggedSolve solveLogged(const TestProblem &p, const std::function<void(ODX_context *)> &setup,
                        const std::function<void(ODX_context *)> &afterLoad = nullptr);

}  // namespace odx_problems
