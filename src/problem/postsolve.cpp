// The postsolve: replays the presolve's records in reverse so that every
// removed row and every removed variable's bound gets a multiplier, and the
// user's Lagrangian gradient (objective gradient + J^T row multipliers +
// bound multipliers) vanishes at the returned point.  All values are the
// user's, with the user's signs: a maximization's multipliers are already
// flipped back by internalToUser.
#include "problem/postsolve.h"

#include "core/bound_types.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/unavailable.h"
#include "problem/error_measures.h"
#include "problem/internal_problem.h"

namespace {

bool varRemovedAs(const PresolveInfo &pi, int v, int kind) {
  return !isVarKept(pi, v) && pi.xKind != nullptr && pi.xKind[v] == kind;
}

// What undoing a removed row needs that is not built yet; nullptr when the
// row is handled here.
const char *missingForRow(int reason) {
  switch (reason) {
    case CREASON_SINGLETON:
    case CREASON_REDUNDANT:
    case CREASON_EMPTY: return nullptr;
    case CREASON_FORCING_LOWER:
    case CREASON_FORCING_UPPER: return "The postsolve of forcing rows";
    case CREASON_COLUMN_SINGLETON: return "The postsolve of column singletons";
    default: return "The postsolve of an unknown row reduction";
  }
}

const char *missingForVariable(int kind) {
  switch (kind) {
    case XKIND_EQUAL_BOUNDS:
    case XKIND_DEDUCED_BOUNDS: return nullptr;
    case XKIND_FORCING_ROW: return "The postsolve of forcing rows";
    case XKIND_COLUMN_SINGLETON: return "The postsolve of column singletons";
    default: return "The postsolve of an unknown variable reduction";
  }
}

// The first recorded reduction this postsolve cannot undo, or nullptr.
// Checked before anything changes, so a refusal leaves the multipliers as
// internalToUser gave them.
const char *unsupportedReduction(const ProblemData &p, const PresolveInfo &pi) {
  if (pi.numDoubletons > 0) return "The postsolve of doubleton rows";
  for (int r = 0; r < p.m; r++)
    if (!isRowKept(pi, r) && pi.cReason != nullptr && missingForRow(pi.cReason[r]) != nullptr)
      return missingForRow(pi.cReason[r]);
  for (int v = 0; v < p.n; v++)
    if (!isVarKept(pi, v) && pi.xKind != nullptr && missingForVariable(pi.xKind[v]) != nullptr)
      return missingForVariable(pi.xKind[v]);
  return nullptr;
}

// w := the user's Lagrangian gradient at the user's point.
void lagrangianGradient(const ProblemData &p, double *w) {
  computeLagGradNorm(p.n, p.m, p.nnzJ, p.jacIndexCons, p.jacIndexVars, p.jac, p.objGrad, p.lambda, w);
}

// A bound multiplier that makes the variable's Lagrangian gradient vanish;
// the variable is fixed, so either sign is admissible.
void absorbIntoBoundMultiplier(ProblemData &p, int v, double *w) {
  p.lambda[p.m + v] -= w[v];
  w[v] = 0.0;
}

enum class BoundSide { NONE, LOWER, UPPER };

// The bound of variable v that its bound multiplier belongs to, judged
// from the bounds the singleton rows left.  A fixed variable is at both
// bounds: the multiplier's sign tells which one holds it (a lower bound's
// multiplier is negative when minimizing, positive when maximizing).
// Otherwise the nearer of two finite bounds (the upper one on a tie), or
// the one finite bound.
BoundSide boundSide(const ProblemData &p, const PresolveInfo &pi, int v) {
  const double lo = pi.xLoAfterSingletons[v], up = pi.xUpAfterSingletons[v], x = p.x[v];
  const bool hasLo = lo > -ODX_INFBOUND, hasUp = up < ODX_INFBOUND;
  const bool fixed =
      (hasLo && hasUp && nearlyEqual(lo, up, BOUND_EQUAL_TOL) != 0) || varRemovedAs(pi, v, XKIND_DEDUCED_BOUNDS);
  if (fixed) {
    const double s = p.objGoal == ODX_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
    const double signedMultiplier = s * p.lambda[p.m + v];
    if (signedMultiplier < 0.0) return BoundSide::LOWER;
    if (signedMultiplier > 0.0) return BoundSide::UPPER;
    return BoundSide::NONE;
  }
  if (hasLo && hasUp) return up - x > x - lo ? BoundSide::LOWER : BoundSide::UPPER;
  if (hasLo) return BoundSide::LOWER;
  if (hasUp) return BoundSide::UPPER;
  return BoundSide::NONE;
}

// A singleton row a*x(v) in [lo, up] became a bound on v.  When the bound
// that holds v came from this row, its multiplier moves back onto the row
// (a*lambda(r) then contributes to v's gradient what the bound multiplier
// did); otherwise the row is inactive.  Last record first, so that of two
// rows on one variable the one that set the bound last gets it.
void moveSingletonRowMultipliers(ProblemData &p, const PresolveInfo &pi) {
  for (int j = pi.numSingletonRows - 1; j >= 0; j--) {
    const int r = pi.sgRow[j], v = pi.sgVar[j];
    if (v < 0) continue;
    const BoundSide side = boundSide(p, pi, v);
    const bool fromThisRow =
        (side == BoundSide::LOWER && pi.xLoSetBy[v] == r) || (side == BoundSide::UPPER && pi.xUpSetBy[v] == r);
    double &boundMultiplier = p.lambda[p.m + v];
    if (fromThisRow) {
      p.lambda[r] = boundMultiplier / pi.sgCoef[j];
      boundMultiplier = 0.0;
    } else {
      p.lambda[r] = 0.0;
    }
  }
}
}  // namespace

int postsolve(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  const char *missing = unsupportedReduction(p, pi);
  if (missing != nullptr) return endWithUnavailable(ctx, missing);
  if (p.n == 0) return 0;

  ScratchBlock<double> work(ctx, (uint64_t)p.n);
  double *w = work.get();
  lagrangianGradient(p, w);

  if (pi.presolveBuilt != 0) {
    for (int r = p.m - 1; r >= 0; r--)
      if (!isRowKept(pi, r) && pi.cReason[r] == CREASON_REDUNDANT) p.lambda[r] = 0.0;
    // Variables whose deduced bounds met first take the whole gradient;
    // the singleton rows that set those bounds then take it over.
    for (int v = 0; v < p.n; v++)
      if (varRemovedAs(pi, v, XKIND_DEDUCED_BOUNDS)) absorbIntoBoundMultiplier(p, v, w);
    moveSingletonRowMultipliers(p, pi);
    lagrangianGradient(p, w);
  }

  for (int v = 0; v < p.n; v++)
    if (varRemovedAs(pi, v, XKIND_EQUAL_BOUNDS)) absorbIntoBoundMultiplier(p, v, w);

  // Bound multipliers of the wrong sign or too large for their distance to
  // the bound are clipped, as at the end of every solve; the measure itself
  // is not needed here.
  double optError = 0.0, complError = 0.0;
  computeOptError(p.objGoal == ODX_OBJGOAL_MAXIMIZE ? 1 : 0, p.n, p.m, p.nnzJ, p.lambda, p.jac, p.jacIndexVars,
                  p.jacIndexCons, p.objGrad, p.cBndType, p.cLoBnds, p.cUpBnds, p.xBndType, p.xLoBnds, p.xUpBnds,
                  p.x, p.c, w, &optError, &complError);
  return 0;
}
