#include "barrier/linear_systems/barrier_factor.h"

#include "core/context.h"
#include "core/kernel_accounting.h"
#include "core/timers.h"
#include "linalg/blas/blas_threads.h"
#include "output/debug_files.h"
#include "problem/problem_data/linalg_options.h"

namespace {

// Every delta is at least this where the factorization would not pivot.
constexpr double MIN_RETRY_PIVOT = 1e-15;
// A retry counter above this value stops retries and regularizes every
// later assembly.
constexpr int RETRY_LIMIT = 2;

double larger(double a, double b) { return a > b ? a : b; }
double smaller(double a, double b) { return a < b ? a : b; }

// One factorization call: the system's workspace, names, timer slots and
// counters, and the caller's rules, counters and assembly.
struct Call {
  ODX_context *ctx;
  LinsolverWorkspace *ws;
  bool aug;
  const FactorRules &rules;
  RetryState *retry;
  const Assembly &assembly;
  int analyzeTimer;
  int factorTimer;
  int *analyses;
  int *factors;
  int *retryCounter;  // the (first) retry counter
  int *regularizeFlag;
  LinsolverTrace trace;
};

Call makeCall(ODX_context *ctx, LinsolverWorkspace *ws, int system, const FactorRules &rules, RetryState *retry,
              const Assembly &assembly) {
  SolveStatistics &s = ctx->stats;
  if (system == BARRIER_AUG)
    return {ctx, ws, true, rules, retry, assembly, TIMER_AUG_ANALYZE, TIMER_AUG_FACTOR,
            &s.augAnalyses, &s.augFactors, &retry->augRetries, &retry->augRegularize,
            LinsolverTrace{rules.debugFile, 0, 0, "MA57CD: AUG", 0, nullptr}};
  return {ctx, ws, false, rules, retry, assembly, TIMER_KKT_ANALYZE, TIMER_KKT_FACTOR,
          &s.kktAnalyses, &s.kktFactors, &retry->kktRetries, &retry->kktRegularize,
          LinsolverTrace{rules.debugFile, 1, 0, "MA57CD: KKT", 0, nullptr}};
}

// The analysis, timed and counted under debug, with its status lines.
// False when the analysis failed (the call ends).
bool analyse(const Call &c) {
  bool analysed;
  {
    KernelAccounting timing(c.ctx, c.analyzeTimer, c.analyses);
    analysed = linsolverAnalyse(c.ctx, c.ws, c.trace);
  }
  const int status = linsolverStatus(c.ws);
  if (!analysed) {
    debugFileLine(c.ctx, c.rules.debugFile,
                  c.aug ? "*** AUG analyze failed with status %d (factoraug)\n"
                        : "*** KKT analyze failed with status %d (barrierKKTfactor))\n",
                  status);
    return false;
  }
  if (status > 0)
    debugFileLine(c.ctx, c.rules.debugFile,
                  c.aug ? "*** AUG analyze warning status %d (factoraug)\n"
                        : "*** KKT analyze warning status %d (barrierKKTfactor)\n",
                  status);
  return true;
}

void factor(const Call &c) {
  KernelAccounting timing(c.ctx, c.factorTimer, c.factors);
  linsolverFactor(c.ctx, c.ws, c.trace);
}

// Re-assembly of a retry with the regularize flag set around it.
void reassembleRegularized(const Call &c) {
  *c.regularizeFlag = 1;
  c.assembly.fill(c.ctx, c.assembly.data, 1);
  *c.regularizeFlag = 0;
}

// A singular AUG is regularized once per call, while its counter allows
// and no delta was applied yet; true when that retry was set up.
bool retryAug(const Call &c, bool firstAttempt) {
  LinsolverWorkspace *ws = c.ws;
  if (*c.retryCounter > RETRY_LIMIT || ws->regValue > 0.0 || !firstAttempt) return false;
  (*c.retryCounter)++;
  linsolverRaisePivot(ws);
  debugFileLine(c.ctx, c.rules.debugFile, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n",
                linsolverPivotThreshold(ws), *c.retryCounter);
  reassembleRegularized(c);
  return true;
}

// A singular KKT is regularized again and again, advancing the two
// counters in turn, until both are spent or both shifts are positive; true
// when a retry was set up.
bool retryKkt(const Call &c, int *retriesThisCall) {
  LinsolverWorkspace *ws = c.ws;
  RetryState *r = c.retry;
  const bool countersSpent = *c.retryCounter > RETRY_LIMIT && r->kktRetries2 > RETRY_LIMIT;
  if (countersSpent || (ws->regValue > 0.0 && r->pertH > 0.0)) return false;
  (*retriesThisCall)++;
  r->kktSingularSeen = 1;
  if (*retriesThisCall % 2 == 1)
    (*c.retryCounter)++;
  else
    r->kktRetries2++;
  if (linsolverRaisePivot(ws))
    debugFileLine(c.ctx, c.rules.debugFile, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n",
                  linsolverPivotThreshold(ws), *c.retryCounter);
  if (linsolverEnablePivoting(ws)) debugFileLine(c.ctx, c.rules.debugFile, "Enable pivoting for WA: KKT singular\n");
  reassembleRegularized(c);
  return true;
}

// The end of the call: the status line, and for the KKT the inertia.
void finish(const Call &c) {
  LinsolverWorkspace *ws = c.ws;
  const int status = linsolverStatus(ws);
  if (status < 0)
    debugFileLine(c.ctx, c.rules.debugFile,
                  c.aug ? "*** AUG factorization failed with status %d (factoraug)\n"
                        : "*** KKT factorization failed with status %d (barrierKKTfactor)\n",
                  status);
  else if (status > 0)
    debugFileLine(c.ctx, c.rules.debugFile,
                  c.aug ? "*** AUG factorization warning status %d (factoraug)\n"
                        : "*** KKT factorization warning status %d (barrierKKTfactor)\n",
                  status);
  if (!c.aug) ws->inertia = linsolverInertia(ws);
}

// Both systems: no delta below 1e-15 where the factorization would not
// pivot (MA57 without pivoting, or a zero pivot threshold).
double applyDeltaFloor(const OptionFields &o, const LinsolverWorkspace *ws, double delta) {
  if (linsolverWithoutPivoting(ws) || o.pivot <= 0.0) return larger(delta, MIN_RETRY_PIVOT);
  return delta;
}

// Stores the delta and the working delta (0 in the caller's feasible mode).
double storeDelta(LinsolverWorkspace *ws, const FactorRules &rules, RetryState *retry, double delta) {
  ws->regValue = delta;
  retry->workingDelta = rules.feasibleMode ? 0.0 : delta;
  return delta;
}

}  // namespace

int barrierSolverKind(int linsolver, int system, int numVars, int numCons) {
  if (linsolver != LINSOLVER_HYBRID) return linsolver;
  if (system == BARRIER_KKT) return LINSOLVER_MA57;
  return hybridLayerKind((int64_t)numVars + numCons);
}

void setBarrierSolverControls(ODX_context *ctx, LinsolverWorkspace *ws, int system, int linearProgram) {
  // The CG step solves its projections once per CG iteration, so the
  // engine's per-front cost weighs most there; the other methods keep the
  // engine's own pivot order, since another one moves the last digits of
  // their steps.
  const int cgStep = ctx->resolved.algorithm == ALGORITHM_BAR_CG;
  const LinsolverSetup setup{ctx->options.pivot, linearProgram, system == BARRIER_KKT, pardisoSettings(ctx), cgStep};
  linsolverSetControls(ws, setup);
}

void sizeBarrierSolverArrays(LinsolverWorkspace *ws, int system, const BarrierSystemSizes &sizes) {
  const int64_t M = sizes.primalPlusRows;
  if (system == BARRIER_KKT && !sizes.direct) {
    linsolverSizeFactors(ws, M, sizes.kktEntries, sizes.kktEntries, sizes.growthDivisor);
    linsolverMinimalFactors(ws);
    return;
  }
  const int64_t entries = system == BARRIER_AUG ? sizes.augEntries : sizes.kktEntries;
  const int64_t keepEntries = system == BARRIER_AUG && !sizes.direct ? sizes.augEntries : sizes.kktEntries;
  linsolverSizeFactors(ws, M, entries, keepEntries, sizes.growthDivisor);
}

void factorBarrierSystem(ODX_context *ctx, LinsolverWorkspace *ws, int system, const FactorRules &rules,
                         RetryState *retry, const Assembly &assembly) {
  const Call c = makeCall(ctx, ws, system, rules, retry, assembly);
  if (c.aug) {
    if (rules.constraintRows == 0 || !linsolverSparse(ws)) return;
    assembly.fill(ctx, assembly.data, 1);
    linsolverSetZeroPivotTolerance(ws, smaller(1e-8 * rules.largerError, 1e-12));
  }
  const bool wholeOrder = c.aug || rules.linearProgram;
  linsolverSetNegativeLimit(ws, wholeOrder ? (int64_t)ws->order + 1 : rules.expectedNegative);

  // One BLAS thread count for the whole call, not one switch per engine
  // call: the analyses, factorizations and retries all run under it.
  BlasSingleThread oneThread;
  bool firstAttempt = true;
  bool pivotingFallbackDone = false;
  int kktRetries = 0;
  for (;;) {
    // Every retry passes through the analysis again; for an unchanged
    // pattern the engine reuses what it found.
    if ((ws->analysisPending || !firstAttempt) && !analyse(c)) return;
    factor(c);
    if (factorizationSingular(ws)) {
      const bool retried = c.aug ? retryAug(c, firstAttempt) : retryKkt(c, &kktRetries);
      if (retried) {
        firstAttempt = false;
        continue;
      }
    }
    // The fallback runs once per call: with pivoting on, a second singular
    // result is final.
    if (!pivotingFallbackDone && linsolverPivotingFallback(ctx, ws, c.trace)) {
      *c.regularizeFlag = 0;
      pivotingFallbackDone = true;
      firstAttempt = false;
      continue;
    }
    finish(c);
    return;
  }
}

double barrierAugRegularization(const OptionFields &o, LinsolverWorkspace *ws, const FactorRules &rules,
                                RetryState *retry) {
  double delta = 0.0;
  if (retry->augRetries > RETRY_LIMIT || retry->augRegularize) {
    const double error = rules.largerError;
    delta = rules.mu > 0.0 ? 1e-8 * smaller(rules.mu, error) : 1e-8 * error;
    if (rules.firstMinorIteration && delta <= 5e-16)
      delta = 1e-8;
    else
      delta = smaller(delta, 1e-8);
  }
  return storeDelta(ws, rules, retry, applyDeltaFloor(o, ws, delta));
}

double barrierKktRegularization(const OptionFields &o, LinsolverWorkspace *ws, const FactorRules &rules,
                                RetryState *retry) {
  const bool secondSpent = retry->kktRetries2 > RETRY_LIMIT;
  const bool raisePertH =
      retry->kktRegularize ? ws->regValue > 0.0 || rules.unconstrained || secondSpent : secondSpent;
  if (raisePertH) retry->pertH = larger(retry->pertH, MIN_RETRY_PIVOT);
  double delta = 0.0;
  // Once a factorization was singular the rows stay regularized: a rank
  // deficiency of the Jacobian persists, and rounding can hide its null
  // pivots from the singularity test, when the unregularized system gives
  // multiplier steps of 1e17 and more along the dependent rows.
  if (retry->kktRetries > RETRY_LIMIT || secondSpent || retry->kktRegularize || retry->kktSingularSeen) {
    delta = 0.01 * rules.largerError;
    if (rules.hasSlacks) delta = smaller(delta, rules.mu);
    delta = smaller(delta, 1e-8);
  }
  return storeDelta(ws, rules, retry, applyDeltaFloor(o, ws, delta));
}
