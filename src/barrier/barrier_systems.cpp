/*
 * Sizes the workspace of a barrier linear system before its pattern is placed, and gathers from
 * the solver state the rules that one factorization reads.
 */
#include "barrier/barrier_systems.h"

#include <algorithm>

#include "core/memory.h"
#include "output/debug_files.h"
#include "linalg/linsolver_control.h"

void readyBarrierSystem(ODX_context *ctx, LinsolverWorkspace *ws, int system, int order, int entries) {
  ws->order = order;
  ws->entryCount = entries;
  // An entry count of 0 still requests arrays of length 1.
  const uint64_t count = entries > 0 ? (uint64_t)entries : 1;
  resizeInts(ctx, &ws->rows, count);
  resizeInts(ctx, &ws->cols, count);
  resizeDoubles(ctx, &ws->values, count);
  const uint64_t buckets = order > 0 ? (uint64_t)order : 1;
  resizeInts(ctx, &ws->fillCounters, buckets);
  // One slot more than there are buckets: order 3 gives 4 starts, order 0 gives 2.
  resizeInts(ctx, &ws->bucketStarts, buckets + 1);
  if (system == BARRIER_KKT) resizeInts(ctx, &ws->diagPositions, buckets);
  setBarrierSolverControls(ctx, ws, system, ctx->internal.isLP);
  // The pattern is about to be placed anew, so the next factorization has to analyse it first.
  ws->analysisPending = 1;
}

void barrierKKTinit(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  readyBarrierSystem(ctx, &b.kktSystem, BARRIER_KKT, b.kktOrder, b.kktNz);
}

FactorRules barrierFactorRules(const ODX_context *ctx, int64_t expectedNegative) {
  const BarrierState &b = ctx->barrier;
  FactorRules rules{};
  rules.mu = b.mu;
  // Errors of 1e-3 and 1e-6 give 1e-3.
  rules.largerError = std::max(ctx->progress.absFeasError, ctx->progress.absOptError);
  rules.firstMinorIteration = ctx->stats.minorIters == 0;
  rules.feasibleMode = b.stayFeasible && b.feasibleModeOn;
  rules.hasSlacks = b.numSlacks > 0;
  rules.unconstrained = ctx->internal.isUnconstrained;
  rules.linearProgram = ctx->internal.isLP;
  rules.constraintRows = b.numRows;
  rules.expectedNegative = expectedNegative;
  // Without debug files the stream is null and fpdebug is not dereferenced.
  rules.debugFile = b.fpdebug ? b.fpdebug->barrier : nullptr;
  return rules;
}
