// Optimization, the solution and the basis.
#include <string.h>

#include "clp_engine.h"
#include "mip_engine.h"
#include "quadratic_rows.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"

using namespace vltr;

namespace {

// The comparison is strict, so a bound equal to -VLTR_INFINITY, or anything below it, counts as no
// bound; the upper test mirrors this.
bool hasFiniteLower(double lo) { return lo > -VLTR_INFINITY; }
bool hasFiniteUpper(double up) { return up < VLTR_INFINITY; }

// The status of a variable in the slack basis: at a finite bound (the lower
// one first), else free.
int slackStatus(double lo, double up) {
  if (hasFiniteLower(lo)) return VLTR_BASIS_LOWER;
  if (hasFiniteUpper(up)) return VLTR_BASIS_UPPER;
  return VLTR_BASIS_SUPERBASIC;
}

// The problem's kLpAlgorithm control is the default, and a lone "d" or "p" overrides it for this
// call without changing the control. The whole string is compared, so "dp" is refused rather than
// read letter by letter.
int algorithmFromFlags(vltr_problem_s *prob, const char *fn, const char *flags, int *algorithm) {
  *algorithm = prob->controls.ints[kLpAlgorithm];
  if (!flags || flags[0] == '\0') return 0;
  if (strcmp(flags, "d") == 0) {
    *algorithm = kAlgorithmDual;
  } else if (strcmp(flags, "p") == 0) {
    *algorithm = kAlgorithmPrimal;
  } else {
    return fail(prob, kErrArgument, "%s: unknown flags \"%.64s\" (expected \"\", \"d\" or \"p\")", fn, flags);
  }
  return 0;
}

// A null target means the caller does not want that array. An empty source leaves the target as it
// was, and otherwise the caller must give room for from.size() values.
void copyOut(const std::vector<double> &from, double *to) {
  if (to && !from.empty()) memcpy(to, from.data(), from.size() * sizeof(double));
}

}  // namespace

extern "C" {

int VLTRlpoptimize(VLTRprob prob, const char *flags) {
  return problemCall(prob, "VLTRlpoptimize", [&] {
    int algorithm = 0;
    if (int rc = algorithmFromFlags(prob, "VLTRlpoptimize", flags, &algorithm)) return rc;
    // Cleared only once the flags are accepted, so a refused call leaves the reason of the run
    // before it in place.
    prob->interruptReason.store(0);
    // The simplex code takes linear rows only.
    if (!prob->data.rowQuad.empty()) return optimizeQuadraticRows(prob, "VLTRlpoptimize", false);
    return runOptimization(*prob, algorithm, "VLTRlpoptimize");
  });
}

int VLTRmipoptimize(VLTRprob prob, const char *flags) {
  return problemCall(prob, "VLTRmipoptimize", [&] {
    int algorithm = 0;
    if (int rc = algorithmFromFlags(prob, "VLTRmipoptimize", flags, &algorithm)) return rc;
    prob->interruptReason.store(0);
    // The search takes linear rows only.
    if (!prob->data.rowQuad.empty()) {
      // The earlier MIP result is dropped before the solve, so that a solve that fails cannot
      // leave it to be read as its own.
      prob->mip = MipResult();
      return optimizeQuadraticRows(prob, "VLTRmipoptimize", true);
    }
    return runMipOptimization(*prob, algorithm, "VLTRmipoptimize");
  });
}

int VLTRgetmipsol(VLTRprob prob, double x[], double slack[]) {
  return problemCall(prob, "VLTRgetmipsol", [&] {
    const MipResult &r = prob->mip;
    if (!r.hasSolution)
      return fail(prob, kErrState, "VLTRgetmipsol: no integer solution (none was found since the problem was loaded or changed)");
    copyOut(r.x, x);
    copyOut(r.slack, slack);
    return 0;
  });
}

int VLTRgetlpsol(VLTRprob prob, double x[], double slack[], double dual[], double dj[]) {
  return problemCall(prob, "VLTRgetlpsol", [&] {
    const SolveResult &r = prob->result;
    // Only an unstarted problem is refused. After any other outcome the call succeeds and hands
    // out whichever vectors the record holds, so a caller has to look at the status as well.
    if (r.status == VLTR_LP_UNSTARTED)
      return fail(prob, kErrState, "VLTRgetlpsol: no solution (the problem was not optimized since it was loaded or changed)");
    copyOut(r.x, x);
    copyOut(r.slack, slack);
    copyOut(r.dual, dual);
    copyOut(r.dj, dj);
    return 0;
  });
}

int VLTRgetbasis(VLTRprob prob, int rstatus[], int cstatus[]) {
  return problemCall(prob, "VLTRgetbasis", [&] {
    const ProblemData &d = prob->data;
    const BasisRecord &b = prob->basis;
    // A held basis counts only while its sizes match the problem's present columns and rows;
    // otherwise the slack basis is reported, with each row basic. There a column with bounds 0 and
    // 4 is at its lower bound, one with only the upper bound 4 is at its upper, and one with
    // neither is superbasic.
    const bool held = b.col.size() == static_cast<size_t>(d.ncols) && b.row.size() == static_cast<size_t>(d.nrows);
    // A null array ends its loop at once, so either half can be asked for alone.
    for (int j = 0; cstatus && j < d.ncols; ++j)
      cstatus[j] = held ? b.col[j] : slackStatus(d.colLower[j], d.colUpper[j]);
    for (int i = 0; rstatus && i < d.nrows; ++i) rstatus[i] = held ? b.row[i] : VLTR_BASIS_BASIC;
    return 0;
  });
}

int VLTRloadbasis(VLTRprob prob, const int rstatus[], const int cstatus[]) {
  const char *fn = "VLTRloadbasis";
  return problemCall(prob, fn, [&] {
    const ProblemData &d = prob->data;
    if (int rc = requireArray(prob, fn, "rstatus", rstatus, d.nrows)) return rc;
    if (int rc = requireArray(prob, fn, "cstatus", cstatus, d.ncols)) return rc;
    // Both arrays are checked to their ends before the record is touched, so a refused call keeps
    // the earlier basis.
    for (int j = 0; j < d.ncols; ++j)
      if (cstatus[j] < VLTR_BASIS_LOWER || cstatus[j] > VLTR_BASIS_SUPERBASIC)
        return fail(prob, kErrArgument, "%s: column %d has basis status %d (expected 0 to 3)", fn, j, cstatus[j]);
    for (int i = 0; i < d.nrows; ++i)
      if (rstatus[i] < VLTR_BASIS_LOWER || rstatus[i] > VLTR_BASIS_SUPERBASIC)
        return fail(prob, kErrArgument, "%s: row %d has basis status %d (expected 0 to 3)", fn, i, rstatus[i]);
    BasisRecord &b = prob->basis;
    b.col.assign(cstatus, cstatus + d.ncols);
    b.row.assign(rstatus, rstatus + d.nrows);
    return 0;
  });
}

}  // extern "C"
