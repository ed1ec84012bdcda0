// What the presolve's reduction passes share: the tests they apply to
// variables and the error reports that end a presolve.
#pragma once

#include <math.h>

#include "core/bound_types.h"
#include "core/context.h"
#include "core/numeric_utils.h"

// Tests whether deduced bounds meet use presolve_tol at most this.
constexpr double PRESOLVE_MEET_TOL_CAP = 1e-6;

// presolve_tol clamped to [2^-51, 1e-6] for the tests whether bounds meet.
inline double presolveMeetTolerance(double t) {
  return t < BOUND_EQUAL_TOL ? BOUND_EQUAL_TOL : fmin(t, PRESOLVE_MEET_TOL_CAP);
}

// Variable v is one side of a complementarity pair.
inline bool hasPartner(const ProblemData &p, int v) {
  return p.numCompCons > 0 && p.compPartner != nullptr && p.compPartner[v] >= 0;
}

// Variable v enters the objective linearly: the user said so, or the
// whole objective is linear.
inline bool isLinearInObjective(const ProblemData &p, int v) {
  return p.objType == ODX_OBJTYPE_LINEAR || (p.linearVars != nullptr && p.linearVars[v] == 1);
}

// The deduced value of row r violates its bounds by more than t.
void reportInfeasibleRow(ODX_context *ctx, int r, double value, double lo, double t);
// The deduced bounds of variable v cross.
void reportCrossingBounds(ODX_context *ctx, int v, double lo, double up);
// Variable v improves the objective without bound.
void reportUnboundedVariable(ODX_context *ctx, int v);
// Variable v is unbounded in its improving direction, judged from the
// objective gradient g and the bounds lo, up.
bool improvesWithoutBound(const ProblemData &p, double g, double lo, double up);
// After rows tightened variable v's presolved bounds: -205 when they cross
// by more than presolve_tol; otherwise bounds that cross by less become
// one value, and bounds that meet by `meet` remove the variable (kind 2)
// unless it is in a complementarity pair.
// Returns 0 or -205.
int settleDeducedBounds(ODX_context *ctx, int v, int (*meet)(double, double, double));
