// Where the rows of the barrier problem lie and how it weighs its
// objective, read off a BarrierState.
#pragma once

#include "core/fields/barrier_state.h"

// The row of slack l (0-based): the inequality rows' slacks come first,
// then the pairs'.
inline int slackRow(const BarrierState &b, int l) {
  return l < b.layout.numIneqRows ? b.layout.numEqRows + l
                                  : b.layout.numGenRows + b.layout.numFixedRows + (l - b.layout.numIneqRows);
}

// The 0-based barrier row of internal constraint i: where the constraints
// are all equalities or all inequalities ahead of any other row, row i
// (conRowPos null).
inline int conBarrierRow(const BarrierState &b, int i) {
  return b.layout.conRowPos != nullptr ? b.layout.conRowPos[i] - 1 : i;
}

// Whether pair a bounds its variable from below: its row then measures
// x - l, not u - x (rowUpperSign 0).
inline bool pairIsLower(const BarrierState &b, int a) {
  return b.layout.rowUpperSign[b.layout.numGenRows + b.layout.numFixedRows + a] == 0;
}

// The factor the barrier puts on its objective and objective gradient: it
// weighs them while relaxation variables exist (barrierObjectiveWeighted)
// by objWeight (barrierObjectiveWeight), and by 0 in the feasibility phase
// (barrierFeasibilityMode); 1 when unweighted.
inline double barrierObjectiveFactor(const BarrierState &b) {
  if (b.layout.relaxActive == 0) return 1.0;
  return b.feasibility.feasOnlyMode != 0 ? 0.0 : b.feasibility.objWeight;
}
