// presolveAnalyze and the singleton-row pass.
#include "problem/presolve/presolve.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "problem/measures/error_measures.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "problem/problem_data/problem_loading.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/blas/blas.h"
#include "core/log_writer.h"
#include "problem/presolve/eliminated_vars.h"
#include "problem/problem_data/internal_problem.h"
#include "problem/presolve/presolve_support.h"
#include "problem/problem_data/problem_dump.h"
#include "problem/presolve/rowwise_jacobian.h"
#include "core/solve_switches.h"

namespace {
// Without constraints: a variable linear in the objective whose gradient
// improves without a finite bound in that direction makes the problem
// unbounded.  Returns the variable, or -1.
int findUnboundedVariable(const ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  for (int v = 0; v < p.n; v++) {
    if (!isLinearInObjective(p, v) || hasPartner(p, v)) continue;
    if (improvesWithoutBound(p, p.objGrad[v], p.xLoBnds[v], p.xUpBnds[v])) return v;
  }
  return -1;
}

// Free variables with no Jacobian entry, or one entry in a linear row (or
// in any row when the user marked the variable linear).  The single entries
// are found in one pass over the Jacobian, so the count stays linear in its
// size.
int countColumnSingletonCandidates(ODX_context *ctx, int *varCount) {
  const ProblemData &p = ctx->problem;
  fillInts(ctx, p.n, varCount, 1, 0);
  for (int k = 0; k < p.nnzJ; k++) varCount[p.jacIndexVars[k]]++;
  int candidates = 0;
  for (int v = 0; v < p.n; v++)
    if (p.xBndType[v] == BOUND_FREE && varCount[v] == 0) candidates++;
  for (int k = 0; k < p.nnzJ; k++) {
    const int v = p.jacIndexVars[k];
    if (p.xBndType[v] != BOUND_FREE || varCount[v] != 1) continue;
    const bool linearRow = p.cType[p.jacIndexCons[k]] == ODX_CONTYPE_LINEAR;
    const bool markedLinear = p.linearVars != nullptr && p.linearVars[v] == 1;
    if (linearRow || markedLinear) candidates++;
  }
  return candidates;
}

void allocateWork(ODX_context *ctx, PresolveWork *work) {
  const ProblemData &p = ctx->problem;
  for (double **slot : {&work->activityLo, &work->activityUp}) resizeDoubles(ctx, slot, (uint64_t)p.m);
  for (double **slot : {&work->deducedLo, &work->deducedUp}) resizeDoubles(ctx, slot, (uint64_t)p.n);
  resizeInts(ctx, &work->activeCount, (uint64_t)p.m);
  fillDoubles(ctx, p.n, work->deducedLo, 1, -ODX_INFBOUND);
  fillDoubles(ctx, p.n, work->deducedUp, 1, ODX_INFBOUND);
  fillDoubles(ctx, p.m, work->activityLo, 1, -ODX_INFBOUND);
  fillDoubles(ctx, p.m, work->activityUp, 1, ODX_INFBOUND);
}

// The row-wise structures and the records of the reductions.
void buildStructures(ODX_context *ctx, PresolveWork *work) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  allocateWork(ctx, work);
  buildRowwiseJacobian(ctx);
  for (int **slot : {&pi.sgRow, &pi.sgVar}) resizeInts(ctx, slot, (uint64_t)p.m);
  resizeDoubles(ctx, &pi.sgCoef, (uint64_t)p.m);
  for (int **slot : {&pi.xLoSetBy, &pi.xUpSetBy, &pi.xDefRow}) resizeInts(ctx, slot, (uint64_t)p.n);
  for (double **slot : {&pi.xLoAfterSingletons, &pi.xUpAfterSingletons, &pi.xDefCoef})
    resizeDoubles(ctx, slot, (uint64_t)p.n);
  fillInts(ctx, p.n, pi.xLoSetBy, 1, -1);
  fillInts(ctx, p.n, pi.xUpSetBy, 1, -1);
  fillDoubles(ctx, p.n, pi.xLoAfterSingletons, 1, -ODX_INFBOUND);
  fillDoubles(ctx, p.n, pi.xUpAfterSingletons, 1, ODX_INFBOUND);
  computeDefiningRows(ctx, work->varCount);
  pi.presolveBuilt = 1;

  if (p.m > 0) {
    countActiveRowEntries(ctx, work->activeCount);
    // The constant part of each linear row at the start point (a record
    // that dropped it after an earlier presolve gets it back).
    resizeDoubles(ctx, &pi.rowConst, (uint64_t)p.m);
    for (int r = 0; r < p.m; r++) {
      double value = 0.0;
      if (p.cType[r] == ODX_CONTYPE_LINEAR) {
        value = p.c[r];
        for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) value -= pi.rowJacVal[q] * p.x[pi.rowJacVar[q]];
      }
      pi.rowConst[r] = value;
    }
  }
}

// A singleton-row candidate: linear, kept, at most one active entry, and
// with complementarity pairs, no entry on a variable that has a partner.
bool isSingletonCandidate(const ODX_context *ctx, int r, const int *activeCount) {
  const ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  if (p.cType[r] != ODX_CONTYPE_LINEAR || !isRowKept(pi, r) || activeCount[r] > 1) return false;
  if (p.numCompCons > 0)
    for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++)
      if (hasPartner(p, pi.rowJacVar[q])) return false;
  return true;
}

// Bounds the singleton row r puts on its variable v (coefficient a, the
// rest of the row R); returns 0, or -205 when the bounds cross.
int boundFromSingletonRow(ODX_context *ctx, int r, int v, double a, double R, double *deducedLo, double *deducedUp) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  const double rowLo = p.cLoBnds[r], rowUp = p.cUpBnds[r];

  // With a < 0 the row's upper bound gives the variable's lower bound.
  const double forLo = a > 0 ? rowLo : rowUp, forUp = a > 0 ? rowUp : rowLo;
  const bool loFinite = a > 0 ? forLo > -ODX_INFBOUND : forLo < ODX_INFBOUND;
  const bool upFinite = a > 0 ? forUp < ODX_INFBOUND : forUp > -ODX_INFBOUND;
  if (loFinite) {
    const double bound = (forLo - R) / a;
    if (bound > presolvedVarLower(ctx)[v]) {
      keepPresolvedVarBounds(ctx);
      pi.xLoPresolved[v] = bound;
      deducedLo[v] = bound;
      pi.xLoSetBy[v] = r;
    }
  }
  if (upFinite) {
    const double bound = (forUp - R) / a;
    if (bound < presolvedVarUpper(ctx)[v]) {
      keepPresolvedVarBounds(ctx);
      pi.xUpPresolved[v] = bound;
      deducedUp[v] = bound;
      pi.xUpSetBy[v] = r;
    }
  }

  return settleDeducedBounds(ctx, v, nearlyEqualScaled);
}

// The variable of the first entry of row r that is kept and has a
// coefficient other than 0 (NaN counts as not 0), or -1.
int firstActiveEntry(const ODX_context *ctx, int r) {
  const PresolveInfo &pi = ctx->internal.presolve;
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++)
    if (isVarKept(pi, pi.rowJacVar[q]) && !(pi.rowJacVal[q] == 0.0)) return q;
  return -1;
}

int processSingletonRow(ODX_context *ctx, int r, int record, const double *rowConst, double *deducedLo,
                        double *deducedUp) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  const double t = ctx->options.presolve_tol;
  pi.sgRow[record] = r;
  pi.sgVar[record] = -1;
  pi.sgCoef[record] = 0.0;
  pi.cReason[r] = CREASON_SINGLETON;

  const int first = firstActiveEntry(ctx, r);
  if (first < 0) {
    if (pi.rowStart[r] == pi.rowStart[r + 1]) return 0;
    double value = rowConst[r];
    const double *lo = presolvedVarLower(ctx);
    for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) value += pi.rowJacVal[q] * lo[pi.rowJacVar[q]];
    if (value < p.cLoBnds[r] - t || value > p.cUpBnds[r] + t) {
      reportInfeasibleRow(ctx, r, value, p.cLoBnds[r], t);
      return ODX_RC_INFEAS_CON_BOUNDS;
    }
    return 0;
  }

  const int v = pi.rowJacVar[first];
  const double a = pi.rowJacVal[first];
  pi.sgVar[record] = v;
  pi.sgCoef[record] = a;
  double rest = rowConst[r];
  const double *lo = presolvedVarLower(ctx);
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++)
    if (q != first) rest += pi.rowJacVal[q] * lo[pi.rowJacVar[q]];
  return boundFromSingletonRow(ctx, r, v, a, rest, deducedLo, deducedUp);
}

// Variables with equal finite bounds and no complementarity partner.
void removeFixedVariables(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  for (int v = 0; v < p.n; v++) {
    const double lo = p.xLoBnds[v], up = p.xUpBnds[v];
    if (lo > -ODX_INFBOUND && up < ODX_INFBOUND && nearlyEqual(lo, up, BOUND_EQUAL_TOL) && !hasPartner(p, v)) {
      pi.xKind[v] = XKIND_EQUAL_BOUNDS;
    }
  }
}

void printSummary(ODX_context *ctx) {
  const int removedVars = ctx->problem.n - ctx->internal.numVars;
  const int removedRows = ctx->problem.m - ctx->internal.numCons;
  if (removedVars == 1)
    printMessage(ctx, "Ondrix presolve eliminated 1 variable ");
  else
    printMessage(ctx, "Ondrix presolve eliminated %d variables ", removedVars);
  if (removedRows == 1)
    printMessage(ctx, "and 1 constraint.\n");
  else
    printMessage(ctx, "and %d constraints.\n", removedRows);
  printMessage(ctx, "\n");
}

// Whether the internal problem was built and the record holds no reduction:
// no variable or row removed and no doubleton's bounds moved (a record
// without reductions keeps no per-item arrays).  Variables a
// complementarity doubleton defines stay kept and read no bound.
bool recordIsBoundFree(const ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  const InternalProblem &ip = ctx->internal;
  const PresolveInfo &pi = ip.presolve;
  if (ip.numVars <= 0 || ip.xLo == nullptr || pi.numDoubletons > 0) return false;
  for (int v = 0; v < p.n; v++)
    if (!isVarKept(pi, v)) return false;
  for (int r = 0; r < p.m; r++)
    if (!isRowKept(pi, r)) return false;
  return true;
}

// The bounds-only refresh of a nested context whose variable bounds were
// changed: the current bounds go to the kept variables, in their numbering.
void refreshBounds(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  // Borrowed bounds are the user's already.
  for (int v = 0, j = 0; ip.varBoundsShared == 0 && v < p.n && j < ip.numVars; v++) {
    if (!isVarKept(ip.presolve, v)) continue;
    ip.xLo[j] = p.xLoBnds[v];
    ip.xUp[j] = p.xUpBnds[v];
    j++;
  }
  classifyInternalBounds(ctx);
  ctx->header.internalProblemReady = 1;
}

// The reduction block; returns 1 to go on, or a negative result code.
int runReductions(ODX_context *ctx, PresolveWork *work) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  const bool isMip = ctx->header.isMipProblem == 1;

  // The reductions start from the user's bounds; their own copy waits for
  // the first bound they tighten.
  pi.varBoundsPresolved = 1;
  blasDcopy(ctx, p.m, p.cLoBnds, 1, work->rowLo, 1);
  blasDcopy(ctx, p.m, p.cUpBnds, 1, work->rowUp, 1);
  removeFixedVariables(ctx);

  resizeInts(ctx, &work->varCount, (uint64_t)p.n);
  if (p.m == 0) {
    const int v = findUnboundedVariable(ctx);
    if (v >= 0) {
      reportUnboundedVariable(ctx, v);
      return ODX_RC_UNBOUNDED;
    }
  } else if (!isMip) {
    pi.numColSingletons = countColumnSingletonCandidates(ctx, work->varCount);
  }

  if (p.numLinearCons == 0 && (p.m == 0 || pi.numColSingletons == 0)) return 1;

  buildStructures(ctx, work);
  int result = 0;
  if (presolveInForce(ctx) == 1) {
    result = presolveSingletonRows(ctx, work->activeCount, pi.rowConst, work->deducedLo, work->deducedUp);
    if (result >= 0 && !isMip) result = presolveForcingRows(ctx, work);
    if (result >= 0 && !isMip) result = presolveColumnSingletons(ctx, work);
  } else if (!isMip) {
    pi.numColSingletons = 0;
    computeDefiningRows(ctx, work->varCount);
    result = presolveDoubletonRows(ctx, work);
  }
  return result < 0 ? result : 1;
}

// Once the reductions are done the record keeps what the evaluations and
// the postsolve read, no more: the row-wise Jacobian of the removed rows
// and of the rows that define an eliminated or marked variable, the
// defining rows only where such a variable exists, and per singleton
// record the bounds of its variable and which of them its row set (at
// n = 1e5 the full arrays are some 6 MiB).
void trimRecord(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  if (pi.presolveBuilt == 0) return;
  ScratchBlock<int> keepBlock(ctx, (uint64_t)p.m);
  int *keep = keepBlock.get();
  for (int r = 0; r < p.m; r++) keep[r] = isRowKept(pi, r) ? 0 : 1;
  for (int i = 0; i < pi.numDoubletons; i++) keep[pi.dblRow[i]] = 1;
  bool defined = false;
  for (int v = 0; v < p.n; v++) {
    if (pi.xKind[v] != XKIND_COLUMN_SINGLETON && pi.xKind[v] != XKIND_DOUBLETON) continue;
    defined = true;
    if (pi.xDefRow[v] >= 0) keep[pi.xDefRow[v]] = 1;
  }
  keepRowwiseRows(ctx, keep);
  if (!defined) {
    freeInts(&pi.xDefRow);
    freeDoubles(&pi.xDefCoef);
  }

  const uint64_t records = pi.numSingletonRows > 0 ? (uint64_t)pi.numSingletonRows : 1;
  resizeDoubles(ctx, &pi.sgVarLo, records);
  resizeDoubles(ctx, &pi.sgVarUp, records);
  resizeInts(ctx, &pi.sgBoundSet, records);
  for (int j = 0; j < pi.numSingletonRows; j++) {
    const int r = pi.sgRow[j], v = pi.sgVar[j];
    pi.sgVarLo[j] = v >= 0 ? pi.xLoAfterSingletons[v] : -ODX_INFBOUND;
    pi.sgVarUp[j] = v >= 0 ? pi.xUpAfterSingletons[v] : ODX_INFBOUND;
    pi.sgBoundSet[j] =
        v < 0 ? 0 : (pi.xLoSetBy[v] == r ? SG_SET_LOWER : 0) | (pi.xUpSetBy[v] == r ? SG_SET_UPPER : 0);
  }
  freeInts(&pi.xLoSetBy);
  freeInts(&pi.xUpSetBy);
  freeDoubles(&pi.xLoAfterSingletons);
  freeDoubles(&pi.xUpAfterSingletons);
  resizeInts(ctx, &pi.sgRow, records);
  resizeInts(ctx, &pi.sgVar, records);
  resizeDoubles(ctx, &pi.sgCoef, records);
  // The row constants served the reductions; the doubletons' start values
  // read them again, and a mixed-integer solve keeps them for its cuts.
  if (pi.numDoubletons == 0 && ctx->header.isMipProblem == 0) freeDoubles(&pi.rowConst);
}

// Releases the work arrays when the presolve ends, on every path.
struct PresolveWorkGuard {
  ODX_context *ctx;
  PresolveWork work{};
  ~PresolveWorkGuard() { freePresolveWork(ctx, &work); }
};
}  // namespace

void computeDefiningRows(ODX_context *ctx, int *varCount) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  fillInts(ctx, p.n, pi.xDefRow, 1, -1);
  fillDoubles(ctx, p.n, pi.xDefCoef, 1, 0.0);
  fillInts(ctx, p.n, varCount, 1, 0);
  for (int k = 0; k < p.nnzJ; k++) {
    const int v = p.jacIndexVars[k], r = p.jacIndexCons[k];
    if (!isVarKept(pi, v) || !isRowKept(pi, r)) continue;
    if (varCount[v]++ == 0) {
      pi.xDefRow[v] = r;
      pi.xDefCoef[v] = p.jac[k];
    } else {
      pi.xDefRow[v] = -1;
      pi.xDefCoef[v] = 0.0;
    }
  }
}

void freePresolveWork(ODX_context *, PresolveWork *work) {
  for (double **slot : {&work->rowLo, &work->rowUp, &work->activityLo, &work->activityUp, &work->deducedLo,
                        &work->deducedUp})
    freeDoubles(slot);
  for (int **slot : {&work->activeCount, &work->varCount, &work->removedVarsUpTo, &work->removedRowsUpTo})
    freeInts(slot);
}

int presolveSingletonRows(ODX_context *ctx, int *activeCount, const double *rowConst, double *deducedLo,
                          double *deducedUp) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  if (p.m == 0) return 0;

  IntStack *stack = createIntStack(ctx, p.m);
  struct StackGuard {
    IntStack *s;
    ~StackGuard() { freeIntStack(s); }
  } guard{stack};

  // Pushed from the last row to the first, so they pop in row order.
  int pushed = 0;
  for (int r = p.m - 1; r >= 0; r--) {
    if (!isSingletonCandidate(ctx, r, activeCount)) continue;
    pushIntStack(r, stack);
    pushed++;
  }
  int record = pi.numSingletonRows;
  pi.numSingletonRows += pushed;

  while (intStackSize(stack) > 0) {
    const int r = popIntStack(stack);
    activeCount[r] = 0;
    const int result = processSingletonRow(ctx, r, record++, rowConst, deducedLo, deducedUp);
    if (result < 0) return result;
  }

  if (pi.numSingletonRows > 0) {
    blasDcopy(ctx, p.n, presolvedVarLower(ctx), 1, pi.xLoAfterSingletons, 1);
    blasDcopy(ctx, p.n, presolvedVarUpper(ctx), 1, pi.xUpAfterSingletons, 1);
  }
  return pushed;
}

void settleRestartKind(ODX_context *ctx) {
  if (ctx->header.restartPending == 2 && !recordIsBoundFree(ctx)) ctx->header.restartPending = 1;
}

int presolveAnalyze(ODX_context *ctx) {
  ContextHeader &h = ctx->header;
  const ProblemData &p = ctx->problem;
  if (ctx->lateOptions.debug == 2) printMessage(ctx, "--- Debug: entered presolveAnalyze\n");

  settleRestartKind(ctx);
  if (h.restartPending == 2) {
    refreshBounds(ctx);
    return 1;
  }
  if (h.internalProblemReady == 1 && h.compConsAdded == 0) return 1;

  if (ctx->options.presolve_dbg == 2) printProblemDefinition(ctx);
  PresolveWorkGuard guard{ctx};
  PresolveWork &work = guard.work;
  resizeInts(ctx, &work.removedVarsUpTo, (uint64_t)p.n);
  resizeInts(ctx, &work.removedRowsUpTo, (uint64_t)p.m);
  resizeDoubles(ctx, &work.rowLo, (uint64_t)p.m);
  resizeDoubles(ctx, &work.rowUp, (uint64_t)p.m);
  initInternalProblem(ctx);

  const bool reduce = presolveInForce(ctx) == 1 || (p.numCompCons > 0 && p.numLinearCons > 0);
  if (reduce) {
    const int result = runReductions(ctx, &work);
    if (result != 1) return result;
    renumberInternalProblem(ctx, work.rowLo, work.rowUp);
    trimRecord(ctx);
    keepTightenedVarBoundsOnly(ctx);
    if (presolveInForce(ctx) == 1) printSummary(ctx);
  }
  if (p.numTwoSidedCons > 0) splitRangeRows(ctx);
  finishInternalProblem(ctx);
  return 1;
}
