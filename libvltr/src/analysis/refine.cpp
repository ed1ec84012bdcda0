// Refinement of a MIP solution: the global entities fixed at the values the
// solution rounds them to, an LP over the continuous rest.
#include <math.h>
#include <string.h>

#include "lp_mip/clp_engine.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "scratch_problem.h"

using namespace vltr;

namespace {

// Outcomes of VLTRrefinemipsol.
constexpr int kRefined = 0;
constexpr int kInfeasibleAfterFixing = 1;
constexpr int kNotMip = 2;
constexpr int kLpUnfinished = 3;

// Type 'P' is left out because VLTRrefinemipsol refuses it before any column is fixed. The test
// reads colType, so it answers no once fixColumn has turned a column into 'C'.
bool isEntityColumn(char type) { return type == 'I' || type == 'B' || type == 'S' || type == 'R'; }

// Fixes column j of the working copy by its solution value v.
void fixColumn(ProblemData &d, int j, double v) {
  const char type = d.colType[j];
  const double limit = columnLimit(d, j);
  if ((type == 'S' || type == 'R') && v < 0.5 * limit) {
    // Off: a semi-continuous column's value below half its limit rounds to 0.
    d.colLower[j] = d.colUpper[j] = 0.0;
  } else if (type == 'S') {
    // On: only the lower bound is raised, so the LP may still move the column between its limit
    // and its upper bound. With limit 4 and upper bound 10, a value of 1.5 gives [0, 0] and a
    // value of 3.9 gives [4, 10].
    d.colLower[j] = limit;
  } else {
    // Pinning to the nearest integer removes the rounding left by the solver: 2.9999998 becomes
    // exactly 3.
    d.colLower[j] = d.colUpper[j] = nearbyint(v);
  }
  d.colType[j] = 'C';
}

}  // namespace

extern "C" {

int VLTRrefinemipsol(VLTRprob prob, int options, const char *flags, const double solution[], double refined[],
                     int *status) {
  const char *fn = "VLTRrefinemipsol";
  return problemCall(prob, fn, [&] {
    const ProblemData &d = prob->data;
    if (options != 0) return fail(prob, kErrArgument, "%s: unknown options %d (expected 0)", fn, options);
    if (flags && flags[0] != '\0')
      return fail(prob, kErrArgument, "%s: unknown flag '%c' (no flags are taken)", fn, flags[0]);
    if (!status) return fail(prob, kErrArgument, "%s: status pointer is null", fn);
    if (int rc = requireArray(prob, fn, "solution", solution, d.ncols)) return rc;
    if (int rc = requireArray(prob, fn, "refined", refined, d.ncols)) return rc;
    for (int j = 0; j < d.ncols; ++j)
      if (int rc = requireNumber(prob, fn, "solution value", solution[j], j)) return rc;
    bool entities = false;
    for (int j = 0; j < d.ncols; ++j) {
      if (d.colType[j] == 'P')
        return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: column %d is partially integer, which is not refined", fn, j);
      entities = entities || isEntityColumn(d.colType[j]);
    }
    // This failure also sets *status, so a caller can tell it from the other VLTR_ERR_UNSUPPORTED
    // returns, which leave *status as it was.
    if (!entities) {
      *status = kNotMip;
      return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: the problem has no integer or semi-continuous columns", fn);
    }
    if (!d.rowQuad.empty())
      return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: row %d has a quadratic part", fn, d.rowQuad.begin()->first);
    vltr_problem_s scratch;
    makeScratch(*prob, scratch);
    ProblemData &s = scratch.data;
    for (int j = 0; j < s.ncols; ++j)
      if (isEntityColumn(s.colType[j])) fixColumn(s, j, solution[j]);
    // Members of a set that the solution leaves at zero stay there.
    for (const SetRecord &set : s.sets)
      for (int j : set.cols)
        if (fabs(solution[j]) <= prob->controls.dbls[kFeasTol]) s.colLower[j] = s.colUpper[j] = 0.0;
    // With the zero members held at zero, the nonzero ones can only be a subset of those in the
    // solution, so the LP can do without the set conditions.
    s.sets.clear();
    if (int rc = runOptimization(scratch, kAlgorithmAutomatic, fn)) {
      prob->lastError = scratch.lastError;
      return rc;
    }
    switch (scratch.result.status) {
      case VLTR_LP_OPTIMAL:
        memcpy(refined, scratch.result.x.data(), sizeof(double) * d.ncols);
        *status = kRefined;
        break;
      // Rounding the entities can leave the continuous columns no feasible point. The input is
      // copied back, so refined holds a full vector for each status set in this switch, and the
      // call still returns 0.
      case VLTR_LP_INFEAS:
        memcpy(refined, solution, sizeof(double) * d.ncols);
        *status = kInfeasibleAfterFixing;
        break;
      default:
        memcpy(refined, solution, sizeof(double) * d.ncols);
        *status = kLpUnfinished;
        break;
    }
    return 0;
  });
}

}  // extern "C"
