/*
 * Builds, factors and solves the augmented system [I A^T; A -delta I] of the current working set.
 * Assembly writes one triangle as index and value triplets into the shared workspace, and the
 * factorization and the solve then work on what it left there, so the calls must come in that
 * order. With the QR linear solver the assembly does nothing, and a dense factor of A^T answers
 * the same solves. Integer and binary variables can be left out, which shrinks and renumbers the
 * variable block.
 */
#include <string.h>

#include "activeset/linear_systems/active_set_factor.h"
#include "activeset/linear_systems/active_set_systems.h"
#include "core/fields/linsolver_workspace.h"
#include "core/memory.h"
#include "linalg/dense/dense_qr.h"

namespace {

struct AugArguments {
  int dropIntegers;
};

// Passes on the same dropIntegers, so the retry has the same order and pattern as the first
// assembly and differs only in its regularization.
void reassembleAug(ODX_context *ctx, void *data) {
  activeSetAugAssemble(ctx, static_cast<AugArguments *>(data)->dropIntegers);
}

// Dropping takes effect only in MISQP mode with variable types present and at least one integer or
// binary variable; otherwise the full system is built.
bool dropsIntegers(const ODX_context *ctx, int dropIntegers) {
  const InternalProblem &ip = ctx->internal;
  return dropIntegers == 1 && ctx->activeSet.misqp.misqpMode != 0 && ip.xType != nullptr &&
         ip.numIntVars + ip.numBinVars > 0;
}

// [I A^T; A 0] (x, y) = (b_x, b_y) from the dense factor of A^T: x is the
// projection of b_x onto the null space of A plus the minimum-norm
// solution of A x = b_y, y the least-squares solution of A^T y = b_x - x.
void denseAugSolve(ODX_context *ctx, double *rhs) {
  ActiveSetState &a = ctx->activeSet;
  DenseQRFactor &qr = a.systems.qrFactor;
  const int n = ctx->internal.numVars, m = a.workingSet.workingSetSize;
  ScratchBlock<double> projected(ctx, (uint64_t)n), minNorm(ctx, (uint64_t)n);
  double *x = projected.get(), *x0 = minNorm.get();
  qrNullSpaceProject(ctx, n, m, qr.rank, qr.factor, qr.orthogonal, n, qr.columnPivots, qr.tau, qr.work, qr.workLength,
                     rhs, x);
  // Reads b_y from rhs + n, so it must run before the multipliers are written there.
  qrMinNormSolve(ctx, n, m, qr.rank, qr.factor, qr.orthogonal, n, qr.inversePivots, qr.tau, qr.work, qr.workLength,
                 rhs + n, x0);
  for (int j = 0; j < n; j++) {
    x[j] += x0[j];
    // x0 has served its purpose once added to x, and is reused for the residual b_x - x of the
    // least-squares solve.
    x0[j] = rhs[j] - x[j];
  }
  if (m > 0)
    qrLeastSquaresSolve(ctx, n, m, qr.rank, qr.factor, n, qr.columnPivots, qr.tau, qr.work, qr.workLength, x0,
                        rhs + n);
  // Copied last because the loop above still needs b_x from rhs.
  memcpy(rhs, x, (size_t)n * sizeof(double));
}

}  // namespace

void activeSetAugAssemble(ODX_context *ctx, int dropIntegers) {
  if (ctx->resolved.linsolver == LINSOLVER_QR) return;
  ActiveSetState &a = ctx->activeSet;
  LinsolverWorkspace &ws = a.systems.augSystem;
  const InternalProblem &ip = ctx->internal;
  const double delta = activeSetRegularization(ctx, AS_AUG);
  const bool drop = dropsIntegers(ctx, dropIntegers);
  // Integer and binary variables before each variable, to lower the
  // continuous ones' indices past them.
  ScratchBlock<int> before(ctx, drop ? (uint64_t)ip.numVars + 1 : 1);
  int n = ip.numVars;
  if (drop) {
    int *b = before.get();
    b[0] = 0;
    // For types 0, 1, 0 the counts are 0, 0, 1, 1. Variable 3 then becomes 3 - 1 = 2, and n falls
    // to 2.
    for (int j = 0; j < ip.numVars; j++) b[j + 1] = b[j] + (ip.xType[j] != 0 ? 1 : 0);
    n = ip.numVars - b[ip.numVars];
  }
  int count = 0;
  auto put = [&](int row, int col, double value) {
    ws.rows[count] = row;
    ws.cols[count] = col;
    ws.values[count++] = value;
  };
  for (int i = 1; i <= n; i++) put(i, i, 1.0);
  for (int k = 0; k < a.workingSet.wsJacEntries; k++) {
    const int var = a.workingSet.wsCols[k];
    // An integer variable has no column in the reduced system, so its Jacobian entries go too.
    if (drop && ip.xType[var - 1] != 0) continue;
    // The variable index is at most n and the other index is beyond n, so the entry lies in the
    // upper triangle. Only this half of the symmetric matrix is stored.
    put(drop ? var - before.get()[var - 1] : var, n + a.workingSet.wsRows[k], a.workingSet.wsVals[k]);
  }
  // Written even when delta is 0, so that regularizing changes values but not the number of
  // entries.
  for (int j = 1; j <= a.workingSet.workingSetSize; j++) put(n + j, n + j, -delta);
  a.systems.augEntries = ws.entryCount = count;
  a.systems.augOrder = ws.order = n + a.workingSet.workingSetSize;
}

// The QR branch ignores dropIntegers and factors the working-set Jacobian over all variables.
void activeSetAugFactor(ODX_context *ctx, int dropIntegers) {
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    activeSetQRfactor(ctx);
    return;
  }
  AugArguments arguments{dropIntegers};
  factorActiveSetSystem(ctx, AS_AUG, Reassembly{reassembleAug, &arguments});
}

// rhs is overwritten by the solution: the variable part first, then one multiplier for each
// working-set row. maxRefine has no effect on the QR branch.
void activeSetAugSolve(ODX_context *ctx, double *rhs, int maxRefine) {
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    denseAugSolve(ctx, rhs);
    return;
  }
  solveActiveSetSystem(ctx, AS_AUG, rhs, maxRefine);
}
