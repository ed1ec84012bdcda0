// SLP variables, row statuses and weights, distribution factors and
// tolerance sets: settings kept with the nonlinear problem.
#include <math.h>

#include <string>

#include "nonlinear_record/slp_record.h"
#include "records/api_guard.h"

using namespace vltr;

namespace {

// Returns 0 for an index from 0 to ncols - 1, otherwise the code slpFail gives, so callers can
// write if (int rc = requireCol(...)) return rc. The count is read from the problem on each call,
// so columns added or removed since are taken into account. fn is the public function's name and
// only goes into the message.
int requireCol(vslp_problem_s *slp, const char *fn, int col) {
  const int n = slp->prob->data.ncols;
  if (col < 0 || col >= n) return slpFail(slp, kErrArgument, "%s: column %d is not one of the %d columns", fn, col, n);
  return 0;
}

// Same contract as requireCol, for rows. With allowNone the index -1 also passes, which is how a
// variable says it has no determining row. Calls that need a real row leave the flag at false, and
// -1 is then refused like any other bad index.
int requireRow(vslp_problem_s *slp, const char *fn, int row, bool allowNone = false) {
  const int n = slp->prob->data.nrows;
  if ((allowNone && row == -1) || (row >= 0 && row < n)) return 0;
  return slpFail(slp, kErrArgument, "%s: row %d is not one of the %d rows", fn, row, n);
}

}  // namespace

extern "C" {

// Statuses are held sparsely: only rows given one through VSLPchgrowstatus have an entry, and the
// others read as 0.
int VSLPgetrowstatus(VSLPprob slp, int row, int *status) {
  return slpCall(slp, "VSLPgetrowstatus", [&] {
    if (int rc = requireRow(slp, "VSLPgetrowstatus", row)) return rc;
    if (!status) return slpFail(slp, kErrArgument, "VSLPgetrowstatus: null result pointer");
    // find is used rather than [], which would insert an entry for a row that was merely asked
    // about.
    auto it = slp->rowStatus.find(row);
    *status = it == slp->rowStatus.end() ? 0 : it->second;
    return 0;
  });
}

// A null status is accepted and leaves the row as it is, though the row index is still checked
// first.
int VSLPchgrowstatus(VSLPprob slp, int row, const int *status) {
  return slpCall(slp, "VSLPchgrowstatus", [&] {
    if (int rc = requireRow(slp, "VSLPchgrowstatus", row)) return rc;
    if (status) slp->rowStatus[row] = *status;
    return 0;
  });
}

// A row with no stored weight reports 1.0, the same default that VSLPgetrowinfo and the scaled sum
// in slp_validate.cpp apply. Keep these defaults equal, or the reported weight would differ from
// the one in use.
int VSLPgetrowwt(VSLPprob slp, int row, double *weight) {
  return slpCall(slp, "VSLPgetrowwt", [&] {
    if (int rc = requireRow(slp, "VSLPgetrowwt", row)) return rc;
    if (!weight) return slpFail(slp, kErrArgument, "VSLPgetrowwt: null result pointer");
    auto it = slp->rowWeights.find(row);
    *weight = it == slp->rowWeights.end() ? 1.0 : it->second;
    return 0;
  });
}

int VSLPchgrowwt(VSLPprob slp, int row, const double *weight) {
  return slpCall(slp, "VSLPchgrowwt", [&] {
    if (int rc = requireRow(slp, "VSLPchgrowwt", row)) return rc;
    // An infinite or NaN weight would spread into the weighted sum of violations, so it is refused
    // before the map is touched. Zero and negative weights pass.
    if (weight && !std::isfinite(*weight)) return slpFail(slp, kErrArgument, "VSLPchgrowwt: weight %g", *weight);
    if (weight) slp->rowWeights[row] = *weight;
    return 0;
  });
}

// Changes only the fields whose pointer is not null, so a caller can set one property and keep the
// others. The arguments with a restricted range are tested before the first write, so a refused
// call leaves the variable exactly as it was.
int VSLPchgvar(VSLPprob slp, int col, const int *detrow, const double *initstepbound, const double *stepbound,
               const double *penalty, const double *damp, const double *initvalue, const double *value,
               const int *tolset, const int *history, const int *converged, const int *vartype) {
  const char *fn = "VSLPchgvar";
  return slpCall(slp, fn, [&] {
    if (int rc = requireCol(slp, fn, col)) return rc;
    // The determining row may be -1, meaning none.
    if (detrow)
      if (int rc = requireRow(slp, fn, *detrow, true)) return rc;
    for (const double *p : {initstepbound, stepbound, penalty, damp, initvalue, value})
      if (p && !std::isfinite(*p)) return slpFail(slp, kErrArgument, "%s: column %d: value %g is not finite", fn, col, *p);
    // Tolerance sets are numbered from 1 and 0 means no set, so the upper limit is the size
    // itself: with 3 sets the values 0 to 3 pass and 4 is refused.
    if (tolset && (*tolset < 0 || *tolset > static_cast<int>(slp->tolsets.size())))
      return slpFail(slp, kErrArgument, "%s: tolerance set %d is not one of the %d", fn, *tolset,
                     static_cast<int>(slp->tolsets.size()));
    // The [] creates a default entry when the column has none, so a successful call makes the
    // column an SLP variable even if every optional pointer is null. It has to stay below the
    // checks, or a refused call would leave such an entry behind.
    SlpVariable &v = slp->vars[col];
    if (detrow) v.detrow = *detrow;
    if (initstepbound) v.initstep = *initstepbound;
    if (stepbound) v.stepbound = *stepbound;
    if (penalty) v.penalty = *penalty;
    if (damp) v.damp = *damp;
    if (initvalue) v.initvalue = *initvalue;
    if (value) v.value = *value;
    if (tolset) v.tolset = *tolset;
    if (history) v.history = *history;
    if (converged) v.converged = *converged;
    if (vartype) v.vartype = *vartype;
    // Reported once, after the last field is written, so that whatever reacts to the change meets
    // the finished variable.
    slpChanged(*slp);
    return 0;
  });
}

// Each result pointer may be null and is then skipped. A column that was never made an SLP
// variable is not an error: it reports the defaults of SlpVariable.
int VSLPgetvar(VSLPprob slp, int col, int *detrow, double *initstepbound, double *stepbound, double *penalty,
               double *damp, double *initvalue, double *value, int *tolset, int *history, int *converged,
               int *vartype, int *delta, int *penaltydelta, int *updaterow, double *oldvalue) {
  const char *fn = "VSLPgetvar";
  return slpCall(slp, fn, [&] {
    if (int rc = requireCol(slp, fn, col)) return rc;
    auto it = slp->vars.find(col);
    // Works on a copy, taken from the map or default constructed, so that a query never adds an
    // entry to vars.
    const SlpVariable v = it == slp->vars.end() ? SlpVariable() : it->second;
    // The size test matters as well as the flag: x has the length of the problem that was solved,
    // and a column beyond its end has no value there.
    const bool solved = slp->hasSolution && col < static_cast<int>(slp->x.size());
    if (detrow) *detrow = v.detrow;
    if (initstepbound) *initstepbound = v.initstep;
    if (stepbound) *stepbound = v.stepbound;
    if (penalty) *penalty = v.penalty;
    if (damp) *damp = v.damp;
    if (initvalue) *initvalue = v.initvalue;
    // After a solve the solution value takes precedence over the one stored by VSLPchgvar. Without
    // a solution the stored value comes back.
    if (value) *value = solved ? slp->x[col] : v.value;
    if (tolset) *tolset = v.tolset;
    if (history) *history = v.history;
    // The && binds before the ?:, so 1 is reported only when there is a solution and its status is
    // kSlpStatusLocal. In every other case the stored flag is returned.
    if (converged) *converged = solved && slp->status == kSlpStatusLocal ? 1 : v.converged;
    if (vartype) *vartype = v.vartype;
    // No delta or penalty columns are made: libondrix works on the problem itself.
    if (delta) *delta = -1;
    if (penaltydelta) *penaltydelta = -1;
    if (updaterow) *updaterow = -1;
    if (oldvalue) *oldvalue = v.oldvalue;
    return 0;
  });
}

// Removes the SLP data of the listed columns; the columns themselves stay in the problem. Columns
// without an entry and columns listed twice are harmless, because erasing a missing key does
// nothing.
int VSLPdelvars(VSLPprob slp, int nvars, const int cols[]) {
  const char *fn = "VSLPdelvars";
  return slpCall(slp, fn, [&] {
    if (nvars < 0 || (nvars > 0 && !cols)) return slpFail(slp, kErrArgument, "%s: negative count or null array", fn);
    // All indices are checked before the first erase, so one bad column leaves the whole set of
    // variables intact.
    for (int k = 0; k < nvars; ++k)
      if (int rc = requireCol(slp, fn, cols[k])) return rc;
    for (int k = 0; k < nvars; ++k) slp->vars.erase(cols[k]);
    slpChanged(*slp);
    return 0;
  });
}

// Adds variables or updates those that exist: a column already in vars keeps the fields for which
// no array is given, including those this call cannot set, such as the damping or the cascade
// limit. Each array except cols may be null. VSLPloadvars relies on this function to do its work
// on an emptied map.
int VSLPaddvars(VSLPprob slp, int nvars, const int cols[], const int vartype[], const int detrow[], const int seqnum[],
                const int tolindex[], const double initvalue[], const double stepbound[]) {
  const char *fn = "VSLPaddvars";
  return slpCall(slp, fn, [&] {
    (void)seqnum;  // the cascade follows the dependencies of the determining rows
    if (nvars < 0 || (nvars > 0 && !cols)) return slpFail(slp, kErrArgument, "%s: negative count or null array", fn);
    // First pass, checks only. Writing begins after every entry has passed, so an error at entry k
    // does not leave entries 0 to k - 1 applied.
    for (int k = 0; k < nvars; ++k) {
      if (int rc = requireCol(slp, fn, cols[k])) return rc;
      if (detrow)
        if (int rc = requireRow(slp, fn, detrow[k], true)) return rc;
      if (tolindex && (tolindex[k] < 0 || tolindex[k] > static_cast<int>(slp->tolsets.size())))
        return slpFail(slp, kErrArgument, "%s: tolerance set %d is not one of the %d", fn, tolindex[k],
                       static_cast<int>(slp->tolsets.size()));
    }
    // Second pass. If a column occurs twice in cols, both entries write to the same variable and
    // the later one wins.
    for (int k = 0; k < nvars; ++k) {
      SlpVariable &v = slp->vars[cols[k]];
      if (vartype) v.vartype = vartype[k];
      if (detrow) v.detrow = detrow[k];
      if (tolindex) v.tolset = tolindex[k];
      if (initvalue) v.initvalue = initvalue[k];
      if (stepbound) v.stepbound = stepbound[k];
    }
    slpChanged(*slp);
    return 0;
  });
}

// Replaces all variables instead of adding to them. The old map is moved aside so that VSLPaddvars
// starts from an empty one, and fields not passed here therefore fall back to the defaults of
// SlpVariable.
int VSLPloadvars(VSLPprob slp, int nvars, const int cols[], const int vartype[], const int detrow[], const int seqnum[],
                 const int tolindex[], const double initvalue[], const double stepbound[]) {
  std::map<int, SlpVariable> before;
  // The swap happens outside slpCall, so slp has to be tested here before it is dereferenced; a
  // null handle is passed on to VSLPaddvars.
  if (slp) before.swap(slp->vars);
  const int rc = VSLPaddvars(slp, nvars, cols, vartype, detrow, seqnum, tolindex, initvalue, stepbound);
  // On failure the earlier variables return, so the caller sees either the complete new set or the
  // old one.
  if (rc && slp) slp->vars.swap(before);
  return rc;
}

// Stores one factor per (column, row) pair, overwriting any earlier factor of that pair. All three
// arrays are required once ndfs is positive, and row -1 is not allowed here.
int VSLPadddfs(VSLPprob slp, int ndfs, const int cols[], const int rows[], const double values[]) {
  const char *fn = "VSLPadddfs";
  return slpCall(slp, fn, [&] {
    if (ndfs < 0 || (ndfs > 0 && (!cols || !rows || !values))) return slpFail(slp, kErrArgument, "%s: negative count or null array", fn);
    // As in VSLPaddvars, the whole list is checked before anything is stored.
    for (int k = 0; k < ndfs; ++k) {
      if (int rc = requireCol(slp, fn, cols[k])) return rc;
      if (int rc = requireRow(slp, fn, rows[k])) return rc;
      if (!std::isfinite(values[k])) return slpFail(slp, kErrArgument, "%s: factor %g", fn, values[k]);
    }
    // The key is column first, then row, the order VSLPchgdf and VSLPgetdf also use. A pair listed
    // twice keeps its last value.
    for (int k = 0; k < ndfs; ++k) slp->dfs[{cols[k], rows[k]}] = values[k];
    return 0;
  });
}

// Replaces the whole table, using the same swap and restore as VSLPloadvars: the old factors come
// back if VSLPadddfs refuses the new ones.
int VSLPloaddfs(VSLPprob slp, int ndfs, const int cols[], const int rows[], const double values[]) {
  std::map<std::pair<int, int>, double> before;
  if (slp) before.swap(slp->dfs);
  const int rc = VSLPadddfs(slp, ndfs, cols, rows, values);
  if (rc && slp) slp->dfs.swap(before);
  return rc;
}

// A null value changes nothing, but the column and the row must still be valid.
int VSLPchgdf(VSLPprob slp, int col, int row, const double *value) {
  return slpCall(slp, "VSLPchgdf", [&] {
    if (int rc = requireCol(slp, "VSLPchgdf", col)) return rc;
    if (int rc = requireRow(slp, "VSLPchgdf", row)) return rc;
    if (value) slp->dfs[{col, row}] = *value;
    return 0;
  });
}

int VSLPgetdf(VSLPprob slp, int col, int row, double *value) {
  return slpCall(slp, "VSLPgetdf", [&] {
    if (int rc = requireCol(slp, "VSLPgetdf", col)) return rc;
    if (int rc = requireRow(slp, "VSLPgetdf", row)) return rc;
    if (!value) return slpFail(slp, kErrArgument, "VSLPgetdf: null result pointer");
    // Only pairs that were set are stored; the others have the factor 1.0.
    auto it = slp->dfs.find({col, row});
    *value = it == slp->dfs.end() ? 1.0 : it->second;
    return 0;
  });
}

// tols holds nine values per set, one set after another. New sets go to the end of the list, so
// the first one added to a problem with 2 sets becomes number 3.
int VSLPaddtolsets(VSLPprob slp, int ntols, const double tols[]) {
  return slpCall(slp, "VSLPaddtolsets", [&] {
    if (ntols < 0 || (ntols > 0 && !tols)) return slpFail(slp, kErrArgument, "VSLPaddtolsets: negative count or null array");
    // k counts through the flat array, and so does the number in the message: tolerance 13 is
    // entry 4 of the second set passed, since 13 = 9 * 1 + 4.
    for (int k = 0; k < 9 * ntols; ++k)
      if (!std::isfinite(tols[k])) return slpFail(slp, kErrArgument, "VSLPaddtolsets: tolerance %d is %g", k, tols[k]);
    for (int s = 0; s < ntols; ++s) {
      SlpTolset t;
      for (int k = 0; k < 9; ++k) {
        t.tols[k] = tols[9 * s + k];
        // Bit k of the status marks tolerance k as set, and only positive values count. Values
        // 0.1, 0, 0.2 followed by zeros set bits 0 and 2, that is 1 and 4. Zero and negative
        // values are still stored, without their bit.
        if (t.tols[k] > 0) t.status |= 1 << k;
      }
      slp->tolsets.push_back(t);
    }
    return 0;
  });
}

// Replaces every set, and puts the old ones back if the new values are refused.
int VSLPloadtolsets(VSLPprob slp, int ntols, const double tols[]) {
  std::vector<SlpTolset> before;
  if (slp) before.swap(slp->tolsets);
  const int rc = VSLPaddtolsets(slp, ntols, tols);
  if (rc && slp) slp->tolsets.swap(before);
  return rc;
}

// Changes the values, the status or both of one set, numbered from 1. The status is not worked out
// from new values as VSLPaddtolsets does, so a caller that turns a tolerance on or off must pass
// the matching status too.
int VSLPchgtolset(VSLPprob slp, int ntol, const int *status, const double tols[]) {
  return slpCall(slp, "VSLPchgtolset", [&] {
    const int n = static_cast<int>(slp->tolsets.size());
    if (ntol < 1 || ntol > n) return slpFail(slp, kErrArgument, "VSLPchgtolset: tolerance set %d is not one of the %d", ntol, n);
    if (tols)
      for (int k = 0; k < 9; ++k)
        if (!std::isfinite(tols[k])) return slpFail(slp, kErrArgument, "VSLPchgtolset: tolerance %d is %g", k, tols[k]);
    // Set numbers start at 1 and the vector at 0, hence the - 1.
    SlpTolset &t = slp->tolsets[ntol - 1];
    if (tols)
      for (int k = 0; k < 9; ++k) t.tols[k] = tols[k];
    if (status) t.status = *status;
    return 0;
  });
}

// Either result may be null. A tols array must have room for nine values.
int VSLPgettolset(VSLPprob slp, int ntol, int *status, double tols[]) {
  return slpCall(slp, "VSLPgettolset", [&] {
    const int n = static_cast<int>(slp->tolsets.size());
    if (ntol < 1 || ntol > n) return slpFail(slp, kErrArgument, "VSLPgettolset: tolerance set %d is not one of the %d", ntol, n);
    const SlpTolset &t = slp->tolsets[ntol - 1];
    if (status) *status = t.status;
    if (tols)
      for (int k = 0; k < 9; ++k) tols[k] = t.tols[k];
    return 0;
  });
}

// Deletes sets and closes the gaps, which changes the numbers of the sets behind them. The
// variables refer to sets by number, so their references are rewritten in the same call.
int VSLPdeltolsets(VSLPprob slp, int ntols, const int index[]) {
  return slpCall(slp, "VSLPdeltolsets", [&] {
    const int n = static_cast<int>(slp->tolsets.size());
    if (ntols < 0 || (ntols > 0 && !index)) return slpFail(slp, kErrArgument, "VSLPdeltolsets: negative count or null array");
    // One flag per set, indexed from 0. It makes a number listed twice detectable and lets the
    // later loops ask whether a set goes without searching index.
    std::vector<char> drop(n, 0);
    for (int k = 0; k < ntols; ++k) {
      if (index[k] < 1 || index[k] > n || drop[index[k] - 1])
        return slpFail(slp, kErrArgument, "VSLPdeltolsets: tolerance set %d is not one of the %d (or listed twice)", index[k], n);
      drop[index[k] - 1] = 1;
    }
    // A set still used by a variable cannot go. This also guarantees that the renumbering below
    // never meets a reference to a dropped set, whose new number would read as 0, no set.
    for (const auto &v : slp->vars)
      if (v.second.tolset >= 1 && drop[v.second.tolset - 1])
        return slpFail(slp, kErrArgument, "VSLPdeltolsets: column %d uses tolerance set %d", v.first, v.second.tolset);
    // Maps old numbers to new ones. Deleting set 2 of 4 gives 0, 1, 0, 2, 3 for the old numbers 0
    // to 4, so a variable using set 4 now uses 3. Entry 0 stays 0, which keeps variables without a
    // set as they are.
    std::vector<int> renumber(n + 1, 0);
    std::vector<SlpTolset> kept;
    for (int s = 0; s < n; ++s)
      if (!drop[s]) {
        kept.push_back(slp->tolsets[s]);
        renumber[s + 1] = static_cast<int>(kept.size());
      }
    // Must go together with the swap below: either one alone would leave variables pointing at the
    // wrong sets.
    for (auto &v : slp->vars) v.second.tolset = renumber[v.second.tolset];
    slp->tolsets.swap(kept);
    return 0;
  });
}

// The passes of VSLPcascade a column takes part in (making it an SLP variable).
int VSLPchgcascadenlimit(VSLPprob slp, int col, int limit) {
  const char *fn = "VSLPchgcascadenlimit";
  return slpCall(slp, fn, [&] {
    if (int rc = requireCol(slp, fn, col)) return rc;
    // Zero is a valid limit; only negative ones are refused.
    if (limit < 0) return slpFail(slp, kErrArgument, "%s: column %d: negative cascade limit %d", fn, col, limit);
    slp->vars[col].cascadeLimit = limit;
    slpChanged(*slp);
    return 0;
  });
}

// Delta types 0 to 3 and their values, kept with SLP variables (libondrix
// chooses its own steps).
int VSLPchgdeltatype(VSLPprob slp, int nvars, const int vars[], const int deltatypes[], const double values[]) {
  const char *fn = "VSLPchgdeltatype";
  constexpr int kLastDeltaType = 3;
  return slpCall(slp, fn, [&] {
    // values may be null here while vars and deltatypes may not: the types can be changed without
    // giving new delta values.
    if (nvars < 0 || (nvars > 0 && (!vars || !deltatypes)))
      return slpFail(slp, kErrArgument, "%s: negative count or null array", fn);
    for (int k = 0; k < nvars; ++k) {
      if (int rc = requireCol(slp, fn, vars[k])) return rc;
      if (deltatypes[k] < 0 || deltatypes[k] > kLastDeltaType)
        return slpFail(slp, kErrArgument, "%s: column %d: delta type %d (0 to %d)", fn, vars[k], deltatypes[k],
                       kLastDeltaType);
      if (values && !std::isfinite(values[k]))
        return slpFail(slp, kErrArgument, "%s: column %d: delta %g is not finite", fn, vars[k], values[k]);
    }
    // Runs only after every entry has passed. A column that was no SLP variable becomes one
    // through the [].
    for (int k = 0; k < nvars; ++k) {
      SlpVariable &v = slp->vars[vars[k]];
      v.deltaType = deltatypes[k];
      // Without values the delta stored earlier stays, even though the type next to it changes.
      if (values) v.deltaValue = values[k];
    }
    slpChanged(*slp);
    return 0;
  });
}

// The first of "slp_", "slp1_", "slp2_", ... that begins no name of a row,
// column, set or user function (attribute slp_uniqueprefix).
int VSLPsetuniqueprefix(VSLPprob slp) {
  return slpCall(slp, "VSLPsetuniqueprefix", [&] {
    const ProblemData &d = slp->prob->data;
    // True if some existing name starts with the prefix. The comparison is exact, including case.
    auto taken = [&](const std::string &prefix) {
      // The length test comes first and keeps compare from reading past the end of a short name.
      // An empty name therefore never counts as a clash.
      auto begins = [&](const char *name, size_t length) {
        return length >= prefix.size() && prefix.compare(0, prefix.size(), name, prefix.size()) == 0;
      };
      for (const NameList *list : {&d.rowNames, &d.colNames, &d.setNames})
        for (const NameText &name : list->names)
          if (begins(name.data(), name.size())) return true;
      for (const UserFunction &u : slp->userFuncs)
        if (begins(u.name.data(), u.name.size())) return true;
      return false;
    };
    std::string prefix = "slp_";
    // Ends because there are finitely many names, each able to rule out only a few prefixes. With
    // a column slp_a and a row slp1_b the loop tries slp_ and slp1_ and settles on slp2_. The
    // closing underscore keeps slp1_ from clashing with a name such as slp12_x.
    for (long k = 1; taken(prefix); ++k) prefix = "slp" + std::to_string(k) + "_";
    slp->uniquePrefix = prefix;
    return 0;
  });
}

}  // extern "C"
