// Linear and quadratic programs of a few thousand variables, where an
// active-set method is at home: a transportation LP and a bounded convex QP
// with budget rows.
#include <math.h>

#include <algorithm>
#include <stdexcept>

#include "nlp_problem_parts.h"

namespace {

// Points in the unit square from the fractional parts of multiples of
// irrational steps: spread out, reproducible, and no two costs alike.
constexpr double SPREAD_X = 0.6180339887498949;  // golden ratio - 1
constexpr double SPREAD_Y = 0.7548776662466927;  // plastic number - 1

double spread(int k, double step, double offset) {
  const double v = offset + k * step;
  return v - floor(v);
}

// Supply exceeds demand by this factor, so that the LP is feasible and the
// supply rows bind only at the cheap sources.
constexpr double SUPPLY_MARGIN = 1.25;
constexpr double TRANSPORT_FIXED_COST = 1.0;
constexpr double TRANSPORT_DISTANCE_COST = 10.0;

}  // namespace

// Transportation LP: S sources and D = 2S destinations at spread points,
// x_{ij} = amount from source i to destination j (index i D + j),
//   minimize   sum c_ij x_ij,  c_ij = 1 + 10 |source_i - destination_j|
//   subject to sum_j x_ij <= s_i (supply rows 0 .. S-1),
//              sum_i x_ij >= d_j (demand rows S .. S+D-1),  x >= 0,
// with d_j = 1 + (j mod 4) and equal supplies totalling 1.25 times the
// demand.  n = 2 S^2; x0 = 0.
NlpProblem transportLp(int nRequested) {
  const int sources = std::max(2, static_cast<int>(lround(sqrt(nRequested / 2.0))));
  const int dests = 2 * sources, n = sources * dests;
  NlpProblem p = freshProblem("transport", n, 0.0);
  p.objType = NlpObjType::Linear;
  std::fill(p.xLo.begin(), p.xLo.end(), 0.0);
  setRows(p, sources + dests, -NLP_INF, NLP_INF, true);
  double totalDemand = 0.0;
  for (int j = 0; j < dests; j++) {
    p.cLo[sources + j] = 1.0 + j % 4;
    totalDemand += p.cLo[sources + j];
  }
  for (int i = 0; i < sources; i++) p.cUp[i] = SUPPLY_MARGIN * totalDemand / sources;
  for (int i = 0; i < sources; i++)
    for (int j = 0; j < dests; j++) {
      addJac(p, i, i * dests + j);
      addJac(p, sources + j, i * dests + j);
    }

  std::vector<double> cost(n);
  for (int i = 0; i < sources; i++)
    for (int j = 0; j < dests; j++) {
      const double dx = spread(i, SPREAD_X, 0.1) - spread(j, SPREAD_X, 0.35);
      const double dy = spread(i, SPREAD_Y, 0.2) - spread(j, SPREAD_Y, 0.55);
      cost[i * dests + j] = TRANSPORT_FIXED_COST + TRANSPORT_DISTANCE_COST * hypot(dx, dy);
    }

  p.objective = [cost](const double *x) {
    double f = 0.0;
    for (size_t k = 0; k < cost.size(); k++) f += cost[k] * x[k];
    return f;
  };
  p.constraints = [sources, dests](const double *x, double *c) {
    std::fill(c, c + sources + dests, 0.0);
    for (int i = 0; i < sources; i++)
      for (int j = 0; j < dests; j++) {
        c[i] += x[i * dests + j];
        c[sources + j] += x[i * dests + j];
      }
  };
  p.gradient = [cost](const double *, double *g) { std::copy(cost.begin(), cost.end(), g); };
  p.jacobian = [nnz = p.jacCon.size()](const double *, double *jac) { std::fill(jac, jac + nnz, 1.0); };
  p.hessian = [](const double *, double, const double *, double *) {};
  return p;
}

// Bounded convex QP with budget rows:
//   minimize   1/2 sum_{i<n-1} (x_i - x_{i+1})^2 + 1/2 sum_i w_i x_i^2 + sum_i q_i x_i
//   subject to sum_{i in block k} x_i <= 0.3 |block k|,  k = 0 .. m-1,
//              0 <= x_i <= 1,
// w_i = (1 + i mod 3) / 2, q_i = -3 sin(0.05 i) - 0.5, m = max(1, n / 100)
// blocks of consecutive variables; x0 = 0.25.  Where q is negative the
// variables press against 1 and the budget rows bind; where it is positive
// they rest at 0.
constexpr int BOXQP_BLOCK = 100;
constexpr double BOXQP_BUDGET = 0.3;

NlpProblem boundedQp(int n) {
  if (n < 2) throw std::invalid_argument("boxqp needs n >= 2");
  NlpProblem p = freshProblem("boxqp", n, 0.25);
  p.objType = NlpObjType::Quadratic;
  std::fill(p.xLo.begin(), p.xLo.end(), 0.0);
  std::fill(p.xUp.begin(), p.xUp.end(), 1.0);
  const int m = std::max(1, n / BOXQP_BLOCK);
  setRows(p, m, -NLP_INF, 0.0, true);
  std::vector<int> block(n);
  for (int k = 0; k < m; k++) {
    const int first = static_cast<int>(static_cast<long>(k) * n / m);
    const int end = static_cast<int>(static_cast<long>(k + 1) * n / m);
    p.cUp[k] = BOXQP_BUDGET * (end - first);
    for (int i = first; i < end; i++) {
      block[i] = k;
      addJac(p, k, i);
    }
  }
  tridiagonalHessianPattern(p);
  auto w = [](int i) { return 0.5 * (1 + i % 3); };
  auto q = [](int i) { return -3.0 * sin(0.05 * i) - 0.5; };

  p.objective = [n, w, q](const double *x) {
    double f = 0.0;
    for (int i = 0; i < n; i++) {
      f += 0.5 * w(i) * x[i] * x[i] + q(i) * x[i];
      if (i + 1 < n) f += 0.5 * (x[i] - x[i + 1]) * (x[i] - x[i + 1]);
    }
    return f;
  };
  p.constraints = [n, m, block](const double *x, double *c) {
    std::fill(c, c + m, 0.0);
    for (int i = 0; i < n; i++) c[block[i]] += x[i];
  };
  p.gradient = [n, w, q](const double *x, double *g) {
    for (int i = 0; i < n; i++) {
      g[i] = w(i) * x[i] + q(i);
      if (i > 0) g[i] += x[i] - x[i - 1];
      if (i + 1 < n) g[i] += x[i] - x[i + 1];
    }
  };
  p.jacobian = [n](const double *, double *jac) { std::fill(jac, jac + n, 1.0); };
  p.hessian = [n, w](const double *, double sigma, const double *, double *hess) {
    for (int i = 0; i < n; i++) hess[i] = sigma * (w(i) + (i > 0) + (i + 1 < n));
    std::fill(hess + n, hess + 2 * n - 1, -sigma);
  };
  return p;
}
