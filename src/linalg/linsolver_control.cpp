#include "linalg/linsolver_control.h"

#include <math.h>
#include <string.h>

#include "core/kernel_accounting.h"
#include "core/memory.h"
#include "core/timers.h"
#include "linalg/blas_threads.h"
#include "linalg/kit_support.h"
#include "linalg/pardiso_error.h"
#include "linalg/solver_kits.h"
#include "output/debug_files.h"

namespace {

constexpr int at(int i) { return i - 1; }

// Smallest pivot threshold (2^-52) MA27 is given.
constexpr double MIN_MA27_PIVOT = 2.220446049250313e-16;
// A non-positive pivot threshold is raised to this on a retry, and every
// delta is at least this where the factorization would not pivot.
constexpr double MIN_RETRY_PIVOT = 1e-15;
// Hybrid puts an AUG of at most this many variables plus constraints on ma27.
constexpr int HYBRID_MA27_LIMIT = 9999;
// No factor length starts shorter than this.
constexpr int64_t MIN_FACTOR_LENGTH = 100000;
// A retry counter above this value stops retries and regularizes every
// later assembly.
constexpr int RETRY_LIMIT = 2;

// MA57 controls set here.
constexpr int64_t MA57_AMD_ORDERING = 2;
constexpr int64_t MA57_THRESHOLD_PIVOTING = 1;
constexpr int64_t MA57_NO_PIVOTING_STOP_SMALL = 3;
constexpr int64_t MA57_KKT_REFINEMENT = 3;

// PARDISO statuses that mean a singular matrix.
constexpr int PARDISO_ZERO_PIVOT = -4;
constexpr int PARDISO_DIAGONAL_SINGULAR = -7;

bool isHslKind(int kind) { return kind == LINSOLVER_MA27 || kind == LINSOLVER_MA57; }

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
};

Call makeCall(ODX_context *ctx, LinsolverWorkspace *ws, int system, const FactorRules &rules, RetryState *retry,
              const Assembly &assembly) {
  SolveStatistics &s = ctx->stats;
  if (system == BARRIER_AUG)
    return {ctx, ws, true, rules, retry, assembly, TIMER_AUG_ANALYZE, TIMER_AUG_FACTOR,
            &s.augAnalyses, &s.augFactors, &retry->augRetries, &retry->augRegularize};
  return {ctx, ws, false, rules, retry, assembly, TIMER_KKT_ANALYZE, TIMER_KKT_FACTOR,
          &s.kktAnalyses, &s.kktFactors, &retry->kktRetries, &retry->kktRegularize};
}

// INFO(1), or the PARDISO error, of the last operation.
int statusOf(const LinsolverWorkspace *ws) {
  return ws->kind == LINSOLVER_MKLPARDISO ? ws->error : (int)ws->info[at(1)];
}

bool inexactPardiso(const ODX_context *ctx, const LinsolverWorkspace *ws) {
  return ws->kind == LINSOLVER_MKLPARDISO && ctx->options.linsolver_inexact == 1;
}

// A PARDISO error: its debug line, then the mapping that ends the solve
// for fatal errors.  phase is "ordering" or "factorization"; the KKT
// system's line says "(WA)".
void reportPardisoError(const Call &c, const char *phase) {
  debugFileLine(c.ctx, c.rules.debugFile, "Error detected during PARDISO %s%s: %d\n", phase, c.aug ? "" : " (WA)",
            c.ws->error);
  checkPardisoError(c.ctx, c.ws->error);
}

// The analysis call of the system's kit, timed and counted under debug.
void analyseWithKit(const Call &c) {
  LinsolverWorkspace *ws = c.ws;
  KernelAccounting timing(c.ctx, c.analyzeTimer, c.analyses);
  switch (ws->kind) {
    case LINSOLVER_MA27: MA27AD(c.ctx, ws); break;
    case LINSOLVER_MA57:
      MA57AD(c.ctx, ws);
      if (ws->info[at(1)] != 0)
        debugFileLine(c.ctx, c.rules.debugFile, c.aug ? "MA57AD: AUG INFO[0]=%d\n" : "MA57AD: KKT INFO[0]=%d\n",
                  (int)ws->info[at(1)]);
      break;
    case LINSOLVER_MKLPARDISO:
      ws->phase = 11;
      pardiso(c.ctx, ws, nullptr, nullptr);
      if (ws->error != 0) reportPardisoError(c, "ordering");
      break;
    default: break;
  }
}

// The analysis, then the factor lengths grown to its forecast.  False when
// the analysis failed (the call ends).
bool analyse(const Call &c) {
  LinsolverWorkspace *ws = c.ws;
  analyseWithKit(c);
  const int status = statusOf(ws);
  if (status < 0) {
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
  ws->analysisPending = 0;
  if (ws->kind == LINSOLVER_MA27) {
    growIntFactor(ws, ws->info[at(6)]);
    growRealFactor(ws, ws->info[at(5)]);
  } else if (ws->kind == LINSOLVER_MA57) {
    growIntFactor(ws, ws->info[at(10)]);
    growRealFactor(ws, ws->info[at(9)]);
  }
  return true;
}

// MA57 factorization, enlarging the factor lengths while it asks for space.
// Every enlargement grows (the rule adds at least one), so the loop ends.
void factorMa57(ODX_context *ctx, LinsolverWorkspace *ws) {
  do {
    MA57BD(ctx, ws);
  } while (growMa57FactorSpace(ctx, ws));
}

// The factorization with the system's kit, timed and counted under debug.
void factor(const Call &c) {
  LinsolverWorkspace *ws = c.ws;
  KernelAccounting timing(c.ctx, c.factorTimer, c.factors);
  switch (ws->kind) {
    case LINSOLVER_MA27: MA27BD(c.ctx, ws); break;
    case LINSOLVER_MA57: factorMa57(c.ctx, ws); break;
    case LINSOLVER_MKLPARDISO:
      if (inexactPardiso(c.ctx, ws)) break;
      ws->phase = 22;
      pardiso(c.ctx, ws, nullptr, nullptr);
      if (ws->error != 0) {
        if (ws->iparm[29] > 0)
          debugFileLine(c.ctx, c.rules.debugFile,
                    c.aug ? " WARNING: %d zero or negative pivots found in AA Pardiso factorization\n"
                          : " WARNING: %d zero or negative pivots found in WA Pardiso factorization\n",
                    ws->iparm[29]);
        if (ws->iparm[13] > 0)
          debugFileLine(c.ctx, c.rules.debugFile,
                    c.aug ? " WARNING: %d perturbed pivots found in AA Pardiso factorization\n"
                          : " WARNING: %d perturbed pivots found in WA Pardiso factorization\n",
                    ws->iparm[13]);
        reportPardisoError(c, "factorization");
      }
      break;
    default: break;
  }
}

void raiseNonPositivePivot(LinsolverWorkspace *ws) {
  if (isHslKind(ws->kind) && ws->cntl[at(1)] <= 0.0) ws->cntl[at(1)] = MIN_RETRY_PIVOT;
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
  raiseNonPositivePivot(ws);
  debugFileLine(c.ctx, c.rules.debugFile, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n",
            ws->cntl[at(1)], *c.retryCounter);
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
  if (isHslKind(ws->kind)) {
    raiseNonPositivePivot(ws);
    debugFileLine(c.ctx, c.rules.debugFile, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n",
              ws->cntl[at(1)], *c.retryCounter);
  }
  if (ws->kind == LINSOLVER_MA57 && ws->icntl[at(7)] > MA57_THRESHOLD_PIVOTING) {
    ws->icntl[at(7)] = MA57_THRESHOLD_PIVOTING;
    ws->cntl[at(1)] = larger(ws->cntl[at(1)], MIN_RETRY_PIVOT);
    debugFileLine(c.ctx, c.rules.debugFile, "Enable pivoting for WA: KKT singular\n");
  }
  reassembleRegularized(c);
  return true;
}

// MA57 without pivoting that met a singular or sign-changing matrix turns
// pivoting on; true when the call factors again.
bool fallBackToPivoting(const Call &c) {
  LinsolverWorkspace *ws = c.ws;
  const int64_t status = ws->info[at(1)];
  if (status != KIT_SINGULAR && status != -6) return false;
  ws->icntl[at(7)] = MA57_THRESHOLD_PIVOTING;
  ws->cntl[at(1)] = larger(ws->cntl[at(1)], MIN_RETRY_PIVOT);
  *c.regularizeFlag = 0;
  debugFileLine(c.ctx, c.rules.debugFile,
            c.aug ? "Enable pivoting for AA: # of sign changes=%d, status=%d, pivot=%e\n"
                  : "Enable pivoting for WA: # of sign changes=%d, status=%d, pivot=%e\n",
            (int)ws->info[at(26)], (int)status, ws->cntl[at(1)]);
  return true;
}

// The inertia as the system's kit reports it; all zero without factors.
Inertia kitInertia(const LinsolverWorkspace *ws) {
  Inertia in{0, 0, 0};
  if (!engineFactorsUsable(ws->engine)) return in;
  switch (ws->kind) {
    case LINSOLVER_MA27:
      in.negative = ws->info[at(15)];
      in.zero = ws->info[at(16)];
      break;
    case LINSOLVER_MA57:
      in.negative = ws->info[at(24)];
      in.zero = ws->order - ws->info[at(25)];
      break;
    case LINSOLVER_MKLPARDISO:
      in.negative = ws->iparm[22];
      in.zero = ws->iparm[29];
      break;
    default: return in;
  }
  in.positive = ws->order - in.negative - in.zero;
  return in;
}

// The end of the call: the status line, and for the KKT the inertia.
void finish(const Call &c) {
  LinsolverWorkspace *ws = c.ws;
  const int status = statusOf(ws);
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
  if (!c.aug) ws->inertia = kitInertia(ws);
}

// Both systems: no delta below 1e-15 where the factorization would not
// pivot (MA57 without pivoting, or a zero pivot threshold).
double applyDeltaFloor(const ODX_context *ctx, const LinsolverWorkspace *ws, double delta) {
  const int64_t pivoting = ws->icntl[at(7)];
  const bool ma57NoPivoting = ws->kind == LINSOLVER_MA57 && (pivoting == 2 || pivoting == 3);
  if (ma57NoPivoting || ctx->options.pivot <= 0.0) return larger(delta, MIN_RETRY_PIVOT);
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
  return numVars + numCons <= HYBRID_MA27_LIMIT ? LINSOLVER_MA27 : LINSOLVER_MA57;
}

void setPardisoControls(ODX_context *ctx, LinsolverWorkspace *ws) {
  const OptionFields &o = ctx->options;
  ws->mtype = -2;
  ws->maxfct = 1;
  ws->mnum = 1;
  ws->nrhs = 1;
  ws->msglvl = 0;
  pardisoinit(ws);
  const bool threaded = o.par_lsnumthreads > 1 || (o.par_lsnumthreads == 0 && ctx->threads.teamSize > 1);
  ws->iparm[1] = threaded ? 2 : 0;
  ws->iparm[2] = 0;
  ws->iparm[10] = 1;
  ws->iparm[12] = 1;
  ws->iparm[20] = 0;
  ws->iparm[59] = o.linsolver_ooc;
  if (o.linsolver_inexact == 1) {
    const double tol = o.linsolver_inexacttol;
    if (tol >= 1.0)
      ws->iparm[3] = 12;
    else if (tol > 0.0)
      ws->iparm[3] = 10 * (int)ceil(-log10(tol)) + 2;
    else
      ws->iparm[3] = 32;
    ws->iparm[26] = 0;
    ws->iparm[33] = 1;
  }
  ws->phase = 11;
  ws->pardisoStarted = 1;
}

void setBarrierSolverControls(ODX_context *ctx, LinsolverWorkspace *ws, int system, int linearProgram) {
  const double pivot = ctx->options.pivot;
  switch (ws->kind) {
    case LINSOLVER_MA27:
      MA27ID(ws);
      ws->icntl[at(1)] = 0;
      ws->icntl[at(2)] = 0;
      ws->cntl[at(1)] = larger(pivot, MIN_MA27_PIVOT);
      break;
    case LINSOLVER_MA57:
      MA57ID(ws);
      ws->icntl[at(1)] = -1;
      ws->icntl[at(2)] = -1;
      ws->icntl[at(6)] = MA57_AMD_ORDERING;
      if (linearProgram) ws->icntl[at(7)] = MA57_NO_PIVOTING_STOP_SMALL;
      ws->icntl[at(8)] = 1;
      if (system == BARRIER_KKT) ws->icntl[at(9)] = MA57_KKT_REFINEMENT;
      ws->icntl[at(15)] = 0;
      ws->icntl[at(16)] = 0;
      ws->cntl[at(1)] = pivot;
      break;
    case LINSOLVER_MKLPARDISO: setPardisoControls(ctx, ws); break;
    default: break;
  }
}

void sizeBarrierSolverArrays(LinsolverWorkspace *ws, int system, const BarrierSystemSizes &sizes) {
  ws->growthDivisor = sizes.growthDivisor;
  if (!isHslKind(ws->kind)) return;
  const int64_t M = sizes.primalPlusRows;
  const bool ma27 = ws->kind == LINSOLVER_MA27;
  if (system == BARRIER_KKT && !sizes.direct) {
    ws->keepLength = ws->workLength = ws->intFactorLength = ws->realFactorLength = 1;
    return;
  }
  const int64_t entries = system == BARRIER_AUG ? sizes.augEntries : sizes.kktEntries;
  const int64_t keepEntries = system == BARRIER_AUG && !sizes.direct ? sizes.augEntries : sizes.kktEntries;
  const int64_t size = 3 * M + 2 * entries + 1;
  ws->keepLength = ma27 ? 3 * M : 2 * (3 * M + keepEntries) + 42;
  ws->workLength = ma27 ? 2 * M : 5 * M;
  ws->intFactorLength = size + size / 2 > MIN_FACTOR_LENGTH ? size + size / 2 : MIN_FACTOR_LENGTH;
  ws->realFactorLength = size > MIN_FACTOR_LENGTH ? size : MIN_FACTOR_LENGTH;
}

bool growMa57FactorSpace(ODX_context *ctx, LinsolverWorkspace *ws) {
  const int64_t status = ws->info[at(1)];
  if (status == MA57_REAL_SPACE_RESTART || status == MA57_REAL_SPACE_SHORT) {
    int64_t from = ws->realFactorLength;
    if (status == MA57_REAL_SPACE_SHORT && ws->info[at(17)] > from) from = ws->info[at(17)];
    MA57ED(ctx, ws, 0, grownLength(ws->growthDivisor, from));
    return true;
  }
  if (status == MA57_INTEGER_SPACE_RESTART || status == MA57_INTEGER_SPACE_SHORT) {
    int64_t from = ws->intFactorLength;
    if (status == MA57_INTEGER_SPACE_SHORT && ws->info[at(18)] > from) from = ws->info[at(18)];
    MA57ED(ctx, ws, 1, grownLength(ws->growthDivisor, from));
    return true;
  }
  return false;
}

void growRealFactor(LinsolverWorkspace *ws, int64_t required) {
  growLength(&ws->realFactorLength, ws->growthDivisor, required);
}

void growIntFactor(LinsolverWorkspace *ws, int64_t required) {
  growLength(&ws->intFactorLength, ws->growthDivisor, required);
}

bool factorizationSingular(const ODX_context *ctx, const LinsolverWorkspace *ws) {
  const int64_t status = ws->info[at(1)];
  switch (ws->kind) {
    case LINSOLVER_MA27: return status == MA27_RANK_DEFICIENT || status == KIT_SINGULAR;
    case LINSOLVER_MA57: return status == MA57_RANK_DEFICIENT || status == KIT_SINGULAR;
    case LINSOLVER_MKLPARDISO:
      return !inexactPardiso(ctx, ws) && (ws->iparm[13] > 0 || ws->iparm[29] > 0 ||
                                          ws->error == PARDISO_ZERO_PIVOT || ws->error == PARDISO_DIAGONAL_SINGULAR);
    default: return false;
  }
}

void factorBarrierSystem(ODX_context *ctx, LinsolverWorkspace *ws, int system, const FactorRules &rules,
                         RetryState *retry, const Assembly &assembly) {
  const Call c = makeCall(ctx, ws, system, rules, retry, assembly);
  if (c.aug) {
    if (rules.constraintRows == 0 || ws->kind == LINSOLVER_QR) return;
    assembly.fill(ctx, assembly.data, 1);
    if (ws->kind == LINSOLVER_MA57) ws->cntl[at(2)] = smaller(1e-8 * rules.largerError, 1e-12);
  }
  const bool wholeOrder = c.aug || rules.linearProgram;
  ws->negPivotLimit = wholeOrder ? (int64_t)ws->order + 1 : rules.expectedNegative;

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
    if (factorizationSingular(ctx, ws)) {
      const bool retried = c.aug ? retryAug(c, firstAttempt) : retryKkt(c, &kktRetries);
      if (retried) {
        firstAttempt = false;
        continue;
      }
    }
    // The fallback runs once per call: with pivoting on, a second singular
    // result is final.
    if (ws->kind == LINSOLVER_MA57 && !pivotingFallbackDone && fallBackToPivoting(c)) {
      pivotingFallbackDone = true;
      firstAttempt = false;
      continue;
    }
    finish(c);
    return;
  }
}

double barrierAugRegularization(const ODX_context *ctx, LinsolverWorkspace *ws, const FactorRules &rules,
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
  return storeDelta(ws, rules, retry, applyDeltaFloor(ctx, ws, delta));
}

double barrierKktRegularization(const ODX_context *ctx, LinsolverWorkspace *ws, const FactorRules &rules,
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
  return storeDelta(ws, rules, retry, applyDeltaFloor(ctx, ws, delta));
}

InertiaVerdict kktInertiaVerdict(const Inertia &inertia, int64_t expectedNegative) {
  if (inertia.negative > expectedNegative) return INERTIA_TOO_NEGATIVE;
  if (inertia.zero > 0) return INERTIA_SINGULAR;
  if (inertia.negative < expectedNegative) return INERTIA_TOO_FEW_NEGATIVE;
  return INERTIA_RIGHT;
}

void releaseLinsolverFactors(LinsolverWorkspace *ws) {
  engineRelease(&ws->engine);
  ws->pardisoStarted = 0;
  ws->analysisPending = 1;
}

void dropBorrowedPattern(LinsolverWorkspace *ws) {
  if (!ws->patternBorrowed) return;
  ws->rows = ws->cols = ws->fillCounters = ws->bucketStarts = nullptr;
  ws->patternBorrowed = 0;
}

namespace {
void freePattern(LinsolverWorkspace *ws) {
  if (ws->patternBorrowed) {
    dropBorrowedPattern(ws);
    return;
  }
  freeInts(&ws->rows);
  freeInts(&ws->cols);
  freeInts(&ws->fillCounters);
  freeInts(&ws->bucketStarts);
}
}  // namespace

void borrowPattern(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverWorkspace *owner) {
  freePattern(ws);
  ws->order = owner->order;
  ws->entryCount = owner->entryCount;
  ws->rows = owner->rows;
  ws->cols = owner->cols;
  ws->fillCounters = owner->fillCounters;
  ws->bucketStarts = owner->bucketStarts;
  ws->patternBorrowed = 1;
  resizeDoubles(ctx, &ws->values, owner->entryCount > 0 ? (uint64_t)owner->entryCount : 1);
  ws->analysisPending = 1;
}

void freeLinsolverWorkspace(LinsolverWorkspace *ws, bool keepEngine) {
  if (!keepEngine || ws->kind == LINSOLVER_MKLPARDISO) releaseLinsolverFactors(ws);
  freePattern(ws);
  freeDoubles(&ws->values);
  freeInts(&ws->sortedPositions);
  freeInts(&ws->diagPositions);
  ws->keepLength = ws->workLength = ws->intFactorLength = ws->realFactorLength = 0;
}
