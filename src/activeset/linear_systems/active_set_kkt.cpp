/*
 * Builds, factors and solves the KKT system [H + shift I, A^T; A, -delta I] of the current working
 * set. Assembly writes the upper triangle as triplets into the KKT workspace, and can stop after
 * the Hessian block for callers that want only that. Factoring and solving go through the routines
 * shared with the augmented system. With the QR linear solver nothing is assembled, and factoring
 * turns to the dense factor of the working-set Jacobian.
 */
#include "activeset/linear_systems/active_set_factor.h"
#include "activeset/linear_systems/active_set_systems.h"
#include "core/fields/linsolver_workspace.h"
#include "options/derivative_modes.h"

namespace {

// Rebuilds the full one-based system with eqpReg as its shift. The first assembly must have used
// the same arguments for the retry to factor the same system.
void reassembleKkt(ODX_context *ctx, void *) { activeSetKKTassemble(ctx, 0, 0, ctx->activeSet.eqp.eqpReg); }

}  // namespace

void activeSetKKTassemble(ODX_context *ctx, int hessianOnly, int zeroBased, double shift) {
  if (ctx->resolved.linsolver == LINSOLVER_QR) return;
  ActiveSetState &a = ctx->activeSet;
  LinsolverWorkspace &ws = a.systems.kktSystem;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars, base = zeroBased != 0 ? 0 : 1;
  const double delta = activeSetRegularization(ctx, AS_KKT);
  int count = 0;
  auto put = [&](int row, int col, double value) {
    ws.rows[count] = row;
    ws.cols[count] = col;
    ws.values[count++] = value;
  };
  for (int k = 0; k < ip.nnzH; k++) {
    const int i = ip.hessIndexRows[k], j = ip.hessIndexCols[k];
    // Smaller index first puts each entry in the upper triangle, so (5, 2) is stored as (2, 5).
    // The shift goes on diagonal entries only.
    put((i < j ? i : j) + base, (i < j ? j : i) + base, i == j ? ip.hess[k] + shift : ip.hess[k]);
  }
  const int hessopt = ctx->options.hessopt;
  // A diagonal position absent from the Hessian pattern would miss the shift in the loop above, so
  // it gets an entry of its own here.
  if ((hessopt == HESSOPT_EXACT || hessopt == HESSOPT_GAUSS_NEWTON) && a.hessian.hessDiagMissing != nullptr)
    for (int j = 0; j < n; j++)
      if (a.hessian.hessDiagMissing[j] != 0) put(j + base, j + base, shift);
  if (hessianOnly == 0) {
    // These indices are one-based whatever zeroBased says, so zeroBased belongs with hessianOnly.
    for (int k = 0; k < a.workingSet.wsJacEntries; k++)
      put(a.workingSet.wsCols[k], n + a.workingSet.wsRows[k], a.workingSet.wsVals[k]);
    for (int j = 1; j <= a.workingSet.workingSetSize; j++) put(n + j, n + j, -delta);
  }
  a.systems.kktEntries = ws.entryCount = count;
  a.systems.kktOrder = ws.order = hessianOnly != 0 ? n : n + a.workingSet.workingSetSize;
}

void activeSetKKTfactor(ODX_context *ctx) {
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    activeSetQRfactor(ctx);
    return;
  }
  factorActiveSetSystem(ctx, AS_KKT, Reassembly{reassembleKkt, nullptr});
}

void activeSetKKTsolve(ODX_context *ctx, double *rhs, int maxRefine) {
  solveActiveSetSystem(ctx, AS_KKT, rhs, maxRefine);
}
