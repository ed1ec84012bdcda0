/*
 * Runs a symmetric sparse system through MA27, MA57 or PARDISO, switching on ws->kind so that
 * callers use one set of functions. Controls, factor lengths and the finished pattern must be in
 * place before the analysis, which precedes factorization and solve. Each phase leaves its outcome
 * in the workspace, in info for the HSL kits and in error and iparm for PARDISO, and the status,
 * singularity and inertia queries read it from there. The pivoting functions change the controls
 * for another factorization. A workspace can also borrow the matrix of another one, which it then
 * must not free.
 */
#include "linalg/linear_systems/linsolver_control.h"

#include <math.h>
#include <string.h>

#include "core/kernel_accounting.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/linear_systems/bucket_pattern.h"
#include "linalg/linear_systems/pardiso_error.h"
#include "linalg/solver_kits/kit_support.h"
#include "linalg/solver_kits/solver_kits.h"
#include "output/debug_files.h"

namespace {

// Lets info, icntl and cntl be addressed by their 1-based HSL numbers: info[at(1)] is INFO(1). The
// iparm subscripts are plain 0-based ones.
constexpr int at(int i) { return i - 1; }

// Smallest pivot threshold (2^-52) MA27 is given.
constexpr double MIN_MA27_PIVOT = 2.220446049250313e-16;
// A non-positive pivot threshold is raised to this, and so is the
// threshold of a layer that turns pivoting on.
constexpr double MIN_RETRY_PIVOT = 1e-15;
// Hybrid puts a system of at most this size on ma27.
constexpr int64_t HYBRID_MA27_LIMIT = 9999;
// No factor length starts shorter than this.
constexpr int64_t MIN_FACTOR_LENGTH = 100000;
// MA57's keep array needs this much beyond its size-dependent part.
constexpr int64_t MA57_KEEP_EXTRA = 42;

// MA57 controls set here.
constexpr int64_t MA57_AMD_ORDERING = 2;
constexpr int64_t MA57_THRESHOLD_PIVOTING = 1;
constexpr int64_t MA57_NO_PIVOTING_STOP_SMALL = 3;
constexpr int64_t MA57_KKT_REFINEMENT = 3;
// A KKT system on MA57 refines at least this often.
constexpr int MA57_MIN_REFINEMENT = 2;
// MA57 sign changes: a factorization without pivoting met a pivot of the
// wrong sign.
constexpr int64_t MA57_SIGN_CHANGE = -6;

// PARDISO statuses that mean a singular matrix.
constexpr int PARDISO_ZERO_PIVOT = -4;
constexpr int PARDISO_DIAGONAL_SINGULAR = -7;
// PARDISO's own refinement steps within one solve.
constexpr int PARDISO_SOLVE_REFINEMENT = 2;

bool isHslKind(int kind) { return kind == LINSOLVER_MA27 || kind == LINSOLVER_MA57; }

double larger(double a, double b) { return a > b ? a : b; }

int64_t atLeastMinimum(int64_t length) { return length > MIN_FACTOR_LENGTH ? length : MIN_FACTOR_LENGTH; }

// In this mode the separate factorization step is skipped, so the queries below must not read
// pivot counts as if it had run.
bool inexactPardiso(const LinsolverWorkspace *ws) { return ws->kind == LINSOLVER_MKLPARDISO && ws->inexact == 1; }

const char *label(const LinsolverTrace &t) { return t.kkt ? "KKT" : "AUG"; }

// A PARDISO error: its debug line, then the mapping that ends the solve
// for fatal errors.  phase is "ordering" or "factorization"; the KKT
// system's line says "(WA)".
void reportPardisoError(ODX_context *ctx, const LinsolverWorkspace *ws, const LinsolverTrace &t, const char *phase) {
  debugFileLine(ctx, t.debugFile, "Error detected during PARDISO %s%s: %d\n", phase, t.kkt ? " (WA)" : "",
                ws->error);
  checkPardisoError(ctx, ws->error);
}

void analyseMa27(ODX_context *ctx, LinsolverWorkspace *ws) {
  MA27AD(ctx, ws);
  while (ws->info[at(1)] == MA27_INTEGER_SPACE_SHORT) {
    // Takes the length reported in INFO(2) plus a quarter, so a report of 200000 gives 250000, and
    // repeats the analysis until the integer space suffices.
    ws->intFactorLength = ws->info[at(2)] + ws->info[at(2)] / 4;
    MA27AD(ctx, ws);
  }
}

// MA57 factorization, enlarging the factor lengths while it asks for
// space.  Every enlargement grows (the rule adds at least one), so the
// loop ends.
bool growMa57FactorSpace(ODX_context *ctx, LinsolverWorkspace *ws) {
  // Returns true when a length was enlarged and the factorization has to be called again, false
  // for any other status, success included.
  const int64_t status = ws->info[at(1)];
  if (status == MA57_REAL_SPACE_RESTART || status == MA57_REAL_SPACE_SHORT) {
    int64_t from = ws->realFactorLength;
    // A restart request grows from the present length. A shortage grows from INFO(17) when that is
    // larger: with length 100000 and INFO(17) = 150000 the growth starts at 150000, which saves
    // rounds that would still be too short.
    if (status == MA57_REAL_SPACE_SHORT && ws->info[at(17)] > from) from = ws->info[at(17)];
    MA57ED(ctx, ws, 0, grownLength(ws->growthDivisor, from));
    return true;
  }
  // The same rule for the integer factor, with INFO(18) as the reported length and 1 instead of 0
  // as the selector passed to MA57ED.
  if (status == MA57_INTEGER_SPACE_RESTART || status == MA57_INTEGER_SPACE_SHORT) {
    int64_t from = ws->intFactorLength;
    if (status == MA57_INTEGER_SPACE_SHORT && ws->info[at(18)] > from) from = ws->info[at(18)];
    MA57ED(ctx, ws, 1, grownLength(ws->growthDivisor, from));
    return true;
  }
  return false;
}

void factorMa57(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverTrace &t) {
  for (;;) {
    // The loop leaves INFO(1) of the last attempt behind, so linsolverStatus never sees a space
    // request that was met by growing.
    MA57BD(ctx, ws);
    const int64_t status = ws->info[at(1)];
    if (t.everyFactor && status != 0)
      debugFileLine(ctx, t.debugFile, "MA57BD: %s INFO[0]=%d\n", label(t), (int)status);
    if (!growMa57FactorSpace(ctx, ws)) return;
  }
}

void factorPardiso(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverTrace &t) {
  // Nothing is called here in the inexact mode, so ws->error keeps the value of the preceding
  // PARDISO call until the solve.
  if (inexactPardiso(ws)) return;
  ws->phase = 22;
  pardiso(ctx, ws, nullptr, nullptr);
  // Pivot counts are logged only along with an error, but factorizationSingular reads them after a
  // successful call too.
  if (ws->error == 0) return;
  if (ws->iparm[29] > 0)
    debugFileLine(ctx, t.debugFile,
                  t.kkt ? " WARNING: %d zero or negative pivots found in WA Pardiso factorization\n"
                        : " WARNING: %d zero or negative pivots found in AA Pardiso factorization\n",
                  ws->iparm[29]);
  if (ws->iparm[13] > 0)
    debugFileLine(ctx, t.debugFile,
                  t.kkt ? " WARNING: %d perturbed pivots found in WA Pardiso factorization\n"
                        : " WARNING: %d perturbed pivots found in AA Pardiso factorization\n",
                  ws->iparm[13]);
  reportPardisoError(ctx, ws, t, "factorization");
}

void solvePardiso(ODX_context *ctx, LinsolverWorkspace *ws, double *v, const LinsolverTrace &t) {
  // The inexact mode factors within the solve.
  const bool inexact = inexactPardiso(ws);
  ws->phase = inexact ? 23 : 33;
  ws->iparm[5] = 1;
  ws->iparm[7] = inexact ? 0 : PARDISO_SOLVE_REFINEMENT;
  // v goes in as the right-hand side and comes back as the solution.
  pardiso(ctx, ws, v, v);
  if (ws->error == 0) return;
  if (t.kkt)
    debugFileLine(ctx, t.debugFile, "Error detected during PARDISO backsolve (WA): %d (%d)\n", ws->error,
                  ws->iparm[19]);
  else
    debugFileLine(ctx, t.debugFile, "Error detected during PARDISO backsolve: %d\n", ws->error);
  checkPardisoError(ctx, ws->error);
}

}  // namespace

// Size 9999 still goes to MA27, size 10000 to MA57.
int hybridLayerKind(int64_t size) { return size <= HYBRID_MA27_LIMIT ? LINSOLVER_MA27 : LINSOLVER_MA57; }

// Everything except MA57 maps to MA27, the internal choice included, which hslLayerSelected also
// accepts.
int hslLayerKind(int linsolver) { return linsolver == LINSOLVER_MA57 ? LINSOLVER_MA57 : LINSOLVER_MA27; }

bool hslLayerSelected(int linsolver) { return isHslKind(linsolver) || linsolver == LINSOLVER_INTERNAL; }

bool linsolverSparse(const LinsolverWorkspace *ws) { return ws->kind != LINSOLVER_QR; }

void setPardisoControls(LinsolverWorkspace *ws, const PardisoSettings &settings) {
  ws->mtype = -2;
  ws->maxfct = 1;
  ws->mnum = 1;
  ws->nrhs = 1;
  ws->msglvl = 0;
  // pardisoinit loads the default iparm for the matrix type, so mtype has to be set before it and
  // the individual iparm entries after it.
  pardisoinit(ws);
  ws->iparm[1] = settings.threaded ? 2 : 0;
  ws->iparm[2] = 0;
  ws->iparm[10] = 1;
  ws->iparm[12] = 1;
  ws->iparm[20] = 0;
  ws->iparm[59] = settings.outOfCore;
  ws->inexact = settings.inexact;
  // The tolerance is turned into a decimal exponent, rounded up, times ten plus 2: 0.005 gives
  // -log10 = 2.3, hence 3 and the value 32. A tolerance of 1 or more gives 12, and one that is
  // zero, negative or NaN falls back to 32.
  if (settings.inexact == 1) {
    const double tol = settings.inexactTol;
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

void linsolverSetControls(LinsolverWorkspace *ws, const LinsolverSetup &setup) {
  // Reset on each call, so that a minimum left from an earlier MA57 KKT setup does not carry over
  // to another kind or role.
  ws->minRefinement = 0;
  ws->dissectionTrial = setup.dissectionTrial;
  switch (ws->kind) {
    case LINSOLVER_MA27:
      // MA27ID, like MA57ID below, loads the default controls; the assignments must follow it or
      // they would be overwritten.
      MA27ID(ws);
      ws->icntl[at(1)] = 0;
      ws->icntl[at(2)] = 0;
      // A pivot setting of 0 becomes 2^-52 here, while MA57 below takes the setting unchanged.
      ws->cntl[at(1)] = larger(setup.pivot, MIN_MA27_PIVOT);
      break;
    case LINSOLVER_MA57:
      MA57ID(ws);
      ws->icntl[at(1)] = -1;
      ws->icntl[at(2)] = -1;
      ws->icntl[at(6)] = MA57_AMD_ORDERING;
      // Without this the pivoting mode stays as MA57ID set it. linsolverEnablePivoting and
      // linsolverPivotingFallback can later switch it to threshold pivoting.
      if (setup.withoutPivoting) ws->icntl[at(7)] = MA57_NO_PIVOTING_STOP_SMALL;
      ws->icntl[at(8)] = 1;
      if (setup.kktRefinement) {
        ws->icntl[at(9)] = MA57_KKT_REFINEMENT;
        ws->minRefinement = MA57_MIN_REFINEMENT;
      }
      ws->icntl[at(15)] = 0;
      ws->icntl[at(16)] = 0;
      ws->cntl[at(1)] = setup.pivot;
      break;
    case LINSOLVER_MKLPARDISO: setPardisoControls(ws, setup.pardiso); break;
    default: break;
  }
}

void linsolverSizeFactors(LinsolverWorkspace *ws, int64_t order, int64_t entries, int64_t keepEntries,
                          int divisor) {
  ws->growthDivisor = divisor;
  if (!isHslKind(ws->kind)) return;
  const bool ma27 = ws->kind == LINSOLVER_MA27;
  // Order 10000 with 50000 entries gives size 130001, so a real length of 130001 and an integer
  // length of 195001. Order 100 with 500 entries gives only 1301, and both lengths start at the
  // minimum of 100000.
  const int64_t size = 3 * order + 2 * entries + 1;
  ws->keepLength = ma27 ? 3 * order : 2 * (3 * order + keepEntries) + MA57_KEEP_EXTRA;
  ws->workLength = ma27 ? 2 * order : 5 * order;
  ws->intFactorLength = atLeastMinimum(size + size / 2);
  ws->realFactorLength = atLeastMinimum(size);
}

void linsolverMinimalFactors(LinsolverWorkspace *ws) {
  // Length 1 instead of 0 for every array; other kinds do not use these lengths and are left
  // alone.
  if (isHslKind(ws->kind)) ws->keepLength = ws->workLength = ws->intFactorLength = ws->realFactorLength = 1;
}

void growRealFactor(LinsolverWorkspace *ws, int64_t required) {
  growLength(&ws->realFactorLength, ws->growthDivisor, required);
}

void growIntFactor(LinsolverWorkspace *ws, int64_t required) {
  growLength(&ws->intFactorLength, ws->growthDivisor, required);
}

bool linsolverAnalyse(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverTrace &trace) {
  switch (ws->kind) {
    case LINSOLVER_MA27: analyseMa27(ctx, ws); break;
    case LINSOLVER_MA57:
      MA57AD(ctx, ws);
      if (ws->info[at(1)] != 0)
        debugFileLine(ctx, trace.debugFile, "MA57AD: %s INFO[0]=%d\n", label(trace), (int)ws->info[at(1)]);
      break;
    case LINSOLVER_MKLPARDISO:
      ws->phase = 11;
      pardiso(ctx, ws, nullptr, nullptr);
      if (ws->error != 0) reportPardisoError(ctx, ws, trace, "ordering");
      break;
    default: break;
  }
  // Only negative statuses fail; a positive one is a warning and the analysis is kept. On failure
  // analysisPending is not cleared and the lengths are not grown.
  if (linsolverStatus(ws) < 0) return false;
  ws->analysisPending = 0;
  if (ws->kind == LINSOLVER_MA27) {
    // The analysis forecasts the space the factorization needs. Growing to it now avoids
    // factorizations that stop for lack of space.
    growIntFactor(ws, ws->info[at(6)]);
    growRealFactor(ws, ws->info[at(5)]);
  } else if (ws->kind == LINSOLVER_MA57) {
    growIntFactor(ws, ws->info[at(10)]);
    growRealFactor(ws, ws->info[at(9)]);
  }
  return true;
}

// Returns nothing: the caller learns the result from linsolverStatus, factorizationSingular and
// linsolverInertia.
void linsolverFactor(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverTrace &trace) {
  switch (ws->kind) {
    case LINSOLVER_MA27: MA27BD(ctx, ws); break;
    case LINSOLVER_MA57: factorMa57(ctx, ws, trace); break;
    case LINSOLVER_MKLPARDISO: factorPardiso(ctx, ws, trace); break;
    default: break;
  }
}

int linsolverStatus(const LinsolverWorkspace *ws) {
  return ws->kind == LINSOLVER_MKLPARDISO ? ws->error : (int)ws->info[at(1)];
}

bool factorizationSingular(const LinsolverWorkspace *ws) {
  const int64_t status = ws->info[at(1)];
  switch (ws->kind) {
    case LINSOLVER_MA27: return status == MA27_RANK_DEFICIENT || status == KIT_SINGULAR;
    case LINSOLVER_MA57: return status == MA57_RANK_DEFICIENT || status == KIT_SINGULAR;
    case LINSOLVER_MKLPARDISO:
      // For PARDISO a perturbed, zero or negative pivot count in iparm is enough, even with error
      // 0. The inexact mode never reports singular, since no separate factorization has run.
      return !inexactPardiso(ws) && (ws->iparm[13] > 0 || ws->iparm[29] > 0 || ws->error == PARDISO_ZERO_PIVOT ||
                                     ws->error == PARDISO_DIAGONAL_SINGULAR);
    default: return false;
  }
}

int64_t linsolverNegativePivots(const LinsolverWorkspace *ws) {
  switch (ws->kind) {
    case LINSOLVER_MA27: return ws->info[at(15)];
    case LINSOLVER_MA57: return ws->info[at(24)];
    case LINSOLVER_MKLPARDISO: return ws->iparm[22];
    default: return 0;
  }
}

Inertia linsolverInertia(const LinsolverWorkspace *ws) {
  Inertia in{0, 0, 0};
  // Without usable factors all three counts are 0, so they do not add up to the order; callers can
  // tell this from a real inertia that way when the order is positive.
  if (!engineFactorsUsable(ws->engine)) return in;
  switch (ws->kind) {
    case LINSOLVER_MA27: in.zero = ws->info[at(16)]; break;
    // MA57 reports the rank in INFO(25), so the zero eigenvalues are what is missing to the order.
    // With order 10, rank 9 and 3 negative pivots, the result is 1 zero, 3 negative and 6
    // positive.
    case LINSOLVER_MA57: in.zero = ws->order - ws->info[at(25)]; break;
    case LINSOLVER_MKLPARDISO: in.zero = ws->iparm[29]; break;
    default: return in;
  }
  in.negative = linsolverNegativePivots(ws);
  in.positive = ws->order - in.negative - in.zero;
  return in;
}

InertiaVerdict kktInertiaVerdict(const Inertia &inertia, int64_t expectedNegative) {
  // The order of the tests matters when several apply. With 3 expected, 4 negative and 1 zero is
  // too negative, while 2 negative and 1 zero is singular, because the zero one may be the missing
  // negative.
  if (inertia.negative > expectedNegative) return INERTIA_TOO_NEGATIVE;
  if (inertia.zero > 0) return INERTIA_SINGULAR;
  if (inertia.negative < expectedNegative) return INERTIA_TOO_FEW_NEGATIVE;
  return INERTIA_RIGHT;
}

namespace {
void kitSolve(ODX_context *ctx, LinsolverWorkspace *ws, double *v, const LinsolverTrace &trace) {
  switch (ws->kind) {
    case LINSOLVER_MA27: MA27CD(ctx, ws, v); break;
    case LINSOLVER_MA57:
      MA57CD(ctx, ws, v);
      if (ws->info[at(1)] != 0)
        debugFileLine(ctx, trace.debugFile, "%s INFO[0]=%d\n", trace.solve, (int)ws->info[at(1)]);
      break;
    case LINSOLVER_MKLPARDISO: solvePardiso(ctx, ws, v, trace); break;
    default: break;
  }
}
}  // namespace

void linsolverSolve(ODX_context *ctx, LinsolverWorkspace *ws, double *v, const LinsolverTrace &trace) {
  if (trace.solveCount != nullptr) {
    // The accounting object lives until the end of this block, so it covers the kit's solve but
    // not the clean-up loop below.
    KernelAccounting timing(ctx->blas.settings.debug, ctx->timers, trace.solveTimer, trace.solveCount);
    kitSolve(ctx, ws, v, trace);
  } else {
    kitSolve(ctx, ws, v, trace);
  }
  // Infinite and NaN entries become 0, so the caller gets a finite vector even after a failed
  // solve and has to judge its quality by the status or the residual.
  for (int k = 0; k < ws->order; k++)
    if (!isfinite(v[k])) v[k] = 0.0;
}

int linsolverRefinementPasses(const LinsolverWorkspace *ws, int requested) {
  if (inexactPardiso(ws)) return 0;
  // The minimum is 2 for a KKT system on MA57 and 0 otherwise: a request of 1 becomes 2 there and
  // stays 1 elsewhere.
  return requested > ws->minRefinement ? requested : ws->minRefinement;
}

double linsolverResidual(ODX_context *ctx, const LinsolverWorkspace *ws, const double *rhs, const double *x,
                         double *residual, double scale) {
  const int order = ws->order;
  // The product with x is written to residual first and then subtracted from rhs, so residual must
  // not be the same array as rhs or x. scale must not be 0.
  symCooMatVec(ctx, 1, order, ws->entryCount, ws->values, ws->rows, ws->cols, x, residual);
  for (int k = 0; k < order; k++) residual[k] = rhs[k] - residual[k];
  return blasDnrm2(ctx, order, residual, 1) / scale;
}

double linsolverPivotThreshold(const LinsolverWorkspace *ws) { return ws->cntl[at(1)]; }

bool linsolverRaisePivot(LinsolverWorkspace *ws) {
  if (!isHslKind(ws->kind)) return false;
  // A positive threshold is left as it is. The result true only says that this kind has a
  // threshold, not that it changed.
  if (ws->cntl[at(1)] <= 0.0) ws->cntl[at(1)] = MIN_RETRY_PIVOT;
  return true;
}

bool linsolverEnablePivoting(LinsolverWorkspace *ws) {
  // True means the mode was changed and the matrix has to be factored again; false means another
  // kind or a layer that already pivots.
  if (ws->kind != LINSOLVER_MA57 || ws->icntl[at(7)] <= MA57_THRESHOLD_PIVOTING) return false;
  ws->icntl[at(7)] = MA57_THRESHOLD_PIVOTING;
  ws->cntl[at(1)] = larger(ws->cntl[at(1)], MIN_RETRY_PIVOT);
  return true;
}

bool linsolverPivotingFallback(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverTrace &trace) {
  if (ws->kind != LINSOLVER_MA57) return false;
  const int64_t status = ws->info[at(1)];
  // Goes by the status of the last factorization, not by the current pivoting mode: a singular
  // matrix or a pivot of the wrong sign turns pivoting on.
  if (status != KIT_SINGULAR && status != MA57_SIGN_CHANGE) return false;
  ws->icntl[at(7)] = MA57_THRESHOLD_PIVOTING;
  ws->cntl[at(1)] = larger(ws->cntl[at(1)], MIN_RETRY_PIVOT);
  debugFileLine(ctx, trace.debugFile,
                trace.kkt ? "Enable pivoting for WA: # of sign changes=%d, status=%d, pivot=%e\n"
                          : "Enable pivoting for AA: # of sign changes=%d, status=%d, pivot=%e\n",
                (int)ws->info[at(26)], (int)status, ws->cntl[at(1)]);
  return true;
}

bool linsolverWithoutPivoting(const LinsolverWorkspace *ws) {
  const int64_t pivoting = ws->icntl[at(7)];
  return ws->kind == LINSOLVER_MA57 && (pivoting == 2 || pivoting == 3);
}

void linsolverSetZeroPivotTolerance(LinsolverWorkspace *ws, double tolerance) {
  if (ws->kind == LINSOLVER_MA57) ws->cntl[at(2)] = tolerance;
}

void linsolverSetNegativeLimit(LinsolverWorkspace *ws, int64_t limit) { ws->negPivotLimit = limit; }

void linsolverFinishPattern(ODX_context *ctx, LinsolverWorkspace *ws) {
  // The sort works with 0-based starts, so it has to come before finishBuckets. This function must
  // run once per placed pattern, as another call would shift the starts again.
  if (ws->kind == LINSOLVER_MKLPARDISO) sortBucketsForPardiso(ctx, ws);
  finishBuckets(ws);
}

void linsolverOrderValues(LinsolverWorkspace *ws, double *scratch) {
  // Must run once after each assembly: the values arrive in placement order, while PARDISO's
  // pattern is sorted. For the other kinds scratch is not touched.
  if (ws->kind == LINSOLVER_MKLPARDISO) applySortedPositions(ws, scratch);
}

bool linsolverNeedsValueOrder(const LinsolverWorkspace *ws) { return ws->kind == LINSOLVER_MKLPARDISO; }

bool linsolverSharesEngine(const LinsolverWorkspace *ws) { return isHslKind(ws->kind); }

bool linsolverReleasable(const LinsolverWorkspace *ws) { return ws->kind != LINSOLVER_MKLPARDISO; }

void releaseLinsolverFactors(LinsolverWorkspace *ws) {
  engineRelease(&ws->engine);
  ws->pardisoStarted = 0;
  // The analysis went with the engine, so it has to be repeated before the next factorization.
  ws->analysisPending = 1;
}

void dropBorrowedSystem(LinsolverWorkspace *ws) {
  if (!ws->patternBorrowed) return;
  // Only the pointers are cleared, since the arrays belong to the owner. order and entryCount keep
  // their values.
  ws->rows = ws->cols = ws->fillCounters = ws->bucketStarts = nullptr;
  ws->values = nullptr;
  ws->patternBorrowed = 0;
}

namespace {
void freePattern(LinsolverWorkspace *ws) {
  if (ws->patternBorrowed) {
    dropBorrowedSystem(ws);
    return;
  }
  freeInts(&ws->rows);
  freeInts(&ws->cols);
  freeInts(&ws->fillCounters);
  freeInts(&ws->bucketStarts);
}
}  // namespace

void borrowSystem(LinsolverWorkspace *ws, const LinsolverWorkspace *owner) {
  // Must come before freeDoubles: if ws already borrows a system, this sets ws->values to null,
  // and the owner's values are not freed through it.
  freePattern(ws);
  freeDoubles(&ws->values);
  ws->order = owner->order;
  ws->entryCount = owner->entryCount;
  // Both workspaces now use the same arrays, the fill counters included, so an assembly through
  // one is seen by the other. The owner must keep the arrays as long as they are borrowed; if it
  // replaces them, they have to be borrowed again.
  ws->rows = owner->rows;
  ws->cols = owner->cols;
  ws->fillCounters = owner->fillCounters;
  ws->bucketStarts = owner->bucketStarts;
  ws->values = owner->values;
  ws->patternBorrowed = 1;
  // Only the matrix is shared, not the factors, so this workspace needs an analysis of its own.
  ws->analysisPending = 1;
}

void freeLinsolverWorkspace(LinsolverWorkspace *ws, bool keepEngine) {
  // keepEngine has no effect for PARDISO, whose factors are released in every case.
  if (!keepEngine || !linsolverReleasable(ws)) releaseLinsolverFactors(ws);
  // As in borrowSystem, the pattern goes first so that borrowed values are detached before
  // freeDoubles runs.
  freePattern(ws);
  freeDoubles(&ws->values);
  freeInts(&ws->sortedPositions);
  freeInts(&ws->diagPositions);
  ws->keepLength = ws->workLength = ws->intFactorLength = ws->realFactorLength = 0;
}
