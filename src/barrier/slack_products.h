// The slack-multiplier pairs of the barrier problem.  Every inequality row
// and every pair row has its own slack; a range row's slack pairs with the
// sum of the row's and its range pair's multipliers (the row may be active
// at either side), its range pair's slack with the pair's multiplier alone.
#pragma once

#include "barrier/barrier_state.h"

// The 0-based row of the range pair of general row `row`, or -1.
inline int rangePairRow(const BarrierState &b, int row) {
  if (b.genRowIsRange == nullptr || b.genRowIsRange[row] == 0) return -1;
  return b.genRowRangePair[row] - 1;
}

// Calls visit(slack, row, partner) once per slack: slack its index in
// primal, the multiplier that goes with it lambda[row] + lambda[partner]
// (partner -1: lambda[row] alone).  A range row visits its pair's slack
// first, then its own; range pairs are not visited on their own.
template <class Visit>
void forEachSlackProduct(const BarrierState &b, Visit visit) {
  const int firstPairRow = b.numGenRows + b.numFixedRows;
  const int firstPairSlack = b.numBarVars + b.numIneqRows;
  for (int k = 0; k < b.numIneqRows; k++) {
    const int row = b.numEqRows + k;
    const int pairRow = rangePairRow(b, row);
    if (pairRow >= 0) visit(firstPairSlack + (pairRow - firstPairRow), pairRow, -1);
    visit(b.numBarVars + k, row, pairRow);
  }
  for (int p = 0; p < b.numPairs; p++) {
    // A range pair bounds a slack, not a barrier variable.
    if (b.pairVar[p] - 1 >= b.numBarVars) continue;
    visit(firstPairSlack + p, firstPairRow + p, -1);
  }
}
