// Where each internal Jacobian entry sits in the barrier Jacobian.
#pragma once

#include "barrier/basics/barrier_state.h"
#include "core/bound_types.h"
#include "core/context.h"

// Visits the internal Jacobian entries in order with their 0-based position
// in the barrier Jacobian and the sign they carry there: the entries of
// equality rows first, in order, then the others, negated in a row that
// measures the distance to its upper bound.
template <class Visit>
void forEachInternalJacEntry(const BarrierState &b, const InternalProblem &ip, Visit visit) {
  int eqPos = 0, otherPos = ip.nnzJEq;
  for (int k = 0; k < ip.nnzJ; k++) {
    const int row = ip.jacIndexCons[k];
    if (ip.cBndClass[row] == BOUND_EQUAL) {
      visit(k, eqPos++, 1.0);
    } else {
      const int barrierRow = conBarrierRow(b, row);
      visit(k, otherPos++, b.layout.rowUpperSign[barrierRow] == 1 ? -1.0 : 1.0);
    }
  }
}
