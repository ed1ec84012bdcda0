/*
 * Builds a start value for each variable from a random draw and its bounds, and tests whether a
 * solve may stop at its current point. Which bounds are finite decides between the one-sided and
 * two-sided helpers; with neither, the drawn value stands. Algorithms 3 and 4 may start on a
 * bound, while the others are kept off it by a margin. The stop test works from the objective,
 * feasibility flag and evaluation count in the context, so these must be current before the call.
 */
#include "context/start_point.h"

#include <math.h>

#include "context/numeric_utils.h"
#include "output/log_writer.h"

namespace {
constexpr double INF_BOUND = 1e20;

bool activeSetAlgorithm(const ODX_context *ctx) {
  return ctx->resolved.algorithm == 3 || ctx->resolved.algorithm == 4;
}

// For a in [0, 1] the margin 2 - a is 1 to 2. Outside the plain modes x is ignored and a large
// bound widens the margin to a tenth of its size: hi = 100, a = 0.5 gives min(90, 98.5) = 90.
double startOnlyUpper(double x, double hi, double a, bool plain, bool activeSet) {
  if (activeSet) return plain ? fmin(x, hi) : hi;
  if (plain) return fmin(x, hi - 2.0 + a);
  if (hi >= 1.0) return fmin(0.9 * hi, hi - 2.0 + a);
  if (hi <= -1.0) return fmin(1.1 * hi, hi - 2.0 + a);
  return hi - 2.0 + a;
}

double startOnlyLower(double x, double lo, double a, bool plain, bool activeSet) {
  if (activeSet) return plain ? fmax(x, lo) : lo;
  if (plain) return fmax(x, lo + 2.0 - a);
  if (lo >= 1.0) return fmax(1.1 * lo, lo + 2.0 - a);
  // The factor is below 1 because a negative lower bound must shrink in size to move inward: -100
  // gives -90.
  if (lo <= -1.0) return fmax(0.9 * lo, lo + 2.0 - a);
  return lo + 2.0 - a;
}

// Width above which a box is treated as wide rather than centred.
constexpr double NARROW_BOX_WIDTH = 10.0;

double startBoth(double x, double lo, double hi, double a, int mode, bool activeSet) {
  if (lo >= hi) return lo;
  if (activeSet) return fmin(fmax(x, lo), hi);
  const double w = hi - lo, mid = (lo + hi) / 2.0;
  // The spread around the middle is 0.75 w, capped at 2: the box [0, 2] with a = 1 gives 1.75.
  if (w <= NARROW_BOX_WIDTH) return 0.75 * w >= 2.0 ? mid + 2.0 * (a - 0.5) : mid + 0.75 * w * (a - 0.5);
  const double p = fmax(fmin(x, hi - 2.0 + a), lo + 2.0 - a);
  if (mode == START_MODE_PLAIN) return p;
  const double q = mid + a;
  // A far-off middle gives way to the clipped draw: [0, 1e6] with a = 0.5 yields 1.5, not
  // 500000.5.
  return fabs(q) > 10000.0 && fabs(q) > 10.0 * fabs(p) ? p : q;
}
}  // namespace

void computeDefaultStartPoint(ODX_context *ctx, int *randomState, int mode, const double *lo, const double *hi,
                              double *x) {
  const bool activeSet = activeSetAlgorithm(ctx);
  const bool plain = mode == START_MODE_PLAIN || mode == START_MODE_PLAIN_WIDE;
  for (int i = 0; i < ctx->problem.n; i++) {
    const double a = nextRandom(randomState);
    double v = mode == START_MODE_NEAR_ZERO ? (a - 0.5) * 2e-6 : a;
    const bool hasLo = lo[i] > -INF_BOUND, hasHi = hi[i] < INF_BOUND;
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

  if (progress.currentPointFeasible == 1 && fabs(opt.fstopval) < INF_BOUND &&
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

  // Tested second, so a point that meets fstopval at the limit still returns 0. A limit of zero or
  // less disables the test.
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
