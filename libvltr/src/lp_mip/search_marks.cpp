// Branching directives (held per column or set, given to the branch and
// bound as priorities and preferred branches, kept in directive files),
// delayed rows, model cuts, rows and columns kept from presolve, and
// scaling exponents.
#include "search_marks.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <coin/CbcModel.hpp>
#include <coin/CbcSOS.hpp>
#include <coin/CbcSimpleInteger.hpp>

#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/file_reading.h"

namespace vltr {

namespace {

// Pseudo costs and priorities given without values.
constexpr int kDefaultPriority = 500;
// The limit itself is accepted, so priorities run 0..1000 with the default in the middle. Cbc
// branches first on objects with the lower number.
constexpr int kMaxPriority = 1000;

// Checks a whole call before anything is stored, so a bad entry late in the arrays leaves the
// directives as they were. The optional arrays may be null and are then not checked.
int checkDirectives(vltr_problem_s *prob, const char *fn, int n, const int *mcols, const int *mpri, const char *qbr,
                    const double *dupc, const double *ddpc) {
  if (int rc = requireCount(prob, fn, "count", n)) return rc;
  if (int rc = requireArray(prob, fn, "mcols", mcols, n)) return rc;
  const int nsets = static_cast<int>(prob->data.sets.size());
  for (int k = 0; k < n; ++k) {
    // Sets are numbered downwards from -1, so set s has index -1 - s: with 3 sets, -1..-3 pass and
    // -4 is refused.
    if (mcols[k] >= prob->data.ncols || mcols[k] < -nsets)
      return fail(prob, kErrArgument, "%s: mcols[%d] = %d names no column (0..%d) and no set (-1..-%d)", fn, k,
                  mcols[k], prob->data.ncols - 1, nsets);
    // The sign test must come first, because a set's negative index would read before the start of
    // colType.
    if (mcols[k] >= 0 && prob->data.colType[mcols[k]] == 'C')
      return fail(prob, kErrArgument, "%s: column %d of mcols[%d] is continuous", fn, mcols[k], k);
    if (mpri && (mpri[k] < 0 || mpri[k] > kMaxPriority))
      return fail(prob, kErrArgument, "%s: priority %d (entry %d) is outside 0..%d", fn, mpri[k], k, kMaxPriority);
    if (qbr && qbr[k] != 'U' && qbr[k] != 'D' && qbr[k] != 'N')
      return fail(prob, kErrArgument, "%s: branch '%c' (entry %d) is none of 'U', 'D', 'N'", fn, qbr[k], k);
    // Written as a negated >= so that a NaN, which fails every comparison, is refused along with
    // negative costs.
    if ((dupc && !(dupc[k] >= 0)) || (ddpc && !(ddpc[k] >= 0)))
      return fail(prob, kErrArgument, "%s: pseudo cost of entry %d is negative or not a number", fn, k);
  }
  return 0;
}

// Sets (or adds) the directive of index; later entries of one call win.
void putDirective(std::vector<Directive> &list, const Directive &d) {
  // Replacing in place keeps at most one directive per index and leaves its position in the list
  // unchanged.
  for (Directive &old : list)
    if (old.index == d.index) {
      old = d;
      return;
    }
  list.push_back(d);
}

// Merges into the stored list: directives of indices the call does not name stay, while a named
// one is replaced in full.
int loadDirectives(VLTRprob prob, const char *fn, int n, const int *mcols, const int *mpri, const char *qbr,
                   const double *dupc, const double *ddpc) {
  return problemCall(prob, fn, [&] {
    if (int rc = checkDirectives(prob, fn, n, mcols, mpri, qbr, dupc, ddpc)) return rc;
    // A null array resets its field to the default instead of keeping the stored value: reloading
    // column 4 without mpri turns an earlier priority of 10 into 500.
    for (int k = 0; k < n; ++k)
      putDirective(prob->marks.directives, {mcols[k], mpri ? mpri[k] : kDefaultPriority, qbr ? qbr[k] : 'N',
                                            dupc ? dupc[k] : 0.0, ddpc ? ddpc[k] : 0.0});
    return 0;
  });
}

// A list of distinct row or column indices.
int storeIndices(vltr_problem_s *prob, const char *fn, int n, const int *index, int limit, const char *noun,
                 std::vector<int> *out) {
  if (int rc = requireCount(prob, fn, "count", n)) return rc;
  if (int rc = requireArray(prob, fn, noun, index, n)) return rc;
  std::vector<char> seen(static_cast<size_t>(limit), 0);
  for (int k = 0; k < n; ++k) {
    // The range has to be checked before the index is used as a subscript of seen, which has one
    // flag for each of the limit rows or columns.
    if (int rc = requireIndex(prob, fn, noun, index[k], limit, k)) return rc;
    if (seen[index[k]]++) return fail(prob, kErrArgument, "%s: %s index %d is listed twice", fn, noun, index[k]);
  }
  // Reached after every entry has passed, so a failing call keeps the old list. A successful one
  // replaces that list and does not add to it.
  out->assign(index, index + n);
  return 0;
}

}  // namespace

// Matches each branching object of the model with the directives by index, so the objects must
// exist before the call. A column is compared by the model's own column number, which must
// therefore agree with the problem's numbering.
void applyDirectives(CbcModel &model, const vltr_problem_s &prob) {
  const std::vector<Directive> &list = prob.marks.directives;
  if (list.empty()) return;
  for (int i = 0; i < model.numberObjects(); ++i) {
    OsiObject *object = model.modifiableObject(i);
    // Starts one below the lowest set index, a value checkDirectives refuses (-4 with 3 sets), so
    // an object that is neither a simple integer nor a set matches no directive.
    int index = -1 - static_cast<int>(prob.data.sets.size());
    if (auto *integer = dynamic_cast<CbcSimpleInteger *>(object)) index = integer->columnNumber();
    // Turns the set's id back into the directive numbering: id 0 gives -1, id 2 gives -3. This
    // relies on the ids being the sets' positions in the problem.
    if (auto *set = dynamic_cast<CbcSOS *>(object)) index = -1 - set->id();
    for (const Directive &d : list) {
      if (d.index != index) continue;
      object->setPriority(d.priority);
      // The preferred branch goes to integer objects alone; a set takes just the priority. 1 means
      // up first, -1 down first, and 0 leaves the choice to Cbc.
      if (auto *integer = dynamic_cast<CbcSimpleInteger *>(object))
        integer->setPreferredWay(d.branch == 'U' ? 1 : d.branch == 'D' ? -1 : 0);
    }
  }
}

}  // namespace vltr

using namespace vltr;

extern "C" {

int VLTRloaddirs(VLTRprob prob, int n, const int mcols[], const int mpri[], const char qbr[], const double dupc[],
                 const double ddpc[]) {
  return loadDirectives(prob, "VLTRloaddirs", n, mcols, mpri, qbr, dupc, ddpc);
}

// Shares one list with VLTRloaddirs, so for the same index the later call of either function wins.
int VLTRloadpresolvedirs(VLTRprob prob, int n, const int mcols[], const int mpri[], const char qbr[],
                         const double dupc[], const double ddpc[]) {
  return loadDirectives(prob, "VLTRloadpresolvedirs", n, mcols, mpri, qbr, dupc, ddpc);
}

// Changes the branch of a directive and keeps its priority and pseudo costs, where VLTRloaddirs
// would overwrite them.
int VLTRloadbranchdirs(VLTRprob prob, int n, const int mcols[], const int mbranch[]) {
  const char *fn = "VLTRloadbranchdirs";
  return problemCall(prob, fn, [&] {
    if (int rc = checkDirectives(prob, fn, n, mcols, nullptr, nullptr, nullptr, nullptr)) return rc;
    for (int k = 0; k < n; ++k) {
      // The sign alone counts: 5 gives 'U', -2 gives 'D', and 0 or a null array gives 'N'.
      const char branch = !mbranch || mbranch[k] == 0 ? 'N' : mbranch[k] > 0 ? 'U' : 'D';
      Directive d{mcols[k], kDefaultPriority, branch, 0.0, 0.0};
      // With column 4 stored as priority 10, branch 'N', costs 1.5 and 2, a positive mbranch
      // stores 10, 'U', 1.5, 2. An index without a directive keeps the defaults set above.
      for (const Directive &old : prob->marks.directives)
        if (old.index == mcols[k]) d = {old.index, old.priority, branch, old.upCost, old.downCost};
      putDirective(prob->marks.directives, d);
    }
    return 0;
  });
}

// The count is output only and no array size is taken, so each array passed must hold the whole
// list. A first call with null arrays gets the count to allocate for.
int VLTRgetdirs(VLTRprob prob, int *n, int mcols[], int mpri[], char qbr[], double dupc[], double ddpc[]) {
  const char *fn = "VLTRgetdirs";
  return problemCall(prob, fn, [&] {
    if (!n) return fail(prob, kErrArgument, "%s: null count pointer", fn);
    const std::vector<Directive> &list = prob->marks.directives;
    *n = static_cast<int>(list.size());
    for (size_t k = 0; k < list.size(); ++k) {
      if (mcols) mcols[k] = list[k].index;
      if (mpri) mpri[k] = list[k].priority;
      if (qbr) qbr[k] = list[k].branch;
      if (dupc) dupc[k] = list[k].upCost;
      if (ddpc) ddpc[k] = list[k].downCost;
    }
    return 0;
  });
}

int VLTRwritedirs(VLTRprob prob, const char *filename) {
  const char *fn = "VLTRwritedirs";
  return problemCall(prob, fn, [&] {
    if (!filename || !*filename) return fail(prob, kErrArgument, "%s: no file name", fn);
    FILE *file = fopen(filename, "w");
    if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\": %s", fn, filename, strerror(errno));
    fprintf(file, "VLTRDIRS 1\n");
    // Seventeen significant digits let VLTRreaddirs get back exactly the same doubles.
    for (const Directive &d : prob->marks.directives)
      fprintf(file, "%d %d %c %.17g %.17g\n", d.index, d.priority, d.branch, d.upCost, d.downCost);
    const bool ok = fclose(file) == 0;
    return ok ? 0 : fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\"", fn, filename);
  });
}

// Reads into local vectors and replaces the stored directives at the very end, so an unreadable or
// invalid file leaves them untouched. Unlike VLTRloaddirs it does not merge.
int VLTRreaddirs(VLTRprob prob, const char *filename) {
  const char *fn = "VLTRreaddirs";
  return problemCall(prob, fn, [&] {
    if (!filename || !*filename) return fail(prob, kErrArgument, "%s: no file name", fn);
    std::string why;
    FILE *file = openRegularFile(filename, &why);
    if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot read \"%s\": %s", fn, filename, why.c_str());
    int version = 0;
    std::vector<int> cols, pri;
    std::vector<char> branch;
    std::vector<double> up, down;
    bool ok = fscanf(file, " VLTRDIRS %d", &version) == 1 && version == 1;
    // Counts entries, not the header: after two good entries it stands at 3, the entry named in
    // the message if the next one is malformed.
    int c, p, line = 1;
    char b;
    double u, d;
    int got;
    while (ok && (got = fscanf(file, "%d %d %c %lf %lf", &c, &p, &b, &u, &d)) == 5) {
      cols.push_back(c);
      pri.push_back(p);
      branch.push_back(b);
      up.push_back(u);
      down.push_back(d);
      ++line;
    }
    // Reading must have stopped at the end of the file; an entry cut short after two fields
    // returns 2 and is refused. If the header failed, got was never set, and the order of this
    // test avoids reading it.
    ok = ok && got == EOF;
    fclose(file);
    if (!ok) return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is no directive file (entry %d)", fn, filename, line);
    const int n = static_cast<int>(cols.size());
    if (int rc = checkDirectives(prob, fn, n, cols.data(), pri.data(), branch.data(), up.data(), down.data())) return rc;
    std::vector<Directive> list;
    // Going through putDirective keeps one directive per index even if the file repeats one; the
    // last entry wins.
    for (int k = 0; k < n; ++k) putDirective(list, {cols[k], pri[k], branch[k], up[k], down[k]});
    prob->marks.directives.swap(list);
    return 0;
  });
}

int VLTRloaddelayedrows(VLTRprob prob, int n, const int mrows[]) {
  const char *fn = "VLTRloaddelayedrows";
  return problemCall(prob, fn, [&] {
    return storeIndices(prob, fn, n, mrows, prob->data.nrows, "rows", &prob->marks.delayedRows);
  });
}

int VLTRloadmodelcuts(VLTRprob prob, int n, const int mrows[]) {
  const char *fn = "VLTRloadmodelcuts";
  return problemCall(prob, fn, [&] {
    return storeIndices(prob, fn, n, mrows, prob->data.nrows, "rows", &prob->marks.modelCuts);
  });
}

int VLTRloadsecurevecs(VLTRprob prob, int nrows, int ncols, const int mrow[], const int mcol[]) {
  const char *fn = "VLTRloadsecurevecs";
  return problemCall(prob, fn, [&] {
    // Both lists are checked in locals first, so a bad column index does not leave new rows beside
    // old columns.
    std::vector<int> rows, cols;
    if (int rc = storeIndices(prob, fn, nrows, mrow, prob->data.nrows, "rows", &rows)) return rc;
    if (int rc = storeIndices(prob, fn, ncols, mcol, prob->data.ncols, "columns", &cols)) return rc;
    prob->marks.secureRows.swap(rows);
    prob->marks.secureCols.swap(cols);
    return 0;
  });
}

int VLTRscale(VLTRprob prob, const int mrscal[], const int mcscal[]) {
  const char *fn = "VLTRscale";
  return problemCall(prob, fn, [&] {
    const ProblemData &d = prob->data;
    // Exponents of 2; beyond +-64 no scaling helps.
    for (int i = 0; mrscal && i < d.nrows; ++i)
      if (mrscal[i] < -64 || mrscal[i] > 64) return fail(prob, kErrArgument, "%s: row exponent %d is outside -64..64", fn, mrscal[i]);
    for (int j = 0; mcscal && j < d.ncols; ++j)
      if (mcscal[j] < -64 || mcscal[j] > 64)
        return fail(prob, kErrArgument, "%s: column exponent %d is outside -64..64", fn, mcscal[j]);
    // Both lists are cleared once all exponents have passed, so a null array drops the exponents
    // stored earlier for that side, and two null arrays remove the scaling marks altogether.
    prob->marks.rowScale.clear();
    prob->marks.colScale.clear();
    if (mrscal) prob->marks.rowScale.assign(mrscal, mrscal + d.nrows);
    if (mcscal) prob->marks.colScale.assign(mcscal, mcscal + d.ncols);
    return 0;
  });
}

}  // extern "C"
