// Pieces the barrier AUG and KKT systems share: the bucket placement of a
// pattern (bucket = the smaller, 1-based index; each entry at bucket start
// + fill counter), the PARDISO ordering of the buckets, the constraint-row
// entries both systems hold, and the elimination of the slack unknowns.
//
// The constraint rows of both systems differ only by the slack diagonal
// Sigma: the KKT divides each squared slack entry by it, the AUG does not
// (pass null for Sigma = 1).
#pragma once

#include "core/context.h"
#include "linalg/bucket_pattern.h"

// Places the entry (row, col), row >= col, 1-based, at the next position
// of bucket col while the starts are 0-based; returns the position.
inline int placeEntry(LinsolverWorkspace *ws, int row, int col) {
  const int pos = nextBucketSlot(ws, col - 1, 0);
  ws->rows[pos] = row;
  ws->cols[pos] = col;
  return pos;
}

// One constraint-row entry of a barrier system.  Indices: row, col the
// 1-based matrix coordinates; barrierRow the 0-based row of the barrier
// problem (the larger one for a coupling); k1, k2 positions of slack
// entries in the barrier Jacobian with slack1, slack2 their 0-based slack
// columns (-1 when unused); pair the 0-based pair of a bound row.
enum ConstraintEntryKind : int {
  ROW_EQUALITY = 0,     // -reg
  ROW_INEQUALITY = 1,   // -(w1^2 / S1) - delta
  ROW_RANGE_COUPLING,   // -(w1 w2 / S1), in the first row's bucket
  ROW_FIXED,            // -delta
  ROW_BOUND,            // -(w1^2 / S1), -delta unless the bound is honoured
  ROW_RANGE_SECOND,     // -(w1^2 / S1 + w2^2 / S2) - delta
};
struct ConstraintEntry {
  int kind;
  int row, col;
  int barrierRow;
  int k1, k2;
  int slack1, slack2;
  int pair;
};

// The matrix row of barrier row r (0-based) in a system whose first
// numBarVars rows are the variables.
inline int matrixRow(const BarrierState &b, int r) { return b.numBarVars + r + 1; }
// Rows of the barrier problem that are rows of a system in the given
// pattern mode: mode 2 leaves the pair rows out (they are folded into the
// variable diagonals).
inline int rowsInSystem(const BarrierState &b, int mode) {
  return mode == 2 ? b.numGenRows + b.numFixedRows : b.numRows;
}
// Position in the barrier Jacobian of the slack entry of inequality row i
// and of pair a, and of the variable entry of a (non-range) pair a.
int inequalitySlackEntry(const BarrierState &b, int i);
int pairSlackEntry(const BarrierState &b, int a);
int pairVariableEntry(const BarrierState &b, int a);

// Visits the constraint-row entries in placement order: each row's
// diagonal, a range row's coupling right after its diagonal, the pair rows
// in mode 1 only.
template <class Visit>
void forEachConstraintEntry(const BarrierState &b, int mode, Visit visit) {
  const int firstPairRow = b.numGenRows + b.numFixedRows;
  const int firstRangePair = b.numPairs - b.numRangeRows;
  const int rangeBase = b.numJacNz - b.numSlackJacNz;  // the second-row entries of the range slacks
  const int rows = rowsInSystem(b, mode);
  for (int r = 0; r < rows; r++) {
    ConstraintEntry e{ROW_EQUALITY, matrixRow(b, r), matrixRow(b, r), r, -1, -1, -1, -1, -1};
    if (r < b.numEqRows) {
      visit(e);
    } else if (r < b.numGenRows) {
      const int i = r - b.numEqRows;
      e.kind = ROW_INEQUALITY;
      e.k1 = inequalitySlackEntry(b, i);
      e.slack1 = i;
      visit(e);
      if (b.genRowIsRange[r] != 0) {
        const int pairRow = b.genRowRangePair[r] - 1;
        e.kind = ROW_RANGE_COUPLING;
        e.row = matrixRow(b, pairRow);
        e.barrierRow = pairRow;
        e.k2 = rangeBase + (pairRow - firstPairRow - firstRangePair);
        visit(e);
      }
    } else if (r < firstPairRow) {
      e.kind = ROW_FIXED;
      visit(e);
    } else {
      const int a = r - firstPairRow;
      e.pair = a;
      if (a >= firstRangePair) {
        e.kind = ROW_RANGE_SECOND;
        e.k1 = rangeBase + (a - firstRangePair);
        e.slack1 = b.pairVar[a] - 1 - b.numBarVars;
        e.k2 = pairSlackEntry(b, a);
        e.slack2 = b.numIneqRows + a;
      } else {
        e.kind = ROW_BOUND;
        e.k1 = pairSlackEntry(b, a);
        e.slack1 = b.numIneqRows + a;
      }
      visit(e);
    }
  }
}

// The regularization of a constraint-row entry: the working delta and the
// equality-row value (regAUG or regKKT).
struct RowRegularization {
  double delta;
  double equality;
};

// A mode-1 bound row is regularized unless its variable's bounds are
// honoured, the variable is in a complementarity pair, or it is a
// relaxation variable while the relaxation is active.
bool boundRowRegularized(const BarrierState &b, const InternalProblem &ip, int pair);

// The value of a constraint-row entry with the Jacobian values jacVal and
// the slack diagonal sigma (null: 1).
double constraintEntryValue(const BarrierState &b, const InternalProblem &ip, const ConstraintEntry &e,
                            const double *jacVal, const double *sigma, const RowRegularization &reg);

// Mode 2: the factor a bound row folds into its variable's diagonal,
// 1 / (w^2 / sigma) for its slack entry w, or 1e20 when w^2 / sigma is 0.
double foldedBoundFactor(double w, double sigma);

// Eliminating the slack unknowns: the row part of the reduced right-hand
// side, rowOut[r] = by[r] - sum over the slack entries (r, l) of
// w * bs_l / sigma_l for the numRows rows (bs: the numSlacks slack entries
// of the primal right-hand side).  primalWork (numPrimal entries) and
// rowWork (numRows) are scratch; rowOut may be by.
void reduceSlackRows(ODX_context *ctx, const BarrierState &b, const double *sigma, const double *bs, const double *by,
                     double *primalWork, double *rowWork, double *rowOut);
// ... and back: xs_l = (bs_l - sum over the slack entries (r, l) of
// w * y_r) / sigma_l.  primalWork (numPrimal) is scratch; xs may be bs.
void completeSlacks(ODX_context *ctx, const BarrierState &b, const double *sigma, const double *bs, const double *y,
                    double *primalWork, double *xs);
