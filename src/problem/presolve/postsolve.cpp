// The postsolve: replays the presolve's records in reverse so that every
// removed row and every removed variable's bound gets a multiplier, and the
// user's Lagrangian gradient (objective gradient + J^T row multipliers +
// bound multipliers) vanishes at the returned point.  All values are the
// user's, with the user's signs: a maximization's multipliers are already
// flipped back by internalToUser.
#include "problem/presolve/postsolve.h"

#include <math.h>

#include "core/bound_types.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "problem/measures/error_measures.h"
#include "problem/problem_data/internal_problem.h"

namespace {

bool varRemovedAs(const PresolveInfo &pi, int v, int kind) {
  return !isVarKept(pi, v) && pi.xKind != nullptr && pi.xKind[v] == kind;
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

// The bound of the variable v of singleton record j that its bound
// multiplier belongs to, judged from the bounds the singleton rows left.
// A fixed variable is at both bounds: the multiplier's sign tells which
// one holds it (a lower bound's multiplier is negative when minimizing,
// positive when maximizing).  Otherwise the nearer of two finite bounds
// (the upper one on a tie), or the one finite bound.
BoundSide boundSide(const ProblemData &p, const PresolveInfo &pi, int j, int v) {
  const double lo = pi.sgVarLo[j], up = pi.sgVarUp[j], x = p.x[v];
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
    const BoundSide side = boundSide(p, pi, j, v);
    const bool fromThisRow = (side == BoundSide::LOWER && (pi.sgBoundSet[j] & SG_SET_LOWER) != 0) ||
                             (side == BoundSide::UPPER && (pi.sgBoundSet[j] & SG_SET_UPPER) != 0);
    double &boundMultiplier = p.lambda[p.m + v];
    if (fromThisRow) {
      p.lambda[r] = boundMultiplier / pi.sgCoef[j];
      boundMultiplier = 0.0;
    } else {
      p.lambda[r] = 0.0;
    }
  }
}

double goalSign(const ProblemData &p) { return p.objGoal == ODX_OBJGOAL_MAXIMIZE ? -1.0 : 1.0; }

bool nonzero(double a) { return a > 0.0 || a < 0.0; }

// lambda(r) := value, with w following the change.
void setRowMultiplier(ProblemData &p, const PresolveInfo &pi, int r, double value, double *w) {
  const double change = value - p.lambda[r];
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) w[pi.rowJacVar[q]] += pi.rowJacVal[q] * change;
  p.lambda[r] = value;
}

// The coefficient of variable v in row r (row-wise copy), 0 when absent.
double coefficientIn(const PresolveInfo &pi, int r, int v) {
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++)
    if (pi.rowJacVar[q] == v) return pi.rowJacVal[q];
  return 0.0;
}

// Doubleton row r: b e + c v + ... = rhs, with e's bounds moved onto v
// (flags: 1 v's lower, 2 v's upper bound came from e).  When the bound
// of v that holds it came from e, v's stationarity passes through the row
// to e's bound; otherwise e is inside its bounds and the row carries e's
// objective term alone.
void undoDoubleton(const ODX_context *ctx, ProblemData &p, const PresolveInfo &pi, int i, double *w) {
  const int r = pi.dblRow[i], e = pi.dblElim[i], v = pi.dblOther[i], flags = pi.dblFlags[i];
  if (v < 0) return;
  const double b = coefficientIn(pi, r, e), c = coefficientIn(pi, r, v);
  const double lo = presolvedLower(ctx, v), up = presolvedUpper(ctx, v), x = p.x[v];
  const bool hasLo = finiteLower(lo), hasUp = finiteUpper(up);
  const bool fixed = hasLo && hasUp && nearlyEqual(lo, up, BOUND_EQUAL_TOL) != 0;
  const bool lowerActive = hasLo && (!hasUp || up - x > x - lo);
  const bool upperActive = hasUp && !lowerActive;
  double &boundV = p.lambda[p.m + v], &boundE = p.lambda[p.m + e];
  const double signedV = goalSign(p) * boundV;
  const bool fromLower =
      (lowerActive || fixed || (signedV < 0 && !finiteLower(p.xLoBnds[v]))) && (flags == 1 || flags == 3);
  const bool fromUpper =
      (fixed || upperActive || (signedV > 0 && !finiteUpper(p.xUpBnds[v]))) && (flags == 2 || flags == 3);

  // w without the row and the two bound multipliers.
  w[v] -= c * p.lambda[r] + boundV;
  w[e] -= b * p.lambda[r] + boundE;
  if ((fromLower || fromUpper) && nonzero(c)) {
    boundV = 0.0;
    p.lambda[r] = -w[v] / c;
    boundE = -w[e] - b * p.lambda[r];
  } else {
    boundE = 0.0;
    p.lambda[r] = -w[e] / b;
  }
  w[v] += c * p.lambda[r] + boundV;
  w[e] += b * p.lambda[r] + boundE;
}

// A row forced to a bound fixed its variables at their own bounds.  Its
// multiplier is the extreme ratio -w(v)/a that leaves every variable's
// bound multiplier the sign of the bound it sits on; an inequality's
// multiplier also keeps its own sign (0 at most when held at its lower
// bound while minimizing), an equality's may take either.
void undoForcingRow(ProblemData &p, const PresolveInfo &pi, int r, double *w) {
  const bool atLower = pi.cReason[r] == CREASON_FORCING_LOWER;
  const double s = goalSign(p);
  const bool smallest = atLower == (s > 0);
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) {
    const int v = pi.rowJacVar[q];
    w[v] -= p.lambda[p.m + v];
    p.lambda[p.m + v] = 0.0;
  }
  setRowMultiplier(p, pi, r, 0.0, w);
  const bool equality = p.cBndType[r] == BOUND_EQUAL;
  double lambda = equality ? (atLower ? s : -s) * ODX_INFBOUND : 0.0;
  bool anyRatio = false;
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) {
    const double a = pi.rowJacVal[q];
    if (!nonzero(a)) continue;
    const double ratio = -w[pi.rowJacVar[q]] / a;
    lambda = smallest ? fmin(lambda, ratio) : fmax(lambda, ratio);
    anyRatio = true;
  }
  // A row without a variable to weigh has nothing to carry.
  if (!anyRatio) lambda = 0.0;
  setRowMultiplier(p, pi, r, lambda, w);
}

// The variables of forcing row r take the rest of their gradient on their
// bounds.
void closeForcingRowVariables(ProblemData &p, const PresolveInfo &pi, int r, double *w) {
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++)
    if (nonzero(pi.rowJacVal[q])) absorbIntoBoundMultiplier(p, pi.rowJacVar[q], w);
}

bool isForcingRow(const PresolveInfo &pi, int r) {
  return !isRowKept(pi, r) && (pi.cReason[r] == CREASON_FORCING_LOWER || pi.cReason[r] == CREASON_FORCING_UPPER);
}

// The records of the reductions, last first.
void undoReductions(const ODX_context *ctx, ProblemData &p, const PresolveInfo &pi, double *w) {
  for (int i = pi.numDoubletons - 1; i >= 0; i--) undoDoubleton(ctx, p, pi, i, w);
  for (int r = p.m - 1; r >= 0; r--) {
    if (isForcingRow(pi, r))
      undoForcingRow(p, pi, r, w);
    else if (!isRowKept(pi, r) && pi.cReason[r] == CREASON_REDUNDANT)
      setRowMultiplier(p, pi, r, 0.0, w);
  }
  for (int r = p.m - 1; r >= 0; r--)
    if (isForcingRow(pi, r)) closeForcingRowVariables(p, pi, r, w);
  // Variables whose deduced bounds met first take the whole gradient;
  // the singleton rows that set those bounds then take it over.
  for (int v = 0; v < p.n; v++)
    if (varRemovedAs(pi, v, XKIND_DEDUCED_BOUNDS)) absorbIntoBoundMultiplier(p, v, w);
  moveSingletonRowMultipliers(p, pi);
}
}  // namespace

void postsolve(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  if (p.n == 0) return;

  ScratchBlock<double> work(ctx, (uint64_t)p.n);
  double *w = work.get();
  lagrangianGradient(p, w);
  if (pi.presolveBuilt != 0) {
    undoReductions(ctx, p, pi, w);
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
}
