#include "linalg/linsolver_control.h"

#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "core/kernel_accounting.h"
#include "core/memory.h"
#include "linalg/pardiso_error.h"
#include "core/timers.h"
#include "linalg/mumps_kit.h"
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
// No factor array starts shorter than this.
constexpr int64_t MIN_FACTOR_LENGTH = 100000;
// A retry counter above this value stops retries and regularizes every
// later assembly.
constexpr int RETRY_LIMIT = 2;
// Growth divisor used when the driver has not set one.
constexpr int DEFAULT_GROWTH_DIVISOR = 4;

// MA57 controls set here.
constexpr int64_t MA57_AMD_ORDERING = 2;
constexpr int64_t MA57_THRESHOLD_PIVOTING = 1;
constexpr int64_t MA57_NO_PIVOTING_STOP_SMALL = 3;
constexpr int64_t MA57_KKT_REFINEMENT = 3;

// PARDISO statuses that mean a singular matrix.
constexpr int PARDISO_ZERO_PIVOT = -4;
constexpr int PARDISO_DIAGONAL_SINGULAR = -7;

bool debugProblem(const ODX_context *ctx) { return ctx->lateOptions.debug == 1; }

// Lines of the barrier debug file (open only with debug 1 and outlev > 0).
void barrierDebugLine(ODX_context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void barrierDebugLine(ODX_context *ctx, const char *format, ...) {
  if (!debugProblem(ctx) || ctx->options.outlev <= 0) return;
  const IPDebugFiles *files = ctx->barrier.fpdebug;
  if (files == nullptr || files->barrier == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(files->barrier, format, args);
  va_end(args);
}

// A PARDISO error: its debug line, then the mapping that ends the solve
// for fatal errors.  phase is "ordering" or "factorization"; the KKT
// system's line says "(WA)".
void reportPardisoError(ODX_context *ctx, const LinsolverWorkspace *ws, const char *phase, bool aug) {
  barrierDebugLine(ctx, "Error detected during PARDISO %s%s: %d\n", phase, aug ? "" : " (WA)", ws->error);
  checkPardisoError(ctx, ws->error);
}

bool isHslKind(int kind) { return kind == LINSOLVER_MA27 || kind == LINSOLVER_MA57; }

double larger(double a, double b) { return a > b ? a : b; }
double smaller(double a, double b) { return a < b ? a : b; }

// Per-system names, timer slots and counters.
struct SystemTraits {
  bool aug;
  int analyzeTimer;
  int factorTimer;
  int *analyses;
  int *factors;
  int *retryCounter;   // the (first) retry counter
  int *regularizeFlag;
};

SystemTraits traitsOf(ODX_context *ctx, int system) {
  SolveProgress &p = ctx->progress;
  SolveStatistics &s = ctx->stats;
  if (system == BARRIER_AUG)
    return {true, TIMER_AUG_ANALYZE, TIMER_AUG_FACTOR, &s.augAnalyses, &s.augFactors, &p.augRetryCount,
            &p.augRegularize};
  return {false, TIMER_KKT_ANALYZE, TIMER_KKT_FACTOR, &s.kktAnalyses, &s.kktFactors, &p.kktRetryCount,
          &p.kktRegularize};
}

// INFO(1), or the PARDISO error, of the last operation.
int statusOf(const LinsolverWorkspace *ws) {
  return ws->kind == LINSOLVER_MKLPARDISO ? ws->error : (int)ws->info[at(1)];
}

bool inexactPardiso(const ODX_context *ctx, const LinsolverWorkspace *ws) {
  return ws->kind == LINSOLVER_MKLPARDISO && ctx->options.linsolver_inexact == 1;
}

// The analysis call of the system's kit, timed and counted under debug.
void analyseWithKit(ODX_context *ctx, LinsolverWorkspace *ws, const SystemTraits &t) {
  KernelAccounting timing(ctx, t.analyzeTimer, t.analyses);
  switch (ws->kind) {
    case LINSOLVER_MA27: MA27AD(ctx, ws); break;
    case LINSOLVER_MA57:
      MA57AD(ctx, ws);
      if (ws->info[at(1)] != 0)
        barrierDebugLine(ctx, t.aug ? "MA57AD: AUG INFO[0]=%d\n" : "MA57AD: KKT INFO[0]=%d\n", (int)ws->info[at(1)]);
      break;
    case LINSOLVER_MKLPARDISO:
      ws->phase = 11;
      pardiso(ctx, ws, nullptr, nullptr);
      if (ws->error != 0)
        reportPardisoError(ctx, ws, "ordering", t.aug);
      break;
    default: break;
  }
}

// Step 2: analysis, then the factor arrays grown to the forecast.  False
// when the analysis failed (the call ends).
bool analyse(ODX_context *ctx, LinsolverWorkspace *ws, const SystemTraits &t) {
  analyseWithKit(ctx, ws, t);
  const int status = statusOf(ws);
  if (status < 0) {
    barrierDebugLine(ctx, t.aug ? "*** AUG analyze failed with status %d (factoraug)\n"
                                : "*** KKT analyze failed with status %d (barrierKKTfactor))\n",
                     status);
    return false;
  }
  if (status > 0)
    barrierDebugLine(ctx, t.aug ? "*** AUG analyze warning status %d (factoraug)\n"
                                : "*** KKT analyze warning status %d (barrierKKTfactor)\n",
                     status);
  ws->analysisPending = 0;
  if (ws->kind == LINSOLVER_MA27) {
    growIntFactor(ctx, ws, ws->info[at(6)]);
    growRealFactor(ctx, ws, ws->info[at(5)]);
  } else if (ws->kind == LINSOLVER_MA57) {
    growIntFactor(ctx, ws, ws->info[at(10)]);
    growRealFactor(ctx, ws, ws->info[at(9)]);
  }
  return true;
}

// MA57 factorization, enlarging the factor arrays while it asks for space.
void factorMa57(ODX_context *ctx, LinsolverWorkspace *ws) {
  for (;;) {
    MA57BD(ctx, ws);
    const int64_t status = ws->info[at(1)];
    if (status == MA57_REAL_SPACE_RESTART || status == MA57_REAL_SPACE_SHORT) {
      int64_t from = ws->realFactorLength;
      if (status == MA57_REAL_SPACE_SHORT && ws->info[at(17)] > from) from = ws->info[at(17)];
      const int64_t length = grownLength(ctx, from);
      resizeDoubles(ctx, &ws->realFactor, (uint64_t)length);
      MA57ED(ctx, ws, 0, length);
    } else if (status == MA57_INTEGER_SPACE_RESTART || status == MA57_INTEGER_SPACE_SHORT) {
      int64_t from = ws->intFactorLength;
      if (status == MA57_INTEGER_SPACE_SHORT && ws->info[at(18)] > from) from = ws->info[at(18)];
      const int64_t length = grownLength(ctx, from);
      resizeLongs(ctx, &ws->intFactor, (uint64_t)length);
      MA57ED(ctx, ws, 1, length);
    } else {
      return;
    }
  }
}

// Step 3.
void factor(ODX_context *ctx, LinsolverWorkspace *ws, int system, const SystemTraits &t) {
  KernelAccounting timing(ctx, t.factorTimer, t.factors);
  switch (ws->kind) {
    case LINSOLVER_MA27:
      memcpy(ws->realFactor, ws->values, (size_t)ws->entryCount * sizeof(double));
      MA27BD(ctx, system);
      break;
    case LINSOLVER_MA57: factorMa57(ctx, ws); break;
    case LINSOLVER_MKLPARDISO:
      if (inexactPardiso(ctx, ws)) break;
      ws->phase = 22;
      pardiso(ctx, ws, nullptr, nullptr);
      if (ws->error != 0) {
        if (ws->iparm[29] > 0)
          barrierDebugLine(ctx, t.aug ? " WARNING: %d zero or negative pivots found in AA Pardiso factorization\n"
                                      : " WARNING: %d zero or negative pivots found in WA Pardiso factorization\n",
                           ws->iparm[29]);
        if (ws->iparm[13] > 0)
          barrierDebugLine(ctx, t.aug ? " WARNING: %d perturbed pivots found in AA Pardiso factorization\n"
                                      : " WARNING: %d perturbed pivots found in WA Pardiso factorization\n",
                           ws->iparm[13]);
        reportPardisoError(ctx, ws, "factorization", t.aug);
      }
      break;
    default: break;
  }
}

void raiseNonPositivePivot(LinsolverWorkspace *ws) {
  if (isHslKind(ws->kind) && ws->cntl[at(1)] <= 0.0) ws->cntl[at(1)] = MIN_RETRY_PIVOT;
}

// Re-assembly of a retry with the regularize flag set around it.
void reassembleRegularized(ODX_context *ctx, const SystemTraits &t, AssembleFn assemble) {
  *t.regularizeFlag = 1;
  assemble(ctx, 1);
  *t.regularizeFlag = 0;
}

// Step 5 for the AUG: true when a regularized retry was set up.
bool retryAug(ODX_context *ctx, LinsolverWorkspace *ws, const SystemTraits &t, bool firstAttempt,
              AssembleFn assemble) {
  if (*t.retryCounter > RETRY_LIMIT || ws->regValue > 0.0 || !firstAttempt) return false;
  (*t.retryCounter)++;
  raiseNonPositivePivot(ws);
  barrierDebugLine(ctx, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n", ws->cntl[at(1)],
                   *t.retryCounter);
  reassembleRegularized(ctx, t, assemble);
  return true;
}

// Step 5 for the KKT: true when a regularized retry was set up.
bool retryKkt(ODX_context *ctx, LinsolverWorkspace *ws, const SystemTraits &t, int *retriesThisCall,
              AssembleFn assemble) {
  BarrierState &b = ctx->barrier;
  const bool countersSpent = *t.retryCounter > RETRY_LIMIT && b.kktRetryCount2 > RETRY_LIMIT;
  if (countersSpent || (ws->regValue > 0.0 && b.pertH > 0.0)) return false;
  (*retriesThisCall)++;
  if (*retriesThisCall % 2 == 1)
    (*t.retryCounter)++;
  else
    b.kktRetryCount2++;
  if (isHslKind(ws->kind)) {
    raiseNonPositivePivot(ws);
    barrierDebugLine(ctx, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n", ws->cntl[at(1)],
                     *t.retryCounter);
  }
  if (ws->kind == LINSOLVER_MA57 && ws->icntl[at(7)] > MA57_THRESHOLD_PIVOTING) {
    ws->icntl[at(7)] = MA57_THRESHOLD_PIVOTING;
    ws->cntl[at(1)] = larger(ws->cntl[at(1)], MIN_RETRY_PIVOT);
    barrierDebugLine(ctx, "Enable pivoting for WA: KKT singular\n");
  }
  reassembleRegularized(ctx, t, assemble);
  return true;
}

// Step 6: true when MA57 switched to pivoting and the call factors again.
bool fallBackToPivoting(ODX_context *ctx, LinsolverWorkspace *ws, const SystemTraits &t) {
  const int64_t status = ws->info[at(1)];
  if (status != KIT_SINGULAR && status != -6) return false;
  ws->icntl[at(7)] = MA57_THRESHOLD_PIVOTING;
  ws->cntl[at(1)] = larger(ws->cntl[at(1)], MIN_RETRY_PIVOT);
  *t.regularizeFlag = 0;
  barrierDebugLine(ctx, t.aug ? "Enable pivoting for AA: # of sign changes=%d, status=%d, pivot=%e\n"
                              : "Enable pivoting for WA: # of sign changes=%d, status=%d, pivot=%e\n",
                   (int)ws->info[at(26)], (int)status, ws->cntl[at(1)]);
  return true;
}

// Step 7.
void finish(ODX_context *ctx, LinsolverWorkspace *ws, const SystemTraits &t) {
  const int status = statusOf(ws);
  if (status < 0)
    barrierDebugLine(ctx, t.aug ? "*** AUG factorization failed with status %d (factoraug)\n"
                                : "*** KKT factorization failed with status %d (barrierKKTfactor)\n",
                     status);
  else if (status > 0)
    barrierDebugLine(ctx, t.aug ? "*** AUG factorization warning status %d (factoraug)\n"
                                : "*** KKT factorization warning status %d (barrierKKTfactor)\n",
                     status);
  if (t.aug) return;
  switch (ws->kind) {
    case LINSOLVER_MA27: ws->negEigenvalues = ws->info[at(15)]; break;
    case LINSOLVER_MA57: ws->negEigenvalues = ws->info[at(24)]; break;
    case LINSOLVER_MKLPARDISO: ws->negEigenvalues = ws->iparm[22]; break;
    default: break;
  }
}

// Both systems: no delta below 1e-15 where the factorization would not
// pivot (MA57 without pivoting, or a zero pivot threshold).
double applyDeltaFloor(const ODX_context *ctx, const LinsolverWorkspace *ws, double delta) {
  const int64_t pivoting = ws->icntl[at(7)];
  const bool ma57NoPivoting = ws->kind == LINSOLVER_MA57 && (pivoting == 2 || pivoting == 3);
  if (ma57NoPivoting || ctx->options.pivot <= 0.0) return larger(delta, MIN_RETRY_PIVOT);
  return delta;
}

// Stores the delta and the working delta (0 in the barrier's feasible mode).
double storeDelta(ODX_context *ctx, LinsolverWorkspace *ws, double delta) {
  ws->regValue = delta;
  const int feasible = ctx->options.bar_feasible;
  const bool feasibleMode = (feasible == 1 || feasible == 3) && ctx->barrier.feasibleModeOn;
  ctx->progress.workingDelta = feasibleMode ? 0.0 : delta;
  return delta;
}

double largerError(const ODX_context *ctx) {
  return larger(ctx->progress.absFeasError, ctx->progress.absOptError);
}

void releaseEngines(ODX_context *ctx, LinsolverWorkspace *ws) {
  if (ws->pardisoStarted) {
    ws->phase = -1;
    pardiso(ctx, ws, nullptr, nullptr);
    ws->pardisoStarted = 0;
  }
  engineRelease(&ws->engine);
}

}  // namespace

LinsolverWorkspace *linsolverTarget(ODX_context *ctx, int target) {
  switch (target) {
    case TARGET_BARRIER_AUG: return &ctx->barrier.augSystem;
    case TARGET_BARRIER_KKT: return &ctx->barrier.kktSystem;
    case TARGET_ACTIVESET_AUG: return &ctx->activeSet.augSystem;
    default: return &ctx->activeSet.kktSystem;
  }
}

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

void setBarrierSolverControls(ODX_context *ctx, LinsolverWorkspace *ws, int system) {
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
      if (ctx->internal.isLP) ws->icntl[at(7)] = MA57_NO_PIVOTING_STOP_SMALL;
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

void sizeBarrierSolverArrays(ODX_context *ctx, LinsolverWorkspace *ws, int system, int64_t primalPlusRows,
                             int64_t augEntries, int64_t kktEntries) {
  if (!isHslKind(ws->kind)) return;
  const int64_t M = primalPlusRows;
  const bool direct = ctx->resolved.algorithm == 1;
  const bool ma27 = ws->kind == LINSOLVER_MA27;
  if (system == BARRIER_KKT && !direct) {
    ws->keepLength = ws->workLength = ws->intFactorLength = ws->realFactorLength = 1;
  } else {
    const int64_t entries = system == BARRIER_AUG ? augEntries : kktEntries;
    const int64_t keepEntries = system == BARRIER_AUG && !direct ? augEntries : kktEntries;
    const int64_t size = 3 * M + 2 * entries + 1;
    ws->keepLength = ma27 ? 3 * M : 2 * (3 * M + keepEntries) + 42;
    ws->workLength = ma27 ? 2 * M : 5 * M;
    ws->intFactorLength = size + size / 2 > MIN_FACTOR_LENGTH ? size + size / 2 : MIN_FACTOR_LENGTH;
    ws->realFactorLength = size > MIN_FACTOR_LENGTH ? size : MIN_FACTOR_LENGTH;
  }
  resizeLongs(ctx, &ws->keep, (uint64_t)ws->keepLength);
  resizeLongs(ctx, &ws->work, (uint64_t)ws->workLength);
  resizeLongs(ctx, &ws->intFactor, (uint64_t)ws->intFactorLength);
  resizeDoubles(ctx, &ws->realFactor, (uint64_t)ws->realFactorLength);
}

int64_t grownLength(const ODX_context *ctx, int64_t required) {
  const int divisor = ctx->progress.growthDivisor > 0 ? ctx->progress.growthDivisor : DEFAULT_GROWTH_DIVISOR;
  return required + required / divisor;
}

void growRealFactor(ODX_context *ctx, LinsolverWorkspace *ws, int64_t required) {
  if (ws->realFactorLength >= required) return;
  const int64_t length = grownLength(ctx, required);
  resizeDoubles(ctx, &ws->realFactor, (uint64_t)length);
  ws->realFactorLength = length;
}

void growIntFactor(ODX_context *ctx, LinsolverWorkspace *ws, int64_t required) {
  if (ws->intFactorLength >= required) return;
  const int64_t length = grownLength(ctx, required);
  resizeLongs(ctx, &ws->intFactor, (uint64_t)length);
  ws->intFactorLength = length;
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

void factorBarrierSystem(ODX_context *ctx, int system, int64_t expectedNegative, AssembleFn assemble) {
  BarrierState &b = ctx->barrier;
  const SystemTraits t = traitsOf(ctx, system);
  LinsolverWorkspace *ws = t.aug ? &b.augSystem : &b.kktSystem;
  if (t.aug) {
    if (b.numRows == 0 || ws->kind == LINSOLVER_QR) return;
    assemble(ctx, 1);
    if (ws->kind == LINSOLVER_MA57) ws->cntl[at(2)] = smaller(1e-8 * largerError(ctx), 1e-12);
  }
  const bool wholeOrder = t.aug || ctx->internal.isLP;
  ctx->progress.negPivotLimit = wholeOrder ? (int64_t)ws->order + 1 : expectedNegative;

  bool firstAttempt = true;
  bool pivotingFallbackDone = false;
  int kktRetries = 0;
  for (;;) {
    if ((ws->analysisPending || !firstAttempt) && !analyse(ctx, ws, t)) return;
    factor(ctx, ws, system, t);
    bool toFallback = ws->kind == LINSOLVER_MA57;
    if (factorizationSingular(ctx, ws)) {
      const bool retried =
          t.aug ? retryAug(ctx, ws, t, firstAttempt, assemble) : retryKkt(ctx, ws, t, &kktRetries, assemble);
      if (retried) {
        firstAttempt = false;
        continue;
      }
    }
    // The fallback runs once per call: with pivoting on, a second singular
    // result is final.
    if (toFallback && !pivotingFallbackDone && fallBackToPivoting(ctx, ws, t)) {
      pivotingFallbackDone = true;
      firstAttempt = false;
      continue;
    }
    finish(ctx, ws, t);
    return;
  }
}

double barrierAugRegularization(ODX_context *ctx) {
  const SolveProgress &p = ctx->progress;
  const BarrierState &b = ctx->barrier;
  double delta = 0.0;
  if (p.augRetryCount > RETRY_LIMIT || p.augRegularize) {
    const double error = largerError(ctx);
    delta = b.mu > 0.0 ? 1e-8 * smaller(b.mu, error) : 1e-8 * error;
    if (ctx->stats.minorIters == 0 && delta <= 5e-16)
      delta = 1e-8;
    else
      delta = smaller(delta, 1e-8);
  }
  LinsolverWorkspace *ws = &ctx->barrier.augSystem;
  return storeDelta(ctx, ws, applyDeltaFloor(ctx, ws, delta));
}

double barrierKktRegularization(ODX_context *ctx) {
  const SolveProgress &p = ctx->progress;
  BarrierState &b = ctx->barrier;
  LinsolverWorkspace *ws = &b.kktSystem;
  const bool secondSpent = b.kktRetryCount2 > RETRY_LIMIT;
  const bool raisePertH = p.kktRegularize ? ws->regValue > 0.0 || ctx->internal.isUnconstrained || secondSpent
                                          : secondSpent;
  if (raisePertH) b.pertH = larger(b.pertH, MIN_RETRY_PIVOT);
  double delta = 0.0;
  if (p.kktRetryCount > RETRY_LIMIT || secondSpent || p.kktRegularize) {
    delta = 0.01 * largerError(ctx);
    if (b.numSlacks > 0) delta = smaller(delta, b.mu);
    delta = smaller(delta, 1e-8);
  }
  return storeDelta(ctx, ws, applyDeltaFloor(ctx, ws, delta));
}

bool kktInertiaTooNegative(const LinsolverWorkspace *kkt, int64_t expectedNegative) {
  return kkt->negEigenvalues > expectedNegative;
}

void releaseSolverEngines(ODX_context *ctx) {
  releaseEngines(ctx, &ctx->barrier.augSystem);
  releaseEngines(ctx, &ctx->barrier.kktSystem);
  releaseEngines(ctx, &ctx->activeSet.augSystem);
  releaseEngines(ctx, &ctx->activeSet.kktSystem);
}

void freeLinsolverWorkspace(LinsolverWorkspace *ws) {
  engineRelease(&ws->engine);
  ws->pardisoStarted = 0;
  freeInts(&ws->rows);
  freeInts(&ws->cols);
  freeInts(&ws->fillCounters);
  freeInts(&ws->bucketStarts);
  freeDoubles(&ws->values);
  freeInts(&ws->sortedPositions);
  freeInts(&ws->diagPositions);
  freeLongs(&ws->keep);
  freeLongs(&ws->work);
  freeLongs(&ws->intFactor);
  freeDoubles(&ws->realFactor);
  ws->keepLength = ws->workLength = ws->intFactorLength = ws->realFactorLength = 0;
}
