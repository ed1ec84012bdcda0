/*
 * Computes how large the active-set method's rows, LP and linear systems can get, and chooses the
 * factorization for them. The results stay in ctx->activeSet, where the array allocation reads
 * them. Both the factor kind and the dimensions must be set before sizeActiveSetSolverArrays,
 * which uses them to size the two sparse workspaces.
 */
#include "activeset/active_set_dimensions.h"

#include "core/bound_types.h"
#include "core/memory.h"
#include "core/resolved_options.h"
#include "linalg/linsolver_control.h"
#include "options/derivative_modes.h"

namespace {

// Hybrid factors systems of up to this many variables with ma27.
constexpr int HYBRID_MA27_MAX_VARS = 9999;

bool sqpWithDiagonalHessian(const ODX_context *ctx) {
  const int hessopt = ctx->options.hessopt;
  return ctx->resolved.algorithm == ALGORITHM_SQP &&
         (hessopt == HESSOPT_EXACT || hessopt == HESSOPT_LBFGS || hessopt == HESSOPT_GAUSS_NEWTON);
}

// Marks the variables whose diagonal has no Hessian entry; returns their number.
int markMissingDiagonal(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  resizeInts(ctx, &a.hessDiagMissing, (uint64_t)(n > 0 ? n : 1));
  // All variables start as missing and each diagonal entry clears one mark, so duplicates do no
  // harm. With n = 3 and entries (0,0), (0,2) and (2,2) the marks end as 0, 1, 0 and the result is
  // 1.
  for (int j = 0; j < n; j++) a.hessDiagMissing[j] = 1;
  for (int k = 0; k < ip.nnzH; k++)
    if (ip.hessIndexRows[k] == ip.hessIndexCols[k]) a.hessDiagMissing[ip.hessIndexRows[k]] = 0;
  int missing = 0;
  for (int j = 0; j < n; j++) missing += a.hessDiagMissing[j];
  return missing;
}

void sizeWorkspace(LinsolverWorkspace *ws, int kind, int64_t order, int64_t entries, int divisor) {
  ws->kind = kind;
  linsolverSizeFactors(ws, order, entries, entries, divisor);
}

}  // namespace

int resolveActiveSetFactorKind(ODX_context *ctx) {
  int kind = ctx->resolved.linsolver;
  // This must precede the next test, so that MKLPARDISO also ends as one of the two ma solvers:
  // ma27 at 9999 variables, ma57 at 10000.
  if (kind == LINSOLVER_MKLPARDISO) kind = LINSOLVER_HYBRID;
  if (kind == LINSOLVER_HYBRID)
    kind = ctx->internal.numVars <= HYBRID_MA27_MAX_VARS ? LINSOLVER_MA27 : LINSOLVER_MA57;
  ctx->activeSet.asFactorKind = kind;
  return kind;
}

void computeActiveSetDimensions(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars, m = ip.numCons, nEq = ip.numEqCons, nCompl = ip.numCompPairs;
  const bool lp = ip.isLP != 0;
  a.elasticMode = lp ? 0 : 1;
  a.numEqRows = nEq;
  // A range constraint takes a second row and each complementarity pair adds one: 5 constraints, 2
  // of them ranges, and 1 pair give 8 rows.
  a.numRows = m + ip.numRangeCons + nCompl;
  a.numIneqRows = ip.numIneqCons + ip.numRangeCons + nCompl;
  a.numLpRows = a.numRows;
  a.numLpCols = a.numLpColsBuild = lp ? n : n + a.numRows + nEq;
  a.numRangeJacEntries = 0;
  // The second row of a range constraint repeats its Jacobian entries, so they are counted again.
  for (int k = 0; k < ip.nnzJ; k++)
    if (ip.cBndClass[ip.jacIndexCons[k]] == BOUND_BOTH) a.numRangeJacEntries++;
  a.hessDiagAdded = sqpWithDiagonalHessian(ctx) ? markMissingDiagonal(ctx) : 0;

  a.numRowEntries = a.numRowEntriesStep = ip.nnzJ + a.numRangeJacEntries + 2 * nCompl;
  // Each extra LP column holds a single entry, hence the same numRows + nEq as in the column
  // count.
  a.numLpEntries = lp ? a.numRowEntries : a.numRowEntries + a.numRows + nEq;
  a.augMaxEntries = a.numRowEntries + 3 * n;
  a.kktMaxEntries = a.numRowEntries + ip.nnzH + a.hessDiagAdded + 2 * n;
  a.wsMaxEntries = a.numRowEntries + n;
  a.maxSysOrder = 2 * n + a.numRows;
  a.maxSysOrder64 = a.maxSysOrder;
}

void sizeActiveSetSolverArrays(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const int kind = hslLayerKind(a.asFactorKind);
  const int divisor = ctx->progress.growthDivisor;
  sizeWorkspace(&a.augSystem, kind, a.maxSysOrder64, a.augMaxEntries, divisor);
  sizeWorkspace(&a.kktSystem, kind, a.maxSysOrder64, a.kktMaxEntries, divisor);
}
