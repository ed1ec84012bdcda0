// Start points: the default start point of a solve, the early-termination
// test at a point, and the shift of a start point away from its bounds.
#pragma once

#include "core/context.h"
#include "core/memory.h"

// Start point modes of computeDefaultStartPoint.
constexpr int START_MODE_PLAIN = 1;
constexpr int START_MODE_NEAR_ZERO = 2;
constexpr int START_MODE_PLAIN_WIDE = 3;

// Writes n start values into x from the bounds, drawing one random number
// per variable from *randomState.
void computeDefaultStartPoint(ODX_context *ctx, int *randomState, int mode, const double *lo, const double *hi,
                              double *x);

// 1 when the solve stops at the current point: the fstopval test or the
// evaluation limit (with their EXIT lines when print is set).
int checkEarlyTermination(ODX_context *ctx, int print);

// Moves start components away from their bounds, in the units of the
// user's variable scalings; kinds are the per-variable honour-bounds
// values (only 1 and 2, and complementarity variables, may be moved off a
// bound; fixed variables always go to their bound).  Returns how many
// moves were made.
int shiftStartPoint(ODX_context *ctx, int count, double *x, const double *lo, const double *hi, const int *kinds);

// The variable bounds a start point must respect: the presolved ones while
// the presolve is on and has run, else the user's.  Presolved bounds kept
// as their tightened variables alone are put in full in blocks of their own.
bool presolvedBoundsInUse(const ODX_context *ctx);
class StartPointBounds {
 public:
  explicit StartPointBounds(ODX_context *ctx);
  const double *lo() const { return lo_; }
  const double *hi() const { return hi_; }

 private:
  ScratchBlock<double> loFull_, hiFull_;
  const double *lo_;
  const double *hi_;
};

// The feasibility of the user's current point: absFeasError, feasScale,
// the barrier's scaled feasibility tolerance and currentPointFeasible.
void measureFeasibility(ODX_context *ctx);

// The messages of a start point where the functions are undefined: the
// objective's, and one constraint's (by name when names are set, else by
// its index i).
void logUndefinedObjectiveAtStart(ODX_context *ctx);
void logUndefinedConstraintAtStart(ODX_context *ctx, int i);
