// Problems with one variable in every row (a dense column of the Jacobian,
// hence a dense row and column of every KKT system):
//
// `mintime`: the time-optimal transfer of a double integrator discretized by
// explicit Euler steps of length tf / N, with the final time tf free:
//   minimize tf
//   subject to p_{i+1} - p_i - (tf / N) v_i = 0,
//              v_{i+1} - v_i - (tf / N) u_i = 0,   i = 0 .. N-1,
//              p_0 = v_0 = 0, p_N = 1, v_N = 0 (fixed by their bounds),
//              -1 <= u_i <= 1,  0.1 <= tf <= 10,
// from p, v, u = 0 and tf = 1 (the start of the robot-arm control problems,
// whose final time is a variable of every row as here).  Variables are
// ordered p_0..p_N, v_0..v_N, u_0..u_{N-1}, tf (n = 3N + 3 for even N).
// p_N = (tf/N)^2 sum_j (N-1-j) u_j and v_N = (tf/N) sum_j u_j, so the best u
// is +1 on the first half and -1 on the second (the weights are distinct),
// p_N = tf^2 / 4, and the optimum is tf = 2 exactly for every even N.
//
// `bilincol`: min sum_i x_i^2 + y^2 subject to x_i + x_i y + w y >= 1 over
// i = 1 .. n-1 and y in [0, 10], from x = 0, y = 0 (weight w = 1 unless
// given).  By symmetry all x_i are equal at the optimum; see
// bilinearColumnOptimum.  A large weight couples every row to y more strongly
// than to its own x_i, so that threshold pivoting on the KKT systems delays
// the rows' pivots to y's.
#include <math.h>

#include <algorithm>
#include <stdexcept>

#include "nlp_problem_parts.h"

namespace {

constexpr double MINTIME_TF_LO = 0.1, MINTIME_TF_UP = 10.0, MINTIME_TF_START = 1.0;

}  // namespace

NlpProblem minTimeTransfer(int n) {
  // n = 3N + 3 with N even, N >= 2.
  int steps = std::max(2, (n - 3) / 3);
  if (steps % 2 != 0) steps--;
  if (n < 9) throw std::invalid_argument("mintime needs n >= 9");
  const int N = steps, vars = 3 * N + 3;
  const int P = 0, V = N + 1, U = 2 * (N + 1), T = 3 * N + 2;
  NlpProblem p = freshProblem("mintime", vars, 0.0);
  p.objType = NlpObjType::Linear;
  p.x0[T] = MINTIME_TF_START;
  p.xLo[T] = MINTIME_TF_LO;
  p.xUp[T] = MINTIME_TF_UP;
  for (int i = 0; i < N; i++) {
    p.xLo[U + i] = -1.0;
    p.xUp[U + i] = 1.0;
  }
  p.xLo[P] = p.xUp[P] = 0.0;
  p.xLo[V] = p.xUp[V] = 0.0;
  p.xLo[P + N] = p.xUp[P + N] = 1.0;
  p.xLo[V + N] = p.xUp[V + N] = 0.0;
  setRows(p, 2 * N, 0.0, 0.0, false);
  // Row 2i: position step, row 2i+1: velocity step; entries in the order
  // the Jacobian callback writes them.
  for (int i = 0; i < N; i++) {
    addJac(p, 2 * i, P + i + 1);
    addJac(p, 2 * i, P + i);
    addJac(p, 2 * i, V + i);
    addJac(p, 2 * i, T);
    addJac(p, 2 * i + 1, V + i + 1);
    addJac(p, 2 * i + 1, V + i);
    addJac(p, 2 * i + 1, U + i);
    addJac(p, 2 * i + 1, T);
  }
  // Hessian of the Lagrangian: the products tf v_i and tf u_i only.
  for (int i = 0; i < N; i++) addHess(p, V + i, T);
  for (int i = 0; i < N; i++) addHess(p, U + i, T);
  p.objective = [T](const double *x) { return x[T]; };
  p.gradient = [vars, T](const double *, double *g) {
    std::fill(g, g + vars, 0.0);
    g[T] = 1.0;
  };
  p.constraints = [=](const double *x, double *c) {
    const double h = x[T] / N;
    for (int i = 0; i < N; i++) {
      c[2 * i] = x[P + i + 1] - x[P + i] - h * x[V + i];
      c[2 * i + 1] = x[V + i + 1] - x[V + i] - h * x[U + i];
    }
  };
  p.jacobian = [=](const double *x, double *jac) {
    const double h = x[T] / N;
    for (int i = 0; i < N; i++) {
      double *e = jac + 8 * i;
      e[0] = 1.0;
      e[1] = -1.0;
      e[2] = -h;
      e[3] = -x[V + i] / N;
      e[4] = 1.0;
      e[5] = -1.0;
      e[6] = -h;
      e[7] = -x[U + i] / N;
    }
  };
  p.hessian = [N](const double *, double, const double *lambda, double *hess) {
    for (int i = 0; i < N; i++) {
      hess[i] = -lambda[2 * i] / N;
      hess[N + i] = -lambda[2 * i + 1] / N;
    }
  };
  return p;
}

NlpProblem bilinearColumn(int n, double weight) {
  if (n < 2) throw std::invalid_argument("bilincol needs n >= 2");
  const int m = n - 1, Y = n - 1;
  NlpProblem p = freshProblem("bilincol", n, 0.0);
  p.xLo[Y] = 0.0;
  p.xUp[Y] = 10.0;
  setRows(p, m, 1.0, NLP_INF, false);
  for (int i = 0; i < m; i++) {
    addJac(p, i, i);
    addJac(p, i, Y);
  }
  // Diagonal, then (x_i, y) for the rows' products.
  diagonalHessianPattern(p);
  for (int i = 0; i < m; i++) addHess(p, i, Y);
  p.objective = [n](const double *x) {
    double f = 0.0;
    for (int i = 0; i < n; i++) f += x[i] * x[i];
    return f;
  };
  p.gradient = [n](const double *x, double *g) {
    for (int i = 0; i < n; i++) g[i] = 2.0 * x[i];
  };
  p.constraints = [m, Y, weight](const double *x, double *c) {
    for (int i = 0; i < m; i++) c[i] = x[i] + x[i] * x[Y] + weight * x[Y];
  };
  p.jacobian = [m, Y, weight](const double *x, double *jac) {
    for (int i = 0; i < m; i++) {
      jac[2 * i] = 1.0 + x[Y];
      jac[2 * i + 1] = weight + x[i];
    }
  };
  p.hessian = [n, m](const double *, double sigma, const double *lambda, double *hess) {
    std::fill(hess, hess + n, 2.0 * sigma);
    for (int i = 0; i < m; i++) hess[n + i] = lambda[i];
  };
  return p;
}

double bilinearColumnOptimum(int n, double weight) {
  // With every x_i = t: t (1 + y) + w y = 1, so t = (1 - w y) / (1 + y),
  // and f(y) = (n - 1) t^2 + y^2 over y in [0, 1/w] (beyond, x = 0 and
  // f = y^2 >= f(1/w)); t is convex and positive there, so f is convex:
  // a golden-section search to the last digits.
  const int m = n - 1;
  auto f = [m, weight](double y) {
    const double t = (1.0 - weight * y) / (1.0 + y);
    return m * t * t + y * y;
  };
  double lo = 0.0, hi = 1.0 / weight;
  const double g = (sqrt(5.0) - 1.0) / 2.0;
  for (int k = 0; k < 200; k++) {
    const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    if (f(a) < f(b))
      hi = b;
    else
      lo = a;
  }
  return f(0.5 * (lo + hi));
}
