#include "barrier/basics/barrier_jacobian.h"

#include <string.h>

#include "core/bound_types.h"
#include "core/memory.h"
#include "core/resolved_options.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"

namespace {
// A product over both parts: product (cooMatVec or cooMatTransVec) on the
// first, then add (its accumulating form) on the barrier's own entries.
template <class Product, class Add>
void twoPartProduct(ODX_context *ctx, Product product, Add add, const double *x, double *y) {
  const BarrierState &b = ctx->barrier;
  const BarrierLayout &l = b.layout;
  const int first = l.jacOwnFirst;
  if (first == 0) {
    product(ctx, 1, l.numPrimal, l.numRows, l.numJacNz, b.iterate.jacVal, l.jacRow, l.jacCol, x, y);
    return;
  }
  product(ctx, 0, l.numPrimal, l.numRows, first, b.iterate.jacValFirst, l.jacSharedRow, l.jacSharedCol, x, y);
  add(1, l.numRows, l.numJacNz - first, b.iterate.jacVal, l.jacRow, l.jacCol, x, y);
}

using ContextProduct = void (*)(ODX_context *, int, int, int, int, const double *, const int *, const int *,
                                const double *, double *);
}  // namespace

void barrierJacVec(ODX_context *ctx, const double *x, double *y) {
  twoPartProduct(ctx, static_cast<ContextProduct>(cooMatVec), cooMatVecAdd, x, y);
}

void barrierJacTransVec(ODX_context *ctx, const double *x, double *y) {
  twoPartProduct(ctx, static_cast<ContextProduct>(cooMatTransVec), cooMatTransVecAdd, x, y);
}

void barrierOwnJacVec(ODX_context *ctx, const BarrierState &b, int first, const double *x, double *y) {
  const BarrierLayout &l = b.layout;
  const int at = first - l.jacOwnFirst;
  cooMatVec(ctx, 1, l.numPrimal, l.numRows, l.numJacNz - first, b.iterate.jacVal + at, l.jacRow + at, l.jacCol + at,
            x, y);
}

void barrierOwnJacTransVec(ODX_context *ctx, const BarrierState &b, int first, const double *x, double *y) {
  const BarrierLayout &l = b.layout;
  const int at = first - l.jacOwnFirst;
  cooMatTransVec(ctx, 1, l.numPrimal, l.numRows, l.numJacNz - first, b.iterate.jacVal + at, l.jacRow + at,
                 l.jacCol + at, x, y);
}

void barrierRowNormsSq(ODX_context *ctx, double *out) {
  const BarrierState &b = ctx->barrier;
  const BarrierLayout &l = b.layout;
  const int first = l.jacOwnFirst;
  if (first == 0) {
    sparseSquaredNorms(ctx, l.numRows, l.numJacNz, b.iterate.jacVal, l.jacRow, out);
    return;
  }
  fillDoubles(ctx, l.numRows, out, 1, 0.0);
  sparseSquaredNormsAdd(first, b.iterate.jacValFirst, l.jacSharedRow, 0, out);
  sparseSquaredNormsAdd(l.numJacNz - first, b.iterate.jacVal, l.jacRow, 1, out);
}

void chooseSharedJacobianPattern(ODX_context *ctx) {
  BarrierLayout &l = ctx->barrier.layout;
  const InternalProblem &ip = ctx->internal;
  // Equality rows' entries go first: with rows of one kind each internal
  // entry keeps its place, and without the row map its row.  CG steps
  // read the Jacobian whole at every iteration (their projections take it
  // in one set of arrays), so under the CG algorithm the barrier holds it
  // whole; Direct steps read it in its parts, and only their occasional
  // CG fallback takes a copy.
  const bool inPlace = ip.nnzJ > 0 && l.conRowPos == nullptr && (ip.nnzJEq == 0 || ip.nnzJEq == ip.nnzJ) &&
                       ctx->resolved.algorithm != ALGORITHM_BAR_CG;
  l.jacOwnFirst = inPlace ? ip.nnzJ : 0;
  l.jacSharedRow = inPlace ? ip.jacIndexCons : nullptr;
  l.jacSharedCol = inPlace ? ip.jacIndexVars : nullptr;
}

void shareConstantBarrierJacobian(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const BarrierLayout &l = b.layout;
  const bool usersArray = ip.jacValuesShared != 0 && ip.jac == ctx->problem.jac;
  if (b.iterate.jacValFirstShared != 0) {
    // A writer took a copy of the internal Jacobian: so does the barrier,
    // which never writes into the user's array.
    if (usersArray) return;
    releaseSharedBarrierJacobian(b);
    resizeDoubles(ctx, &b.iterate.jacValFirst, (uint64_t)l.jacOwnFirst);
    return;
  }
  if (l.jacOwnFirst == 0 || l.jacOwnFirst != ip.nnzJ || !usersArray) return;
  // A row that measures the distance to its upper bound negates its entries.
  for (int i = 0; i < ip.numCons; i++)
    if (ip.cBndClass[i] != BOUND_EQUAL && l.rowUpperSign[i] == 1) return;
  freeDoubles(&b.iterate.jacValFirst);
  b.iterate.jacValFirst = ip.jac;
  b.iterate.jacValFirstShared = 1;
}

void releaseSharedBarrierJacobian(BarrierState &b) {
  if (b.iterate.jacValFirstShared == 0) return;
  b.iterate.jacValFirst = nullptr;
  b.iterate.jacValFirstShared = 0;
}

ContiguousBarrierJacobian::ContiguousBarrierJacobian(ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  const BarrierLayout &l = b.layout;
  const int first = l.jacOwnFirst;
  if (first == 0) {
    values_ = b.iterate.jacVal;
    rows_ = l.jacRow;
    cols_ = l.jacCol;
    return;
  }
  const uint64_t count = l.numJacNz > 0 ? (uint64_t)l.numJacNz : 1;
  owned_ = true;
  resizeDoubles(ctx, &values_, count);
  try {
    resizeInts(ctx, &rows_, count);
    resizeInts(ctx, &cols_, count);
  } catch (...) {
    freeDoubles(&values_);
    freeInts(&rows_);
    throw;
  }
  for (int k = 0; k < first; k++) {
    values_[k] = b.iterate.jacValFirst[k];
    rows_[k] = l.jacSharedRow[k] + 1;
    cols_[k] = l.jacSharedCol[k] + 1;
  }
  const size_t own = (size_t)(l.numJacNz - first);
  memcpy(values_ + first, b.iterate.jacVal, own * sizeof(double));
  memcpy(rows_ + first, l.jacRow, own * sizeof(int));
  memcpy(cols_ + first, l.jacCol, own * sizeof(int));
}

ContiguousBarrierJacobian::~ContiguousBarrierJacobian() {
  if (!owned_) return;
  freeDoubles(&values_);
  freeInts(&rows_);
  freeInts(&cols_);
}
