// The slack-multiplier pairs of the barrier problem.  Every inequality row
// and every pair row has its own slack; a range row's slack pairs with the
// sum of the row's and its range pair's multipliers (the row may be active
// at either side), its range pair's slack with the pair's multiplier alone.
#pragma once

#include "barrier/basics/barrier_state.h"

// The 0-based row of the range pair of general row `row`, or -1.
inline int rangePairRow(const BarrierState &b, int row) {
  if (b.layout.genRowIsRange == nullptr || b.layout.genRowIsRange[row] == 0) return -1;
  return b.layout.genRowRangePair[row] - 1;
}

// Calls visit(slack, row, partner) once per slack: slack its index in
// primal, the multiplier that goes with it lambda[row] + lambda[partner]
// (partner -1: lambda[row] alone).  A range row visits its pair's slack
// first, then its own; range pairs are not visited on their own.
template <class Visit>
void forEachSlackProduct(const BarrierState &b, Visit visit) {
  const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
  const int firstPairSlack = b.layout.numBarVars + b.layout.numIneqRows;
  for (int k = 0; k < b.layout.numIneqRows; k++) {
    const int row = b.layout.numEqRows + k;
    const int pairRow = rangePairRow(b, row);
    if (pairRow >= 0) visit(firstPairSlack + (pairRow - firstPairRow), pairRow, -1);
    visit(b.layout.numBarVars + k, row, pairRow);
  }
  for (int p = 0; p < b.layout.numPairs; p++) {
    // A range pair bounds a slack, not a barrier variable.
    if (b.layout.pairVar[p] - 1 >= b.layout.numBarVars) continue;
    visit(firstPairSlack + p, firstPairRow + p, -1);
  }
}
