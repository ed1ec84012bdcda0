// The barrier method's complementarity penalty: pi times the sum of the
// pair products x_p x_q enters its objective, with Hessian terms in its KKT
// matrix and a rule that raises pi.
#pragma once

#include "core/context.h"
#include "problem/measures/complementarity.h"

// The weight of the penalty's derivatives: 1 while the barrier runs its own
// feasibility phase (the penalty term then enters unweighted), else pi.
inline double compPenaltyWeight(const BarrierState &b) {
  return b.feasibility.feasOnlyMode != 0 ? 1.0 : b.comp.compPenalty;
}

// The Hessian positions of the pairs' penalty terms (barrier initialization,
// MPEC with hessopt 1 or 7): compHessPos, hessCompPair and
// numCompExtraEntries of the barrier state.  A pair whose two variables
// have an internal Hessian entry takes the first such entry; the others get
// entries of their own, numbered after the Hessian entries and the
// barrier's numMissingHessDiag added diagonals.
void mapCompHessian(ODX_context *ctx);

// A pair has an entry of its own in the KKT matrix (after mapCompHessian).
inline bool compOwnEntry(const BarrierState &b, const InternalProblem &ip, int pair) {
  return b.systems.compHessPos[pair] >= ip.nnzH;
}

// The variable rows of the barrier KKT matrix in compressed form.  Row r
// holds, in this order, the internal Hessian entries whose smaller index is
// r (in pattern order), r's added diagonal when extraDiag[r] is 1, then
// the entries of the pairs with an entry of their own whose smaller index
// is r, then the row's other entries.
struct KktVariableRows {
  double *values;        // in placement order
  const int *rowStart;   // 1-based start of each row (a compressed-row pointer)
  const int *extraDiag;  // per barrier variable, or null when no row has an added diagonal
};

// Adds w (compPenaltyWeight) to the values of the Hessian entries that carry
// a pair and sets the pairs' own entries to w; only for an MPEC with
// hessopt 1 or 7.
void addCompHessian(ODX_context *ctx, const KktVariableRows &kkt);

// The penalty rule, once per barrier iteration after an accepted step at
// the primal point x: pi grows tenfold while the residual does not fall
// below 90 percent of its previous value and the point fails on
// complementarity, at most once per new low of the barrier's progress
// value (unless compSecondMode), never beyond 1e20.  iters: the solve's
// iteration count.
void updateCompPenalty(BarrierState &b, const InternalProblem &ip, const SolveProgress &progress, int iters,
                       const double *x);
