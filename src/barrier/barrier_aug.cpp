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

#include "barrier/barrier_systems.h"
#include "core/kernel_accounting.h"
#include "core/memory.h"
#include "core/timers.h"
#include "core/unavailable.h"
#include "linalg/blas.h"
#include "linalg/bucket_pattern.h"
#include "linalg/coo_products.h"
#include "linalg/linsolver_control.h"
#include "linalg/pardiso_error.h"
#include "linalg/solver_kits.h"
#include "output/debug_files.h"

namespace {

// A bound whose slack entry is 0 adds this in place of 1/w^2.
constexpr double HUGE_BOUND_TERM = 1e20;
// Refinement stops once the residual is this small relative to max(1, ||rhs||).
constexpr double REFINE_TOL = 1e-6;
// PARDISO's own refinement steps within one AUG solve.
constexpr int PARDISO_SOLVE_REFINEMENT = 2;

// Where the entries of each kind sit in the barrier Jacobian, which lists
// the variable-column entries (the pair rows' last), then for each range
// constraint the second-row entry of its first slack column, one entry per
// inequality slack and one per pair slack.
struct JacobianBlocks {
  int firstSlackBlock;  // first entry on a slack column
  int firstPairEntry;   // pair a's entry on its bounded column: firstPairEntry + a
  int firstIneqSlack;   // inequality row q's slack entry: firstIneqSlack + q
  int firstPairSlack;   // pair a's own slack entry: firstPairSlack + a
  int firstRangePair;   // the range constraints' pairs are the last ones
  int firstPairRow;     // 0-based row of pair 0
};

JacobianBlocks jacobianBlocks(const BarrierState &b) {
  JacobianBlocks j;
  j.firstSlackBlock = b.numJacNz - b.numSlackJacNz;
  j.firstPairEntry = b.numJacNz - b.numSlacks - b.numPairs;
  j.firstIneqSlack = b.numJacNz - b.numSlacks;
  j.firstPairSlack = b.numJacNz - b.numPairs;
  j.firstRangePair = b.numPairs - b.numRangeRows;
  j.firstPairRow = b.numGenRows + b.numFixedRows;
  return j;
}

// The kinds of AUG entries, each with the index its value is formed from.
enum AugEntryKind {
  VAR_DIAG,        // barrier variable i
  JACOBIAN,        // barrier-Jacobian entry k on a variable column
  EQUALITY_DIAG,   // equality row r
  INEQ_DIAG,       // inequality row q (0-based within the inequality rows)
  RANGE_COUPLING,  // between inequality row q and its range pair
  FIXED_DIAG,      // fixed-variable row f
  PAIR_DIAG,       // pair a (mode 1)
};

// Every AUG entry in placement order, as place(bucket, larger index,
// kind, index): the diagonals of the variables, the Jacobian entries in the
// Jacobian's order, then each row's diagonal (and a range row's coupling).
// Within a bucket this puts the diagonal first.  Indices are 1-based.
template <class Place>
void forEachAugEntry(const BarrierState &b, Place &&place) {
  const JacobianBlocks j = jacobianBlocks(b);
  const int nv = b.numBarVars;
  const bool boundRowsKept = b.augPatternMode != 2;
  for (int i = 0; i < nv; i++) place(i, i + 1, VAR_DIAG, i);
  for (int k = 0; k < j.firstSlackBlock; k++) {
    const int row = b.jacRow[k] - 1;
    if (!boundRowsKept && row >= j.firstPairRow) continue;
    place(b.jacCol[k] - 1, nv + row + 1, JACOBIAN, k);
  }
  for (int r = 0; r < b.numEqRows; r++) place(nv + r, nv + r + 1, EQUALITY_DIAG, r);
  for (int q = 0; q < b.numIneqRows; q++) {
    const int row = b.numEqRows + q;
    place(nv + row, nv + row + 1, INEQ_DIAG, q);
    if (b.genRowIsRange[row] != 0) place(nv + row, nv + b.genRowRangePair[row], RANGE_COUPLING, q);
  }
  for (int f = 0; f < b.numFixedRows; f++) place(nv + b.numGenRows + f, nv + b.numGenRows + f + 1, FIXED_DIAG, f);
  if (!boundRowsKept) return;
  for (int a = 0; a < b.numPairs; a++) {
    const int row = j.firstPairRow + a;
    place(nv + row, nv + row + 1, PAIR_DIAG, a);
  }
}

// The pair index of the range pair of inequality row q.
int rangePairIndex(const BarrierState &b, const JacobianBlocks &j, int q) {
  return b.genRowRangePair[b.numEqRows + q] - 1 - j.firstPairRow;
}

// A variable whose bound rows take no regularization: its bounds must be
// honoured, it is in a complementarity pair, or it is a relaxation
// variable of an active relaxation.
bool boundKeptExact(const ODX_context *ctx, int var) {
  const InternalProblem &ip = ctx->internal;
  const BarrierState &b = ctx->barrier;
  if (var < ip.numVars) {
    const bool honoured = ip.xHonorBnds != nullptr && ip.xHonorBnds[var] == 1;
    const bool paired = ip.isMPEC != 0 && ip.compPartner != nullptr && ip.compPartner[var] >= 0;
    return honoured || paired;
  }
  return var < b.numVarsWithRelax && b.relaxActive != 0;
}

double square(double v) { return v * v; }

// The value of one AUG entry; delta is the working regularization, regAug
// the one of the equality rows.
double augValue(const ODX_context *ctx, const JacobianBlocks &j, AugEntryKind kind, int index, double delta,
                double regAug) {
  const BarrierState &b = ctx->barrier;
  const double *w = b.jacVal;
  switch (kind) {
    case VAR_DIAG: return 1.0;
    case JACOBIAN: return w[index];
    case EQUALITY_DIAG: return -regAug;
    case INEQ_DIAG: return -square(w[j.firstIneqSlack + index]) - delta;
    case RANGE_COUPLING: {
      const int a = rangePairIndex(b, j, index);
      return -(w[j.firstPairEntry + a] * w[j.firstIneqSlack + index]);
    }
    case FIXED_DIAG: return -delta;
    case PAIR_DIAG: {
      const double own = square(w[j.firstPairSlack + index]);
      if (index >= j.firstRangePair) return -(square(w[j.firstPairEntry + index]) + own) - delta;
      return boundKeptExact(ctx, b.pairVar[index] - 1) ? -own : -own - delta;
    }
  }
  return 0.0;
}

// Mode 2: each pair's 1/w^2 (w its slack entry) kept for the solves and
// added to its variable's diagonal, the first entry of the variable's
// bucket (in placement order).
void foldBoundTerms(BarrierState &b, const JacobianBlocks &j) {
  LinsolverWorkspace &ws = b.augSystem;
  for (int a = 0; a < b.numPairs; a++) {
    const double wsq = square(b.jacVal[j.firstPairSlack + a]);
    const double term = wsq > 0.0 ? 1.0 / wsq : HUGE_BOUND_TERM;
    b.augBoundDiag[a] = term;
    ws.values[ws.bucketStarts[b.pairVar[a] - 1] - 1] += term;
  }
}

bool inexactPardiso(const ODX_context *ctx, const LinsolverWorkspace &ws) {
  return ws.kind == LINSOLVER_MKLPARDISO && ctx->options.linsolver_inexact == 1;
}

// One solve with the AUG factors, in place; non-finite results become 0.
void solveInPlace(ODX_context *ctx, double *v, bool refined) {
  BarrierState &b = ctx->barrier;
  LinsolverWorkspace &ws = b.augSystem;
  FILE *debugFile = b.fpdebug != nullptr ? b.fpdebug->barrier : nullptr;
  {
    KernelAccounting timing(ctx, TIMER_AUG_SOLVE, &ctx->stats.augSolves);
    switch (ws.kind) {
      case LINSOLVER_MA27: MA27CD(ctx, &ws, v); break;
      case LINSOLVER_MA57:
        MA57CD(ctx, &ws, v);
        if (ws.info[0] != 0)
          debugFileLine(ctx, debugFile, refined ? "MA57CDa: AUG INFO[0]=%d\n" : "MA57CDb: AUG INFO[0]=%d\n",
                        (int)ws.info[0]);
        break;
      case LINSOLVER_MKLPARDISO: {
        const bool inexact = inexactPardiso(ctx, ws);
        ws.phase = inexact ? 23 : 33;
        ws.iparm[5] = 1;
        ws.iparm[7] = inexact ? 0 : PARDISO_SOLVE_REFINEMENT;
        pardiso(ctx, &ws, v, nullptr);
        if (ws.error != 0) {
          debugFileLine(ctx, debugFile, "Error detected during PARDISO backsolve: %d\n", ws.error);
          checkPardisoError(ctx, ws.error);
        }
        break;
      }
      default: break;
    }
  }
  for (int k = 0; k < ws.order; k++)
    if (!isfinite(v[k])) v[k] = 0.0;
}

// The reduced right-hand side in w (numBarVars + numRows entries): the
// slack parts of b_x folded into their rows, and in mode 2 the bound rows
// folded into their variables.
void reduceRhs(ODX_context *ctx, const double *bx, const double *by, double *w) {
  const BarrierState &b = ctx->barrier;
  const int nv = b.numBarVars;
  if (b.numSlacks == 0) {
    memcpy(w, bx, (size_t)b.numPrimal * sizeof(double));
    memcpy(w + b.numPrimal, by, (size_t)b.numRows * sizeof(double));
    return;
  }
  memcpy(w, bx, (size_t)nv * sizeof(double));
  memcpy(w + nv, by, (size_t)b.numEqRows * sizeof(double));
  const int slackRows = b.numRows - b.numEqRows;
  double *rest = w + nv + b.numEqRows;
  cooMatVec(ctx, 1, b.numSlacks, slackRows, b.numSlackJacNz, b.slackJacVal, b.slackJacRow, b.slackJacCol, bx + nv,
            rest);
  for (int r = 0; r < slackRows; r++) rest[r] += by[b.numEqRows + r];
  if (b.augPatternMode != 2) return;
  const JacobianBlocks j = jacobianBlocks(b);
  for (int a = 0; a < b.numPairs; a++)
    w[b.pairVar[a] - 1] += b.jacVal[j.firstPairEntry + a] * b.augBoundDiag[a] * w[nv + j.firstPairRow + a];
}

// x and y from the AUG solution and the reduced right-hand side w.
void completeUnknowns(ODX_context *ctx, const double *solution, const double *w, const double *bx, double *x,
                      double *y) {
  const BarrierState &b = ctx->barrier;
  const int nv = b.numBarVars;
  if (b.numSlacks == 0) {
    memcpy(x, solution, (size_t)b.numPrimal * sizeof(double));
    memcpy(y, solution + b.numPrimal, (size_t)b.numRows * sizeof(double));
    return;
  }
  memcpy(x, solution, (size_t)nv * sizeof(double));
  const int augRows = b.augSystem.order - nv;
  memcpy(y, solution + nv, (size_t)augRows * sizeof(double));
  if (b.augPatternMode == 2) {
    const JacobianBlocks j = jacobianBlocks(b);
    for (int a = 0; a < b.numPairs; a++) {
      const double wa = b.jacVal[j.firstPairEntry + a];
      y[j.firstPairRow + a] = (wa * x[b.pairVar[a] - 1] - w[nv + j.firstPairRow + a]) * b.augBoundDiag[a];
    }
  }
  double *xs = x + nv;
  cooMatTransVec(ctx, 1, b.numSlacks, b.numRows - b.numEqRows, b.numSlackJacNz, b.slackJacVal, b.slackJacRow,
                 b.slackJacCol, y + b.numEqRows, xs);
  for (int s = 0; s < b.numSlacks; s++) xs[s] += bx[nv + s];
}

void assembleThroughFactor(ODX_context *ctx, void *, int regularize) { assembleaug(ctx, regularize); }

}  // namespace

void initaug(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  LinsolverWorkspace &ws = b.augSystem;
  readyBarrierSystem(ctx, &ws, BARRIER_AUG, b.augOrder, b.augNz);
  clearBucketCounters(&ws);
  forEachAugEntry(b, [&](int bucket, int, AugEntryKind, int) { ws.fillCounters[bucket]++; });
  startBuckets(&ws);
  forEachAugEntry(b, [&](int bucket, int larger, AugEntryKind, int) {
    const int slot = nextBucketSlot(&ws, bucket, 0);
    ws.rows[slot] = larger;
    ws.cols[slot] = bucket + 1;
  });
  if (ws.kind == LINSOLVER_MKLPARDISO) {
    sortBucketsForPardiso(ctx, &ws);
    resizeDoubles(ctx, &b.pardisoAugValues, ws.entryCount > 0 ? (uint64_t)ws.entryCount : 1);
  }
  finishBuckets(&ws);
}

void assembleaug(ODX_context *ctx, int regularize) {
  BarrierState &b = ctx->barrier;
  LinsolverWorkspace &ws = b.augSystem;
  const FactorRules rules = barrierFactorRules(ctx, 0);
  if (regularize != 0) barrierAugRegularization(ctx, &ws, rules, &ctx->progress.linsolverRetry);
  // The AUG's own delta, not the working value the KKT may have set since.
  const double regAug = ws.regValue;
  const double delta = rules.feasibleMode ? 0.0 : regAug;
  const JacobianBlocks j = jacobianBlocks(b);
  clearBucketCounters(&ws);
  forEachAugEntry(b, [&](int bucket, int, AugEntryKind kind, int index) {
    ws.values[nextBucketSlot(&ws, bucket, 1)] = augValue(ctx, j, kind, index, delta, regAug);
  });
  if (b.augPatternMode == 2) foldBoundTerms(b, j);
  if (ws.kind == LINSOLVER_MKLPARDISO) applySortedPositions(&ws, b.pardisoAugValues);
}

void factoraug(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const Assembly assembly{assembleThroughFactor, nullptr};
  factorBarrierSystem(ctx, &b.augSystem, BARRIER_AUG, barrierFactorRules(ctx, 0), &ctx->progress.linsolverRetry,
                      assembly);
}

void solveaug(ODX_context *ctx, double *x, double *y, const double *bx, const double *by, double *w,
              double *residual, double *best, double *correction, int refineCount) {
  const BarrierState &b = ctx->barrier;
  const LinsolverWorkspace &ws = b.augSystem;
  if (ws.kind == LINSOLVER_QR) {
    // Under qr the callers answer from the dense QR factor; there are no
    // sparse factors to solve with.
    memset(x, 0, (size_t)b.numPrimal * sizeof(double));
    memset(y, 0, (size_t)b.numRows * sizeof(double));
    endWithUnavailable(ctx, "The sparse augmented-system solve with linsolver qr");
    return;
  }
  const int order = ws.order;
  reduceRhs(ctx, bx, by, w);
  if (inexactPardiso(ctx, ws)) refineCount = 0;
  if (refineCount < 1) {
    solveInPlace(ctx, w, false);
    // The solve overwrote the rows it covers; the bound rows of mode 2
    // beyond the order keep their right-hand sides.
    completeUnknowns(ctx, w, w, bx, x, y);
    return;
  }
  const double sigma = fmax(1.0, blasDnrm2(ctx, order, w, 1));
  double *iterate = correction;
  memcpy(iterate, w, (size_t)order * sizeof(double));
  solveInPlace(ctx, iterate, true);
  double bestRho = INFINITY;
  for (int pass = 0;; pass++) {
    symCooMatVec(ctx, 1, order, ws.entryCount, ws.values, ws.rows, ws.cols, iterate, residual);
    for (int k = 0; k < order; k++) residual[k] = w[k] - residual[k];
    const double rho = blasDnrm2(ctx, order, residual, 1) / sigma;
    if (rho < bestRho || pass == 0) {
      bestRho = rho;
      memcpy(best, iterate, (size_t)order * sizeof(double));
    }
    if (rho <= REFINE_TOL || pass == refineCount) break;
    solveInPlace(ctx, residual, true);
    for (int k = 0; k < order; k++) iterate[k] += residual[k];
  }
  completeUnknowns(ctx, best, w, bx, x, y);
}
