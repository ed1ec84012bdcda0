// The doubleton pass: a linear equality G e + H v + s = b with two active
// variables, e linear in the objective and in no other row, moves e's
// bounds onto v; e, then free, goes with the row as a column singleton.
// In a complementarity problem e is only marked as defined by the row.
#include <initializer_list>

#include "core/memory.h"
#include "linalg/kernels/vector_helpers.h"
#include "problem/problem_data/internal_problem.h"
#include "problem/presolve/presolve.h"
#include "problem/presolve/presolve_support.h"
#include "core/solve_switches.h"

namespace {

// The two active entries of a candidate row and the variable e the row
// defines (first of them linear in the objective and in this row only).
struct DoubletonRow {
  int active = 0;  // entries whose variable is kept and coefficient not 0
  int elimEntry = -1;
  int otherEntry = -1;
};

DoubletonRow scanRow(const ODX_context *ctx, int r) {
  const ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  DoubletonRow row;
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++) {
    const int v = pi.rowJacVar[q];
    if (!isVarKept(pi, v) || pi.rowJacVal[q] == 0.0) continue;
    row.active++;
    if (row.elimEntry < 0 && isLinearInObjective(p, v) && pi.xDefRow[v] == r)
      row.elimEntry = q;
    else if (row.otherEntry < 0)
      row.otherEntry = q;
  }
  return row;
}

// v's bounds from e's through the row; returns 0, or -205 when they cross.
int moveBounds(ODX_context *ctx, int r, int eq, int vq, int record) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  // e's bounds are dropped below whatever v's become.
  keepPresolvedVarBounds(ctx);
  const int e = pi.rowJacVar[eq], v = pi.rowJacVar[vq];
  const double G = pi.rowJacVal[eq], H = pi.rowJacVal[vq], b = p.cLoBnds[r];
  double s = pi.rowConst[r];
  for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++)
    if (q != eq && q != vq) s += pi.rowJacVal[q] * pi.xLoPresolved[pi.rowJacVar[q]];

  // v = (G e - b + s) / (-H) at each finite bound of e.
  const bool sameSign = G * H > 0;
  const double J = pi.xLoPresolved[e] > -ODX_INFBOUND ? (G * pi.xLoPresolved[e] - b + s) / (-H)
                                                      : (sameSign ? ODX_INFBOUND : -ODX_INFBOUND);
  const bool upFinite = pi.xUpPresolved[e] < ODX_INFBOUND;
  const double K = upFinite ? (G * pi.xUpPresolved[e] - b + s) / (-H) : ODX_INFBOUND;
  const double L = upFinite ? K : -ODX_INFBOUND;
  const double lowerCandidate = sameSign ? L : J, upperCandidate = sameSign ? J : K;

  double &lo = pi.xLoPresolved[v], &up = pi.xUpPresolved[v];
  int flags = 0;
  if (lowerCandidate > lo) {
    lo = lowerCandidate;
    flags += 1;
  }
  if (upperCandidate < up) {
    up = upperCandidate;
    flags += 2;
  }
  const int settled = settleDeducedBounds(ctx, v, nearlyEqual);
  if (settled < 0) return settled;
  pi.xLoPresolved[e] = -ODX_INFBOUND;
  pi.xUpPresolved[e] = ODX_INFBOUND;
  pi.dblRow[record] = r;
  pi.dblElim[record] = e;
  pi.dblOther[record] = v;
  pi.dblFlags[record] = flags;
  pi.numDoubletons = record + 1;
  return 0;
}

void shrinkRecords(ODX_context *ctx, PresolveInfo &pi) {
  if (pi.numDoubletons == 0) {
    for (int **slot : {&pi.dblFlags, &pi.dblRow, &pi.dblElim, &pi.dblOther}) freeInts(slot);
    return;
  }
  for (int **slot : {&pi.dblFlags, &pi.dblRow, &pi.dblElim, &pi.dblOther})
    resizeInts(ctx, slot, (uint64_t)pi.numDoubletons);
}
}  // namespace

int presolveDoubletonRows(ODX_context *ctx, PresolveWork *) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  if (p.numLinearCons == 0) return 0;
  for (int **slot : {&pi.dblFlags, &pi.dblRow, &pi.dblElim, &pi.dblOther}) {
    resizeInts(ctx, slot, (uint64_t)p.m);
    fillInts(ctx, p.m, *slot, 1, 0);
  }
  pi.numDoubletons = 0;

  bool anyCandidate = false;
  for (int r = 0; r < p.m; r++) {
    if (p.cType[r] != ODX_CONTYPE_LINEAR || p.cBndType[r] != BOUND_EQUAL || !isRowKept(pi, r)) continue;
    anyCandidate = true;
    const DoubletonRow row = scanRow(ctx, r);
    if (row.active != 2 || row.elimEntry < 0) continue;
    const int e = pi.rowJacVar[row.elimEntry], v = pi.rowJacVar[row.otherEntry];
    if (hasPartner(p, e)) {
      if (pi.xKind[v] != 0) continue;
      pi.xKind[e] = XKIND_DOUBLETON;
      pi.xDefRow[e] = r;
      pi.xDefCoef[e] = pi.rowJacVal[row.elimEntry];
      continue;
    }
    const bool eBounded = presolvedVarLower(ctx)[e] > -ODX_INFBOUND || presolvedVarUpper(ctx)[e] < ODX_INFBOUND;
    if (presolveInForce(ctx) != 1 || !eBounded) continue;
    const int result = moveBounds(ctx, r, row.elimEntry, row.otherEntry, pi.numDoubletons);
    if (result < 0) return result;
  }
  if (anyCandidate) shrinkRecords(ctx, pi);
  return 0;
}
