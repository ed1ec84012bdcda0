// What the last optimization and the basis tell beyond the solution: rays,
// the unbounded column, infeasibilities, and products with the basis
// inverse through Clp's factorization of the record's basis.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <coin/CoinError.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/file_reading.h"
#include "records/name_list.h"
#include "records/row_bounds.h"
#include "solution_files/file_names.h"

using namespace vltr;

namespace {

double toCoin(double v) {
  if (v >= VLTR_INFINITY) return COIN_DBL_MAX;
  if (v <= -VLTR_INFINITY) return -COIN_DBL_MAX;
  return v;
}

// Loads the record's problem into an Osi solver (no basis).
void loadRecord(OsiClpSolverInterface &solver, ProblemData &d) {
  settleMatrix(d);
  std::vector<double> cl(d.ncols), cu(d.ncols), rl(d.nrows), ru(d.nrows);
  for (int j = 0; j < d.ncols; ++j) {
    cl[j] = toCoin(d.colLower[j]);
    cu[j] = toCoin(d.colUpper[j]);
  }
  for (int i = 0; i < d.nrows; ++i) {
    rowBounds(d.rowType[i], d.rhs[i], d.range[i], &rl[i], &ru[i]);
    rl[i] = toCoin(rl[i]);
    ru[i] = toCoin(ru[i]);
  }
  std::vector<int> lengths(static_cast<size_t>(d.ncols));
  for (int j = 0; j < d.ncols; ++j) lengths[j] = d.colStart[j + 1] - d.colStart[j];
  CoinPackedMatrix matrix(true, d.nrows, d.ncols, d.colStart[d.ncols], d.value.data(), d.rowIndex.data(),
                          d.colStart.data(), lengths.data());
  solver.messageHandler()->setLogLevel(0);
  solver.loadProblem(matrix, cl.data(), cu.data(), d.obj.data(), rl.data(), ru.data());
}

// The basis matrix B (columns of [A I] of the basic variables) of the
// record's basis, or of the slack basis when none is held, factored by Clp.
// Position k of B is the basic variable basics()[k] (ncols + i: row i's slack).
class FactoredBasis {
 public:
  int factor(vltr_problem_s *prob, const char *fn) {
    ProblemData &d = prob->data;
    m_ = d.nrows;
    loadRecord(solver_, d);
    // Osi's codes: 1 basic, 2 at upper, 3 at lower, 0 free.
    std::vector<int> cstat(static_cast<size_t>(d.ncols), 3), rstat(static_cast<size_t>(d.nrows), 1);
    if (basisHeld(*prob)) {
      auto osi = [](int code) { return code == VLTR_BASIS_BASIC ? 1 : code == VLTR_BASIS_UPPER ? 2 : code == VLTR_BASIS_LOWER ? 3 : 0; };
      int basics = 0;
      for (int j = 0; j < d.ncols; ++j) basics += (cstat[j] = osi(prob->basis.col[j])) == 1;
      for (int i = 0; i < d.nrows; ++i) basics += (rstat[i] = osi(prob->basis.row[i])) == 1;
      if (basics != d.nrows)
        return fail(prob, kErrState, "%s: the basis has %d basic variables for %d rows", fn, basics, d.nrows);
    }
    solver_.setBasisStatus(cstat.data(), rstat.data());
    cstat_ = cstat;
    rstat_ = rstat;
    solver_.enableFactorization();
    factored_ = true;
    return 0;
  }
  ~FactoredBasis() {
    if (factored_) solver_.disableFactorization();
  }
  // The basic variable of each position of B (ncols + i: row i's slack).
  void basics(int *index) { solver_.getBasics(index); }
  // Column i of B^-1 and row k of B^-1.
  void inverseColumn(int i, double *out) { solver_.getBInvCol(i, out); }
  void inverseRow(int k, double *out) { solver_.getBInvRow(k, out); }
  // B as a dense m x m array by rows, its columns the basic variables'
  // columns of [A I] in index order (norms do not depend on that order).
  std::vector<double> dense(const ProblemData &d) const {
    std::vector<double> b(static_cast<size_t>(m_) * m_, 0.0);
    int k = 0;
    for (int j = 0; j < d.ncols && k < m_; ++j) {
      if (cstat_[j] != 1) continue;
      for (int e = d.colStart[j]; e < d.colStart[j + 1]; ++e) b[static_cast<size_t>(d.rowIndex[e]) * m_ + k] = d.value[e];
      ++k;
    }
    for (int i = 0; i < d.nrows && k < m_; ++i)
      if (rstat_[i] == 1) b[static_cast<size_t>(i) * m_ + k++] = 1.0;
    return b;
  }

 private:
  std::vector<int> cstat_, rstat_;
  OsiClpSolverInterface solver_;
  int m_ = 0;
  bool factored_ = false;
};

// vec := B^-1 vec (ftran) or vec := vec' B^-1 (btran).
int transform(VLTRprob prob, const char *fn, double *vec, bool forward) {
  return problemCall(prob, fn, [&] {
    const int m = prob->data.nrows;
    if (int rc = requireArray(prob, fn, "vec", vec, m)) return rc;
    if (m == 0) return 0;
    try {
      FactoredBasis basis;
      if (int rc = basis.factor(prob, fn)) return rc;
      std::vector<double> result(static_cast<size_t>(m), 0.0), line(static_cast<size_t>(m));
      for (int k = 0; k < m; ++k) {
        if (vec[k] == 0.0) continue;
        // Column k of B^-1 scaled by vec[k] sums to B^-1 vec; row k by
        // vec[k] sums to vec' B^-1.
        if (forward)
          basis.inverseColumn(k, line.data());
        else
          basis.inverseRow(k, line.data());
        for (int i = 0; i < m; ++i) result[i] += vec[k] * line[i];
      }
      std::copy(result.begin(), result.end(), vec);
      return 0;
    } catch (const CoinError &e) {
      return fail(prob, kErrInternal, "%s: the factorization failed in %s: %s", fn, e.methodName().c_str(),
                  e.message().c_str());
    }
  });
}

int getRay(VLTRprob prob, const char *fn, double *ray, int *hasray, bool primal) {
  return problemCall(prob, fn, [&] {
    if (!hasray) return fail(prob, kErrArgument, "%s: null result pointer", fn);
    const std::vector<double> &stored = primal ? prob->result.primalRay : prob->result.dualRay;
    *hasray = stored.empty() ? 0 : 1;
    if (ray && !stored.empty()) std::copy(stored.begin(), stored.end(), ray);
    return 0;
  });
}

// Indices of the infeasibilities of the last LP solution: columns outside
// their bounds, rows outside their limits, row duals and reduced costs of
// the wrong sign (as VLTRcalcsolinfo's property 2 judges them).
int getInfeasibilities(VLTRprob prob, const char *fn, int *npv, int *nps, int *nds, int *ndv, int mx[], int mslack[],
                       int mdual[], int mdj[]) {
  return problemCall(prob, fn, [&] {
    if (!npv || !nps || !nds || !ndv) return fail(prob, kErrArgument, "%s: null count pointer", fn);
    const SolveResult &r = prob->result;
    const ProblemData &d = prob->data;
    if (r.status == VLTR_LP_UNSTARTED) return fail(prob, kErrState, "%s: no LP solution", fn);
    const double feastol = prob->controls.dbls[kFeasTol], opttol = prob->controls.dbls[kOptimalityTol];
    *npv = *nps = *nds = *ndv = 0;
    const double s = d.objSense;
    for (int j = 0; j < d.ncols; ++j) {
      const double x = r.x[j];
      if (x < d.colLower[j] - feastol || x > d.colUpper[j] + feastol) {
        if (mx) mx[*npv] = j;
        ++*npv;
      }
      const double dj = s * r.dj[j];
      const bool atLower = x <= d.colLower[j] + feastol, atUpper = x >= d.colUpper[j] - feastol;
      const double violation = atLower && atUpper ? 0.0 : atLower ? -dj : atUpper ? dj : fabs(dj);
      if (violation > opttol) {
        if (mdj) mdj[*ndv] = j;
        ++*ndv;
      }
    }
    for (int i = 0; i < d.nrows; ++i) {
      double lower, upper;
      rowBounds(d.rowType[i], d.rhs[i], d.range[i], &lower, &upper);
      const double activity = d.rhs[i] - r.slack[i];
      if (activity < lower - feastol || activity > upper + feastol) {
        if (mslack) mslack[*nps] = i;
        ++*nps;
      }
      const double y = s * r.dual[i];
      const bool wrong = (d.rowType[i] == 'L' && y > opttol) || (d.rowType[i] == 'G' && y < -opttol) ||
                         (d.rowType[i] == 'N' && fabs(y) > opttol);
      if (wrong) {
        if (mdual) mdual[*nds] = i;
        ++*nds;
      }
    }
    return 0;
  });
}

}  // namespace

extern "C" {

int VLTRftran(VLTRprob prob, double vec[]) { return transform(prob, "VLTRftran", vec, true); }

int VLTRbtran(VLTRprob prob, double vec[]) { return transform(prob, "VLTRbtran", vec, false); }

int VLTRgetpivotorder(VLTRprob prob, int mpiv[]) {
  const char *fn = "VLTRgetpivotorder";
  return problemCall(prob, fn, [&] {
    const ProblemData &d = prob->data;
    if (int rc = requireArray(prob, fn, "mpiv", mpiv, d.nrows)) return rc;
    if (d.nrows == 0) return 0;
    try {
      FactoredBasis basis;
      if (int rc = basis.factor(prob, fn)) return rc;
      std::vector<int> index(static_cast<size_t>(d.nrows));
      basis.basics(index.data());
      // Rows first: row i's slack is i, column j is nrows + j.
      for (int k = 0; k < d.nrows; ++k) mpiv[k] = index[k] >= d.ncols ? index[k] - d.ncols : d.nrows + index[k];
      return 0;
    } catch (const CoinError &e) {
      return fail(prob, kErrInternal, "%s: the factorization failed in %s: %s", fn, e.methodName().c_str(),
                  e.message().c_str());
    }
  });
}

// The ratio test of variable in (rows first: row i's slack i = rhs - a.x,
// column j nrows + j) entering the held basis from its bound: the basic
// variables (or in itself, by a bound flip) that limit its step first.
int VLTRgetpivots(VLTRprob prob, int in, int outlist[], double x[], double *objective, int *npiv, int maxpiv) {
  const char *fn = "VLTRgetpivots";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    const int m = d.nrows, n = d.ncols;
    if (in < 0 || in >= m + n) return fail(prob, kErrArgument, "%s: variable %d is outside 0..%d", fn, in, m + n - 1);
    if (!npiv) return fail(prob, kErrArgument, "%s: null result pointer", fn);
    if (maxpiv < 0) return fail(prob, kErrArgument, "%s: negative maxpiv %d", fn, maxpiv);
    try {
      FactoredBasis basis;
      if (int rc = basis.factor(prob, fn)) return rc;
      // Bounds and codes of every variable, rows first.
      std::vector<double> lower(static_cast<size_t>(m + n)), upper(static_cast<size_t>(m + n));
      std::vector<int> code(static_cast<size_t>(m + n));
      const bool held = basisHeld(*prob);
      for (int i = 0; i < m; ++i) {
        double lo, up;
        rowBounds(d.rowType[i], d.rhs[i], d.range[i], &lo, &up);
        lower[i] = up >= VLTR_INFINITY ? -VLTR_INFINITY : d.rhs[i] - up;
        upper[i] = lo <= -VLTR_INFINITY ? VLTR_INFINITY : d.rhs[i] - lo;
        // A row's code tells its activity's limit: the slack sits at the other.
        const int c = held ? prob->basis.row[i] : VLTR_BASIS_BASIC;
        code[i] = c == VLTR_BASIS_UPPER ? VLTR_BASIS_LOWER : c == VLTR_BASIS_LOWER ? VLTR_BASIS_UPPER : c;
      }
      for (int j = 0; j < n; ++j) {
        lower[m + j] = d.colLower[j];
        upper[m + j] = d.colUpper[j];
        code[m + j] = held ? prob->basis.col[j] : VLTR_BASIS_LOWER;
      }
      if (code[in] == VLTR_BASIS_BASIC) return fail(prob, kErrArgument, "%s: variable %d is basic", fn, in);
      // Nonbasic values at their bounds (0 for an infinite one), then the
      // basic values from B x_B = rhs - N x_N.
      std::vector<double> value(static_cast<size_t>(m + n), 0.0), r(d.rhs);
      for (int v = 0; v < m + n; ++v) {
        if (code[v] == VLTR_BASIS_BASIC) continue;
        const double bound = code[v] == VLTR_BASIS_UPPER ? upper[v] : lower[v];
        value[v] = fabs(bound) < VLTR_INFINITY ? bound
                   : v >= m && held && prob->basis.x.size() == static_cast<size_t>(n) ? prob->basis.x[v - m]
                                                                                       : 0.0;
        if (v < m) {
          r[v] -= value[v];
        } else {
          for (int e = d.colStart[v - m]; e < d.colStart[v - m + 1]; ++e) r[d.rowIndex[e]] -= d.value[e] * value[v];
        }
      }
      std::vector<int> basics(static_cast<size_t>(m));
      basis.basics(basics.data());
      std::vector<double> line(static_cast<size_t>(m)), xb(static_cast<size_t>(m), 0.0), dir(static_cast<size_t>(m), 0.0);
      for (int i = 0; i < m; ++i) {
        if (r[i] == 0.0) continue;
        basis.inverseColumn(i, line.data());
        for (int k = 0; k < m; ++k) xb[k] += r[i] * line[k];
      }
      // The entering column: e_i for a slack, A_j for a column.
      if (in < m) {
        basis.inverseColumn(in, dir.data());
      } else {
        for (int e = d.colStart[in - m]; e < d.colStart[in - m + 1]; ++e) {
          basis.inverseColumn(d.rowIndex[e], line.data());
          for (int k = 0; k < m; ++k) dir[k] += d.value[e] * line[k];
        }
      }
      auto position = [&](int k) { return basics[k] >= n ? basics[k] - n : m + basics[k]; };
      for (int k = 0; k < m; ++k) value[position(k)] = xb[k];
      // The step t of in (up from a lower bound, else down) moves x_B by
      // -sign t dir.
      const double sign = code[in] == VLTR_BASIS_UPPER ? -1.0 : 1.0;
      constexpr double kPivotTol = 1e-9;
      std::vector<std::pair<double, int>> limits;
      if (upper[in] - lower[in] < VLTR_INFINITY) limits.push_back({upper[in] - lower[in], in});
      for (int k = 0; k < m; ++k) {
        const double move = sign * dir[k];
        const int v = position(k);
        if (move > kPivotTol && lower[v] > -VLTR_INFINITY) limits.push_back({(value[v] - lower[v]) / move, v});
        if (move < -kPivotTol && upper[v] < VLTR_INFINITY) limits.push_back({(upper[v] - value[v]) / -move, v});
      }
      *npiv = 0;
      if (limits.empty()) return 0;  // an unbounded step
      double step = limits[0].first;
      for (const auto &l : limits) step = std::min(step, l.first);
      step = std::max(step, 0.0);
      for (const auto &l : limits)
        if (l.first <= step + kPivotTol * (1.0 + fabs(step))) {
          if (outlist && *npiv < maxpiv) outlist[*npiv] = l.second;
          ++*npiv;
        }
      value[in] += sign * step;
      for (int k = 0; k < m; ++k) value[position(k)] -= sign * step * dir[k];
      if (x) std::copy(value.begin(), value.end(), x);
      if (objective) {
        double f = -d.objRhs;
        for (int j = 0; j < n; ++j) f += d.obj[j] * value[m + j];
        for (const auto &e : d.quad)
          f += e.second * value[m + e.first.first] * value[m + e.first.second] *
               (e.first.first == e.first.second ? 0.5 : 1.0);
        *objective = f;
      }
      return 0;
    } catch (const CoinError &e) {
      return fail(prob, kErrInternal, "%s: the factorization failed in %s: %s", fn, e.methodName().c_str(),
                  e.message().c_str());
    }
  });
}

int VLTRgetprimalray(VLTRprob prob, double ray[], int *hasray) {
  return getRay(prob, "VLTRgetprimalray", ray, hasray, true);
}

int VLTRgetdualray(VLTRprob prob, double ray[], int *hasray) {
  return getRay(prob, "VLTRgetdualray", ray, hasray, false);
}

int VLTRgetunbvec(VLTRprob prob, int *seq) {
  const char *fn = "VLTRgetunbvec";
  return problemCall(prob, fn, [&] {
    if (!seq) return fail(prob, kErrArgument, "%s: null result pointer", fn);
    const std::vector<double> &ray = prob->result.primalRay;
    *seq = -1;
    double largest = 0.0;
    for (size_t j = 0; j < ray.size(); ++j)
      if (fabs(ray[j]) > largest) {
        largest = fabs(ray[j]);
        *seq = static_cast<int>(j);
      }
    return 0;
  });
}

int VLTRgetinfeas(VLTRprob prob, int *npv, int *nps, int *nds, int *ndv, int mx[], int mslack[], int mdual[],
                  int mdj[]) {
  return getInfeasibilities(prob, "VLTRgetinfeas", npv, nps, nds, ndv, mx, mslack, mdual, mdj);
}

int VLTRgetscaledinfeas(VLTRprob prob, int *npv, int *nps, int *nds, int *ndv, int mx[], int mslack[], int mdual[],
                        int mdj[]) {
  return getInfeasibilities(prob, "VLTRgetscaledinfeas", npv, nps, nds, ndv, mx, mslack, mdual, mdj);
}

// type 0: condition estimate |B| |B^-1|, 1: |B^-1|, 2: |B|; norm 0: the
// largest absolute row sum, 1: the largest absolute column sum, 2: the
// Frobenius norm.  Nothing is scaled, so ifscaled changes nothing.
int VLTRbasisstability(VLTRprob prob, int type, int norm, int ifscaled, double *value) {
  const char *fn = "VLTRbasisstability";
  (void)ifscaled;
  return problemCall(prob, fn, [&] {
    if (type < 0 || type > 2) return fail(prob, kErrArgument, "%s: unknown type %d", fn, type);
    if (norm < 0 || norm > 2) return fail(prob, kErrArgument, "%s: unknown norm %d", fn, norm);
    if (!value) return fail(prob, kErrArgument, "%s: null result pointer", fn);
    const int m = prob->data.nrows;
    *value = 0.0;
    if (m == 0) return 0;
    try {
      FactoredBasis basis;
      if (int rc = basis.factor(prob, fn)) return rc;
      std::vector<double> inverse(static_cast<size_t>(m) * m), column(static_cast<size_t>(m));
      for (int i = 0; i < m; ++i) {
        basis.inverseColumn(i, column.data());
        for (int k = 0; k < m; ++k) inverse[static_cast<size_t>(k) * m + i] = column[k];
      }
      auto matrixNorm = [&](const std::vector<double> &a) {
        double largest = 0.0, squares = 0.0;
        for (int r = 0; r < m; ++r) {
          double row = 0.0, col = 0.0;
          for (int c = 0; c < m; ++c) {
            const double v = a[static_cast<size_t>(r) * m + c];
            row += fabs(v);
            col += fabs(a[static_cast<size_t>(c) * m + r]);
            squares += v * v;
          }
          largest = std::max(largest, norm == 0 ? row : col);
        }
        return norm == 2 ? sqrt(squares) : largest;
      };
      const double inverseNorm = matrixNorm(inverse);
      if (type == 1) {
        *value = inverseNorm;
        return 0;
      }
      const double basisNorm = matrixNorm(basis.dense(prob->data));
      *value = type == 2 ? basisNorm : basisNorm * inverseNorm;
      return 0;
    } catch (const CoinError &e) {
      return fail(prob, kErrInternal, "%s: the factorization failed in %s: %s", fn, e.methodName().c_str(),
                  e.message().c_str());
    }
  });
}

}  // extern "C"

namespace {

// A basis file's name: the one given, or the problem name with ".bss".
std::string basisFileName(const vltr_problem_s *prob, const char *filename) {
  if (filename && *filename) return filename;
  return (prob->name.empty() ? std::string("problem") : prob->name) + ".bss";
}

// Index of a file name among count names of list (unnamed ones as kind
// followed by the index), or -1.
int indexOfFileName(NameList &list, int count, const std::string &name, char kind) {
  int index = findName(list, name);
  if (index >= 0) return index;
  if (name.size() > 1 && name[0] == kind) {
    char *end = nullptr;
    long k = strtol(name.c_str() + 1, &end, 10);
    if (*end == '\0' && k >= 0 && k < count && list.names[k].empty()) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

extern "C" {

// The MPS basis format: "NAME", then per basic column paired with a
// nonbasic row " XU column row" (the row's activity at its upper limit) or
// " XL column row" (at its lower limit), per other column at its upper
// bound " UL column", and "ENDATA"; everything not listed is as in the slack
// basis (rows basic, columns at their lower bounds).
int VLTRwritebasis(VLTRprob prob, const char *filename, const char *flags) {
  const char *fn = "VLTRwritebasis";
  (void)flags;
  return problemCall(prob, fn, [&] {
    const std::string name = basisFileName(prob, filename);
    const ProblemData &d = prob->data;
    const bool held = basisHeld(*prob);
    std::vector<int> nonbasicRows;
    for (int i = 0; held && i < d.nrows; ++i)
      if (prob->basis.row[i] != VLTR_BASIS_BASIC) nonbasicRows.push_back(i);
    FILE *file = fopen(name.c_str(), "w");
    if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\": %s", fn, name.c_str(), strerror(errno));
    fprintf(file, "NAME          %s\n", prob->name.empty() ? "problem" : prob->name.c_str());
    size_t paired = 0;
    for (int j = 0; held && j < d.ncols; ++j) {
      const std::string col = fileName(d.colNames, j, 'C');
      const int code = prob->basis.col[j];
      if (code == VLTR_BASIS_BASIC && paired < nonbasicRows.size()) {
        const int i = nonbasicRows[paired++];
        fprintf(file, " %s %s %s\n", prob->basis.row[i] == VLTR_BASIS_UPPER ? "XU" : "XL", col.c_str(),
                fileName(d.rowNames, i, 'R').c_str());
      } else if (code == VLTR_BASIS_UPPER) {
        fprintf(file, " UL %s\n", col.c_str());
      }
    }
    fprintf(file, "ENDATA\n");
    const bool ok = !ferror(file);
    return fclose(file) == 0 && ok ? 0 : fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\"", fn, name.c_str());
  });
}

int VLTRreadbasis(VLTRprob prob, const char *filename, const char *flags) {
  const char *fn = "VLTRreadbasis";
  (void)flags;
  return problemCall(prob, fn, [&] {
    const std::string name = basisFileName(prob, filename);
    ProblemData &d = prob->data;
    std::string why;
    FILE *file = openRegularFile(name.c_str(), &why);
    if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot read \"%s\": %s", fn, name.c_str(), why.c_str());
    BasisRecord basis;
    basis.col.assign(static_cast<size_t>(d.ncols), VLTR_BASIS_LOWER);
    basis.row.assign(static_cast<size_t>(d.nrows), VLTR_BASIS_BASIC);
    char line[2 * VLTR_MAXNAMELENGTH + 64];
    int number = 0;
    bool named = false, ended = false;
    std::string problem;
    while (!ended && fgets(line, sizeof line, file)) {
      ++number;
      char type[8] = "", first[VLTR_MAXNAMELENGTH + 1] = "", second[VLTR_MAXNAMELENGTH + 1] = "";
      const int fields = sscanf(line, "%7s %1024s %1024s", type, first, second);
      if (fields <= 0) continue;
      const std::string kind = type;
      int rc = 0;
      if (kind == "NAME" && !named) {
        named = true;
      } else if (kind == "ENDATA") {
        ended = true;
      } else if (named && (kind == "XU" || kind == "XL") && fields == 3) {
        const int j = indexOfFileName(d.colNames, d.ncols, first, 'C');
        const int i = indexOfFileName(d.rowNames, d.nrows, second, 'R');
        if (j < 0 || i < 0) rc = 1;
        if (!rc) {
          basis.col[j] = VLTR_BASIS_BASIC;
          basis.row[i] = kind == "XU" ? VLTR_BASIS_UPPER : VLTR_BASIS_LOWER;
        }
      } else if (named && (kind == "UL" || kind == "LL") && fields >= 2) {
        const int j = indexOfFileName(d.colNames, d.ncols, first, 'C');
        if (j < 0) rc = 1;
        if (!rc) basis.col[j] = kind == "UL" ? VLTR_BASIS_UPPER : VLTR_BASIS_LOWER;
      } else {
        rc = 2;
      }
      if (rc) {
        fclose(file);
        return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" line %d: %s", fn, name.c_str(), number,
                    rc == 1 ? "names no column or row of the problem" : "is no line of a basis file");
      }
    }
    fclose(file);
    if (!ended) return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" has no ENDATA line", fn, name.c_str());
    prob->basis = std::move(basis);
    return 0;
  });
}

}  // extern "C"
