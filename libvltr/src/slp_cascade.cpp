// VSLPcascade: each SLP variable with a determining row takes the value that
// makes its row hold at the current point, where the row is linear in it.
#include <algorithm>

#include "api_guard.h"
#include "slp_model.h"

using namespace vltr;

namespace {

// Tells whether col enters the row through a quadratic term or a coefficient formula.
// compileFormula lists the multiplied column in cols too, so a coefficient's own column counts
// here, and it keeps cols sorted as binary_search needs.
bool nonlinearIn(const vslp_problem_s &slp, const SlpModel &m, int row, int col) {
  for (const SlpQuad &q : m.quad[row])
    if (q.i == col || q.j == col) return true;
  for (const SlpCoef &c : slp.coefs)
    if (c.row == row && std::binary_search(c.formula.cols.begin(), c.formula.cols.end(), col)) return true;
  return false;
}

}  // namespace

extern "C" {

int VSLPcascade(VSLPprob slp) {
  const char *fn = "VSLPcascade";
  return slpCall(slp, fn, [&] {
    SlpModel m;
    std::string why = buildModel(*slp, &m);
    if (!why.empty()) return slpFail(slp, VLTR_ERR_UNSUPPORTED, "%s: %s", fn, why.c_str());
    const ProblemData &d = slp->prob->data;
    std::vector<double> x = slp->x;
    if (static_cast<int>(x.size()) != d.ncols) {
      x.assign(d.ncols, 0.0);
      for (const auto &v : slp->vars) x[v.first] = v.second.initvalue;
    }
    fireVoid(*slp, kSlpCbCascadestart);
    SlpEvaluator eval{slp, &m, "", -1, -1};
    std::vector<double> activity(d.nrows);
    for (auto &entry : slp->vars) {
      const int col = entry.first;
      SlpVariable &v = entry.second;
      const int row = v.detrow;
      if (row < 0 || row >= d.nrows) continue;
      if (fireCol(*slp, kSlpCbCascadevar, col) != 0) continue;
      double a = 0.0;
      for (const SlpLinear &e : m.lin[row])
        if (e.col == col) a += e.value;
      const double old = x[col];
      // With the variable at zero, the row's activity is what its other terms give. For a
      // coefficient of 2, a rhs of 10 and a remaining activity of 4 the value becomes (10 - 4) / 2
      // = 3. The new value stays in x, so later variables are computed from it.
      x[col] = 0.0;
      double obj = 0.0;
      if (a == 0.0 || nonlinearIn(*slp, m, row, col) || !eval.values(x.data(), &obj, activity.data(), true)) {
        x[col] = old;
        fireCol(*slp, kSlpCbCascadevarfail, col);
        continue;
      }
      double value = (d.rhs[row] - activity[row]) / a;
      value = std::min(std::max(value, d.colLower[col]), d.colUpper[col]);
      // The callback gets the address of value after the clamp to the bounds, so what it writes
      // there is stored as it is.
      fireDrcol(*slp, col, row, &value, old, d.colLower[col], d.colUpper[col]);
      x[col] = value;
      v.oldvalue = old;
      v.value = value;
    }
    slp->x = x;
    fireVoid(*slp, kSlpCbCascadeend);
    return 0;
  });
}

}  // extern "C"
