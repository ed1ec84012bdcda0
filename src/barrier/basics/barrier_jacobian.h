// The barrier Jacobian, held in two parts: the internal problem's entries
// read in place where they keep their rows and order (layout.jacOwnFirst
// of them), then the barrier's own entries (relaxation, fixed-variable,
// bound and slack columns).  Every reader goes through these, which see
// one Jacobian of numJacNz entries in the order of the two parts.
#pragma once

#include "barrier/basics/barrier_state.h"
#include "core/context.h"

// The 1-based row and column of entry k.
inline int barrierJacRow(const BarrierLayout &l, int k) {
  return k < l.jacOwnFirst ? l.jacSharedRow[k] + 1 : l.jacRow[k - l.jacOwnFirst];
}
inline int barrierJacCol(const BarrierLayout &l, int k) {
  return k < l.jacOwnFirst ? l.jacSharedCol[k] + 1 : l.jacCol[k - l.jacOwnFirst];
}
// The value of entry k, and where it is written.
inline double barrierJacValue(const BarrierState &b, int k) {
  const int first = b.layout.jacOwnFirst;
  return k < first ? b.iterate.jacValFirst[k] : b.iterate.jacVal[k - first];
}
inline double &barrierJacValueAt(BarrierState &b, int k) {
  const int first = b.layout.jacOwnFirst;
  return k < first ? b.iterate.jacValFirst[k] : b.iterate.jacVal[k - first];
}

// y := J x (numRows entries) and y := J^T x (numPrimal entries), summed in
// the order of the entries.
void barrierJacVec(ODX_context *ctx, const double *x, double *y);
void barrierJacTransVec(ODX_context *ctx, const double *x, double *y);
// The same over the barrier's own entries from position first on (at or
// past jacOwnFirst): y := J_own x, y := J_own^T x.
void barrierOwnJacVec(ODX_context *ctx, const BarrierState &b, int first, const double *x, double *y);
void barrierOwnJacTransVec(ODX_context *ctx, const BarrierState &b, int first, const double *x, double *y);
// The squared norm of each row of the barrier Jacobian into out (numRows).
void barrierRowNormsSq(ODX_context *ctx, double *out);

// Where the internal Jacobian's entries are the barrier Jacobian's first
// ones as they stand, the pattern is read in place (sets jacOwnFirst and
// the shared pattern; 0 otherwise, and under the CG algorithm, whose
// steps read it whole).  Before the barrier's arrays are sized.
void chooseSharedJacobianPattern(ODX_context *ctx);
// After an evaluation of the derivatives: where the internal Jacobian is
// the user's constant array and every row keeps its sign, the first part's
// values are read in it instead of a copy (and a copy again once the
// internal problem took one of its own).
void shareConstantBarrierJacobian(ODX_context *ctx);
// Ends the reading of the user's array (jacValFirst is then null).
void releaseSharedBarrierJacobian(BarrierState &b);

// The whole barrier Jacobian in three 1-based arrays, for the readers that
// take it so (the CG step's projections): the barrier's own arrays where
// they hold every entry (always under the CG algorithm), else a copy for
// the object's lifetime (a CG step taken in a Direct run).
class ContiguousBarrierJacobian {
 public:
  explicit ContiguousBarrierJacobian(ODX_context *ctx);
  ~ContiguousBarrierJacobian();
  ContiguousBarrierJacobian(const ContiguousBarrierJacobian &) = delete;
  ContiguousBarrierJacobian &operator=(const ContiguousBarrierJacobian &) = delete;
  const double *values() const { return values_; }
  const int *rows() const { return rows_; }
  const int *cols() const { return cols_; }

 private:
  double *values_ = nullptr;
  int *rows_ = nullptr;
  int *cols_ = nullptr;
  bool owned_ = false;
};
