// Start points of the multistart driver: drawn inside the variable bounds
// or around the centre point, or, after repeated evaluation failures,
// around the best point found so far; the user's ms_initpt_callback may
// change each one.
#include <math.h>
#include <string.h>

#include "activeset/basics/project_into_bounds.h"
#include "core/bound_types.h"
#include "core/critical_sections.h"
#include "core/log_writer.h"
#include "core/numeric_utils.h"
#include "driver/multistart_driver.h"

namespace {
constexpr double WHOLE_RANGE = 1e20;     // ms_startptrange at this value means the whole box between finite bounds
constexpr double MIN_PERTURBATION = 0.1;  // share of the range a perturbation keeps however many failures there were
constexpr int PROJECT = 1;                // projectIntoBounds changes the point

bool isFixed(double lo, double up) { return nearlyEqual(lo, up, BOUND_EQUAL_TOL) != 0; }

// The share f of the range a perturbation of the best point spans, or 0
// when the point is drawn afresh: only after more than half the allowed
// failures in a row, once a feasible point exists, and never in the
// deterministic mode.
double perturbationShare(ODX_context *ctx, const MultiStartRecord &r, int k) {
  if (k <= (r.failureLimit + 1) / 2 || r.feasibleCount < 1 || ctx->options.ms_deterministic != 0) return 0.0;
  return fmax(MIN_PERTURBATION, 1.0 - (double)k / (double)r.failureLimit);
}

// Calls draw(i, lo, up, d) for every variable that is not fixed, with one
// draw d of the state each; a fixed variable sits at its bound and draws
// nothing.
template <class Draw>
void drawPerVariable(ODX_context *ctx, int *state, double *x, Draw draw) {
  const ProblemData &p = ctx->problem;
  for (int i = 0; i < p.n; i++) {
    const double lo = p.xLoBnds[i], up = p.xUpBnds[i];
    if (isFixed(lo, up)) {
      x[i] = up;
      continue;
    }
    draw(i, lo, up, nextRandom(state));
  }
}

void perturbBest(ODX_context *ctx, const MultiStartRecord &r, double f, int *state, double *x) {
  const OptionFields &o = ctx->options;
  drawPerVariable(ctx, state, x, [&](int i, double lo, double up, double d) {
    const bool free = lo <= -ODX_INFBOUND && up >= ODX_INFBOUND;
    const double range = free ? fmin(ODX_INFBOUND, o.ms_startptrange) : fmin(o.ms_maxbndrange, o.ms_startptrange);
    x[i] = r.best.x[i] + 2.0 * (0.5 - d) * f * fmin(up - lo, range);
    clampToVarBounds(ctx, i, x);
  });
}

// Half of a width w either side of the centre, as far as the bound on the
// side the draw falls allows.
double aroundCentre(double c, double lo, double up, double range, double d) {
  const double w = d < 0.5 ? fmin(2.0 * (c - lo), range) : fmin(2.0 * (up - c), range);
  return c + w * (d - 0.5);
}

void drawAfresh(ODX_context *ctx, const MultiStartRecord &r, int *state, double *x) {
  const OptionFields &o = ctx->options;
  const double S = o.ms_startptrange, B = o.ms_maxbndrange;
  drawPerVariable(ctx, state, x, [&](int i, double lo, double up, double d) {
    const bool bothFinite = lo > -ODX_INFBOUND && up < ODX_INFBOUND;
    const bool wholeBox = S == WHOLE_RANGE ? bothFinite : S >= up - lo;
    if (wholeBox) {
      x[i] = lo + (up - lo) * d;
      return;
    }
    x[i] = aroundCentre(r.centre[i], lo, up, S == WHOLE_RANGE ? B : fmin(B, S), d);
    clampToVarBounds(ctx, i, x);
  });
}

// The user's ms_initpt_callback may change the point; a failure keeps ours.
void offerToUser(ODX_context *ctx, const MultiStartRecord &r, double *x) {
  ODX_ms_initpt_callback *initpt = ctx->callbacks.msInitptCallback;
  if (initpt == nullptr) return;
  const ProblemData &p = ctx->problem;
  ProblemDims dims;
  queryProblemDims(ctx, &dims);
  double *kept = static_cast<double *>(allocateUnguarded((size_t)p.n * sizeof(double)));
  if (kept != nullptr) memcpy(kept, x, (size_t)p.n * sizeof(double));
  const int result =
      initpt(r.solves + 1, p.n, dims.m, p.xLoBnds, p.xUpBnds, x, p.lambda, ctx->callbacks.userParams);
  if (result < 0) {
    printMessage(ctx, "ERROR: User routine for ms_initpt_callback returned %d.\n", result);
    printMessage(ctx, "       Using Ondrix generated start point for this solve.\n");
    if (kept != nullptr) memcpy(x, kept, (size_t)p.n * sizeof(double));
  }
  free(kept);
}
}  // namespace

void clampToVarBounds(ODX_context *ctx, int i, double *x) {
  const ProblemData &p = ctx->problem;
  x[i] = fmax(x[i], p.xLoBnds[i]);
  x[i] = fmin(x[i], p.xUpBnds[i]);
  x[i] = fmin(fmax(x[i], -ODX_INFBOUND), ODX_INFBOUND);
}

void msGenerateStartPoint(ODX_context *ctx, const MultiStartRecord &r, int k, int *state, double *x) {
  const double f = perturbationShare(ctx, r, k);
  if (f > 0) {
    // The best point changes under mssol while other workers solve.
    ODX_CRITICAL(mssol) { perturbBest(ctx, r, f, state, x); }
  } else {
    drawAfresh(ctx, r, state, x);
    offerToUser(ctx, r, x);
  }
  const ProblemData &p = ctx->problem;
  if (ctx->header.isMipProblem == 1) projectIntoBounds(PROJECT, p.n, p.xType, p.xLoBnds, p.xUpBnds, x);
}

void msCountEvalFailure(ODX_context *ctx, int failed, int *consecutiveFailures) {
  if (failed == 0) {
    *consecutiveFailures = 0;
    return;
  }
  (*consecutiveFailures)++;
  if (ctx->lateOptions.debug == 2)
    printMessage(ctx, "--- Debug:   eval FC error, have failed %d consecutive times\n", *consecutiveFailures);
}
