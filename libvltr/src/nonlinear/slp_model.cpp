/*
 * Turns a problem record into the arrays the solver reads and evaluates them at a point.
 * buildModel copies bounds, rows and formula references into an SlpModel, then gives each Jacobian
 * and Hessian position one entry and stores the entry's index in the terms that feed it. The
 * evaluator methods therefore add each term straight into place without searching. A gradient pass
 * can leave the formulas' second derivatives in thread-local storage, and a Hessian call on the
 * same thread, evaluator and point reuses them. An SlpModel must come from a successful buildModel
 * before it is evaluated, since the stored places start at -1.
 */
#include "slp_model.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "ondrix.h"

namespace vltr {

namespace {

// Collects upper-triangle positions as single integers i * n + j, so that sorting orders them by
// row and then column. With n = 5, the pair (3, 1) is swapped to (1, 3) and becomes key 8, which
// decodes as 8 / 5 = 1 and 8 % 5 = 3. Call every add first, then settle, then find.
struct HessianPattern {
  int n;
  std::vector<int64_t> keys;
  void add(int i, int j) {
    if (i > j) std::swap(i, j);
    keys.push_back(static_cast<int64_t>(i) * n + j);
  }
  void settle() {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
  // Returns the position of the pair in the sorted keys, which is its index in hessRows and
  // hessCols. The pair must have been added: for an absent one lower_bound gives the place of the
  // next larger key, with no sign of failure.
  int find(int i, int j) const {
    if (i > j) std::swap(i, j);
    const int64_t key = static_cast<int64_t>(i) * n + j;
    return static_cast<int>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
  }
};

// Work buffers that are kept between calls to avoid allocating per formula. tlGrad and tlHess only
// grow, so entries beyond the current formula's size are leftovers.
thread_local std::vector<double> tlScratch, tlGrad, tlHess;
thread_local UserCaller tlCaller;
const UserCaller kNoUserFunctions;

// The formulas' second derivatives (unweighted, in the model's coefHess
// order) at the point of the last gradient pass of the evaluator `tag`.
// Per thread: with multistart threads each worker evaluates its own points.
struct SecondDerivatives {
  unsigned long long tag = 0;
  std::vector<double> x, local;
  // Points are compared byte for byte, so a reused Hessian belongs to exactly this x; even 0.0 and
  // -0.0 count as different and merely cost a fresh evaluation.
  bool at(unsigned long long t, const double *point, size_t n) const {
    return tag == t && x.size() == n && memcmp(x.data(), point, n * sizeof(double)) == 0;
  }
};
thread_local SecondDerivatives tlSecond;
std::atomic<unsigned long long> evaluatorTags{0};

}  // namespace

// The increment comes before the value is returned, so the first tag is 1 and 0 stays free to mean
// that no derivatives are held.
unsigned long long nextEvaluatorTag() { return ++evaluatorTags; }

std::string buildModel(const vslp_problem_s &slp, SlpModel *out) {
  ProblemData &d = slp.prob->data;
  // Pending matrix entries must be in the column arrays before colStart, rowIndex and value are
  // read below.
  settleMatrix(d);
  // The model is built in a local and moved to out at the end, so a refusal on the way leaves out
  // as it was.
  SlpModel m;
  m.n = d.ncols;
  const int n = d.ncols;
  for (int j = 0; j < n; ++j) {
    const char t = d.colType[j];
    if (t != 'C' && t != 'I' && t != 'B')
      return format("column %d has type '%c'; nonlinear problems take continuous, integer and binary columns", j, t);
  }
  if (!d.sets.empty()) return "the problem has special ordered sets, which nonlinear problems do not take";
  for (int i = 0; i < d.nrows; ++i)
    if (d.indicatorCol[i] >= 0) return format("row %d is an indicator row, which nonlinear problems do not take", i);
  m.xLo = d.colLower;
  m.xUp = d.colUpper;
  m.xType.assign(n, ODX_VARTYPE_CONTINUOUS);
  for (int j = 0; j < n; ++j) {
    // Bounds beyond the solver's infinity are cut to it, as the row limits are further down.
    m.xLo[j] = std::max(m.xLo[j], -ODX_INFBOUND);
    m.xUp[j] = std::min(m.xUp[j], ODX_INFBOUND);
    if (d.colType[j] != 'C') {
      m.integer = true;
      m.xType[j] = d.colType[j] == 'B' ? ODX_VARTYPE_BINARY : ODX_VARTYPE_INTEGER;
    }
  }
  m.sense = d.objSense;
  m.obj = d.obj;
  // The objective's right-hand side is stored with the opposite sign of the constant: an objRhs of
  // -3 adds 3 to the objective.
  m.objConstant = -d.objRhs;
  // Rows and constraints are numbered apart because 'N' rows get no constraint. With row types L,
  // N, E, rowCon becomes 0, -1, 1 and conRow becomes 0, 2.
  m.rowCon.assign(d.nrows, -1);
  for (int i = 0; i < d.nrows; ++i) {
    const char t = d.rowType[i];
    if (t == 'N') continue;
    m.rowCon[i] = static_cast<int>(m.conRow.size());
    m.conRow.push_back(i);
    const double inf = ODX_INFBOUND;
    double lo = -inf, up = inf;
    if (t == 'L') up = d.rhs[i];
    if (t == 'G') lo = d.rhs[i];
    if (t == 'E') lo = up = d.rhs[i];
    // A range row reaches downward from its right-hand side: rhs 10 with range 4 gives the limits
    // 6 and 10.
    if (t == 'R') {
      lo = d.rhs[i] - d.range[i];
      up = d.rhs[i];
    }
    m.cLo.push_back(std::max(lo, -inf));
    m.cUp.push_back(std::min(up, inf));
  }
  m.m = static_cast<int>(m.conRow.size());
  // Linear parts by row.
  m.lin.assign(d.nrows, {});
  // The matrix is stored by column, and this turns it into lists by row. The -1 is replaced when
  // the Jacobian pattern is built, but only for constraint rows; entries of 'N' rows keep it, so
  // code that writes through jac must walk conRow.
  for (int j = 0; j < n; ++j)
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) m.lin[d.rowIndex[k]].push_back({j, d.value[k], -1});
  m.quad.assign(d.nrows, {});
  for (const auto &rq : d.rowQuad)
    for (const auto &e : rq.second) m.quad[rq.first].push_back({e.first.first, e.first.second, e.second, -1, -1, -1});
  for (const auto &e : d.quad) m.objQuad.push_back({e.first.first, e.first.second, e.second, -1, -1, -1});
  m.objLinear = m.objQuad.empty();
  // Coefficients (the flat arrays sized once: growth would touch twice the memory).
  {
    // A formula over s columns has s * (s + 1) / 2 pairs in its upper triangle, so three columns
    // need six Hessian places.
    size_t cols = 0, pairs = 0;
    for (const SlpCoef &c : slp.coefs) {
      const size_t s = static_cast<size_t>(c.formula.ncols);
      cols += s;
      pairs += s * (s + 1) / 2;
    }
    m.coefs.reserve(slp.coefs.size());
    m.coefCols.reserve(cols);
    m.coefHess.reserve(pairs);
  }
  for (const SlpCoef &c : slp.coefs) {
    if (c.row >= d.nrows) return format("a coefficient lies in row %d, beyond the %d rows", c.row, d.nrows);
    const Span<const int> formulaCols = slp.formulaPool.colsOf(c.formula);
    for (int col : formulaCols)
      if (col >= n) return format("a coefficient of row %d reads column %d, beyond the columns", c.row, col);
    const PooledTokens tokens = slp.formulaPool.tokensOf(c.formula);
    bool callsUser = false;
    for (size_t at = 0; at < tokens.size(); ++at)
      if (tokens.type(at) == kTokUserFunction) {
        callsUser = true;
        // User functions are numbered from 1 in the tokens, hence the k - 1 below.
        const int k = static_cast<int>(tokens.value(at));
        if (k > static_cast<int>(slp.userFuncs.size()))
          return format("a coefficient of row %d calls user function %d, which is not defined", c.row, k);
        if (!slp.userFuncs[k - 1].address)
          return format("user function %d (called in row %d) has no address", k, c.row);
      }
    m.userFunctions = m.userFunctions || callsUser;
    const int ncols = c.formula.ncols;
    // Comparing with the last program alone skips repeats in a run of equal formulas. A program
    // that returns later is held again, which costs one more pointer but changes no result.
    if (m.programs.empty() || m.programs.back().get() != c.formula.program)
      m.programs.push_back(slp.programs.held(c.formula.program));
    // The sizes of coefCols and coefHess are taken as this coefficient's start offsets, so this
    // must come before the two arrays grow below.
    m.coefs.push_back({c.row, c.col, c.formula.program, c.factor, m.rowCon[c.row], ncols,
                       columnSlot(formulaCols, c.col), static_cast<int>(m.coefCols.size()),
                       static_cast<int>(m.coefHess.size()), callsUser});
    m.coefCols.insert(m.coefCols.end(), formulaCols.begin(), formulaCols.end());
    m.coefHess.resize(m.coefHess.size() + static_cast<size_t>(ncols) * (ncols + 1) / 2, -1);
  }
  m.coefJac.assign(m.coefCols.size(), -1);
  // Constraint types.
  m.cType.assign(m.m, ODX_CONTYPE_LINEAR);
  for (int i = 0; i < d.nrows; ++i)
    if (m.rowCon[i] >= 0 && !m.quad[i].empty()) m.cType[m.rowCon[i]] = ODX_CONTYPE_QUADRATIC;
  // Runs after the quadratic pass on purpose: a row with both quadratic terms and a formula must
  // end as general.
  for (const SlpCoefUse &u : m.coefs)
    if (u.con >= 0) m.cType[u.con] = ODX_CONTYPE_GENERAL;
  // The Jacobian pattern, row by row, each column once.
  std::vector<int> place(n, -1);
  // The coefficients by row (a counting sort).
  std::vector<int> rowStart(d.nrows + 1, 0), byRow(m.coefs.size());
  // Counts go one place to the right so that the running sum yields start offsets. Coefficients in
  // rows 2, 0, 2 of three rows give rowStart 0, 1, 1, 3 and byRow 1, 0, 2, which keeps their order
  // within a row.
  for (const SlpCoefUse &u : m.coefs) ++rowStart[u.row + 1];
  for (int i = 0; i < d.nrows; ++i) rowStart[i + 1] += rowStart[i];
  {
    // A copy is advanced while placing, because rowStart itself is needed again for the Jacobian
    // pattern.
    std::vector<int> next(rowStart.begin(), rowStart.end() - 1);
    for (size_t k = 0; k < m.coefs.size(); ++k) byRow[next[m.coefs[k].row]++] = static_cast<int>(k);
  }
  {
    size_t bound = m.coefCols.size();
    for (int con = 0; con < m.m; ++con) bound += m.lin[m.conRow[con]].size() + 2 * m.quad[m.conRow[con]].size();
    m.jacVars.reserve(bound);
    m.jacCons.reserve(bound);
  }
  std::vector<int> touched;
  for (int con = 0; con < m.m; ++con) {
    const int row = m.conRow[con];
    touched.clear();
    // Gives a column its entry in the current row, creating it at first sight. If a row has column
    // 2 linearly and a formula reading columns 2 and 5, the row gets two entries and both uses of
    // column 2 share one.
    auto slot = [&](int col) {
      if (place[col] < 0) {
        place[col] = static_cast<int>(m.jacVars.size());
        m.jacVars.push_back(col);
        m.jacCons.push_back(con);
        touched.push_back(col);
      }
      return place[col];
    };
    for (SlpLinear &e : m.lin[row]) e.jac = slot(e.col);
    for (SlpQuad &q : m.quad[row]) {
      q.jacI = slot(q.i);
      q.jacJ = slot(q.j);
    }
    for (int k = rowStart[row]; k < rowStart[row + 1]; ++k) {
      const SlpCoefUse &u = m.coefs[byRow[k]];
      for (int l = 0; l < u.ncols; ++l) m.coefJac[u.cols + l] = slot(m.coefCols[u.cols + l]);
    }
    // Only the columns seen in this row are reset, so the cost follows the row's entries and not
    // the number of columns.
    for (int col : touched) place[col] = -1;
  }
  // The Hessian pattern (upper triangle).
  HessianPattern h{n, {}};
  {
    size_t entries = m.objQuad.size() + m.coefHess.size();
    for (int con = 0; con < m.m; ++con) entries += m.quad[m.conRow[con]].size();
    h.keys.reserve(entries);
  }
  for (const SlpQuad &q : m.objQuad) h.add(q.i, q.j);
  for (int con = 0; con < m.m; ++con)
    for (const SlpQuad &q : m.quad[m.conRow[con]]) h.add(q.i, q.j);
  // Formulas in 'N' rows are left out here and in the fill below, so their coefHess places stay
  // -1.
  for (const SlpCoefUse &u : m.coefs) {
    if (u.con < 0) continue;
    const int *cols = &m.coefCols[u.cols];
    for (int a = 0; a < u.ncols; ++a)
      for (int b = a; b < u.ncols; ++b) h.add(cols[a], cols[b]);
  }
  // No position may be looked up before this, as sorting and removing duplicates fixes the final
  // indices.
  h.settle();
  for (int64_t key : h.keys) {
    m.hessRows.push_back(static_cast<int>(key / n));
    m.hessCols.push_back(static_cast<int>(key % n));
  }
  for (SlpQuad &q : m.objQuad) q.hess = h.find(q.i, q.j);
  for (int con = 0; con < m.m; ++con)
    for (SlpQuad &q : m.quad[m.conRow[con]]) q.hess = h.find(q.i, q.j);
  for (const SlpCoefUse &u : m.coefs) {
    if (u.con < 0) continue;
    const int *cols = &m.coefCols[u.cols];
    // k runs through the pairs as (0,0), (0,1), (0,2), (1,1) and so on. This must stay the order
    // in which evaluateProgram packs its Hessian, since hessian() matches the two by position.
    int k = u.hess;
    for (int a = 0; a < u.ncols; ++a)
      for (int b = a; b < u.ncols; ++b) m.coefHess[k++] = h.find(cols[a], cols[b]);
  }
  *out = std::move(m);
  return "";
}

// The result may refer to a per-thread object that the next call on the same thread overwrites, so
// use it before asking for another.
const UserCaller &SlpEvaluator::callerFor(const SlpCoefUse &u) {
  // Formulas without user functions never call it: spare the closure (and
  // its copy, which cost as much as evaluating a short formula).
  if (!u.user) return kNoUserFunctions;
  tlCaller = userCaller(*slp, u.row, u.col, &failure);
  return tlCaller;
}

bool SlpEvaluator::evaluate(const SlpCoefUse &u, const double *x, int order, double *value, double *grad,
                            double *hess, std::vector<double> &scratch) {
  if (evaluateProgram(*u.program, &model->coefCols[u.cols], u.ncols, u.colSlot, u.factor, x, order, callerFor(u),
                      value, grad, hess, scratch))
    return true;
  failRow = u.row;
  failCol = u.col;
  return false;
}

bool SlpEvaluator::values(const double *x, double *obj, double *rows, bool allRows) {
  const SlpModel &m = *model;
  // In extended precision: a sum of squares expanded into its constant,
  // linear and quadratic parts cancels near its minimum.
  long double f = m.objConstant;
  for (int j = 0; j < m.n; ++j) f += static_cast<long double>(m.obj[j]) * x[j];
  for (const SlpQuad &q : m.objQuad)
    f += (q.i == q.j ? 0.5L : 1.0L) * q.value * static_cast<long double>(x[q.i]) * x[q.j];
  *obj = static_cast<double>(f);
  const int nrows = static_cast<int>(m.lin.size());
  // Picks the layout of rows: one slot per row with allRows, else one per constraint, with -1
  // marking an 'N' row to skip.
  auto target = [&](int row) { return allRows ? row : m.rowCon[row]; };
  for (int row = 0; row < nrows; ++row) {
    const int t = target(row);
    if (t < 0) continue;
    double a = 0.0;
    for (const SlpLinear &e : m.lin[row]) a += e.value * x[e.col];
    for (const SlpQuad &q : m.quad[row]) a += (q.i == q.j ? 1.0 : 2.0) * q.value * x[q.i] * x[q.j];
    // Assigned here and added to by the formulas below, so the caller need not clear rows.
    rows[t] = a;
  }
  std::vector<double> &scratch = tlScratch;
  for (const SlpCoefUse &u : m.coefs) {
    const int t = target(u.row);
    if (t < 0) continue;
    double v = 0.0;
    if (!evaluate(u, x, 0, &v, nullptr, nullptr, scratch)) return false;
    rows[t] += v;
  }
  return true;
}

bool SlpEvaluator::gradients(const double *x, double *objGrad, double *jac) {
  const SlpModel &m = *model;
  for (int j = 0; j < m.n; ++j) objGrad[j] = m.obj[j];
  for (const SlpQuad &q : m.objQuad) {
    if (q.i == q.j) {
      objGrad[q.i] += q.value * x[q.i];
    } else {
      objGrad[q.i] += q.value * x[q.j];
      objGrad[q.j] += q.value * x[q.i];
    }
  }
  // Several terms can share one entry, so everything below adds and the array has to start at
  // zero.
  memset(jac, 0, sizeof(double) * m.jacVars.size());
  for (int con = 0; con < m.m; ++con) {
    const int row = m.conRow[con];
    for (const SlpLinear &e : m.lin[row]) jac[e.jac] += e.value;
    // v x_i^2 or 2 v x_i x_j: the gradient 2 v x_i, or 2 v x_j and 2 v x_i.
    for (const SlpQuad &q : m.quad[row]) {
      if (q.i == q.j) {
        jac[q.jacI] += 2.0 * q.value * x[q.i];
        continue;
      }
      jac[q.jacI] += 2.0 * q.value * x[q.j];
      jac[q.jacJ] += 2.0 * q.value * x[q.i];
    }
  }
  std::vector<double> &scratch = tlScratch, &grad = tlGrad;
  // Only formulas without user functions: their second-order terms are not formed.
  const bool keep = hessianFollows && !m.userFunctions;
  SecondDerivatives &second = tlSecond;
  if (keep) {
    // If a formula fails midway, the zero tag stays and hessian() cannot take the half-filled
    // values for a complete set.
    second.tag = 0;  // incomplete until the pass ends
    second.local.resize(m.coefHess.size());
  }
  for (const SlpCoefUse &u : m.coefs) {
    if (u.con < 0) continue;
    double v = 0.0;
    if (grad.size() < static_cast<size_t>(u.ncols)) grad.resize(u.ncols);
    if (!evaluate(u, x, keep ? 2 : 1, &v, grad.data(), keep ? &second.local[u.hess] : nullptr, scratch)) return false;
    // Maps the formula's local columns to entries of the row, for example local column 1 to
    // Jacobian entry 7.
    const int *place = &m.coefJac[u.cols];
    for (int k = 0; k < u.ncols; ++k) jac[place[k]] += grad[k];
  }
  if (keep) {
    second.x.assign(x, x + m.n);
    second.tag = tag;
  }
  return true;
}

bool SlpEvaluator::hessian(const double *x, const double *lambda, double objWeight, double *hess) {
  const SlpModel &m = *model;
  memset(hess, 0, sizeof(double) * m.hessRows.size());
  // Both kinds of objective term have second derivative v: 0.5 v x_i^2 on the diagonal and v x_i
  // x_j off it. Row terms carry no half, which is why they get the factor 2 below.
  for (const SlpQuad &q : m.objQuad) hess[q.hess] += objWeight * q.value;
  for (int con = 0; con < m.m; ++con)
    for (const SlpQuad &q : m.quad[m.conRow[con]]) hess[q.hess] += lambda[con] * 2.0 * q.value;
  std::vector<double> &scratch = tlScratch, &grad = tlGrad, &local = tlHess;
  const SecondDerivatives &second = tlSecond;
  // The stored derivatives are unweighted, so one gradient pass serves any multipliers at this
  // point.
  if (second.at(tag, x, static_cast<size_t>(m.n))) {
    for (const SlpCoefUse &u : m.coefs) {
      if (u.con < 0 || lambda[u.con] == 0.0) continue;
      const int pairs = u.ncols * (u.ncols + 1) / 2;
      const double w = lambda[u.con];
      const int *place = &m.coefHess[u.hess];
      const double *from = &second.local[u.hess];
      for (int k = 0; k < pairs; ++k) hess[place[k]] += w * from[k];
    }
    return true;
  }
  // Reached when nothing usable is stored, for instance with user functions or at another point.
  // Formulas with a zero multiplier are not evaluated at all, so they cannot fail the call.
  for (const SlpCoefUse &u : m.coefs) {
    if (u.con < 0 || lambda[u.con] == 0.0) continue;
    double v = 0.0;
    const int pairs = u.ncols * (u.ncols + 1) / 2;
    if (grad.size() < static_cast<size_t>(u.ncols)) grad.resize(u.ncols);
    if (local.size() < static_cast<size_t>(pairs)) local.resize(pairs);
    if (!evaluate(u, x, 2, &v, grad.data(), local.data(), scratch)) return false;
    const double w = lambda[u.con];
    const int *place = &m.coefHess[u.hess];
    for (int k = 0; k < pairs; ++k) hess[place[k]] += w * local[k];
  }
  return true;
}

int buildModelFor(vslp_problem_s *slp, const char *fn, SlpModel *model) {
  const std::string why = buildModel(*slp, model);
  return why.empty() ? 0 : slpFail(slp, VLTR_ERR_UNSUPPORTED, "%s: %s", fn, why.c_str());
}

}  // namespace vltr
