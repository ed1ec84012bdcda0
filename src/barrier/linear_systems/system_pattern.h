// Pieces the barrier AUG and KKT systems share: the bucket placement of a
// pattern (bucket = the smaller, 1-based index; each entry at bucket start
// + fill counter), the Jacobian entries on the variable columns and the
// constraint-row entries both systems hold after their own variable block,
// the folding of the bound rows in mode 2, and the elimination of the
// slack unknowns from the right-hand side and back.
//
// The two systems differ here only by the slack diagonal Sigma: the KKT
// divides each squared slack entry by it, the AUG does not (pass null for
// Sigma = 1).
#pragma once

#include <stdint.h>

#include <algorithm>

#include "barrier/basics/barrier_jacobian.h"
#include "barrier/basics/slack_products.h"
#include "core/context.h"
#include "core/memory.h"
#include "linalg/linear_systems/bucket_pattern.h"
#include "linalg/linear_systems/linsolver_control.h"

// The fill counters of one placement or assembly, in ws->fillCounters
// while the object lives: every assembly counts afresh, so no system keeps
// them in between (the AUG on the KKT's pattern has counters of its own).
class BucketCounters {
 public:
  BucketCounters(ODX_context *ctx, LinsolverWorkspace *ws) : ws_(ws), block_(ctx, (uint64_t)ws->order) {
    ws->fillCounters = block_.get();
  }
  ~BucketCounters() { ws_->fillCounters = nullptr; }
  BucketCounters(const BucketCounters &) = delete;
  BucketCounters &operator=(const BucketCounters &) = delete;

 private:
  LinsolverWorkspace *ws_;
  ScratchBlock<int> block_;
};

// Bucket sizes of a pattern and its 0-based bucket starts, from a
// traversal that calls visit(row, col) for every entry (1-based, row >=
// col); returns the number of entries counted.
template <class Traverse>
int countBucketEntries(LinsolverWorkspace *ws, Traverse traverse) {
  clearBucketCounters(ws);
  traverse([ws](int, int col) { ws->fillCounters[col - 1]++; });
  startBuckets(ws);
  return ws->bucketStarts[ws->order];
}

// Places the entry (row, col), row >= col, 1-based, at the next position
// of bucket col while the starts are 0-based; returns the position.
inline int placeEntry(LinsolverWorkspace *ws, int row, int col) {
  const int pos = nextBucketSlot(ws, col - 1, 0);
  ws->rows[pos] = row;
  ws->cols[pos] = col;
  return pos;
}

// Writes the value of the next entry of bucket col (1-based) during an
// assembly, in placement order.
inline void putValue(LinsolverWorkspace *ws, int col, double value) {
  ws->values[nextBucketSlot(ws, col - 1, 1)] = value;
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
inline int matrixRow(const BarrierState &b, int r) { return b.layout.numBarVars + r + 1; }
// Rows of the barrier problem that are rows of a system in the given
// pattern mode: mode 2 leaves the pair rows out (they are folded into the
// variable diagonals).
inline int rowsInSystem(const BarrierState &b, int mode) {
  return mode == 2 ? b.layout.numGenRows + b.layout.numFixedRows : b.layout.numRows;
}
// Position in the barrier Jacobian of the slack entry of inequality row i
// and of pair a, and of the variable entry of a (non-range) pair a.
int inequalitySlackEntry(const BarrierState &b, int i);
int pairSlackEntry(const BarrierState &b, int a);
int pairVariableEntry(const BarrierState &b, int a);

// Visits the barrier-Jacobian entries on variable columns as visit(row,
// col, k), row the matrix row; mode 2 leaves out the pair rows.  Each
// column's entries come in the Jacobian's order, which is all that a
// placement or an assembly by columns relies on: where the entries open
// with long row runs (jacRowRunStart) those are visited by tiles of
// columns, each run's part of a tile in turn, so that the columns a tile
// writes stay in cache from one row to the next (over dense rows, in the
// Jacobian's order, every entry went to another column's line); the
// entries after them follow in order.
template <class Visit>
void forEachVariableJacobianEntry(const BarrierState &b, int mode, Visit visit) {
  constexpr int TILE_COLUMNS = 1024;
  const int entries = b.layout.numJacNz - b.layout.numSlackJacNz;
  const int lastRow = rowsInSystem(b, mode);
  const BarrierLayout &l = b.layout;
  auto jacRow = [&l](int k) { return barrierJacRow(l, k); };
  auto jacCol = [&l](int k) { return barrierJacCol(l, k); };
  const int runs = b.layout.numJacRowRuns;
  const int *start = b.layout.jacRowRunStart;
  const int tiled = runs > 0 ? start[runs] : 0;
  int *cursor = b.layout.jacRowRunCursor;
  for (int q = 0; q < runs; q++) cursor[q] = start[q];
  for (int done = 0; done < runs;) {
    // The next tile starts at the smallest column still to visit.
    int first = INT32_MAX;
    for (int q = 0; q < runs; q++)
      if (cursor[q] < start[q + 1]) first = std::min(first, jacCol(cursor[q]));
    const int64_t end = (int64_t)first + TILE_COLUMNS;
    done = 0;
    for (int q = 0; q < runs; q++) {
      int k = cursor[q];
      const int stop = start[q + 1];
      if (k < stop && jacRow(k) <= lastRow) {
        const int row = matrixRow(b, jacRow(k) - 1);
        for (; k < stop && jacCol(k) < end; k++) visit(row, jacCol(k), k);
      } else {
        k = stop;  // a row the system leaves out, or a run done
      }
      cursor[q] = k;
      if (k == stop) done++;
    }
  }
  for (int k = tiled; k < entries; k++)
    if (jacRow(k) <= lastRow) visit(matrixRow(b, jacRow(k) - 1), jacCol(k), k);
}

// Visits the constraint-row entries in placement order: each row's
// diagonal, a range row's coupling right after its diagonal, the pair rows
// in mode 1 only.
template <class Visit>
void forEachConstraintEntry(const BarrierState &b, int mode, Visit visit) {
  const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
  const int firstRangePair = b.layout.numPairs - b.layout.numRangeRows;
  const int rangeBase = b.layout.numJacNz - b.layout.numSlackJacNz;  // the second-row entries of the range slacks
  const int rows = rowsInSystem(b, mode);
  for (int r = 0; r < rows; r++) {
    ConstraintEntry e{ROW_EQUALITY, matrixRow(b, r), matrixRow(b, r), r, -1, -1, -1, -1, -1};
    if (r < b.layout.numEqRows) {
      visit(e);
    } else if (r < b.layout.numGenRows) {
      const int i = r - b.layout.numEqRows;
      e.kind = ROW_INEQUALITY;
      e.k1 = inequalitySlackEntry(b, i);
      e.slack1 = i;
      visit(e);
      const int pairRow = rangePairRow(b, r);
      if (pairRow >= 0) {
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
        e.slack1 = b.layout.pairVar[a] - 1 - b.layout.numBarVars;
        e.k2 = pairSlackEntry(b, a);
        e.slack2 = b.layout.numIneqRows + a;
      } else {
        e.kind = ROW_BOUND;
        e.k1 = pairSlackEntry(b, a);
        e.slack1 = b.layout.numIneqRows + a;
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

// The value of a constraint-row entry with the barrier Jacobian's values
// and the slack diagonal sigma (null: 1).
double constraintEntryValue(const BarrierState &b, const InternalProblem &ip, const ConstraintEntry &e,
                            const double *sigma, const RowRegularization &reg);

// Mode 2: each bound's folded factor (slack diagonal sigma, null: 1) into
// factors[a] and onto its variable's diagonal, the value at
// diagonal[var] - base (none when that is negative).
void foldBoundRows(const BarrierState &b, const double *sigma, const int *diagonal, int base, double *values,
                   double *factors);

// What the elimination of a system's unknowns reads: its pattern mode, the
// slack diagonal (null: 1) and, in mode 2, the bound factors foldBoundRows
// kept.
struct Elimination {
  int mode;
  const double *sigma;
  const double *boundFactors;
};

// The reduced right-hand side of a system in out (numBarVars + numRows
// entries): b_x on the variables (mode 2: plus each bound's folded part),
// the rows with the slacks of b_x eliminated.  The system covers its first
// `order` entries; in mode 2 the bound rows' reduced values stay beyond it
// for the completion.  primalWork (numPrimal) and rowWork (numRows) are
// scratch.
void reduceSystemRhs(ODX_context *ctx, const BarrierState &b, const Elimination &e, const double *bx,
                     const double *by, double *primalWork, double *rowWork, double *out);

// x (numPrimal) and y (numRows) from a solution of the system (order
// entries) and the reduced right-hand side of reduceSystemRhs: the bound
// rows of mode 2 and the slacks come back.  bs is the slack part of b_x,
// primalWork (numPrimal) scratch.  x may be the solution itself and y may
// lie beyond the system's rows in that array; bs must not overlap x.
void completeSystemUnknowns(ODX_context *ctx, const BarrierState &b, const Elimination &e, int order,
                            const double *solution, const double *reduced, const double *bs, double *x,
                            double *y, double *primalWork);
