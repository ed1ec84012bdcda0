/*
 * Produces and adjusts start points, and decides whether the solve can stop at the current point.
 * Default values come from one random draw per variable, fitted to whichever bounds are finite;
 * shiftStartPoint then works on any given point, in scaled units, and hands it back unscaled.
 * StartPointBounds supplies either the user's or the presolved bounds. checkEarlyTermination
 * relies on currentPointFeasible, which measureFeasibility sets, so feasibility has to be measured
 * for the point being tested.
 */
#include "problem/mapping/start_point.h"

#include <math.h>

#include "core/problem_data.h"
#include "core/resolved_options.h"
#include "problem/measures/error_measures.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "problem/problem_data/internal_problem.h"
#include "problem/problem_data/problem_loading.h"
#include "linalg/blas/blas.h"
#include "core/log_writer.h"
#include "problem/mapping/scaling.h"
#include "core/solve_switches.h"

namespace {

// For a draw a between 0 and 1, hi - 2 + a lies 1 to 2 below the bound. Large bounds get a
// relative gap if that is wider: hi = 100 with a = 0.5 gives min(90, 98.5) = 90. Active-set
// algorithms may start on the bound itself.
double startOnlyUpper(double x, double hi, double a, bool plain, bool activeSet) {
  if (activeSet) return plain ? fmin(x, hi) : hi;
  if (plain) return fmin(x, hi - 2.0 + a);
  if (hi >= 1.0) return fmin(0.9 * hi, hi - 2.0 + a);
  if (hi <= -1.0) return fmin(1.1 * hi, hi - 2.0 + a);
  return hi - 2.0 + a;
}

// Mirror image of startOnlyUpper: lo = 100 with a = 0.5 gives max(110, 101.5) = 110, and lo = 0
// gives 1.5.
double startOnlyLower(double x, double lo, double a, bool plain, bool activeSet) {
  if (activeSet) return plain ? fmax(x, lo) : lo;
  if (plain) return fmax(x, lo + 2.0 - a);
  if (lo >= 1.0) return fmax(1.1 * lo, lo + 2.0 - a);
  if (lo <= -1.0) return fmax(0.9 * lo, lo + 2.0 - a);
  return lo + 2.0 - a;
}

// Width above which a box is treated as wide rather than centred.
constexpr double NARROW_BOX_WIDTH = 10.0;

double startBoth(double x, double lo, double hi, double a, int mode, bool activeSet) {
  // Equal or crossed bounds leave no interior, so the lower one is used.
  if (lo >= hi) return lo;
  if (activeSet) return fmin(fmax(x, lo), hi);
  const double w = hi - lo, mid = (lo + hi) / 2.0;
  // Spreads the start around the centre by at most 1, or by 0.375 w in a box too small for that.
  // With a = 0.75, the box 0 to 4 gives 2.5 and the box 0 to 1 gives 0.6875.
  if (w <= NARROW_BOX_WIDTH) return 0.75 * w >= 2.0 ? mid + 2.0 * (a - 0.5) : mid + 0.75 * w * (a - 0.5);
  const double p = fmax(fmin(x, hi - 2.0 + a), lo + 2.0 - a);
  if (mode == START_MODE_PLAIN) return p;
  const double q = mid + a;
  // The centre is dropped when it is both huge and far larger than the clamped point. For the box
  // 0 to 1e6 with x = a = 0.5, q is 500000.5 and p is 1.5, so p is returned.
  return fabs(q) > 10000.0 && fabs(q) > 10.0 * fabs(p) ? p : q;
}

// Distance from a bound within which a start component counts as on it,
// in the user's scaled units, unless the stay-feasible mode sets its own.
constexpr double SHIFT_MARGIN = 1e-4;
// Where a moved component goes: this far inside a wide box or a one-sided
// bound, or this fraction of the half-width off the centre of a narrow box.
constexpr double SHIFT_INSIDE = 0.99;
constexpr double SHIFT_CENTRE_FRACTION = 0.1;
constexpr double NARROW_SHIFT_WIDTH = 2.0;


bool movable(const ProblemData &p, const int *kinds, int i) {
  if (kinds[i] == ODX_HONORBNDS_ALWAYS || kinds[i] == ODX_HONORBNDS_INITPT) return true;
  return p.numCompCons > 0 && p.compPartner != nullptr && p.compPartner[i] >= 0;
}

// Moves one scaled component; returns how many moves were made.
int shiftComponent(double margin, bool mayMove, bool fixed, double lo, double hi, double *x) {
  const bool hasLo = lo > -ODX_INFBOUND, hasHi = hi < ODX_INFBOUND;
  int moves = 0;
  if (hasLo && hasHi) {
    // Fixed variables ignore mayMove, and a move is counted only if the value really changes.
    if (fixed || lo == hi) {
      if (*x != lo) moves++;
      *x = lo;
      return moves;
    }
    const double mid = (lo + hi) / 2.0;
    // In a box wider than 2, the points 0.99 inside each end cannot cross. A narrower box uses its
    // centre instead: for 0 to 1, a start at 0 moves to 0.45.
    const bool narrow = hi - lo <= NARROW_SHIFT_WIDTH;
    if (*x < lo + margin && mayMove) {
      *x = narrow ? mid - SHIFT_CENTRE_FRACTION * (hi - mid) : lo + SHIFT_INSIDE;
      moves++;
    }
    if (*x > hi - margin && mayMove) {
      *x = narrow ? mid + SHIFT_CENTRE_FRACTION * (hi - mid) : hi - SHIFT_INSIDE;
      moves++;
    }
  } else if (hasLo) {
    if (*x < lo + margin && mayMove) {
      *x = lo + SHIFT_INSIDE;
      moves++;
    }
  } else if (hasHi) {
    if (*x > hi - margin && mayMove) {
      *x = hi - SHIFT_INSIDE;
      moves++;
    }
  }
  return moves;
}
}  // namespace

void computeDefaultStartPoint(ODX_context *ctx, int *randomState, int mode, const double *lo, const double *hi,
                              double *x) {
  const bool activeSet = isActiveSetAlgorithm(ctx->resolved.algorithm);
  const bool plain = mode == START_MODE_PLAIN || mode == START_MODE_PLAIN_WIDE;
  for (int i = 0; i < ctx->problem.n; i++) {
    // The draw is made even for variables that do not use it, so a variable's random number
    // depends on its index and not on the bounds of others.
    const double a = nextRandom(randomState);
    double v = mode == START_MODE_NEAR_ZERO ? (a - 0.5) * 2e-6 : a;
    const bool hasLo = lo[i] > -ODX_INFBOUND, hasHi = hi[i] < ODX_INFBOUND;
    if (hasLo && hasHi)
      v = startBoth(v, lo[i], hi[i], a, mode, activeSet);
    else if (hasHi)
      v = startOnlyUpper(v, hi[i], a, plain, activeSet);
    else if (hasLo)
      v = startOnlyLower(v, lo[i], a, plain, activeSet);
    x[i] = v;
  }
}

int checkEarlyTermination(ODX_context *ctx, int print) {
  const OptionFields &opt = ctx->options;
  const ProblemData &p = ctx->problem;
  SolveProgress &progress = ctx->progress;
  const bool maximize = p.objGoal == ODX_OBJGOAL_MAXIMIZE;

  // This test comes before the evaluation limit, so a point that meets both ends with return code
  // 0. An infinite fstopval switches it off; with fstopval 5, minimizing stops at 4.9 and
  // maximizing at 5.1.
  if (progress.currentPointFeasible == 1 && fabs(opt.fstopval) < ODX_INFBOUND &&
      (maximize ? opt.fstopval <= p.obj : opt.fstopval >= p.obj)) {
    progress.fstopvalHit = 1;
    ctx->header.fstopvalReached = 1;
    ctx->solveStatus = SOLVE_STATUS_DONE;
    ctx->returnCode = 0;
    if (print) {
      printMessage(ctx, "EXIT: Satisfactory solution found.\n");
      if (maximize)
        printMessage(ctx, "      The solution estimate is feasible with objective >= %e\n", opt.fstopval);
      else
        printMessage(ctx, "      The solution estimate is feasible with objective <= %e\n", opt.fstopval);
    }
    return 1;
  }

  // A limit of 0 or less means no limit. Feasibility only selects the return code here.
  if (opt.maxfevals > 0 && ctx->stats.fcEvals >= opt.maxfevals) {
    if (progress.currentPointFeasible == 1) {
      ctx->returnCode = ODX_RC_FEVAL_LIMIT_FEAS;
      if (print) printMessage(ctx, "EXIT: Function evaluation limit reached. Current point is feasible.\n");
    } else {
      ctx->returnCode = ODX_RC_FEVAL_LIMIT_INFEAS;
      if (print) printMessage(ctx, "EXIT: Function evaluation limit reached. Current point is infeasible.\n");
    }
    ctx->solveStatus = SOLVE_STATUS_DONE;
    return 1;
  }
  return 0;
}

int shiftStartPoint(ODX_context *ctx, int count, double *x, const double *lo, const double *hi, const int *kinds) {
  if (count <= 0) return 0;
  const ProblemData &p = ctx->problem;
  const OptionFields &opt = ctx->options;
  // The bounds are scaled in copies because shiftBounds writes in place and the caller's arrays
  // are const; x itself is scaled in place and restored at the end.
  ScratchBlock<double> scaledLo(ctx, (uint64_t)count), scaledHi(ctx, (uint64_t)count);
  blasDcopy(ctx, count, lo, 1, scaledLo.get(), 1);
  blasDcopy(ctx, count, hi, 1, scaledHi.get(), 1);
  shiftBounds(ctx, count, p.varScaleFactors, p.varScaleCenters, scaledLo.get(), scaledHi.get());
  scaleVector(ctx, count, p.varScaleFactors, p.varScaleCenters, x);

  // Feasible modes 1 and 3 replace the default margin with bar_feasmodetol. It is compared with
  // scaled distances, so it must be applied before the unscaling.
  const double margin = opt.bar_feasible == 1 || opt.bar_feasible == 3 ? opt.bar_feasmodetol : SHIFT_MARGIN;
  int moved = 0;
  for (int i = 0; i < count; i++) {
    const bool fixed = p.xBndType != nullptr && p.xBndType[i] == BOUND_EQUAL;
    moved += shiftComponent(margin, movable(p, kinds, i), fixed, scaledLo.get()[i], scaledHi.get()[i], &x[i]);
  }
  unscaleVector(ctx, count, p.varScaleFactors, p.varScaleCenters, x);
  return moved;
}

bool presolvedBoundsInUse(const ODX_context *ctx) {
  return presolveInForce(ctx) != 0 && ctx->internal.presolve.varBoundsPresolved != 0;
}

namespace {
bool needsFullCopy(const ODX_context *ctx) {
  const PresolveInfo &pi = ctx->internal.presolve;
  return presolvedBoundsInUse(ctx) && pi.xLoPresolved == nullptr && pi.numTightenedVars > 0;
}
}  // namespace

// The blocks have size 0 unless full copies are needed. In that case lo() and hi() point into
// them, so the object must outlive any use of those pointers.
StartPointBounds::StartPointBounds(ODX_context *ctx)
    : loFull_(ctx, needsFullCopy(ctx) ? (uint64_t)ctx->problem.n : 0),
      hiFull_(ctx, needsFullCopy(ctx) ? (uint64_t)ctx->problem.n : 0) {
  const ProblemData &p = ctx->problem;
  if (!presolvedBoundsInUse(ctx)) {
    lo_ = p.xLoBnds;
    hi_ = p.xUpBnds;
  } else if (!needsFullCopy(ctx)) {
    lo_ = presolvedVarLower(ctx);
    hi_ = presolvedVarUpper(ctx);
  } else {
    writePresolvedVarBounds(ctx, loFull_.get(), hiFull_.get());
    lo_ = loFull_.get();
    hi_ = hiFull_.get();
  }
}

void measureFeasibility(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  SolveProgress &progress = ctx->progress;
  double varErr, conErr;
  progress.absFeasError = computeFeasError(p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds, &varErr,
                                           &conErr);
  progress.feasScale = fmax(1.0, progress.absFeasError);
  // The tolerance grows with the error but is capped: with feastol 1e-6 and feastol_abs 1e-3, an
  // error of 50 gives 5e-5, while an error of 5000 gives 1e-3 instead of 5e-3.
  const double tol = fmin(progress.feasScale * ctx->options.feastol, ctx->options.feastol_abs);
  progress.currentPointFeasible = isFeasibleWithTols(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds,
                                                     progress.absFeasError, tol, p.c, p.cLoBnds, p.cUpBnds);
}

void logUndefinedObjectiveAtStart(ODX_context *ctx) {
  printMessage(ctx, "ERROR: Objective function undefined at the initial point.\n");
  printMessage(ctx, "       Please choose an initial point where the objective is defined.\n");
}

// Only prints; ending the solve and setting the return code are left to the caller.
void logUndefinedConstraintAtStart(ODX_context *ctx, int i) {
  const char *name = constraintName(ctx->problem, i);
  if (name != nullptr)
    printMessage(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", name);
  else
    printMessage(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n", i);
  printMessage(ctx, "       Please choose an initial point where all functions are defined.\n");
}
