// The kept and split rows of the internal problem, the bounds the presolve
// worked with, and the building and release of the internal problem.
#pragma once

#include "core/fields/internal_problem_types.h"

struct ODX_context;

inline bool isVarKept(const PresolveInfo &pi, int i) {
  return pi.xKind == nullptr || pi.xKind[i] == 0 || pi.xKind[i] == XKIND_DOUBLETON;
}
inline bool isRowKept(const PresolveInfo &pi, int k) { return pi.cReason == nullptr || pi.cReason[k] == 0; }
// A kept user row that has an added internal row.
bool isRowSplit(const ODX_context *ctx, int k);

// The bounds the presolve worked with of user variable v.
double presolvedLower(const ODX_context *ctx, int v);
double presolvedUpper(const ODX_context *ctx, int v);
// The same in full while the reductions run (the user's arrays until they
// tighten a bound): not after presolveAnalyze, which keeps the tightened
// variables alone.
const double *presolvedVarLower(const ODX_context *ctx);
const double *presolvedVarUpper(const ODX_context *ctx);
// Writes them in full, from the user's bounds and the tightened
// variables, into lo and up (n each).
void writePresolvedVarBounds(ODX_context *ctx, double *lo, double *up);
// Puts them in full before the first write to them or to the user's
// bounds (nothing when no presolve recorded bounds, or they are in full).
void keepPresolvedVarBounds(ODX_context *ctx);
// At the end of the presolve: only the tightened variables are kept.
void keepTightenedVarBoundsOnly(ODX_context *ctx);

// The internal problem as a copy of the user's problem, nothing removed;
// the start point is saved as the best point so far.
void initInternalProblem(ODX_context *ctx);
// Renumbers after the reductions: the kept rows with the given bounds (m
// entries, user order), the kept variables with their presolved bounds,
// the kept Jacobian entries, Hessian pattern and complementarity pairs.
// When no variable is kept, user variable 0 is put back.
void renumberInternalProblem(ODX_context *ctx, const double *rowLo, const double *rowUp);
// Splits every kept two-sided row whose internal bounds are both finite
// into the row with its lower bound and an added row with its upper bound.
void splitRangeRows(ODX_context *ctx);
// Gives the internal problem a Hessian array of its own, with the values of
// the user's that it shared; every writer of the internal Hessian values
// calls it first.
void ownInternalHessian(ODX_context *ctx);
// The same for the Jacobian values (jacValuesShared).
void ownInternalJacobian(ODX_context *ctx);
// The reverse: the internal Jacobian's values read in the user's array,
// its own copy freed, for a constant Jacobian whose entries are the
// user's as they stand.
void readInternalJacobianInUsersArray(ODX_context *ctx);
// The same for the variable bounds (xLo/xUp) and for the row bounds
// (cLo/cUp) while they point into the user's.
void ownInternalVarBounds(ODX_context *ctx);
void ownInternalRowBounds(ODX_context *ctx);
// The factor the internal Hessian values are read with: the objective
// factor pending on a shared array, else 1.
inline double internalHessFactor(const InternalProblem &ip) {
  return ip.hessValuesShared != 0 ? ip.hessPendingFactor : 1.0;
}
// Internal Hessian value k, the pending factor applied as the copy would
// have it (one rounding).
inline double internalHessValue(const InternalProblem &ip, int k) { return ip.hess[k] * internalHessFactor(ip); }
// Sizes the class, scaling and saved arrays, classifies the bounds and
// marks the internal problem ready.
void finishInternalProblem(ODX_context *ctx);
// Bound classes, counts and problem-class flags from the internal bounds.
void classifyInternalBounds(ODX_context *ctx);

// A presolve record's byte array: count zeros, or released.
void resizeCodes(ODX_context *ctx, signed char **slot, int count);
void freeCodes(signed char **slot);

// Releases every array of the internal problem, its scale factors and its
// presolve record; the counts are left as they are.
void releaseInternalProblem(InternalProblem &ip);

// True when the internal problem's Lagrangian gradient, with its current
// multipliers, is formed more accurately than tol, so that an optimality
// error below tol certifies the point (lagGradRoundingBound).
bool stationarityMeasurable(ODX_context *ctx, double tol);
