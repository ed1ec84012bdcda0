// Sensitivity ranges on an optimal LP basis: objective coefficients by the
// simplex code's cost ranging, right-hand sides by a ratio test on the basis
// columns, and estimates of the dual ranges by bounded re-solves beyond them.
#include <math.h>

#include <algorithm>

#include <coin/ClpSimplex.hpp>
#include <coin/CoinFinite.hpp>

#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "strong_branch.h"

using namespace vltr;

namespace {

// Tableau entries below this are taken as zero in the ratio test.
constexpr double kPivotTol = 1e-9;
// How far beyond an end of its range a right-hand side is put to read the
// dual there: above the feasibility tolerances the simplex code absorbs.
constexpr double kBeyondEnd = 1e-4;
// Dual tolerance of the cost ranging: near the rounding of the reduced costs.
constexpr double kRangingDualTol = 1e-11;

double fromClp(double v) {
  if (v >= 1e20) return VLTR_INFINITY;
  if (v <= -1e20) return -VLTR_INFINITY;
  return v;
}

// Checks an index list in and the two output arrays of a range function.
int checkRangeArgs(vltr_problem_s *prob, const char *fn, int n, const int *index, const char *noun, int limit,
                   const void *lower, const void *upper, const char *lowerName, const char *upperName) {
  if (int rc = requireCount(prob, fn, "count", n)) return rc;
  if (int rc = requireArray(prob, fn, "mindex", index, n)) return rc;
  if (int rc = requireArray(prob, fn, lowerName, lower, n)) return rc;
  if (int rc = requireArray(prob, fn, upperName, upper, n)) return rc;
  for (int k = 0; k < n; ++k)
    if (int rc = requireIndex(prob, fn, noun, index[k], limit, k)) return rc;
  return 0;
}

struct RhsRange {
  double lower, upper;
};

// How far the active bound of nonbasic row i may move down (*down) and up
// (*up) before a basic variable leaves its bounds.
void rowStepLimits(ClpSimplex &m, const std::vector<int> &basics, std::vector<double> &column, int ncols, int i,
                   double *down, double *up) {
  m.getBInvCol(i, column.data());
  *down = *up = COIN_DBL_MAX;
  const double *colValue = m.primalColumnSolution(), *rowValue = m.primalRowSolution();
  for (size_t p = 0; p < basics.size(); ++p) {
    const int seq = basics[p];
    // The basis inverse holds slack columns with the opposite sign of the
    // row activities they stand for.
    const bool isColumn = seq < ncols;
    const double change = isColumn ? column[p] : -column[p];
    if (fabs(change) <= kPivotTol) continue;
    const int k = isColumn ? seq : seq - ncols;
    const double value = isColumn ? colValue[k] : rowValue[k];
    const double lo = isColumn ? m.columnLower()[k] : m.rowLower()[k];
    const double hi = isColumn ? m.columnUpper()[k] : m.rowUpper()[k];
    const double roomUp = hi >= COIN_DBL_MAX ? COIN_DBL_MAX : std::max(0.0, hi - value);
    const double roomDown = lo <= -COIN_DBL_MAX ? COIN_DBL_MAX : std::max(0.0, value - lo);
    // Moving the row by +t moves this variable by change * t.
    if (change > 0) {
      if (roomUp < COIN_DBL_MAX) *up = std::min(*up, roomUp / change);
      if (roomDown < COIN_DBL_MAX) *down = std::min(*down, roomDown / change);
    } else {
      if (roomDown < COIN_DBL_MAX) *up = std::min(*up, roomDown / -change);
      if (roomUp < COIN_DBL_MAX) *down = std::min(*down, roomUp / -change);
    }
  }
}

// The right-hand-side range of row i over which the basis of the engine stays
// optimal.
RhsRange rhsRange(ResolveEngine &engine, const ProblemData &d, const std::vector<int> &basics,
                  std::vector<double> &column, int i) {
  ClpSimplex &m = *engine.model;
  const char type = d.rowType[i];
  const double rhs = d.rhs[i];
  if (type == 'N') return {-VLTR_INFINITY, VLTR_INFINITY};
  if (m.getRowStatus(i) == ClpSimplex::basic) {
    // An inactive row: the rhs may move until its bound reaches the activity.
    const double act = m.primalRowSolution()[i];
    switch (type) {
      case 'L': return {act, VLTR_INFINITY};
      case 'G': return {-VLTR_INFINITY, act};
      case 'R': return {act, act + d.range[i]};
      default: return {rhs, rhs};
    }
  }
  double down = 0, up = 0;
  rowStepLimits(m, basics, column, d.ncols, i, &down, &up);
  return {down >= 1e20 ? -VLTR_INFINITY : rhs - down, up >= 1e20 ? VLTR_INFINITY : rhs + up};
}

// The bounds of row i's activity with its right-hand side moved to rhs.
BoundChange rowAtRhs(const ProblemData &d, int ncols, int i, double rhs) {
  const double shift = rhs - d.rhs[i];
  double lo = -VLTR_INFINITY, hi = VLTR_INFINITY;
  switch (d.rowType[i]) {
    case 'L': hi = rhs; break;
    case 'G': lo = rhs; break;
    case 'E': lo = hi = rhs; break;
    case 'R': lo = d.rhs[i] - d.range[i] + shift; hi = rhs; break;
    default: break;
  }
  return {ncols + i, lo, hi};
}

}  // namespace

extern "C" {

int VLTRobjsa(VLTRprob prob, int n, const int mindex[], double lower[], double upper[]) {
  const char *fn = "VLTRobjsa";
  return problemCall(prob, fn, [&] {
    if (int rc = checkRangeArgs(prob, fn, n, mindex, "columns", prob->data.ncols, lower, upper, "lower", "upper"))
      return rc;
    ResolveEngine engine;
    if (int rc = startResolveEngine(*prob, engine, EngineStart{true, false}, fn)) return rc;
    if (n == 0) return 0;
    std::vector<double> inc(n), dec(n);
    std::vector<int> seqInc(n), seqDec(n);
    // The ranging allows reduced costs to go as far as the dual tolerance
    // past zero; a tight one gives the ends themselves.
    engine.model->setDualTolerance(kRangingDualTol);
    if (engine.model->dualRanging(n, mindex, inc.data(), seqInc.data(), dec.data(), seqDec.data()) != 0)
      return fail(prob, kErrInternal, "%s: the cost ranging of the simplex code failed", fn);
    const ProblemData &d = prob->data;
    for (int k = 0; k < n; ++k) {
      const double c = d.obj[mindex[k]];
      // The simplex code ranges the minimized cost sense * c.
      const double downBy = d.objSense > 0 ? dec[k] : inc[k];
      const double upBy = d.objSense > 0 ? inc[k] : dec[k];
      lower[k] = downBy >= 1e20 ? -VLTR_INFINITY : c - downBy;
      upper[k] = upBy >= 1e20 ? VLTR_INFINITY : c + upBy;
    }
    return 0;
  });
}

int VLTRrhssa(VLTRprob prob, int n, const int mindex[], double lower[], double upper[]) {
  const char *fn = "VLTRrhssa";
  return problemCall(prob, fn, [&] {
    if (int rc = checkRangeArgs(prob, fn, n, mindex, "rows", prob->data.nrows, lower, upper, "lower", "upper"))
      return rc;
    ResolveEngine engine;
    if (int rc = startResolveEngine(*prob, engine, EngineStart{true, true}, fn)) return rc;
    std::vector<int> basics(engine.nrows);
    std::vector<double> column(engine.nrows);
    if (n > 0) engine.model->getBasics(basics.data());
    for (int k = 0; k < n; ++k) {
      const RhsRange r = rhsRange(engine, prob->data, basics, column, mindex[k]);
      lower[k] = fromClp(r.lower);
      upper[k] = fromClp(r.upper);
    }
    return 0;
  });
}

int VLTRestimaterowdualranges(VLTRprob prob, int n, const int rows[], int itlim, double mindual[], double maxdual[]) {
  const char *fn = "VLTRestimaterowdualranges";
  return problemCall(prob, fn, [&] {
    if (int rc = checkRangeArgs(prob, fn, n, rows, "rows", prob->data.nrows, mindual, maxdual, "mindual", "maxdual"))
      return rc;
    if (int rc = requireCount(prob, fn, "iteration limit", itlim)) return rc;
    ResolveEngine engine;
    if (int rc = startResolveEngine(*prob, engine, EngineStart{true, true}, fn)) return rc;
    const ProblemData &d = prob->data;
    std::vector<int> basics(engine.nrows);
    std::vector<double> column(engine.nrows);
    if (n > 0) engine.model->getBasics(basics.data());
    std::vector<RhsRange> ranges(n);
    for (int k = 0; k < n; ++k) ranges[k] = rhsRange(engine, d, basics, column, rows[k]);
    for (int k = 0; k < n; ++k) {
      const int i = rows[k];
      const double current = engine.sense * engine.rowDual[i];
      // The optimal value is convex in a rhs when minimizing (its slope, the
      // dual, grows with the rhs) and concave when maximizing; past an end
      // where no solution is left the slope is unbounded that way.
      double atEnd[2];
      const double ends[2] = {ranges[k].lower, ranges[k].upper};
      for (int side = 0; side < 2; ++side) {
        const double end = ends[side];
        if (fabs(end) >= VLTR_INFINITY) {
          atEnd[side] = current;
          continue;
        }
        const double step = kBeyondEnd * std::max(1.0, fabs(end));
        const double beyond = side == 0 ? end - step : end + step;
        const ResolveOutcome out = resolveWithBounds(engine, rowAtRhs(d, d.ncols, i, beyond), itlim, i);
        const double unbounded = (side == 0 ? -1 : 1) * d.objSense * VLTR_INFINITY;
        atEnd[side] = out.status == VLTR_LP_INFEAS ? unbounded : out.rowDual;
      }
      mindual[k] = std::min(atEnd[0], atEnd[1]);
      maxdual[k] = std::max(atEnd[0], atEnd[1]);
    }
    return 0;
  });
}

}  // extern "C"
