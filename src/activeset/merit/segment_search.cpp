/*
 * Chooses how far to go along a segment by comparing trial values of the quadratic merit model
 * with a target. The EQP search picks either the projected search, which clips trials to the
 * bounds and evaluates the model anew for each, or plain backtracking, which first reduces the
 * segment to polynomial coefficients and row vectors so that its trials need no Hessian product.
 * Both leave the model value in a.cauchy.qd beside the returned length, and the two belong
 * together. When halving runs out, the length becomes 0 and qd returns to the starting value.
 */
#include "activeset/merit/segment_search.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "activeset/evaluation/trial_point.h"
#include "activeset/merit/l1_infeasibility.h"
#include "activeset/merit/l1_merit.h"
#include "activeset/merit/merit_model.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"

namespace {

// Trial lengths below this are no step at all.
constexpr double SMALLEST_ALPHA = 2e-16;
// The projected search grows alpha from at least this length.
constexpr double SMALLEST_GROWN_ALPHA = 1e-8;
// Infeasibility below this counts as none when trials are compared.
constexpr double NEGLIGIBLE_INFEASIBILITY = 1e-8;
// Limits the growing phase alone; halving ends through SMALLEST_ALPHA.
constexpr int MAX_PROJECTED_TRIALS = 30;

int hessVecAtCurrent(ODX_context *ctx, const double *v, double *hv) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const StoredHessian hess{ip.nnzH, ip.hess, ip.hessIndexRows, ip.hessIndexCols};
  return activeSetHessVec(ctx, ODX_EVALHV, ip.numVars, hess, a.iterate.xCur, a.iterate.asLambda, v, hv);
}

// The target drops only for a step that descends along g: target 10 and weight 0.1 give 9.5 at gt
// = -5, but 10 at gt = 5.
double acceptanceTarget(double target, double weight, double gt) { return target - weight * std::max(0.0, -gt); }

// The search along xCur + cauchyStep + alpha segmentDir projected onto the
// bounds; grows alpha past the first accepted trial while the model keeps
// falling (tauEQP < 1).  1 when the model failed.
int projectedSegmentSearch(ODX_context *ctx, double *alphaOut) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  const double *x = a.iterate.xCur, *dC = a.cauchy.cauchyStep, *s = a.cauchy.segmentDir;
  ScratchBlock<double> tBlock(ctx, (uint64_t)n), hBlock(ctx, (uint64_t)n), rowBlock(ctx, (uint64_t)a.dims.numRows);
  double *t = tBlock.get();
  a.cauchy.projSearchTrials = 0;
  int phase = 0;
  // Doubled because the loop head halves before the first trial, which is then segmentStart
  // itself.
  double alpha = 2.0 * a.cauchy.segmentStart;
  double bestAlpha = 0.0, bestQ = 0.0, bestInfeas = 0.0, infeas = 0.0, target = 0.0;
  for (;;) {
    if (phase == 0) {
      alpha *= 0.5;
    } else {
      bestAlpha = alpha;
      bestQ = a.cauchy.qd;
      bestInfeas = infeas;
      // From 0.3 the growing trials are 0.6 and then 1, the full segment.
      alpha = std::max(SMALLEST_GROWN_ALPHA, std::min(1.0, 2.0 * alpha));
    }
    // Clips the move beyond dC so that x + t stays within the bounds: x = 1, dC = 0.5, xUp = 2 and
    // alpha s = 1 give a clipped move of 0.5 and t = 1.
    for (int j = 0; j < n; j++)
      t[j] = std::max(ip.xLo[j] - x[j] - dC[j], std::min(alpha * s[j], ip.xUp[j] - x[j] - dC[j])) + dC[j];
    ModelValues model{};
    if (modelAlongStep(ctx, t, hBlock.get(), rowBlock.get(), &model) != 0) return 1;
    a.cauchy.qd = model.qQuad;
    infeas = model.infeasLin;
    target = acceptanceTarget(a.cauchy.qCauchy, a.cauchy.cauchySearchFactor,
                              blasDdot(ctx, n, a.iterate.objGradCur, 1, t, 1));
    // Growth can start at the first trial alone, and needs a value strictly below the target; once
    // halving has begun, the first acceptable length is final.
    if (++a.cauchy.projSearchTrials == 1 && a.cauchy.qd < target && a.cauchy.tauEQP < 1.0) phase = 1;
    const bool goOn = phase == 0 ? a.cauchy.qd > target && alpha >= SMALLEST_ALPHA
                                 : a.cauchy.qd <= bestQ && alpha < 1.0 &&
                                       infeas <= std::max(NEGLIGIBLE_INFEASIBILITY, bestInfeas) &&
                                       a.cauchy.projSearchTrials < MAX_PROJECTED_TRIALS;
    if (a.cauchy.projSearchTrials == 1 && phase == 1) {
      // The first trial is the best so far; the loop head saves it.
      continue;
    }
    if (!goOn) break;
  }
  if (alpha < SMALLEST_ALPHA) {
    alpha = 0.0;
    a.cauchy.qd = a.cauchy.qCauchy;
  }
  // Growth may end on a trial worse than the saved one. Values 5, 4, 4.5 at lengths 0.2, 0.4, 0.8
  // return 0.4 with qd = 4, provided infeasibility did not stop it earlier.
  if (phase == 1 && (a.cauchy.qd > bestQ || infeas > std::max(NEGLIGIBLE_INFEASIBILITY, bestInfeas))) {
    alpha = bestAlpha;
    a.cauchy.qd = bestQ;
  }
  *alphaOut = alpha;
  return 0;
}

}  // namespace

int segmentBacktrack(ODX_context *ctx, const SegmentSearch &search, double *alphaOut) {
  ActiveSetState &a = ctx->activeSet;
  const int n = ctx->internal.numVars, rows = a.dims.numRows;
  const double *g = a.iterate.objGradCur, *s = search.s;
  ScratchBlock<double> hBlock(ctx, (uint64_t)n), tBlock(ctx, (uint64_t)n), rowBlock(ctx, (uint64_t)rows);
  double *h = hBlock.get(), *t = tBlock.get(), *trialRows = rowBlock.get();
  // The row vectors live in the shared state, so another backtracking call overwrites them.
  double *base = a.cauchy.segRowBase, *dir = a.cauchy.segRowDir;
  double c0 = 0.0, c1;
  if (search.fromOrigin) {
    c1 = blasDdot(ctx, n, s, 1, g, 1);
    if (rows > 0) memcpy(base, search.baseRows, (size_t)rows * sizeof(double));
  } else {
    // h = H dC + g: c1 = s'(H dC + g), c0 = 0.5 dC'H dC + g'dC.
    if (hessVecPlusGradient(ctx, search.dC, g, h) != 0) return 1;
    c1 = blasDdot(ctx, n, s, 1, h, 1);
    // dC'h already holds dC'H dC + g'dC; adding g'dC once more and halving gives c0 without a
    // second Hessian product.
    c0 = 0.5 * (blasDdot(ctx, n, search.dC, 1, h, 1) + blasDdot(ctx, n, search.dC, 1, g, 1));
    if (rows > 0) {
      cooMatVec(ctx, 1, n, rows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow, a.rows.rowMatCol, search.dC,
                base);
      for (int i = 0; i < rows; i++) base[i] += a.rows.rowResidual[i];
    }
  }
  // Overwrites h, so c1 and c0 must be taken from it beforehand.
  if (hessVecAtCurrent(ctx, s, h) != 0) return 1;
  const double c2 = 0.5 * blasDdot(ctx, n, s, 1, h, 1);
  if (rows > 0)
    cooMatVec(ctx, 1, n, rows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow, a.rows.rowMatCol, s, dir);

  double alpha = 2.0 * search.alpha0;
  bool first = true;
  for (;;) {
    alpha *= 0.5;
    for (int j = 0; j < n; j++) t[j] = (search.fromOrigin ? 0.0 : search.dC[j]) + alpha * s[j];
    for (int i = 0; i < rows; i++) trialRows[i] = base[i] + alpha * dir[i];
    const double infeas = infeasNormL1(ctx->activeSet.dims, trialRows);
    const double gt = blasDdot(ctx, n, g, 1, t, 1);
    // The smooth part is a quadratic in alpha, evaluated by Horner's rule; the infeasibility is
    // piecewise linear and has to be summed again per trial.
    a.cauchy.qd = (c2 * alpha + c1) * alpha + c0 + ctx->activeSet.modes.nu * infeas;
    a.cauchy.qLinTrial = gt + ctx->activeSet.modes.nu * infeas;
    if (first) a.cauchy.qLinFirstTrial = a.cauchy.qLinTrial;
    first = false;
    if (a.cauchy.qd <= acceptanceTarget(search.target, search.weight, gt) || alpha < SMALLEST_ALPHA) break;
  }
  // The last trial's model value does not belong to length 0, so qd is reset along with alpha.
  if (alpha < SMALLEST_ALPHA) {
    alpha = 0.0;
    a.cauchy.qd = search.target;
  }
  *alphaOut = alpha;
  return 0;
}


int eqpLineSearch(ODX_context *ctx, double *alphaOut) {
  ActiveSetState &a = ctx->activeSet;
  a.cauchy.projSearchTrials = 0;
  // A zero factor makes the projected search compare against plain qCauchy, matching the weight 0
  // passed to backtracking below.
  a.cauchy.cauchySearchFactor = 0.0;
  const bool debug = ctx->lateOptions.debug == 1;
  if (debug) startWallTimer(ctx->timers, TIMER_LINESEARCH);
  int result;
  if (a.cauchy.tauEQP < 1.0 && a.cauchy.segmentBoundsOn == 0) {
    result = projectedSegmentSearch(ctx, alphaOut);
  } else {
    const SegmentSearch search{
        a.cauchy.cauchyStep, a.cauchy.segmentDir, nullptr, a.cauchy.qCauchy, 0.0, a.cauchy.segmentStart, false};
    result = segmentBacktrack(ctx, search, alphaOut);
  }
  if (debug) {
    stopWallTimer(ctx->timers, TIMER_LINESEARCH);
    if (a.cauchy.qd > a.cauchy.qCauchy)
      printMessage(ctx, "Bad EQP line search. qCauchy=%g, qd=%g\n", a.cauchy.qCauchy, a.cauchy.qd);
  }
  return result;
}
