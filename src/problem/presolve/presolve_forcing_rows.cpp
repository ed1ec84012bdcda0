// The forcing-row pass: from the activity range of each kept linear row,
// rows that cannot be satisfied end the presolve, rows whose range meets a
// bound fix their variables there, rows whose bounds the range implies are
// dropped as redundant, and rows left without a variable are checked.
#include "core/log_writer.h"
#include "problem/presolve/eliminated_vars.h"
#include "problem/presolve/presolve.h"
#include "problem/presolve/presolve_support.h"
#include "problem/problem_data/internal_problem.h"

namespace {

struct Activity {
  double min, max;
  bool noPartner;  // no variable of the row is in a complementarity pair
};

// The smallest and largest value of row r over the presolved bounds; an
// infinite bound makes that side infinite.  A zero or NaN coefficient
// changes nothing.
Activity rowActivity(const ODX_context *ctx, int r) {
  const ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  Activity act{pi.rowConst[r], pi.rowConst[r], true};
  const double *lower = presolvedVarLower(ctx), *upper = presolvedVarUpper(ctx);
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) {
    const int v = pi.rowJacVar[q];
    const double a = pi.rowJacVal[q];
    if (hasPartner(p, v)) act.noPartner = false;
    if (!(a > 0.0) && !(a < 0.0)) continue;
    const double lo = lower[v], up = upper[v];
    const double forMin = a > 0.0 ? lo : up, forMax = a > 0.0 ? up : lo;
    const bool minFinite = a > 0.0 ? forMin > -ODX_INFBOUND : forMin < ODX_INFBOUND;
    const bool maxFinite = a > 0.0 ? forMax < ODX_INFBOUND : forMax > -ODX_INFBOUND;
    act.min = minFinite && act.min > -ODX_INFBOUND ? act.min + a * forMin : -ODX_INFBOUND;
    act.max = maxFinite && act.max < ODX_INFBOUND ? act.max + a * forMax : ODX_INFBOUND;
  }
  return act;
}

void reportUnsatisfiableRow(ODX_context *ctx, int r) {
  const ProblemData &p = ctx->problem;
  if (p.conNames != nullptr && p.conNames[r] != nullptr)
    printMessage(ctx, "Ondrix presolver has deduced that constraint %s cannot be satisfied.\n", p.conNames[r]);
  else
    printMessage(ctx, "Ondrix presolver has deduced that constraint c[%d] cannot be satisfied.\n", r);
}

// Row r is held at `bound` by its activity: each of its variables goes to
// the bound of its own that gives that activity (the upper one for a
// positive coefficient when the row sits at its largest activity).
// Returns the number of variables fixed.
int forceRow(ODX_context *ctx, PresolveWork *work, int r, double bound, int reason) {
  PresolveInfo &pi = ctx->internal.presolve;
  const bool atLargest = reason == CREASON_FORCING_LOWER;
  work->rowLo[r] = work->rowUp[r] = bound;
  pi.cReason[r] = reason;
  int fixed = 0;
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) {
    const int v = pi.rowJacVar[q];
    const double a = pi.rowJacVal[q];
    if (!(a > 0.0) && !(a < 0.0)) continue;
    // A variable already removed is fixed already and keeps its kind.
    if (!isVarKept(pi, v)) continue;
    keepPresolvedVarBounds(ctx);
    if ((a > 0.0) == atLargest)
      pi.xLoPresolved[v] = pi.xUpPresolved[v];
    else
      pi.xUpPresolved[v] = pi.xLoPresolved[v];
    pi.xKind[v] = XKIND_FORCING_ROW;
    work->deducedLo[v] = work->deducedUp[v] = pi.xLoPresolved[v];
    fixed++;
  }
  return fixed;
}

// Kept linear rows left without an active entry once variables were
// fixed: checked against their bounds and removed.  Returns the number
// removed, or -204.
int removeEmptyRows(ODX_context *ctx, PresolveWork *work) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  const double t = ctx->options.presolve_tol;
  countActiveRowEntries(ctx, work->activeCount);
  int removed = 0;
  for (int r = 0; r < p.m; r++) {
    if (p.cType[r] != ODX_CONTYPE_LINEAR || !isRowKept(pi, r) || work->activeCount[r] != 0) continue;
    double value = pi.rowConst[r];
    const double *lo = presolvedVarLower(ctx);
    for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) value += pi.rowJacVal[q] * lo[pi.rowJacVar[q]];
    if (value < p.cLoBnds[r] - t || value > p.cUpBnds[r] + t) {
      reportInfeasibleRow(ctx, r, value, p.cLoBnds[r], t);
      return ODX_RC_INFEAS_CON_BOUNDS;
    }
    pi.cReason[r] = CREASON_EMPTY;
    removed++;
  }
  return removed;
}
}  // namespace

int presolveForcingRows(ODX_context *ctx, PresolveWork *work) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  if (p.m == 0) return 0;
  const double t = ctx->options.presolve_tol;
  const double tc = presolveMeetTolerance(t);

  int removed = 0, fixed = 0;
  for (int r = 0; r < p.m; r++) {
    const double lower = p.cLoBnds[r], upper = p.cUpBnds[r];
    if (p.cType[r] != ODX_CONTYPE_LINEAR || !isRowKept(pi, r)) {
      work->activityLo[r] = -ODX_INFBOUND;
      work->activityUp[r] = ODX_INFBOUND;
      work->rowLo[r] = lower;
      work->rowUp[r] = upper;
      continue;
    }
    const Activity act = rowActivity(ctx, r);
    work->activityLo[r] = act.min;
    work->activityUp[r] = act.max;
    if (lower - t > act.max || act.min > upper + t) {
      reportUnsatisfiableRow(ctx, r);
      return ODX_RC_INFEAS_CON_BOUNDS;
    }
    if (lower > -ODX_INFBOUND && nearlyEqual(act.max, lower, tc) && act.noPartner) {
      fixed += forceRow(ctx, work, r, lower, CREASON_FORCING_LOWER);
      removed++;
      continue;
    }
    if (upper < ODX_INFBOUND && nearlyEqual(act.min, upper, tc) && act.noPartner) {
      fixed += forceRow(ctx, work, r, upper, CREASON_FORCING_UPPER);
      removed++;
      continue;
    }
    // Bounds the activity range cannot cross are dropped.
    work->rowUp[r] = act.max > upper ? upper : ODX_INFBOUND;
    work->rowLo[r] = act.min < lower ? lower : -ODX_INFBOUND;
    if (!(work->rowLo[r] > -ODX_INFBOUND) && work->rowUp[r] >= ODX_INFBOUND) {
      pi.cReason[r] = CREASON_REDUNDANT;
      removed++;
    }
  }
  if (fixed == 0) return removed;
  const int empty = removeEmptyRows(ctx, work);
  return empty < 0 ? empty : removed + empty;
}
