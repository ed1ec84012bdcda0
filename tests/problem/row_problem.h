// Small problems written as a table row: variables with bounds, linear
// rows given entry by entry, and the separable objective of QuadModel
// (sum g x + q x^2 / 2), loaded into a ModelContext.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"

struct RowEntry {
  int var;
  double coef;
};

struct LinearRow {
  std::vector<RowEntry> entries;
  double lo, up;
};

struct RowProblem {
  std::vector<double> xLo, xUp, x0;
  std::vector<LinearRow> rows;
  std::vector<double> g, q;
  int objType = ODX_OBJTYPE_GENERAL;
  int goal = ODX_OBJGOAL_MINIMIZE;
  std::vector<int> linearVars;  // empty: not given
};

// A problem from its parts; a linear or quadratic objective type is set
// on the result where the formula is one.
inline RowProblem rowProblem(std::vector<double> xLo, std::vector<double> xUp, std::vector<LinearRow> linearRows,
                             std::vector<double> g, std::vector<double> q, std::vector<int> linearVars = {},
                             int goal = ODX_OBJGOAL_MINIMIZE) {
  RowProblem rp;
  rp.xLo = std::move(xLo);
  rp.xUp = std::move(xUp);
  rp.rows = std::move(linearRows);
  rp.g = std::move(g);
  rp.q = std::move(q);
  rp.linearVars = std::move(linearVars);
  rp.goal = goal;
  return rp;
}

// Loads the problem and clears the log; 0 or the loader's code.
inline int loadRowProblem(ModelContext &m, const RowProblem &rp) {
  ProblemDef s;
  s.n = (int)rp.xLo.size();
  s.goal = rp.goal;
  s.objType = rp.objType;
  s.xLo = rp.xLo;
  s.xUp = rp.xUp;
  s.x0 = rp.x0.empty() ? std::vector<double>(s.n, 0.0) : rp.x0;
  std::vector<double> coef;
  for (size_t r = 0; r < rp.rows.size(); r++) {
    s.cType.push_back(ODX_CONTYPE_LINEAR);
    s.cLo.push_back(rp.rows[r].lo);
    s.cUp.push_back(rp.rows[r].up);
    for (const RowEntry &e : rp.rows[r].entries) {
      s.jacVars.push_back(e.var);
      s.jacCons.push_back((int)r);
      coef.push_back(e.coef);
    }
  }
  m.model.g = rp.g;
  m.model.q = rp.q.empty() ? std::vector<double>(s.n, 0.0) : rp.q;
  m.model.coef = coef;
  const int rc = m.model.load(m.ctx(), s);
  if (rc != 0) return rc;
  if (!rp.linearVars.empty()) ODX_set_linearvars(m.ctx(), rp.linearVars.data());
  m.model.log.lines.clear();
  return 0;
}

// The rows' values at x.
inline std::vector<double> rowValues(const RowProblem &rp, const std::vector<double> &x) {
  std::vector<double> c(rp.rows.size(), 0.0);
  for (size_t r = 0; r < rp.rows.size(); r++)
    for (const RowEntry &e : rp.rows[r].entries) c[r] += e.coef * x[e.var];
  return c;
}
