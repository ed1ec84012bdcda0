// Reading the problem's data by ranges and entries, its presolve state (the
// library presolves nothing, so it is the problem itself), and values
// computed from vectors the caller gives.
#include <math.h>

#include <algorithm>

#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/quadratic_terms.h"
#include "records/row_bounds.h"

using namespace vltr;

namespace {

// Q x (the full symmetric product) of the objective.
std::vector<double> quadProduct(const ProblemData &d, const double *x) {
  std::vector<double> qx(static_cast<size_t>(d.ncols), 0.0);
  // An off-diagonal term is stored once but stands for two entries of the symmetric matrix, so it
  // feeds both columns; a diagonal term feeds its own once. With the single term (0,1) = 2 and x =
  // (1, 3), qx becomes (6, 2).
  for (const auto &e : d.quad) {
    const int i = e.first.first, j = e.first.second;
    qx[i] += e.second * x[j];
    if (i != j) qx[j] += e.second * x[i];
  }
  return qx;
}

// Row activities a.x of every row.
std::vector<double> activities(ProblemData &d, const double *x) {
  // The loops below read colStart, rowIndex and value, while entries can also wait in the separate
  // pending list, so the matrix is settled first.
  settleMatrix(d);
  std::vector<double> ax(static_cast<size_t>(d.nrows), 0.0);
  for (int j = 0; j < d.ncols; ++j)
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) ax[d.rowIndex[k]] += d.value[k] * x[j];
  return ax;
}

// The compressed form of a range of columns or of rows, entries by the
// other index: starts (n + 1), indices and values.
struct Compressed {
  std::vector<int64_t> start;
  std::vector<int> index;
  std::vector<double> value;
};

// Starts are relative to the copy, not to the whole matrix: columns of 2, 0 and 1 entries give 0,
// 2, 2, 3. The caller must have checked the range, as colStart is indexed without a test.
Compressed columnRange(ProblemData &d, int first, int last) {
  settleMatrix(d);
  Compressed c;
  for (int j = first; j <= last; ++j) {
    c.start.push_back(static_cast<int64_t>(c.index.size()));
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) {
      c.index.push_back(d.rowIndex[k]);
      c.value.push_back(d.value[k]);
    }
  }
  c.start.push_back(static_cast<int64_t>(c.index.size()));
  return c;
}

// The matrix is stored by columns, so picking out rows takes a pass over all its entries, even for
// a single row. Columns are visited in rising order, which leaves each row's list sorted by column
// without a sort. The range must have been checked: a negative length would become a huge unsigned
// size for rows.
Compressed rowRange(ProblemData &d, int first, int last) {
  settleMatrix(d);
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<size_t>(last - first + 1));
  for (int j = 0; j < d.ncols; ++j)
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k)
      if (d.rowIndex[k] >= first && d.rowIndex[k] <= last) rows[d.rowIndex[k] - first].push_back({j, d.value[k]});
  Compressed c;
  for (const auto &r : rows) {
    c.start.push_back(static_cast<int64_t>(c.index.size()));
    for (const auto &e : r) {
      c.index.push_back(e.first);
      c.value.push_back(e.second);
    }
  }
  c.start.push_back(static_cast<int64_t>(c.index.size()));
  return c;
}

// The quadratic objective of a range of columns, both triangles listed.
Compressed quadRange(const QuadMap &quad, int first, int last) {
  std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(last - first + 1));
  for (const auto &e : quad) {
    const int i = e.first.first, j = e.first.second;
    // A term (i, j) goes to column i and, off the diagonal, also to column j, each only if that
    // column is in the range. The term (0,1) = 2 gives two entries for the range 0..1 and one for
    // 0..0; the test j != i keeps a diagonal term from being listed twice.
    if (i >= first && i <= last) cols[i - first].push_back({j, e.second});
    if (j != i && j >= first && j <= last) cols[j - first].push_back({i, e.second});
  }
  Compressed c;
  for (auto &col : cols) {
    // Sorted by the other index, so that the order within a column does not hang on how the map
    // arranges its keys.
    std::sort(col.begin(), col.end());
    c.start.push_back(static_cast<int64_t>(c.index.size()));
    for (const auto &e : col) {
      c.index.push_back(e.first);
      c.value.push_back(e.second);
    }
  }
  c.start.push_back(static_cast<int64_t>(c.index.size()));
  return c;
}

// The counting and filling call of the sparse getters: with all arrays
// null (or size 0) only *nels; otherwise at most size entries and all
// starts, the starts telling where each list would begin in full.
template <typename Start>
int deliver(vltr_problem_s *prob, const char *fn, const Compressed &c, Start *start, int *index, double *value,
            int64_t size, int64_t *nels) {
  *nels = static_cast<int64_t>(c.index.size());
  // *nels is already written here, so a call refused for its size still leaves the full count
  // behind.
  if (size < 0) return fail(prob, kErrArgument, "%s: negative size %lld", fn, static_cast<long long>(size));
  // The starts are written whatever size is, so the array needs one slot more than the range has
  // columns or rows. With lists of 2 and 3 entries and size 3, the starts are 0, 2, 5, *nels is 5
  // and three entries are copied, so the last start lies beyond what was filled.
  for (size_t k = 0; start && k < c.start.size(); ++k) start[k] = static_cast<Start>(c.start[k]);
  const size_t n = std::min(static_cast<size_t>(size), c.index.size());
  for (size_t k = 0; k < n; ++k) {
    if (index) index[k] = c.index[k];
    if (value) value[k] = c.value[k];
  }
  return 0;
}

// Both ends are inclusive and an empty range is refused, so once this has returned 0 the helpers
// above can size and index by first and last.
int requireColumns(vltr_problem_s *prob, const char *fn, int first, int last) {
  return requireRange(prob, fn, first, last, prob->data.ncols, "columns");
}

int requireRowsRange(vltr_problem_s *prob, const char *fn, int first, int last) {
  return requireRange(prob, fn, first, last, prob->data.nrows, "rows");
}

// position only enters the message, where it tells which of the call's index arguments was bad: 0
// for the first, 1 for the second.
int requireRow(vltr_problem_s *prob, const char *fn, int row, int position) {
  return requireIndex(prob, fn, "rows", row, prob->data.nrows, position);
}

int requireColumn(vltr_problem_s *prob, const char *fn, int col, int position) {
  return requireIndex(prob, fn, "columns", col, prob->data.ncols, position);
}

int requireOut(vltr_problem_s *prob, const char *fn, const void *out) {
  return out ? 0 : fail(prob, kErrArgument, "%s: null result pointer", fn);
}

}  // namespace

extern "C" {

int VLTRgetobj(VLTRprob prob, double obj[], int first, int last) {
  const char *fn = "VLTRgetobj";
  return problemCall(prob, fn, [&] {
    if (int rc = requireColumns(prob, fn, first, last)) return rc;
    if (int rc = requireOut(prob, fn, obj)) return rc;
    std::copy(prob->data.obj.begin() + first, prob->data.obj.begin() + last + 1, obj);
    return 0;
  });
}

int VLTRgetcoef(VLTRprob prob, int row, int col, double *value) {
  const char *fn = "VLTRgetcoef";
  return problemCall(prob, fn, [&] {
    if (int rc = requireRow(prob, fn, row, 0)) return rc;
    if (int rc = requireColumn(prob, fn, col, 1)) return rc;
    if (int rc = requireOut(prob, fn, value)) return rc;
    ProblemData &d = prob->data;
    settleMatrix(d);
    *value = 0.0;
    // A position without a stored entry keeps the 0.0 set above.
    for (int k = d.colStart[col]; k < d.colStart[col + 1]; ++k)
      if (d.rowIndex[k] == row) *value = d.value[k];
    return 0;
  });
}

int VLTRgetqrowcoeff(VLTRprob prob, int row, int icol, int jcol, double *value) {
  const char *fn = "VLTRgetqrowcoeff";
  return problemCall(prob, fn, [&] {
    if (int rc = requireRow(prob, fn, row, 0)) return rc;
    if (int rc = requireColumn(prob, fn, icol, 1)) return rc;
    if (int rc = requireColumn(prob, fn, jcol, 2)) return rc;
    if (int rc = requireOut(prob, fn, value)) return rc;
    *value = 0.0;
    // find is used rather than operator[], so that asking about a row without quadratic terms does
    // not add an empty map for it.
    auto r = prob->data.rowQuad.find(row);
    if (r != prob->data.rowQuad.end()) {
      auto e = r->second.find(quadKey(icol, jcol));
      if (e != r->second.end()) *value = e->second;
    }
    return 0;
  });
}

int VLTRgetcols64(VLTRprob prob, int64_t mstart[], int mrwind[], double dmatval[], int64_t size, int64_t *nels,
                  int first, int last) {
  const char *fn = "VLTRgetcols64";
  return problemCall(prob, fn, [&] {
    if (int rc = requireColumns(prob, fn, first, last)) return rc;
    if (int rc = requireOut(prob, fn, nels)) return rc;
    // nels has to be checked before this, since deliver writes through it first of all. The range
    // is copied in full even when the caller only wants the count.
    return deliver(prob, fn, columnRange(prob->data, first, last), mstart, mrwind, dmatval, size, nels);
  });
}

int VLTRgetrows64(VLTRprob prob, int64_t mstart[], int mclind[], double dmatval[], int64_t size, int64_t *nels,
                  int first, int last) {
  const char *fn = "VLTRgetrows64";
  return problemCall(prob, fn, [&] {
    if (int rc = requireRowsRange(prob, fn, first, last)) return rc;
    if (int rc = requireOut(prob, fn, nels)) return rc;
    // Each call passes over the whole matrix, so one call on a wide range costs far less than many
    // calls on single rows.
    return deliver(prob, fn, rowRange(prob->data, first, last), mstart, mclind, dmatval, size, nels);
  });
}

int VLTRgetmqobj64(VLTRprob prob, int64_t mstart[], int mclind[], double dobjval[], int64_t size, int64_t *nels,
                   int first, int last) {
  const char *fn = "VLTRgetmqobj64";
  return problemCall(prob, fn, [&] {
    if (int rc = requireColumns(prob, fn, first, last)) return rc;
    if (int rc = requireOut(prob, fn, nels)) return rc;
    return deliver(prob, fn, quadRange(prob->data.quad, first, last), mstart, mclind, dobjval, size, nels);
  });
}

int VLTRgetqrowqmatrix(VLTRprob prob, int row, int mstart[], int mclind[], double dqe[], int size, int *nels, int first,
                       int last) {
  const char *fn = "VLTRgetqrowqmatrix";
  return problemCall(prob, fn, [&] {
    if (int rc = requireRow(prob, fn, row, 0)) return rc;
    if (int rc = requireColumns(prob, fn, first, last)) return rc;
    if (int rc = requireOut(prob, fn, nels)) return rc;
    // A row without quadratic terms is served from this empty map and then takes the same path as
    // the others, giving starts of 0 and a count of 0.
    static const QuadMap none;
    auto r = prob->data.rowQuad.find(row);
    int64_t count = 0;
    // The count goes through a 64-bit local because deliver takes an int64_t pointer while nels is
    // an int here.
    int rc = deliver(prob, fn, quadRange(r == prob->data.rowQuad.end() ? none : r->second, first, last), mstart, mclind,
                     dqe, size, &count);
    *nels = static_cast<int>(count);
    return rc;
  });
}

int VLTRgetqrowqmatrixtriplets(VLTRprob prob, int row, int *nqelem, int mqcol1[], int mqcol2[], double dqe[]) {
  const char *fn = "VLTRgetqrowqmatrixtriplets";
  return problemCall(prob, fn, [&] {
    if (int rc = requireRow(prob, fn, row, 0)) return rc;
    if (int rc = requireOut(prob, fn, nqelem)) return rc;
    auto r = prob->data.rowQuad.find(row);
    *nqelem = 0;
    if (r == prob->data.rowQuad.end()) return 0;
    // Terms are listed as stored, once each, unlike the symmetric listing of VLTRgetqrowqmatrix:
    // (0,0) and (0,1) give 2 triplets here, but 3 entries there over columns 0..1. There is no
    // size argument, so a first call with the three arrays null gives the length they need.
    for (const auto &e : r->second) {
      if (mqcol1) mqcol1[*nqelem] = e.first.first;
      if (mqcol2) mqcol2[*nqelem] = e.first.second;
      if (dqe) dqe[*nqelem] = e.second;
      ++*nqelem;
    }
    return 0;
  });
}

int VLTRgetqrows(VLTRprob prob, int *nrows, int rows[]) {
  const char *fn = "VLTRgetqrows";
  return problemCall(prob, fn, [&] {
    if (int rc = requireOut(prob, fn, nrows)) return rc;
    *nrows = 0;
    // A row whose map is empty has no quadratic terms left to report and is skipped. With rows
    // null the loop only counts.
    for (const auto &r : prob->data.rowQuad)
      if (!r.second.empty()) {
        if (rows) rows[*nrows] = r.first;
        ++*nrows;
      }
    return 0;
  });
}

int VLTRgetindicators(VLTRprob prob, int inds[], int comps[], int first, int last) {
  const char *fn = "VLTRgetindicators";
  return problemCall(prob, fn, [&] {
    if (int rc = requireRowsRange(prob, fn, first, last)) return rc;
    const ProblemData &d = prob->data;
    for (int i = first; i <= last; ++i) {
      if (inds) inds[i - first] = d.indicatorCol[i];
      // A negative indicatorCol marks a row without an indicator. Its comps entry is 0 whatever
      // indicatorComp holds, while inds gets the negative value as stored.
      if (comps) comps[i - first] = d.indicatorCol[i] < 0 ? 0 : d.indicatorComp[i];
    }
    return 0;
  });
}

int VLTRgetglobal64(VLTRprob prob, int *ngents, int *nsets, char qgtype[], int mgcols[], double dlim[], char qstype[],
                    int64_t msstart[], int mscols[], double dref[]) {
  const char *fn = "VLTRgetglobal64";
  return problemCall(prob, fn, [&] {
    if (int rc = requireOut(prob, fn, ngents)) return rc;
    if (int rc = requireOut(prob, fn, nsets)) return rc;
    const ProblemData &d = prob->data;
    int n = 0;
    for (int j = 0; j < d.ncols; ++j) {
      // n is both the count and the next free slot, so the output has no gaps: with column types
      // C, I, B, mgcols gets 1, 2 and *ngents becomes 2.
      if (d.colType[j] == 'C') continue;
      if (qgtype) qgtype[n] = d.colType[j];
      if (mgcols) mgcols[n] = j;
      if (dlim) dlim[n] = columnLimit(d, j);
      ++n;
    }
    *ngents = n;
    *nsets = static_cast<int>(d.sets.size());
    int64_t next = 0;
    // Members of successive sets follow each other, as next runs on from set to set. Sets of 3 and
    // 2 members give msstart 0, 3, 5, so msstart needs one slot more than there are sets, and its
    // last value is the length needed for mscols and dref.
    for (size_t s = 0; s < d.sets.size(); ++s) {
      if (qstype) qstype[s] = d.sets[s].type;
      if (msstart) msstart[s] = next;
      for (size_t k = 0; k < d.sets[s].cols.size(); ++k, ++next) {
        if (mscols) mscols[next] = d.sets[s].cols[k];
        if (dref) dref[next] = d.sets[s].weights[k];
      }
    }
    if (msstart) msstart[d.sets.size()] = next;
    return 0;
  });
}

int VLTRgetpresolvesol(VLTRprob prob, double x[], double slack[], double dual[], double dj[]) {
  return VLTRgetlpsol(prob, x, slack, dual, dj);
}

int VLTRgetpresolvebasis(VLTRprob prob, int rstatus[], int cstatus[]) { return VLTRgetbasis(prob, rstatus, cstatus); }

int VLTRgetpresolvemap(VLTRprob prob, int rowmap[], int colmap[]) {
  const char *fn = "VLTRgetpresolvemap";
  return problemCall(prob, fn, [&] {
    // Rows and columns map to themselves. A null array ends its loop at once, so either map can be
    // asked for alone.
    for (int i = 0; rowmap && i < prob->data.nrows; ++i) rowmap[i] = i;
    for (int j = 0; colmap && j < prob->data.ncols; ++j) colmap[j] = j;
    return 0;
  });
}

// There is nothing to undo, but problemCall still refuses a null handle and clears the last error
// text.
int VLTRpostsolve(VLTRprob prob) {
  return problemCall(prob, "VLTRpostsolve", [] { return 0; });
}

int VLTRcalcobjective(VLTRprob prob, const double x[], double *objective) {
  const char *fn = "VLTRcalcobjective";
  return problemCall(prob, fn, [&] {
    if (int rc = requireArray(prob, fn, "x", x, prob->data.ncols)) return rc;
    if (int rc = requireOut(prob, fn, objective)) return rc;
    const ProblemData &d = prob->data;
    std::vector<double> qx = quadProduct(d, x);
    double value = -d.objRhs;
    // The factor 0.5 goes with the full symmetric product from quadProduct: a diagonal term (0,0)
    // = 4 with x[0] = 3 gives qx[0] = 12 and adds 0.5 * 12 * 3 = 18.
    for (int j = 0; j < d.ncols; ++j) value += d.obj[j] * x[j] + 0.5 * qx[j] * x[j];
    *objective = value;
    return 0;
  });
}

int VLTRcalcslacks(VLTRprob prob, const double x[], double slacks[]) {
  const char *fn = "VLTRcalcslacks";
  return problemCall(prob, fn, [&] {
    if (int rc = requireArray(prob, fn, "x", x, prob->data.ncols)) return rc;
    if (int rc = requireArray(prob, fn, "slacks", slacks, prob->data.nrows)) return rc;
    std::vector<double> ax = activities(prob->data, x);
    // The formula is the same for each row type, so a 'G' row satisfied with room to spare has a
    // negative slack: right-hand side 4 and activity 6 give -2.
    for (int i = 0; i < prob->data.nrows; ++i) slacks[i] = prob->data.rhs[i] - ax[i];
    return 0;
  });
}

// Computes obj + Qx - A'y column by column. x may be null, while duals and djs are required as
// soon as there are rows or columns.
int VLTRcalcreducedcosts(VLTRprob prob, const double duals[], const double x[], double djs[]) {
  const char *fn = "VLTRcalcreducedcosts";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (int rc = requireArray(prob, fn, "duals", duals, d.nrows)) return rc;
    if (int rc = requireArray(prob, fn, "djs", djs, d.ncols)) return rc;
    // Without x the quadratic part's gradient is left out.
    std::vector<double> qx = x ? quadProduct(d, x) : std::vector<double>(static_cast<size_t>(d.ncols), 0.0);
    settleMatrix(d);
    for (int j = 0; j < d.ncols; ++j) {
      double dj = d.obj[j] + qx[j];
      for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) dj -= d.value[k] * duals[d.rowIndex[k]];
      djs[j] = dj;
    }
    return 0;
  });
}

// Properties: 0 largest bound or row violation, 1 the same over 1 + the
// largest |rhs| or bound, 2 largest reduced cost or dual of the wrong sign,
// 3 the same over 1 + the largest |objective coefficient|, 4 largest
// distance of an integer column to the nearest integer.
int VLTRcalcsolinfo(VLTRprob prob, const double x[], const double duals[], int property, double *value) {
  const char *fn = "VLTRcalcsolinfo";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (property < 0 || property > 4) return fail(prob, kErrArgument, "%s: unknown property %d", fn, property);
    if (int rc = requireArray(prob, fn, "x", x, d.ncols)) return rc;
    if (int rc = requireArray(prob, fn, "duals", duals, d.nrows)) return rc;
    if (int rc = requireOut(prob, fn, value)) return rc;
    const double tol = prob->controls.dbls[kFeasTol];
    // worst starts at 0, so a point that meets every condition gives 0 and not a negative margin.
    // scale starts at 1, so the division at the end never meets zero.
    double worst = 0.0, scale = 1.0;
    if (property <= 1) {
      std::vector<double> ax = activities(d, x);
      for (int j = 0; j < d.ncols; ++j) {
        worst = std::max({worst, d.colLower[j] - x[j], x[j] - d.colUpper[j]});
        // Infinite bounds stay out of the scale, as one of them would make any relative violation
        // vanish.
        if (fabs(d.colLower[j]) < VLTR_INFINITY) scale = std::max(scale, 1.0 + fabs(d.colLower[j]));
        if (fabs(d.colUpper[j]) < VLTR_INFINITY) scale = std::max(scale, 1.0 + fabs(d.colUpper[j]));
      }
      for (int i = 0; i < d.nrows; ++i) {
        double lower, upper;
        rowBounds(d.rowType[i], d.rhs[i], d.range[i], &lower, &upper);
        // At most one of the two differences is positive when lower <= upper. Bounds 2..5 and
        // activity 5.5 give -3.5 and 0.5; if this is the worst and the largest magnitude in the
        // scale is 9, property 1 returns 0.5 / 10 = 0.05.
        worst = std::max({worst, lower - ax[i], ax[i] - upper});
        scale = std::max(scale, 1.0 + fabs(d.rhs[i]));
      }
    } else if (property <= 3) {
      std::vector<double> qx = quadProduct(d, x);
      settleMatrix(d);
      // Minimizing: a column at its lower bound needs dj >= 0, at its upper
      // bound dj <= 0, between them dj = 0; an 'L' row needs y <= 0 and a
      // 'G' row y >= 0.  Maximizing flips the signs.
      const double s = d.objSense;
      for (int j = 0; j < d.ncols; ++j) {
        double dj = d.obj[j] + qx[j];
        for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) dj -= d.value[k] * duals[d.rowIndex[k]];
        dj *= s;
        // The tolerance lets a value just short of its bound count as sitting on it, so both flags
        // can hold for a column with equal or nearly equal bounds.
        const bool atLower = x[j] <= d.colLower[j] + tol, atUpper = x[j] >= d.colUpper[j] - tol;
        // At both bounds any sign of dj will do. At the lower bound only, dj = -0.2 is a violation
        // of 0.2, while dj = 0.3 gives -0.3, which the maximum with worst discards.
        double violation = atLower && atUpper ? 0.0 : atLower ? -dj : atUpper ? dj : fabs(dj);
        worst = std::max(worst, violation);
        scale = std::max(scale, 1.0 + fabs(d.obj[j]));
      }
      for (int i = 0; i < d.nrows; ++i) {
        const double y = s * duals[i];
        // An equality row is not tested, as its dual may take either sign. An 'N' row restricts
        // nothing, so any nonzero dual counts in full.
        if (d.rowType[i] == 'L') worst = std::max(worst, y);
        if (d.rowType[i] == 'G') worst = std::max(worst, -y);
        if (d.rowType[i] == 'N') worst = std::max(worst, fabs(y));
      }
    } else {
      // Columns of other types are not measured. The value 2.75 has 3 as its nearest integer and
      // gives 0.25; the distance cannot exceed 0.5.
      for (int j = 0; j < d.ncols; ++j)
        if (d.colType[j] == 'I' || d.colType[j] == 'B') worst = std::max(worst, fabs(x[j] - nearbyint(x[j])));
    }
    *value = (property == 1 || property == 3) ? worst / scale : worst;
    return 0;
  });
}

// Nothing is presolved: the row in terms of the presolved problem is the
// row itself, its entries checked and repeated columns summed.
int VLTRpresolverow(VLTRprob prob, char qrtype, int nzo, const int mcolso[], const double dvalo[], double drhso,
                    int maxcoeffs, int *nzp, int mcolsp[], double dvalp[], double *drhsp, int *status) {
  const char *fn = "VLTRpresolverow";
  return problemCall(prob, fn, [&] {
    // The call takes a right-hand side but no range, so a range row could not be described by its
    // arguments.
    if (!isRowType(qrtype) || qrtype == 'R' || qrtype == 'N')
      return fail(prob, kErrArgument, "%s: row type '%c' is none of 'L', 'G', 'E'", fn, qrtype);
    const IndexList cols{"mcolso", mcolso, "columns", prob->data.ncols, false};
    if (int rc = requireEntries(prob, fn, nzo, {cols}, "dvalo", dvalo, "coefficient")) return rc;
    if (int rc = requireNumber(prob, fn, "right-hand side", drhso, 0)) return rc;
    if (!nzp || !drhsp || !status) return fail(prob, kErrArgument, "%s: null result pointer", fn);
    std::map<int, double> row;
    // The map sums repeated columns and orders the result by column. Columns 4, 1, 4 with values
    // 2, 3, -2 leave 0 for column 4, which is dropped below, and 3 for column 1, so *nzp is 1.
    for (int k = 0; k < nzo; ++k) row[mcolso[k]] += dvalo[k];
    *nzp = 0;
    for (const auto &e : row) {
      if (e.second == 0.0) continue;
      // Counting goes on past maxcoeffs while storing stops, so after status -1 *nzp tells how
      // much room a repeated call needs.
      if (*nzp < maxcoeffs) {
        if (mcolsp) mcolsp[*nzp] = e.first;
        if (dvalp) dvalp[*nzp] = e.second;
      }
      ++*nzp;
    }
    *drhsp = drhso;
    // 0: the row is given whole; -1: more entries than maxcoeffs.
    *status = *nzp <= maxcoeffs ? 0 : -1;
    return 0;
  });
}

}  // extern "C"
