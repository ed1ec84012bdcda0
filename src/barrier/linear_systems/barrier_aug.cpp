// The barrier augmented system (AUG):
//
//   [ I  A^T ] [x]   [b_x]
//   [ A  -D  ] [y] = [b_y]
//
// over the barrier variables and the constraint rows, with the slack
// columns of the barrier Jacobian eliminated: a row with slacks gets
// -(sum of its squared slack entries) on its diagonal, the two rows of a
// range constraint a coupling through their shared slack column.  In
// pattern mode 2 (variable bounds only) the bound rows are eliminated too
// and each bound adds 1/w^2 to its variable's diagonal.
#include <math.h>
#include <string.h>

#include "barrier/basics/barrier_jacobian.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/linear_systems/system_pattern.h"
#include "core/memory.h"
#include "core/timers.h"
#include "linalg/blas/blas_threads.h"
#include "linalg/blas/blas.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "output/debug_files.h"

namespace {

// The k of a variable's unit diagonal, which has no Jacobian entry.
constexpr int UNIT_DIAGONAL = -1;

// Every AUG entry in placement order: variable(row, col, k) for each
// variable's unit diagonal and then the Jacobian entries k on the variable
// columns, constraint(e) for the constraint rows.  Within a variable's
// bucket the diagonal comes first, which the mode-2 folding relies on.
template <class Variable, class Constraint>
void forEachAugEntry(const BarrierState &b, Variable variable, Constraint constraint) {
  for (int i = 1; i <= b.layout.numBarVars; i++) variable(i, i, UNIT_DIAGONAL);
  forEachVariableJacobianEntry(b, b.systems.augPatternMode, variable);
  forEachConstraintEntry(b, b.systems.augPatternMode, constraint);
}

// The same traversal as visit(row, col) for the pattern.
template <class Visit>
void forEachAugPosition(const BarrierState &b, Visit visit) {
  forEachAugEntry(
      b, [&](int row, int col, int) { visit(row, col); }, [&](const ConstraintEntry &e) { visit(e.row, e.col); });
}

Elimination augElimination(const BarrierState &b) {
  return Elimination{b.systems.augPatternMode, nullptr, augBoundFactors(b)};
}

// The trace of the AUG solves: a refined solve's MA57 line says "MA57CDa",
// a plain one's "MA57CDb".
// One solve with the AUG factors, in place; non-finite results become 0.
void solveInPlace(ODX_context *ctx, double *v, bool refined) {
  const LinsolverTrace trace{barrierDebugStream(ctx->barrier.debug),
                             0,
                             0,
                             refined ? "MA57CDa: AUG" : "MA57CDb: AUG",
                             TIMER_AUG_SOLVE,
                             &ctx->stats.augSolves};
  linsolverSolve(ctx, &ctx->barrier.systems.augSystem, v, trace);
}

void assembleThroughFactor(ODX_context *ctx, void *, int regularize) { assembleaug(ctx, regularize); }

}  // namespace

void readyAugSystem(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  readyBarrierSystem(ctx, &b.systems.augSystem, BARRIER_AUG, b.systems.augOrder, b.systems.augNz);
}

void placeAugPattern(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  LinsolverWorkspace &ws = b.systems.augSystem;
  BucketCounters counters(ctx, &ws);
  countBucketEntries(&ws, [&](auto visit) { forEachAugPosition(b, visit); });
  forEachAugPosition(b, [&](int row, int col) { placeEntry(&ws, row, col); });
  if (linsolverNeedsValueOrder(&ws))
    resizeDoubles(ctx, &b.systems.pardisoAugValues, ws.entryCount > 0 ? (uint64_t)ws.entryCount : 1);
  linsolverFinishPattern(ctx, &ws);
}

void initaug(ODX_context *ctx) {
  readyAugSystem(ctx);
  placeAugPattern(ctx);
}

void assembleaug(ODX_context *ctx, int regularize) {
  BarrierState &b = ctx->barrier;
  LinsolverWorkspace &ws = b.systems.augSystem;
  const FactorRules rules = barrierFactorRules(b, ctx->internal, ctx->progress, ctx->stats.minorIters, 0);
  if (regularize != 0) barrierAugRegularization(ctx->options, &ws, rules, &ctx->progress.linsolverRetry);
  // The AUG's own delta, not the working value the KKT may have set since.
  const double regAug = ws.regValue;
  const RowRegularization reg{rules.feasibleMode ? 0.0 : regAug, regAug};
  if (b.systems.augOnKktPattern != 0) {
    assembleAugOnKktPattern(ctx, reg);
    return;
  }
  BucketCounters counters(ctx, &ws);
  clearBucketCounters(&ws);
  forEachAugEntry(
      b, [&](int, int col, int k) { putValue(&ws, col, k == UNIT_DIAGONAL ? 1.0 : barrierJacValue(b, k)); },
      [&](const ConstraintEntry &e) {
        putValue(&ws, e.col, constraintEntryValue(b, ctx->internal, e, nullptr, reg));
      });
  // Each variable's diagonal is the first entry of its bucket.
  if (b.systems.augPatternMode == 2) foldBoundRows(b, nullptr, ws.bucketStarts, 1, ws.values, augBoundFactors(b));
  linsolverOrderValues(&ws, b.systems.pardisoAugValues);
}

void factoraug(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  SolveProgress &p = ctx->progress;
  RetryState &retry = p.linsolverRetry;
  const Assembly assembly{assembleThroughFactor, nullptr};
  // A projection that found the factors too inaccurate asked for a
  // regularized AUG: this factorization is regularized from the start, as a
  // retry would be, and the request is then answered.
  const bool requested = p.augRegularizeRequest != 0 && b.layout.numRows > 0 && linsolverSparse(&b.systems.augSystem);
  if (requested) retry.augRegularize = 1;
  // The KKT's factors go with the engine, and its values array is the
  // AUG's (which the assembly fills): the KKT assembles its values afresh
  // before its next factorization, and no KKT solve comes before.
  takeSharedEngine(b, &b.systems.augSystem, &b.systems.kktSystem);
  factorBarrierSystem(ctx, &b.systems.augSystem, BARRIER_AUG,
                      barrierFactorRules(b, ctx->internal, ctx->progress, ctx->stats.minorIters, 0), &retry, assembly);
  if (requested) {
    retry.augRegularize = 0;
    p.augRegularizeRequest = 0;
  }
  b.systems.augFactored = ctx->returnCode >= 0 ? 1 : 0;
}

void solveaug(ODX_context *ctx, double *x, double *y, const double *bx, const double *by, double *w,
              double *residual, double *best, double *correction, int refineCount) {
  const BarrierState &b = ctx->barrier;
  const LinsolverWorkspace &ws = b.systems.augSystem;
  if (!linsolverSparse(&ws)) {
    // No sparse factors exist under qr; the callers of the barrier method
    // take the dense QR routes themselves, and a solve that still comes
    // here gets the same answer from the dense factor.
    denseAugSolve(ctx, bx, by, x, y, residual);
    return;
  }
  // The back-solves run many small BLAS calls; threaded BLAS only adds its
  // synchronisation to each of them.
  BlasSingleThread oneThread;
  const int order = ws.order;
  const Elimination elimination = augElimination(b);
  reduceSystemRhs(ctx, b, elimination, bx, by, residual, best, w);
  // Without values (the KKT holds the shared engine) there are no AUG
  // factors either: nothing to refine against.
  refineCount = ws.values == nullptr ? 0 : linsolverRefinementPasses(&ws, refineCount);
  if (refineCount < 1) {
    solveInPlace(ctx, w, false);
    // The solve overwrote the rows it covers; the bound rows of mode 2
    // beyond the order keep their right-hand sides.
    completeSystemUnknowns(ctx, b, elimination, order, w, w, bx + b.layout.numBarVars, x, y, residual);
    return;
  }
  const double sigma = fmax(1.0, blasDnrm2(ctx, order, w, 1));
  double *iterate = correction;
  memcpy(iterate, w, (size_t)order * sizeof(double));
  solveInPlace(ctx, iterate, true);
  double bestRho = INFINITY;
  for (int pass = 0;; pass++) {
    const double rho = linsolverResidual(ctx, &ws, w, iterate, residual, sigma);
    if (rho < bestRho || pass == 0) {
      bestRho = rho;
      memcpy(best, iterate, (size_t)order * sizeof(double));
    }
    if (rho <= LINSOLVER_REFINE_TOL || pass == refineCount) break;
    solveInPlace(ctx, residual, true);
    for (int k = 0; k < order; k++) iterate[k] += residual[k];
  }
  completeSystemUnknowns(ctx, b, elimination, order, best, w, bx + b.layout.numBarVars, x, y, residual);
}
