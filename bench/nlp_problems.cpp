/*
 * Builds benchmark problems as sparse patterns plus callbacks, looks them up by name, and checks
 * their derivatives numerically. A builder here sets sizes and bounds, appends the pattern, then
 * stores lambdas that copy what they need, so the returned problem stands alone. The Jacobian and
 * Hessian lambdas must write values in exactly the order in which the pattern was appended.
 * kindTable joins names to builders, and both the public list and buildNlpProblem read from it.
 * checkNlpDerivatives first validates the patterns, then compares gradient, Jacobian and Hessian
 * with central differences.
 */
#include "nlp_problems.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "nlp_problem_parts.h"

namespace {

// Chained Rosenbrock with trigonometric-exponential constraints:
//   f(x)   = sum_{i=0}^{n-2} 100 (x_i^2 - x_{i+1})^2 + (x_i - 1)^2
//   c_k(x) = 3 b^3 + 2 d - 5 + sin(b - d) sin(b + d) + 4 b - a e^(a - b) - 3 = 0
// with (a, b, d) = (x_k, x_{k+1}, x_{k+2}), k = 0 .. n-3, and x0 = 3.
// x = 1 is feasible with f = 0, so the optimum is known: f* = 0.
// sin(b - d) sin(b + d) = (cos 2d - cos 2b) / 2 keeps the derivatives short.
NlpProblem chainedRosenbrock(int n) {
  if (n < 3) throw std::invalid_argument("rosenbrock needs n >= 3");
  NlpProblem p = freshProblem("rosenbrock", n, 3.0);
  setRows(p, n - 2, 0.0, 0.0, false);
  for (int k = 0; k < p.m; k++)
    for (int j = 0; j < 3; j++) addJac(p, k, k + j);
  tridiagonalHessianPattern(p);

  p.objective = [n](const double *x) {
    double f = 0.0;
    for (int i = 0; i + 1 < n; i++) {
      const double r = x[i] * x[i] - x[i + 1];
      f += 100.0 * r * r + (x[i] - 1.0) * (x[i] - 1.0);
    }
    return f;
  };
  p.constraints = [m = p.m](const double *x, double *c) {
    for (int k = 0; k < m; k++) {
      const double a = x[k], b = x[k + 1], d = x[k + 2];
      // The constant -8 joins the -5 and -3 of the formula. At x = 1 the terms give 3 + 2 - 8 + 0
      // + 4 - 1 = 0.
      c[k] = 3.0 * b * b * b + 2.0 * d - 8.0 + 0.5 * (cos(2.0 * d) - cos(2.0 * b)) + 4.0 * b - a * exp(a - b);
    }
  };
  p.gradient = [n](const double *x, double *g) {
    std::fill(g, g + n, 0.0);
    for (int i = 0; i + 1 < n; i++) {
      const double r = x[i] * x[i] - x[i + 1];
      g[i] += 400.0 * x[i] * r + 2.0 * (x[i] - 1.0);
      g[i + 1] -= 200.0 * r;
    }
  };
  p.jacobian = [m = p.m](const double *x, double *jac) {
    for (int k = 0; k < m; k++) {
      const double a = x[k], b = x[k + 1], d = x[k + 2], e = exp(a - b);
      jac[3 * k] = -(1.0 + a) * e;
      jac[3 * k + 1] = 9.0 * b * b + sin(2.0 * b) + 4.0 + a * e;
      jac[3 * k + 2] = 2.0 - sin(2.0 * d);
    }
  };
  p.hessian = [n, m = p.m](const double *x, double sigma, const double *lambda, double *h) {
    // tridiagonalHessianPattern puts the n diagonal entries first and the n - 1 entries (i, i + 1)
    // after them, 2n - 1 in all.
    double *diag = h, *upper = h + n;
    std::fill(h, h + 2 * n - 1, 0.0);
    for (int i = 0; i + 1 < n; i++) {
      diag[i] += sigma * (1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0);
      diag[i + 1] += sigma * 200.0;
      upper[i] += sigma * (-400.0 * x[i]);
    }
    for (int k = 0; k < m; k++) {
      const double a = x[k], b = x[k + 1], d = x[k + 2], e = exp(a - b), l = lambda[k];
      diag[k] += l * (-(2.0 + a) * e);
      upper[k] += l * ((1.0 + a) * e);
      diag[k + 1] += l * (18.0 * b + 2.0 * cos(2.0 * b) - a * e);
      // d stands in terms of its own, so the constraint adds nothing at (k, k + 2) or (k + 1, k +
      // 2), and the tridiagonal pattern is enough.
      diag[k + 2] += l * (-2.0 * cos(2.0 * d));
    }
  };
  return p;
}

// Double integrator with cubic drag on [0, T], N steps of h = T / N, explicit
// Euler: variables (p_t, v_t, u_t) interleaved per step, p_N and v_N last
// (n = 3N + 2).
//   minimize   h/2 sum_{t=0}^{N} (p_t - 1)^2 + h rho/2 sum_{t<N} u_t^2
//   subject to p_0 = 0, v_0 = 0,
//              p_{t+1} - p_t - h v_t = 0,
//              v_{t+1} - v_t - h (u_t - k v_t^3) = 0,
//              |u_t| <= 1, |v_t| <= 0.5.
// The speed bound is active on the way to the target.
constexpr double CONTROL_HORIZON = 10.0;
constexpr double CONTROL_WEIGHT = 0.01;  // rho
constexpr double CONTROL_DRAG = 0.5;     // k

NlpProblem doubleIntegrator(int nRequested) {
  // The division rounds down, so the built problem can be smaller than asked: n = 1000 gives 332
  // steps and 998 variables.
  const int steps = (nRequested - 2) / 3;
  if (steps < 1) throw std::invalid_argument("control needs n >= 5");
  const int n = 3 * steps + 2;
  NlpProblem p = freshProblem("control", n, 0.0);
  const double h = CONTROL_HORIZON / steps;
  for (int t = 0; t <= steps; t++) {
    p.xLo[3 * t + 1] = -0.5;
    p.xUp[3 * t + 1] = 0.5;
    // There is no control after the last state: at t = steps the index 3t + 2 equals n, one past
    // the end.
    if (t < steps) {
      p.xLo[3 * t + 2] = -1.0;
      p.xUp[3 * t + 2] = 1.0;
    }
  }
  setRows(p, 2 * steps + 2, 0.0, 0.0, true);
  addJac(p, 0, 0);
  addJac(p, 1, 1);
  for (int t = 0; t < steps; t++) {
    // Rows 0 and 1 hold the start state, so step t owns rows 2 + 2t and 3 + 2t, and its six
    // Jacobian values start at 2 + 6t.
    const int pos = 2 + 2 * t, vel = pos + 1;
    addJac(p, pos, 3 * t);      // -1
    addJac(p, pos, 3 * t + 1);  // -h
    addJac(p, pos, 3 * t + 3);  // +1
    addJac(p, vel, 3 * t + 1);  // -1 + 3 h k v_t^2
    addJac(p, vel, 3 * t + 2);  // -h
    addJac(p, vel, 3 * t + 4);  // +1
    // setRows marked every row linear; the cubic drag makes just the velocity rows nonlinear.
    p.cLinear[vel] = false;
  }
  diagonalHessianPattern(p);

  p.objective = [n, h](const double *x) {
    double f = 0.0;
    // Stride 3 from 0 reaches the last position at n - 2; from 2 it stops at the last control, n -
    // 3.
    for (int i = 0; i < n; i += 3) f += 0.5 * h * (x[i] - 1.0) * (x[i] - 1.0);
    for (int i = 2; i < n; i += 3) f += 0.5 * h * CONTROL_WEIGHT * x[i] * x[i];
    return f;
  };
  p.constraints = [steps, h](const double *x, double *c) {
    c[0] = x[0];
    c[1] = x[1];
    for (int t = 0; t < steps; t++) {
      const double *s = x + 3 * t;
      c[2 + 2 * t] = s[3] - s[0] - h * s[1];
      c[3 + 2 * t] = s[4] - s[1] - h * (s[2] - CONTROL_DRAG * s[1] * s[1] * s[1]);
    }
  };
  p.gradient = [n, h](const double *x, double *g) {
    std::fill(g, g + n, 0.0);
    for (int i = 0; i < n; i += 3) g[i] = h * (x[i] - 1.0);
    for (int i = 2; i < n; i += 3) g[i] = h * CONTROL_WEIGHT * x[i];
  };
  p.jacobian = [steps, h](const double *x, double *jac) {
    jac[0] = 1.0;
    jac[1] = 1.0;
    for (int t = 0; t < steps; t++) {
      const double v = x[3 * t + 1];
      double *j = jac + 2 + 6 * t;
      j[0] = -1.0;
      j[1] = -h;
      j[2] = 1.0;
      j[3] = -1.0 + 3.0 * h * CONTROL_DRAG * v * v;
      j[4] = -h;
      j[5] = 1.0;
    }
  };
  p.hessian = [n, steps, h](const double *x, double sigma, const double *lambda, double *hess) {
    std::fill(hess, hess + n, 0.0);
    for (int i = 0; i < n; i += 3) hess[i] = sigma * h;
    for (int i = 2; i < n; i += 3) hess[i] = sigma * h * CONTROL_WEIGHT;
    // Only the velocity rows curve: their term h k v^3 has second derivative 6 h k v. The last
    // speed is in no drag term, so its diagonal entry stays 0.
    for (int t = 0; t < steps; t++) hess[3 * t + 1] += lambda[3 + 2 * t] * 6.0 * h * CONTROL_DRAG * x[3 * t + 1];
  };
  return p;
}

// Strictly convex QP: Q = tridiag(-1, 4, -1) (diagonally dominant),
// q_i = 3 sin(0.1 i),
//   minimize   x^T Q x / 2 + q^T x
//   subject to x_k + 2 x_{k+1} >= -1, k = 0 .. n-2,
//              -1 <= x_i <= 1 for even i.
// Both the rows and the bounds are active on parts of the chain.
NlpProblem convexQp(int n) {
  if (n < 2) throw std::invalid_argument("qp needs n >= 2");
  NlpProblem p = freshProblem("qp", n, 0.0);
  p.objType = NlpObjType::Quadratic;
  for (int i = 0; i < n; i += 2) {
    p.xLo[i] = -1.0;
    p.xUp[i] = 1.0;
  }
  setRows(p, n - 1, -1.0, NLP_INF, true);
  neighbourPairJacobianPattern(p);
  tridiagonalHessianPattern(p);
  auto q = [](int i) { return 3.0 * sin(0.1 * i); };

  p.objective = [n, q](const double *x) {
    double f = 0.0;
    for (int i = 0; i < n; i++) {
      // Half of x^T Q x: the diagonal 4 gives 2 x_i^2, and the -1 on both sides of the diagonal
      // gives -x_i x_{i+1}.
      f += 2.0 * x[i] * x[i] + q(i) * x[i];
      if (i + 1 < n) f -= x[i] * x[i + 1];
    }
    return f;
  };
  p.constraints = [m = p.m](const double *x, double *c) {
    for (int k = 0; k < m; k++) c[k] = x[k] + 2.0 * x[k + 1];
  };
  p.gradient = [n, q](const double *x, double *g) {
    for (int i = 0; i < n; i++) {
      g[i] = 4.0 * x[i] + q(i);
      if (i > 0) g[i] -= x[i - 1];
      if (i + 1 < n) g[i] -= x[i + 1];
    }
  };
  p.jacobian = [m = p.m](const double *, double *jac) {
    for (int k = 0; k < m; k++) {
      jac[2 * k] = 1.0;
      jac[2 * k + 1] = 2.0;
    }
  };
  p.hessian = [n](const double *, double sigma, const double *, double *hess) {
    std::fill(hess, hess + n, 4.0 * sigma);
    std::fill(hess + n, hess + 2 * n - 1, -sigma);
  };
  return p;
}

// Range constraints: targets t_i = 1.5 cos(0.7 i),
//   minimize   sum_i (x_i - t_i)^2 / 2
//   subject to 0.25 <= x_k^2 + x_{k+1}^2 <= 1, k = 0 .. n-2,
// from x0 = 0.5.  Pairs with large targets end on the upper side, pairs
// near the origin on the lower side.
NlpProblem rangeCircles(int n) {
  if (n < 2) throw std::invalid_argument("range needs n >= 2");
  NlpProblem p = freshProblem("range", n, 0.5);
  // The start is feasible: 0.5^2 + 0.5^2 = 0.5 lies between 0.25 and 1.
  setRows(p, n - 1, 0.25, 1.0, false);
  neighbourPairJacobianPattern(p);
  diagonalHessianPattern(p);
  auto target = [](int i) { return 1.5 * cos(0.7 * i); };

  p.objective = [n, target](const double *x) {
    double f = 0.0;
    for (int i = 0; i < n; i++) f += 0.5 * (x[i] - target(i)) * (x[i] - target(i));
    return f;
  };
  p.constraints = [m = p.m](const double *x, double *c) {
    for (int k = 0; k < m; k++) c[k] = x[k] * x[k] + x[k + 1] * x[k + 1];
  };
  p.gradient = [n, target](const double *x, double *g) {
    for (int i = 0; i < n; i++) g[i] = x[i] - target(i);
  };
  p.jacobian = [m = p.m](const double *x, double *jac) {
    for (int k = 0; k < m; k++) {
      jac[2 * k] = 2.0 * x[k];
      jac[2 * k + 1] = 2.0 * x[k + 1];
    }
  };
  p.hessian = [n, m = p.m](const double *, double sigma, const double *lambda, double *hess) {
    std::fill(hess, hess + n, sigma);
    for (int k = 0; k < m; k++) {
      // An inner x_i sits in rows i - 1 and i, so its diagonal collects both multipliers; squares
      // have no cross terms, so no off-diagonal entry is needed.
      hess[k] += 2.0 * lambda[k];
      hess[k + 1] += 2.0 * lambda[k];
    }
  };
  return p;
}

using Builder = std::function<NlpProblem(int)>;

struct KindEntry {
  NlpProblemKind kind;
  Builder build;
};

// In the order the benchmark runs them: the interior point's scalable
// nonlinear problems, then the active set's LP, QP and small problems, then
// the classic collection.
const std::vector<KindEntry> &kindTable() {
  using S = NlpProblemSet;
  // Built once, on the first call, and kept for the program's life, so the returned reference
  // stays valid.
  static const std::vector<KindEntry> table = [] {
    std::vector<KindEntry> t = {
      {{"rosenbrock", S::Interior, false}, chainedRosenbrock},
      {{"control", S::Interior, false}, doubleIntegrator},
      {{"qp", S::Interior, false}, convexQp},
      {{"range", S::Interior, false}, rangeCircles},
      {{"broydenmod", S::Interior, false}, modifiedBroyden},
      {{"broydenmod0", S::Interior, false}, modifiedBroydenFromZero},
      {{"transport", S::ActiveSet, false}, transportLp},
      {{"boxqp", S::ActiveSet, false}, boundedQp},
      {{"hs001", S::ActiveSet, true}, hs001},
      {{"hs035", S::ActiveSet, true}, hs035},
      {{"hs065", S::ActiveSet, true}, hs065},
      {{"hs071", S::ActiveSet, true}, hs071},
      {{"hs076", S::ActiveSet, true}, hs076},
      {{"hs100", S::ActiveSet, true}, hs100},
      {{"separable", S::DenseRow, false}, separableBox},
      {{"budget", S::DenseRow, false}, budgetRow},
      {{"densecol", S::Shape, false}, denseColumn},
      {{"squaredsum", S::Shape, false}, [](int n) { return squaredSumInBox(n); }},
    };
    // Each builder keeps its own copy of the name, because the list it comes from is gone after
    // the loop.
    for (const std::string &name : classicProblemNames())
      t.push_back({{name, S::Classic, true}, [name](int) { return classicProblem(name); }});
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------
// Finite-difference check.

// Central differences with a step scaled to the entry: error about
// h^2 |f'''| + eps |f| / h, so 1e-6 relative leaves room at h = 1e-5.
constexpr double FD_STEP = 1e-5;
constexpr double FD_TOL = 1e-6;

// The allowance is relative but never below FD_TOL: with a small scale, an exact value of 200 may
// be off by 2e-4, one of 0 by 1e-6. A larger scale widens it, as rounding in the differenced
// values grows with their size. A NaN in exact or approx fails the comparison and so counts as a
// mismatch.
bool near(double exact, double approx, double scale) {
  return fabs(exact - approx) <= FD_TOL * std::max({1.0, fabs(exact), scale});
}

void note(std::string *report, const std::string &line) { report->append(line).append("\n"); }

__attribute__((format(printf, 2, 3))) void notef(std::string *report, const char *format, ...) {
  char buf[200];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  note(report, buf);
}

// Reports a bad entry and goes on, so one call lists them all.
bool checkPatterns(const NlpProblem &p, std::string *report) {
  bool ok = true;
  std::set<std::pair<int, int>> seen;
  for (size_t e = 0; e < p.jacCon.size(); e++) {
    const int r = p.jacCon[e], c = p.jacVar[e];
    // insert tells through second whether the pair was new; the range tests come first, so an
    // out-of-range pair is never inserted.
    if (r < 0 || r >= p.m || c < 0 || c >= p.n || !seen.insert({r, c}).second) {
      note(report, p.name + ": Jacobian entry " + std::to_string(e) + " out of range or repeated");
      ok = false;
    }
  }
  seen.clear();
  for (size_t e = 0; e < p.hessRow.size(); e++) {
    const int r = p.hessRow[e], c = p.hessCol[e];
    if (r < 0 || c >= p.n || r > c || !seen.insert({r, c}).second) {
      note(report, p.name + ": Hessian entry " + std::to_string(e) + " out of range, below the diagonal or repeated");
      ok = false;
    }
  }
  const size_t sizes[] = {p.xLo.size(), p.xUp.size(), p.x0.size()};
  const size_t rowSizes[] = {p.cLo.size(), p.cUp.size(), p.cLinear.size()};
  for (size_t s : sizes) ok = ok && s == static_cast<size_t>(p.n);
  for (size_t s : rowSizes) ok = ok && s == static_cast<size_t>(p.m);
  // A wrong array length has no message of its own; this closing line is its only trace.
  if (!ok) note(report, p.name + ": pattern or bound arrays inconsistent");
  return ok;
}

}  // namespace

const std::vector<NlpProblemKind> &nlpProblemKinds() {
  static const std::vector<NlpProblemKind> kinds = [] {
    std::vector<NlpProblemKind> v;
    for (const KindEntry &e : kindTable()) v.push_back(e.kind);
    return v;
  }();
  return kinds;
}

// The pointer leads into the static list of nlpProblemKinds, so it stays valid and must not be
// freed; an unknown name gives null.
const NlpProblemKind *findNlpProblemKind(const std::string &name) {
  for (const NlpProblemKind &k : nlpProblemKinds())
    if (k.name == name) return &k;
  return nullptr;
}

NlpProblem buildNlpProblem(const std::string &name, int n) {
  for (const KindEntry &e : kindTable())
    if (e.kind.name == name) return e.build(n);
  throw std::invalid_argument("unknown problem " + name);
}

// Dense comparisons: meant for n around 1000 (n^2 doubles).
bool checkNlpDerivatives(const NlpProblem &p, std::string *report) {
  // The dense arrays below are indexed straight from the patterns, so an entry out of range would
  // write outside them; stop here.
  if (!checkPatterns(p, report)) return false;
  const int n = p.n, m = p.m;
  // The fixed seed makes a mismatch repeatable from run to run.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> jitter(-0.1, 0.1), mult(-2.0, 2.0);
  std::vector<double> x(p.x0);
  // Moving off x0 matters: control starts at v = 0, where the drag's first and second derivatives
  // vanish and a wrong factor would not show. The clamp brings the point back into its bounds,
  // though a difference step may still cross one by a little.
  for (int i = 0; i < n; i++) x[i] = std::min(std::max(x[i] + jitter(rng), p.xLo[i]), p.xUp[i]);
  std::vector<double> lambda(m);
  for (double &l : lambda) l = mult(rng);
  // A weight other than 1 exposes a Hessian that forgets to apply sigma.
  const double sigma = 0.7;

  // Gradient and Jacobian against differences of f and c, column by column.
  std::vector<double> grad(n), jac(p.jacCon.size()), cPlus(m), cMinus(m);
  p.gradient(x.data(), grad.data());
  p.jacobian(x.data(), jac.data());
  // Entries outside the pattern stay 0 here and are compared too, so a nonzero derivative missing
  // from the pattern is caught. The cast keeps the product out of int, which 50000 * 50000 would
  // overflow.
  std::vector<double> denseJac(static_cast<size_t>(m) * n, 0.0);
  for (size_t e = 0; e < jac.size(); e++) denseJac[static_cast<size_t>(p.jacCon[e]) * n + p.jacVar[e]] = jac[e];
  // Shared by all three comparisons: bad++ runs for each mismatch, but only the first five are
  // written out.
  int bad = 0;
  for (int j = 0; j < n; j++) {
    const double keep = x[j], step = FD_STEP * std::max(1.0, fabs(keep));
    x[j] = keep + step;
    const double fPlus = p.objective(x.data());
    p.constraints(x.data(), cPlus.data());
    x[j] = keep - step;
    const double fMinus = p.objective(x.data());
    p.constraints(x.data(), cMinus.data());
    // Put back from the saved value, not by adding the step, which could leave rounding behind.
    x[j] = keep;
    const double fd = (fPlus - fMinus) / (2 * step);
    const double scale = std::max(fabs(fPlus), fabs(fMinus)) * FD_STEP;
    if (!near(grad[j], fd, scale) && bad++ < 5)
      notef(report, "%s: gradient %d: exact %.10g vs FD %.10g", p.name.c_str(), j, grad[j], fd);
    for (int k = 0; k < m; k++) {
      const double fdc = (cPlus[k] - cMinus[k]) / (2 * step);
      const double exact = denseJac[static_cast<size_t>(k) * n + j];
      if (!near(exact, fdc, std::max(fabs(cPlus[k]), fabs(cMinus[k])) * FD_STEP) && bad++ < 5)
        notef(report, "%s: Jacobian (%d, %d): exact %.10g vs FD %.10g", p.name.c_str(), k, j, exact, fdc);
    }
  }

  // The Hessian of the Lagrangian against differences of its gradient.
  std::vector<double> hess(p.hessRow.size()), denseHess(static_cast<size_t>(n) * n, 0.0);
  p.hessian(x.data(), sigma, lambda.data(), hess.data());
  // The pattern holds the upper triangle; writing both places gives the full symmetric matrix, and
  // a diagonal entry just lands twice on one cell.
  for (size_t e = 0; e < hess.size(); e++) {
    denseHess[static_cast<size_t>(p.hessRow[e]) * n + p.hessCol[e]] = hess[e];
    denseHess[static_cast<size_t>(p.hessCol[e]) * n + p.hessRow[e]] = hess[e];
  }
  // Gives sigma grad f + J^T lambda at the current x, seen by reference, so the loop below only
  // has to move x[j]. It overwrites jac, which is free by now because the Jacobian comparison is
  // over.
  auto lagrangianGradient = [&](std::vector<double> *out) {
    p.gradient(x.data(), out->data());
    p.jacobian(x.data(), jac.data());
    for (int i = 0; i < n; i++) (*out)[i] *= sigma;
    for (size_t e = 0; e < jac.size(); e++) (*out)[p.jacVar[e]] += lambda[p.jacCon[e]] * jac[e];
  };
  std::vector<double> gPlus(n), gMinus(n);
  for (int j = 0; j < n; j++) {
    const double keep = x[j], step = FD_STEP * std::max(1.0, fabs(keep));
    x[j] = keep + step;
    lagrangianGradient(&gPlus);
    x[j] = keep - step;
    lagrangianGradient(&gMinus);
    x[j] = keep;
    for (int i = 0; i < n; i++) {
      const double fd = (gPlus[i] - gMinus[i]) / (2 * step);
      const double exact = denseHess[static_cast<size_t>(i) * n + j];
      if (!near(exact, fd, std::max(fabs(gPlus[i]), fabs(gMinus[i])) * FD_STEP) && bad++ < 5)
        notef(report, "%s: Hessian (%d, %d): exact %.10g vs FD %.10g", p.name.c_str(), i, j, exact, fd);
    }
  }
  // Up to five mismatches are each listed above, so the total is news only beyond that.
  if (bad > 5) note(report, p.name + ": " + std::to_string(bad) + " mismatches in all");
  return bad == 0;
}
