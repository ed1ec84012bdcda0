/*
 * Turns the internal problem's counts into the sizes that the active-set arrays and linear systems
 * are built with. Rows come first, then LP columns, then entry counts, each step using the ones
 * before it. The factor kind is resolved separately and must be stored before the solver arrays
 * are sized, because sizeActiveSetSolverArrays reads it from the state.
 */
#include "activeset/basics/active_set_dimensions.h"

#include "core/bound_types.h"
#include "core/memory.h"
#include "core/resolved_options.h"
#include "linalg/linear_systems/linsolver_control.h"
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
  resizeInts(ctx, &a.hessian.hessDiagMissing, (uint64_t)(n > 0 ? n : 1));
  // Every variable starts as missing and is cleared by a diagonal entry, so duplicate diagonal
  // entries do no harm and the flags can simply be summed.
  for (int j = 0; j < n; j++) a.hessian.hessDiagMissing[j] = 1;
  for (int k = 0; k < ip.nnzH; k++)
    if (ip.hessIndexRows[k] == ip.hessIndexCols[k]) a.hessian.hessDiagMissing[ip.hessIndexRows[k]] = 0;
  int missing = 0;
  for (int j = 0; j < n; j++) missing += a.hessian.hessDiagMissing[j];
  return missing;
}

void sizeWorkspace(LinsolverWorkspace *ws, int kind, int64_t order, int64_t entries, int divisor) {
  ws->kind = kind;
  linsolverSizeFactors(ws, order, entries, entries, divisor);
}

}  // namespace

int resolveActiveSetFactorKind(AsSystems &systems, int linsolver, int numVars) {
  int kind = linsolver;
  // The replacements run in sequence: mklpardiso turns into hybrid and is then split by size. 9999
  // variables give ma27, 10000 give ma57.
  if (kind == LINSOLVER_MKLPARDISO) kind = LINSOLVER_HYBRID;
  if (kind == LINSOLVER_HYBRID)
    kind = numVars <= HYBRID_MA27_MAX_VARS ? LINSOLVER_MA27 : LINSOLVER_MA57;
  systems.asFactorKind = kind;
  return kind;
}

void computeActiveSetDimensions(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars, m = ip.numCons, nEq = ip.numEqCons, nCompl = ip.numCompPairs;
  const bool lp = ip.isLP != 0;
  a.lp.elasticMode = lp ? 0 : 1;
  a.dims.numEqRows = nEq;
  // A range constraint takes a second row and each complementarity pair one of its own: 5
  // constraints with 2 ranges and 1 pair give 8 rows.
  a.dims.numRows = m + ip.numRangeCons + nCompl;
  a.dims.numIneqRows = ip.numIneqCons + ip.numRangeCons + nCompl;
  a.dims.numLpRows = a.dims.numRows;
  // An LP keeps only its variables. Otherwise each row adds an elastic column and each equality a
  // second one: 4 variables, 8 rows and 2 equalities give 14.
  a.dims.numLpCols = a.dims.numLpColsBuild = lp ? n : n + a.dims.numRows + nEq;
  a.dims.numRangeJacEntries = 0;
  for (int k = 0; k < ip.nnzJ; k++)
    if (ip.cBndClass[ip.jacIndexCons[k]] == BOUND_BOTH) a.dims.numRangeJacEntries++;
  // Set before kktMaxEntries, which reserves room for the added diagonal entries.
  a.dims.hessDiagAdded = sqpWithDiagonalHessian(ctx) ? markMissingDiagonal(ctx) : 0;

  // Range entries appear twice, with opposite signs, and a pair adds one entry for each of its two
  // variables.
  a.dims.numRowEntries = a.dims.numRowEntriesStep = ip.nnzJ + a.dims.numRangeJacEntries + 2 * nCompl;
  a.dims.numLpEntries = lp ? a.dims.numRowEntries : a.dims.numRowEntries + a.dims.numRows + nEq;
  a.dims.augMaxEntries = a.dims.numRowEntries + 3 * n;
  a.dims.kktMaxEntries = a.dims.numRowEntries + ip.nnzH + a.dims.hessDiagAdded + 2 * n;
  a.dims.wsMaxEntries = a.dims.numRowEntries + n;
  a.dims.maxSysOrder = 2 * n + a.dims.numRows;
  a.dims.maxSysOrder64 = a.dims.maxSysOrder;
}

void sizeActiveSetSolverArrays(AsSystems &systems, const AsDimensions &dims, int growthDivisor) {
  const int kind = hslLayerKind(systems.asFactorKind);
  sizeWorkspace(&systems.augSystem, kind, dims.maxSysOrder64, dims.augMaxEntries, growthDivisor);
  sizeWorkspace(&systems.kktSystem, kind, dims.maxSysOrder64, dims.kktMaxEntries, growthDivisor);
}
