// The KKT system of the Direct step, with the slack unknowns eliminated:
//   [ H + pertH I   A^T ]
//   [ A             -D  ]
// Rows: the numBarVars variables, then the constraint rows of the barrier
// problem (mode 2 leaves the pair rows out and folds each bound into its
// variable's diagonal).  The pattern is placed once per solve; each
// assembly refills the values in the same traversal order.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "barrier/basics/barrier_jacobian.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/linear_systems/lbfgs_kkt.h"
#include "barrier/linear_systems/system_pattern.h"
#include "core/kernel_accounting.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/return_codes.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "options/derivative_modes.h"
#include "output/debug_files.h"
#include "problem/problem_data/internal_problem.h"
#include "barrier/evaluation/barrier_complementarity.h"

namespace {

enum VariableEntryKind : int {
  HESSIAN_ENTRY,   // index: the internal Hessian entry
  ADDED_DIAGONAL,  // a barrier variable without a Hessian diagonal
  LBFGS_DIAGONAL,  // hessopt 6: the diagonal only
  COMP_ENTRY,      // index: a complementarity pair with an entry of its own
  JACOBIAN_ENTRY,  // index: the barrier Jacobian entry
};

// Visits the entries of the variable buckets in placement order: the
// Hessian part, then the Jacobian entries on the variable columns (mode 2:
// without the pair rows).  visit(kind, row, col, index), 1-based row >= col.
template <class Visit>
void forEachVariableEntry(const BarrierState &b, const InternalProblem &ip, int hessopt, Visit visit) {
  const int nv = b.layout.numBarVars;
  if (hessopt == HESSOPT_LBFGS) {
    for (int j = 1; j <= nv; j++) visit(LBFGS_DIAGONAL, j, j, j - 1);
  } else {
    for (int k = 0; k < ip.nnzH; k++) {
      const int r = ip.hessIndexRows[k], c = ip.hessIndexCols[k];
      visit(HESSIAN_ENTRY, std::max(r, c) + 1, std::min(r, c) + 1, k);
    }
    if (b.systems.hessDiagMissing != nullptr && b.systems.numMissingHessDiag > 0)
      for (int j = 0; j < nv; j++)
        if (b.systems.hessDiagMissing[j] != 0) visit(ADDED_DIAGONAL, j + 1, j + 1, j);
    if (b.systems.numCompExtraEntries > 0)
      for (int pair = 0; pair < ip.numCompPairs; pair++)
        if (compOwnEntry(b, ip, pair)) {
          const int p = ip.compList1[pair], q = ip.compList2[pair];
          visit(COMP_ENTRY, std::max(p, q) + 1, std::min(p, q) + 1, pair);
        }
  }
  forEachVariableJacobianEntry(b, b.systems.kktPatternMode,
                               [&](int row, int col, int k) { visit(JACOBIAN_ENTRY, row, col, k); });
}

// Every KKT entry in placement order as visit(row, col).
template <class Visit>
void forEachKktPosition(const BarrierState &b, const InternalProblem &ip, int hessopt, Visit visit) {
  forEachVariableEntry(b, ip, hessopt, [&](int, int row, int col, int) { visit(row, col); });
  forEachConstraintEntry(b, b.systems.kktPatternMode, [&](const ConstraintEntry &e) { visit(e.row, e.col); });
}

// Mode 2 keeps the factor each bound folds into its variable's diagonal in
// pairWork2, apart from the AUG's.
Elimination kktElimination(const BarrierState &b) {
  return Elimination{b.systems.kktPatternMode, b.iterate.slackDiag, b.systems.pairWork2};
}

// One solve with the KKT factors, in place.
void solveInPlace(ODX_context *ctx, LinsolverWorkspace *ws, double *v) {
  const LinsolverTrace trace{
      barrierDebugStream(ctx->barrier.debug), 1, 0, "MA57CD: KKT", TIMER_KKT_SOLVE, &ctx->stats.kktSolves};
  linsolverSolve(ctx, ws, v, trace);
}

LbfgsKktCorrection lbfgsCorrection(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  return LbfgsKktCorrection{b.systems.lbfgsKktOrder, b.systems.lbfgsRank, b.systems.lbfgsKktMatrix,
                            b.systems.lbfgsKktW,     b.systems.lbfgsKktZ, ctx->quasiNewton.lbfgsKktPivots};
}

// A K0 solve for the correction's columns: the plain KKT solve, its
// outputs in the correction's own work vector.
bool plainKktSolve(ODX_context *ctx, void *, double *rhsSol) {
  BarrierState &b = ctx->barrier;
  double *dx = b.systems.lbfgsKktWork, *dy = b.systems.lbfgsKktWork + b.layout.numPrimal;
  barrierKKTsolve(ctx, b.work.primalWork2, dx, dy, rhsSol, b.work.kktSolution, b.work.kktWork1, b.work.kktWork2, 0, 1);
  return ctx->returnCode >= 0;
}

// After a sparse K0 factorization: the correction for the stored pairs.
// Its failure is the factorization's: the inertia is cleared, so the
// caller sees no usable factors and no solve uses the failed ones.
void factorSparseLbfgsCorrection(ODX_context *ctx) {
  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  ctx->barrier.systems.lbfgsKktPairs = -1;
  const Inertia &in = ws->inertia;
  if (in.positive + in.negative + in.zero != ws->order) return;  // K0 has no factors
  if (factorLbfgsKktCorrection(ctx) != LBFGS_KKT_READY) ws->inertia = Inertia{};
}

// Turns x = K0^-1 b into the solution with the L-BFGS Hessian; without a
// factored correction the K0 solution stays as it is.
void correctLbfgsSolution(ODX_context *ctx, double *x) {
  BarrierState &b = ctx->barrier;
  if (b.systems.lbfgsKktPairs < 0) {
    debugFileLine(ctx, barrierDebugStream(b.debug), "L-BFGS KKT correction not factored: plain KKT solve kept\n");
    return;
  }
  lbfgsSolveKKT(ctx, lbfgsCorrection(ctx), ctx->internal.numVars, b.systems.lbfgsKktPairs, x);
}

// The end of every KKT solve: the L-BFGS correction of the full solution
// [x; y] unless the caller asked for the plain K0 solve, then dx = x and
// dy = -y.
void finishKktSolution(ODX_context *ctx, double *rhsSol, double *dx, double *dy, int skipLbfgs) {
  const BarrierState &b = ctx->barrier;
  if (ctx->options.hessopt == HESSOPT_LBFGS && skipLbfgs != 1) correctLbfgsSolution(ctx, rhsSol);
  blasDcopy(ctx, b.layout.numPrimal, rhsSol, 1, dx, 1);
  for (int r = 0; r < b.layout.numRows; r++) dy[r] = -rhsSol[b.layout.numPrimal + r];
}

void reportPatternMismatch(ODX_context *ctx, int64_t placed, int expected) {
  printMessage(ctx, "ERROR: Internal error in the KKT set-up: %lld pattern entries for %d places.\n",
               (long long)placed, expected);
  ctx->returnCode = ODX_RC_INTERNAL_ERROR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
}

}  // namespace

int factorLbfgsKktCorrection(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  b.systems.lbfgsKktPairs = -1;
  const LbfgsForm f = lbfgsForm(ctx);
  const int status = lbfgsFactorKKT(ctx, f, lbfgsCorrection(ctx), plainKktSolve, nullptr);
  if (status == LBFGS_KKT_READY) {
    b.systems.lbfgsKktPairs = f.pairs;
  } else if (status > 0) {
    debugFileLine(ctx, barrierDebugStream(b.debug), "L-BFGS KKT correction singular at pivot %d\n", status);
  }
  return status;
}

void barrierKKTinit(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  LinsolverWorkspace *ws = &b.systems.kktSystem;
  readyBarrierSystem(ctx, ws, BARRIER_KKT, b.systems.kktOrder, b.systems.kktNz);
  BucketCounters counters(ctx, ws);
  const int hessopt = ctx->options.hessopt;
  const int placed = countBucketEntries(ws, [&](auto visit) { forEachKktPosition(b, ip, hessopt, visit); });
  if (placed != ws->entryCount) {
    reportPatternMismatch(ctx, placed, ws->entryCount);
    return;
  }
  std::fill(ws->diagPositions, ws->diagPositions + ws->order, -1);
  forEachVariableEntry(b, ip, hessopt, [&](int kind, int row, int col, int) {
    const int pos = placeEntry(ws, row, col);
    if (kind != JACOBIAN_ENTRY && row == col) ws->diagPositions[col - 1] = pos;
  });
  forEachConstraintEntry(b, b.systems.kktPatternMode, [&](const ConstraintEntry &e) { placeEntry(ws, e.row, e.col); });
  linsolverFinishPattern(ctx, ws);
}

void shareKktPatternWithAug(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  LinsolverWorkspace &aug = b.systems.augSystem;
  const LinsolverWorkspace &kkt = b.systems.kktSystem;
  b.systems.augOnKktPattern = 0;
  if (b.layout.numRows == 0 || !linsolverSharesEngine(&aug) || !linsolverSharesEngine(&kkt) || aug.order != kkt.order ||
      (int64_t)b.layout.numBarVars + b.layout.numRows < largeSystemOrder() ||
      b.systems.augPatternMode != b.systems.kktPatternMode)
    return;
  // Every variable needs a diagonal position to carry the AUG's unit.
  for (int j = 0; j < b.layout.numBarVars; j++)
    if (kkt.diagPositions[j] < 0) return;
  borrowSystem(&aug, &kkt);
  b.systems.augOnKktPattern = 1;
  // The AUG's bound factors go to the KKT's vector (augBoundFactors).
  freeDoubles(&b.systems.augBoundDiag);
}

void assembleAugOnKktPattern(ODX_context *ctx, const RowRegularization &reg) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  LinsolverWorkspace *ws = &b.systems.augSystem;
  const int *diag = b.systems.kktSystem.diagPositions;
  BucketCounters counters(ctx, ws);
  clearBucketCounters(ws);
  forEachVariableEntry(b, ip, ctx->options.hessopt, [&](int kind, int, int col, int k) {
    putValue(ws, col, kind == JACOBIAN_ENTRY ? barrierJacValue(b, k) : 0.0);
  });
  for (int j = 0; j < b.layout.numBarVars; j++) ws->values[diag[j]] = 1.0;
  forEachConstraintEntry(b, b.systems.kktPatternMode, [&](const ConstraintEntry &e) {
    putValue(ws, e.col, constraintEntryValue(b, ip, e, nullptr, reg));
  });
  if (b.systems.kktPatternMode == 2) foldBoundRows(b, nullptr, diag, 0, ws->values, augBoundFactors(b));
}

void barrierKKTassemble(ODX_context *ctx, int regularize) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  LinsolverWorkspace *ws = &b.systems.kktSystem;
  RetryState *retry = &ctx->progress.linsolverRetry;
  if (regularize != 0)
    barrierKktRegularization(ctx->options, ws, barrierFactorRules(b, ip, ctx->progress, ctx->stats.minorIters, 0),
                             retry);
  const double rho = retry->pertH;
  // hessopt 6: theta on the internal variables, nothing on the added ones;
  // the shift applies as to any Hessian block, so that a retry changes the
  // matrix.
  const int numInternal = ip.numVars;
  const double theta = ctx->quasiNewton.lbfgsTheta;

  BucketCounters counters(ctx, ws);
  clearBucketCounters(ws);
  forEachVariableEntry(b, ip, ctx->options.hessopt, [&](int kind, int row, int col, int k) {
    double v;
    switch (kind) {
      case HESSIAN_ENTRY: v = row == col ? internalHessValue(ip, k) + rho : internalHessValue(ip, k); break;
      case JACOBIAN_ENTRY: v = barrierJacValue(b, k); break;
      case LBFGS_DIAGONAL: v = (k < numInternal ? theta : 0.0) + rho; break;
      case COMP_ENTRY: v = 0.0; break;  // addCompHessian writes it
      default: v = rho; break;
    }
    putValue(ws, col, v);
  });
  const int *extraDiag = b.systems.numMissingHessDiag > 0 ? b.systems.hessDiagMissing : nullptr;
  addCompHessian(ctx, KktVariableRows{ws->values, ws->bucketStarts, extraDiag});
  const RowRegularization reg{retry->workingDelta, ws->regValue};
  forEachConstraintEntry(b, b.systems.kktPatternMode, [&](const ConstraintEntry &e) {
    putValue(ws, e.col, constraintEntryValue(b, ip, e, b.iterate.slackDiag, reg));
  });
  if (b.systems.kktPatternMode == 2)
    foldBoundRows(b, b.iterate.slackDiag, ws->diagPositions, 0, ws->values, b.systems.pairWork2);
  linsolverOrderValues(ws, b.systems.pardisoKktValues);
}

void barrierKKTfactor(ODX_context *ctx, int64_t expectedNegative) {
  BarrierState &b = ctx->barrier;
  if (!linsolverSparse(&b.systems.kktSystem)) return;
  const Assembly assembly{[](ODX_context *c, void *, int regularize) { barrierKKTassemble(c, regularize); },
                          nullptr};
  // The AUG's factors are not kept beside the KKT's (at n = 1e5 each is
  // about as large as the rest of the solve): a Direct step that is taken
  // leaves them stale, and one that fails has the CG step factor the AUG
  // again.  After an accepted CG step Direct steps tend to fail: the AUG
  // is kept, and so it is in a context that keeps its engines for solves
  // to come.  (The PARDISO shape keeps its handle for the whole solve.)
  if (b.systems.augOnKktPattern != 0) {
    // The AUG's values are the KKT's, which its assembly overwrites: the
    // next AUG factorization assembles them afresh.
    takeSharedEngine(b, &b.systems.kktSystem, &b.systems.augSystem);
    b.systems.augFactored = 0;
  } else if (b.step.cgStreak == 0 && b.systems.augSystem.engine != nullptr &&
             linsolverReleasable(&b.systems.augSystem) && ctx->header.keepEngines == 0) {
    releaseLinsolverFactors(&b.systems.augSystem);
    b.systems.augFactored = 0;
  }
  factorBarrierSystem(ctx, &b.systems.kktSystem, BARRIER_KKT,
                      barrierFactorRules(b, ctx->internal, ctx->progress, ctx->stats.minorIters, expectedNegative),
                      &ctx->progress.linsolverRetry, assembly);
  if (ctx->options.hessopt == HESSOPT_LBFGS && ctx->returnCode >= 0) factorSparseLbfgsCorrection(ctx);
}

void barrierKKTsolve(ODX_context *ctx, double *savedRhs, double *dx, double *dy, double *rhsSol, double *reducedRhs,
                     double *best, double *solveVec, int refineCount, int skipLbfgs) {
  BarrierState &b = ctx->barrier;
  LinsolverWorkspace *ws = &b.systems.kktSystem;
  const int nv = b.layout.numBarVars, nP = b.layout.numPrimal, nR = b.layout.numRows, order = ws->order;
  if (!linsolverSparse(ws)) {
    {
      KernelAccounting timing(ctx, TIMER_KKT_SOLVE, &ctx->stats.kktSolves);
      // dy takes the negated multipliers the null-space solve returns; the
      // full solution [x; y] is left in rhsSol as on the sparse route.
      barrierKKTnullSpaceSolve(ctx, barrierNullSpaceSystem(b, ctx->progress.linsolverRetry.pertH), savedRhs, solveVec,
                               rhsSol, rhsSol + nP, dx, dy);
    }
    blasDcopy(ctx, nP, dx, 1, rhsSol, 1);
    for (int r = 0; r < nR; r++) rhsSol[nP + r] = -dy[r];
    finishKktSolution(ctx, rhsSol, dx, dy, skipLbfgs);
    return;
  }
  const Elimination elimination = kktElimination(b);
  // The iterate overwrites rhsSol: b_x is saved for the slacks.
  blasDcopy(ctx, nP, rhsSol, 1, savedRhs, 1);
  reduceSystemRhs(ctx, b, elimination, savedRhs, rhsSol + nP, solveVec, best, reducedRhs);

  const double scale = std::max(1.0, blasDnrm2(ctx, order, reducedRhs, 1));
  blasDcopy(ctx, order, reducedRhs, 1, solveVec, 1);
  solveInPlace(ctx, ws, solveVec);

  const int passes = linsolverRefinementPasses(ws, refineCount);
  double *iterate = rhsSol;  // its first `order` entries
  blasDcopy(ctx, order, solveVec, 1, iterate, 1);
  double bestResidual = 0.0;
  for (int pass = 0; passes > 0; pass++) {
    const double residual = linsolverResidual(ctx, ws, reducedRhs, iterate, solveVec, scale);
    if (residual <= LINSOLVER_REFINE_TOL) break;
    ctx->progress.linsolverRetry.kktRetries++;
    if (pass == 0 || residual < bestResidual) {
      bestResidual = residual;
      blasDcopy(ctx, order, iterate, 1, best, 1);
    }
    if (pass == passes) {
      blasDcopy(ctx, order, best, 1, iterate, 1);
      break;
    }
    solveInPlace(ctx, ws, solveVec);
    blasDaxpy(ctx, order, 1.0, solveVec, 1, iterate, 1);
  }

  // [x; y] in the barrier problem's unknowns.
  double *y = rhsSol + nP;
  completeSystemUnknowns(ctx, b, elimination, order, rhsSol, reducedRhs, savedRhs + nv, rhsSol, y, solveVec);
  finishKktSolution(ctx, rhsSol, dx, dy, skipLbfgs);
}
