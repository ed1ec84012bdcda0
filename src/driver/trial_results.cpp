/*
 * Judges finished trials and carries the best one from a worker to the driver's context. A trial
 * is classified from its code and errors, its arrays are copied into the best record if it wins,
 * and the counts are summed apart from that choice. The record must be initialised before it is
 * used and copied to the context before it is released.
 */
#include "driver/trial_results.h"

#include <math.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"

namespace {
constexpr double NO_ERROR_YET = 1e20;  // the error measures of a run without a finished trial

// Codes that end a solve at a feasible point: the optimum, the near-optimal
// and stalled endings, the unbounded end and the limits reached feasible.
bool feasibleCode(int rc) {
  // For example, -150 and -405 count as feasible, while -200 and -410 do not unless one is the
  // unbounded code.
  return (rc >= -199 && rc <= 0) || rc == ODX_RC_UNBOUNDED || (rc >= -409 && rc <= -400);
}

void copyValues(const double *from, double *to, int count) {
  if (count > 0) memcpy(to, from, (size_t)count * sizeof(double));
}
}  // namespace

TrialClass classifyTrial(const TrialOutcome &o, double feastol, double feastolAbs) {
  TrialClass cls;
  cls.feasScale = o.relFeas > 0 ? o.absFeas / o.relFeas : 1.0;
  cls.optScale = o.relOpt > 0 ? o.absOpt / o.relOpt : 1.0;
  // The relative tolerance is scaled back to absolute units and capped by feastolAbs. With errors
  // 3e-4 absolute and 1e-6 relative the scale is 300; feastol 1e-5 then allows 3e-3, a feastolAbs
  // of 1e-3 lowers that to 1e-3, and the trial passes.
  cls.feasible = feasibleCode(o.rc) || o.absFeas <= fmin(cls.feasScale * feastol, feastolAbs);
  cls.optimal = cls.feasible && o.rc == 0;
  return cls;
}

bool objectiveBetter(int objGoal, double candidate, double best) {
  // A tie keeps the earlier trial, and a NaN candidate never wins.
  if (objGoal == ODX_OBJGOAL_MINIMIZE) return candidate < best;
  if (objGoal == ODX_OBJGOAL_MAXIMIZE) return candidate > best;
  return false;
}

void initBestTrial(ODX_context *ctx, const ProblemDims &dims, int status, BestTrial *best) {
  const double range = ctx->options.objrange;
  // Starts at the bad end of the objective range, so that a trial inside the range beats it.
  best->obj = ctx->problem.objGoal == ODX_OBJGOAL_MAXIMIZE ? -range : range;
  best->x = best->lambda = best->values = nullptr;
  // At least one element is requested, even for a problem without constraints.
  resizeDoubles(ctx, &best->x, (uint64_t)(dims.n > 0 ? dims.n : 1));
  resizeDoubles(ctx, &best->lambda, (uint64_t)(dims.multipliers > 0 ? dims.multipliers : 1));
  resizeDoubles(ctx, &best->values, (uint64_t)(dims.m > 0 ? dims.m : 1));
  best->absFeas = NO_ERROR_YET;
  best->feasScale = 1.0;
  best->absOpt = NO_ERROR_YET;
  best->optScale = 1.0;
  best->status = status;
}

void releaseBestTrial(BestTrial *best) {
  freeDoubles(&best->x);
  freeDoubles(&best->lambda);
  freeDoubles(&best->values);
}

// Copies the values instead of keeping the worker's pointers, so the record does not change when
// the worker's arrays are reused.
void keepAsBest(const WorkerState &w, const TrialOutcome &o, const TrialClass &cls, BestTrial *best) {
  const ProblemDims &dims = w.args->dims;
  best->obj = o.obj;
  copyValues(w.x, best->x, dims.n);
  copyValues(w.lambda, best->lambda, dims.multipliers);
  copyValues(w.values, best->values, dims.m);
  best->absFeas = o.absFeas;
  best->feasScale = cls.feasScale;
  best->absOpt = o.absOpt;
  best->optScale = cls.optScale;
  best->status = o.rc;
}

void takeBestVerdict(ODX_context *ctx, const WorkerState &w, const TrialOutcome &o, const TrialClass &cls,
                     bool newBest, const char *keptLine, const char *ignoredLine, BestTrial *best) {
  const bool debug = ctx->lateOptions.debug == 2;
  if (newBest) keepAsBest(w, o, cls, best);
  if (debug) printMessage(ctx, "%s", newBest ? keptLine : ignoredLine);
}

// The additions are not atomic; workers sharing one sums record must call this under a lock, as
// the Tuner does with tunercount.
void addTrialCounts(ODX_context *sub, TrialSums *sums) {
  sums->iters += ODX_get_number_iters(sub);
  sums->minorIters += ODX_get_number_minor_iters(sub);
  sums->cgIters += ODX_get_number_cg_iters(sub);
  sums->fc += ODX_get_number_FC_evals(sub);
  sums->ga += ODX_get_number_GA_evals(sub);
  sums->h += ODX_get_number_H_evals(sub);
  sums->hv += ODX_get_number_HV_evals(sub);
  sums->evalTime += sub->timers->wallTotal[TIMER_EVAL_ALL];
}

void copyBestToContext(ODX_context *ctx, const ProblemDims &dims, const BestTrial &best, const TrialSums &sums,
                       int trialsStarted, float evalTime) {
  ProblemData &p = ctx->problem;
  ctx->returnCode = best.status;
  p.obj = best.obj;
  copyValues(best.x, p.x, dims.n);
  copyValues(best.lambda, p.lambda, dims.multipliers);
  copyValues(best.values, dims.values, dims.m);
  SolveProgress &s = ctx->progress;
  s.absFeasError = best.absFeas;
  s.feasScale = best.feasScale;
  s.absOptError = best.absOpt;
  s.optScale = best.optScale;
  SolveStatistics &st = ctx->stats;
  st.iters = sums.iters;
  st.minorIters = sums.minorIters;
  st.cgIters = sums.cgIters;
  st.gaEvals = sums.ga;
  st.hEvals = sums.h;
  st.hvEvals = sums.hv;
  // With 240 counted evaluations and 12 trials started, 252 are reported.
  st.fcEvals = sums.fc + trialsStarted;
  ctx->timers->wallTotal[TIMER_EVAL_ALL] = evalTime;
}
