// The separable least-distance problem in a box with k dense rows:
//   minimize   sum_i (x_i - a_i)^2,  0 <= x_i <= 2,
//   subject to sum_i s_ri x_i = sum_i s_ri,  r = 1 .. k,
// with a_i in [0.5, 1.5] and the signs s_ri = +-1 drawn by a fixed
// generator (the same problem on every run), from x0 = 0.5.  x = 1 is
// feasible; the optimum moves x towards a within the rows' span.  The
// Hessian is the exact diagonal 2 I.  Every system the solvers factor is
// then sparse but for k dense rows (and columns): the cost of the rows'
// fill, or of their Schur complement, grows with k.
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "nlp_problem_parts.h"

namespace {

constexpr double DENSEROWS_START = 0.5;

// A small deterministic generator (xorshift64*), so that the problem does
// not depend on the standard library's distributions.
struct SignSource {
  uint64_t state;
  explicit SignSource(uint64_t seed) : state(seed * 0x9e3779b97f4a7c15ULL + 1) {}
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dULL;
  }
  double unit() { return (double)(next() >> 11) * (1.0 / 9007199254740992.0); }
};

}  // namespace

NlpProblem denseRows(int n, int k) {
  if (n < 2 || k < 1 || k >= n) throw std::invalid_argument("denserows needs n >= 2 and 1 <= k < n");
  NlpProblem p = freshProblem(("rows" + std::to_string(k)).c_str(), n, DENSEROWS_START);
  p.objType = NlpObjType::Quadratic;
  std::fill(p.xLo.begin(), p.xLo.end(), 0.0);
  std::fill(p.xUp.begin(), p.xUp.end(), 2.0);
  SignSource g(n + 7919ULL * k);
  // The signs are shared by the row and Jacobian callbacks: one copy of
  // the n k coefficients, as a user's model would hold them.
  auto signs = std::make_shared<std::vector<double>>((size_t)n * k);
  std::vector<double> &sign = *signs;
  std::vector<double> a(n), rhs(k, 0.0);
  for (int i = 0; i < n; i++) a[i] = 0.5 + g.unit();
  for (int r = 0; r < k; r++)
    for (int i = 0; i < n; i++) {
      sign[(size_t)r * n + i] = (g.next() >> 63) ? 1.0 : -1.0;
      rhs[r] += sign[(size_t)r * n + i];
    }
  setRows(p, k, 0.0, 0.0, true);
  p.jacCon.reserve((size_t)n * k);
  p.jacVar.reserve((size_t)n * k);
  for (int r = 0; r < k; r++) {
    p.cLo[r] = p.cUp[r] = rhs[r];
    for (int i = 0; i < n; i++) addJac(p, r, i);
  }
  diagonalHessianPattern(p);
  p.objective = [n, a](const double *x) {
    double f = 0.0;
    for (int i = 0; i < n; i++) f += (x[i] - a[i]) * (x[i] - a[i]);
    return f;
  };
  p.constraints = [n, k, signs](const double *x, double *c) {
    const std::vector<double> &sign = *signs;
    for (int r = 0; r < k; r++) {
      double s = 0.0;
      for (int i = 0; i < n; i++) s += sign[(size_t)r * n + i] * x[i];
      c[r] = s;
    }
  };
  p.gradient = [n, a](const double *x, double *gr) {
    for (int i = 0; i < n; i++) gr[i] = 2.0 * (x[i] - a[i]);
  };
  p.jacobian = [signs](const double *, double *jac) { std::copy(signs->begin(), signs->end(), jac); };
  p.hessian = [n](const double *, double sigma, const double *, double *hess) {
    std::fill(hess, hess + n, 2.0 * sigma);
  };
  return p;
}
