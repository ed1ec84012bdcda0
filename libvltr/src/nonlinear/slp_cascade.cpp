// VSLPcascade: each SLP variable with a determining row takes the value that
// makes its row hold at the current point, where the row is linear in it;
// variables go in the order of their rows' dependencies (VSLPcascadeorder).
#include <math.h>

#include <algorithm>

#include "records/api_guard.h"
#include "slp_model.h"

using namespace vltr;

namespace {

constexpr int kCtlFeasTol = 12147;

bool nonlinearIn(const vslp_problem_s &slp, const SlpModel &m, int row, int col) {
  for (const SlpQuad &q : m.quad[row])
    if (q.i == col || q.j == col) return true;
  for (const SlpCoef &c : slp.coefs) {
    const Span<const int> cols = slp.formulaPool.colsOf(c.formula);
    if (c.row == row && std::binary_search(cols.begin(), cols.end(), col)) return true;
  }
  return false;
}

// The columns row reads: linear and quadratic entries and formulas.
std::vector<int> columnsOfRow(const vslp_problem_s &slp, const SlpModel &m, int row) {
  std::vector<int> cols;
  for (const SlpLinear &e : m.lin[row]) cols.push_back(e.col);
  for (const SlpQuad &q : m.quad[row]) {
    cols.push_back(q.i);
    cols.push_back(q.j);
  }
  for (const SlpCoef &c : slp.coefs)
    if (c.row == row) {
      const Span<const int> own = slp.formulaPool.colsOf(c.formula);
      cols.insert(cols.end(), own.begin(), own.end());
    }
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  return cols;
}

// The SLP variables with a determining row, each after the cascaded
// variables its row reads (depth first in column order; a cycle is cut where
// the walk meets a variable already on its path).
std::vector<int> cascadeOrder(const vslp_problem_s &slp, const SlpModel &m) {
  const int nrows = static_cast<int>(m.lin.size());
  auto cascaded = [&](int col) {
    auto it = slp.vars.find(col);
    return it != slp.vars.end() && it->second.detrow >= 0 && it->second.detrow < nrows;
  };
  std::vector<int> order;
  std::map<int, int> mark;  // 1 on the path, 2 placed
  // An explicit stack: chains of determining rows may be long.
  std::vector<std::pair<int, std::vector<int>>> stack;
  for (const auto &entry : slp.vars) {
    if (!cascaded(entry.first) || mark.count(entry.first)) continue;
    mark[entry.first] = 1;
    stack.push_back({entry.first, columnsOfRow(slp, m, entry.second.detrow)});
    while (!stack.empty()) {
      std::vector<int> &pending = stack.back().second;
      if (pending.empty()) {
        mark[stack.back().first] = 2;
        order.push_back(stack.back().first);
        stack.pop_back();
        continue;
      }
      const int next = pending.back();
      pending.pop_back();
      if (next == stack.back().first || !cascaded(next) || mark.count(next)) continue;
      mark[next] = 1;
      stack.push_back({next, columnsOfRow(slp, m, slp.vars.at(next).detrow)});
    }
  }
  return order;
}

}  // namespace

extern "C" {

// Fails when the model cannot be built; the order itself is what
// VSLPcascade follows.
int VSLPcascadeorder(VSLPprob slp) {
  const char *fn = "VSLPcascadeorder";
  return slpCall(slp, fn, [&] {
    SlpModel m;
    if (int rc = buildModelFor(slp, fn, &m)) return rc;
    cascadeOrder(*slp, m);
    return 0;
  });
}

int VSLPcascade(VSLPprob slp) {
  const char *fn = "VSLPcascade";
  return slpCall(slp, fn, [&] {
    SlpModel m;
    if (int rc = buildModelFor(slp, fn, &m)) return rc;
    const ProblemData &d = slp->prob->data;
    std::vector<double> x = slpCurrentPoint(*slp);
    const std::vector<int> order = cascadeOrder(*slp, m);
    int passes = 0;
    for (int col : order) passes = std::max(passes, slp->vars.at(col).cascadeLimit);
    const double tol = slpDblControl(*slp, kCtlFeasTol);
    fireVoid(*slp, kSlpCbCascadestart);
    SlpEvaluator eval{slp, &m, "", -1, -1};
    std::vector<double> activity(d.nrows);
    // Passes repeat while a value moves: rows that depend on each other in a
    // cycle settle as far as the variables' limits allow.
    bool moved = true;
    for (int pass = 0; pass < passes && moved; ++pass) {
      moved = false;
      for (int col : order) {
        SlpVariable &v = slp->vars.at(col);
        if (pass >= v.cascadeLimit) continue;
        const int row = v.detrow;
        if (fireCol(*slp, kSlpCbCascadevar, col) != 0) continue;
        double a = 0.0;
        for (const SlpLinear &e : m.lin[row])
          if (e.col == col) a += e.value;
        const double old = x[col];
        x[col] = 0.0;
        double obj = 0.0;
        if (a == 0.0 || nonlinearIn(*slp, m, row, col) || !eval.values(x.data(), &obj, activity.data(), true)) {
          x[col] = old;
          fireCol(*slp, kSlpCbCascadevarfail, col);
          continue;
        }
        double value = (d.rhs[row] - activity[row]) / a;
        value = std::min(std::max(value, d.colLower[col]), d.colUpper[col]);
        fireDrcol(*slp, col, row, &value, old, d.colLower[col], d.colUpper[col]);
        x[col] = value;
        if (std::fabs(value - old) > tol * std::max(1.0, std::fabs(old))) moved = true;
        v.oldvalue = old;
        v.value = value;
      }
    }
    slp->x = x;
    fireVoid(*slp, kSlpCbCascadeend);
    return 0;
  });
}

}  // extern "C"
