// The complementarity penalty's Hessian terms in the barrier KKT matrix:
// the entry each pair uses, and the values written there at each assembly.
#include <algorithm>

#include "core/memory.h"
#include "barrier/evaluation/barrier_complementarity.h"

// For each complementarity pair, finds the Hessian entry that couples its two variables, or
// reserves a position past the Hessian's own entries. numMissingHessDiag must already be set,
// because the reserved positions count from it.
void mapCompHessian(ODX_context *ctx) {
  const InternalProblem &ip = ctx->internal;
  BarrierState &b = ctx->barrier;
  for (int k = 0; k < ip.nnzH; k++) b.systems.hessCompPair[k] = -1;
  b.systems.numCompExtraEntries = 0;
  // One pass over the Hessian pattern: each variable knows its pair.
  ScratchBlock<int> pairOfVar(ctx, (uint64_t)ip.numVars);
  int *pairOf = pairOfVar.get();
  for (int j = 0; j < ip.numVars; j++) pairOf[j] = -1;
  for (int pair = 0; pair < ip.numCompPairs; pair++) {
    pairOf[ip.compList1[pair]] = pairOf[ip.compList2[pair]] = pair;
    b.systems.compHessPos[pair] = -1;
  }
  for (int k = 0; k < ip.nnzH; k++) {
    const int r = ip.hessIndexRows[k], c = ip.hessIndexCols[k];
    const int pair = pairOf[r];
    // Only the first off-diagonal entry joining both variables of one pair is taken; a duplicate
    // stays at -1, so the weight is added once.
    if (pair < 0 || r == c || pairOf[c] != pair || b.systems.compHessPos[pair] >= 0) continue;
    b.systems.compHessPos[pair] = k;
    b.systems.hessCompPair[k] = pair;
  }
  for (int pair = 0; pair < ip.numCompPairs; pair++) {
    if (b.systems.compHessPos[pair] >= 0) continue;
    // With nnzH 10 and 2 missing diagonals, the first two pairs without an entry get positions 12
    // and 13.
    b.systems.compHessPos[pair] = ip.nnzH + b.systems.numCompExtraEntries + b.systems.numMissingHessDiag;
    b.systems.numCompExtraEntries++;
  }
}

// Runs after the Hessian values are in place, since it adds to them. Its walk must match the row
// layout: Hessian entries in pattern order, extra diagonals, then the pairs' own entries.
void addCompHessian(ODX_context *ctx, const KktVariableRows &kkt) {
  if (!compKktTerms(ctx)) return;
  const InternalProblem &ip = ctx->internal;
  const BarrierState &b = ctx->barrier;
  const int n = ip.numVars;
  const double w = compPenaltyWeight(b);
  // The running position of each row, 0-based.
  ScratchBlock<int> nextPos(ctx, (uint64_t)n);
  int *pos = nextPos.get();
  for (int r = 0; r < n; r++) pos[r] = kkt.rowStart[r] - 1;
  for (int k = 0; k < ip.nnzH; k++) {
    const int r = std::min(ip.hessIndexRows[k], ip.hessIndexCols[k]);
    if (b.systems.hessCompPair[k] >= 0) kkt.values[pos[r]] += w;
    // Advances for unpaired entries too, or later positions in the row would shift.
    pos[r]++;
  }
  if (kkt.extraDiag != nullptr)
    for (int r = 0; r < n; r++) pos[r] += kkt.extraDiag[r];
  for (int pair = 0; pair < ip.numCompPairs; pair++) {
    if (!compOwnEntry(b, ip, pair)) continue;
    const int r = std::min(ip.compList1[pair], ip.compList2[pair]);
    kkt.values[pos[r]++] = w;
  }
}
