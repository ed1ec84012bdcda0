// The AUG system of hand-built barrier states and its dense counterpart,
// for the AUG and multiplier tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/basics/barrier_jacobian.h"
#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier_test_support.h"
#include "barrier/linear_systems/barrier_factor.h"
#include "linalg/linear_systems/linsolver_control.h"

// The AUG before any elimination, over all primal unknowns and rows:
// [I A^T; A -D], A the whole barrier Jacobian, D the regularization the
// last assembly applied (regAUG on equality rows, the working delta on the
// others; none on bound rows in mode 2, whose slacks carry them exactly).
// No bound is honoured here.
inline std::vector<double> fullAugMatrix(const ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  const size_t nP = (size_t)b.layout.numPrimal, n = nP + (size_t)b.layout.numRows;
  std::vector<double> K(n * n, 0.0);
  for (size_t i = 0; i < nP; i++) K[i * n + i] = 1.0;
  for (int k = 0; k < b.layout.numJacNz; k++) {
    const size_t row = nP + (size_t)barrierJacRow(b.layout, k) - 1, col = (size_t)barrierJacCol(b.layout, k) - 1;
    K[row * n + col] = K[col * n + row] = barrierJacValue(b, k);
  }
  const double reg = b.systems.augSystem.regValue;
  const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
  for (int r = 0; r < b.layout.numRows; r++) {
    double d = reg;
    if (b.systems.augPatternMode == 2 && r >= firstPairRow) d = 0.0;
    K[(nP + r) * n + nP + r] = -d;
  }
  return K;
}

// ||a - b|| / ||b||.
inline double relativeError(const std::vector<double> &a, const std::vector<double> &b) {
  double diff = 0.0, size = 0.0;
  for (size_t k = 0; k < a.size(); k++) {
    diff += (a[k] - b[k]) * (a[k] - b[k]);
    size += b[k] * b[k];
  }
  return std::sqrt(diff) / std::sqrt(size);
}

// A hand-built barrier problem with every kind of AUG row: two variables,
// row 1 an equality, row 2 an upper-only inequality, row 3 a range
// inequality, rows 4 and 5 the pairs x0 >= l and x1 <= u, row 6 the range
// pair on row 3's slack.  The Jacobian lists row 3 before row 2, so the
// variable buckets arrive out of order.  Slacks: primal[2] (row 2), [3]
// (row 3), [4], [5], [6] (the pairs).
struct MixedAug : BarrierFixture {
  std::vector<double> jac = {2.0, -1.0, 0.5, 3.0, 1.5, 1.0, 1.0, -1.0, -1.3, -0.7, -1.3, -0.4, -2.5, -0.9};

  void build(int kind) {
    rangeRowLayout(0, {1, 2, 4}, {1, 0, 0});
    setInts(&b.layout.rowUpperSign, {0, 1, 0, 0, 1, 1});
    setDoubles(&b.iterate.primal, {0.5, 2.0, 0.7, 1.3, 0.4, 2.5, 0.9});
    setInts(&b.layout.jacRow, {1, 1, 3, 3, 2, 2, 4, 5, 6, 2, 3, 4, 5, 6});
    setInts(&b.layout.jacCol, {1, 2, 1, 2, 1, 2, 1, 2, 4, 3, 4, 5, 6, 7});
    setDoubles(&b.iterate.jacVal, jac);
    installAug(kind, 1, (int)jac.size(), b.layout.numRangeRows + b.layout.numSlacks);
  }

  // The slack-entry count, the AUG dimensions and initaug on the layout set.
  void installAug(int kind, int mode, int jacNz, int slackJacNz) {
    b.layout.numJacNz = jacNz;
    b.layout.numSlackJacNz = slackJacNz;
    b.systems.augPatternMode = mode;
    const int pairTerms = mode == 2 ? 2 * b.layout.numPairs : 0;
    b.systems.augOrder = mode == 2 ? b.layout.numBarVars + b.layout.numGenRows + b.layout.numFixedRows
                                   : b.layout.numBarVars + b.layout.numRows;
    b.systems.augNz = b.layout.numEqRows + b.layout.numFixedRows + b.layout.numJacNz + b.layout.numBarVars - pairTerms;
    if (mode == 2)
      setDoubles(&b.systems.augBoundDiag, std::vector<double>(b.layout.numPairs > 0 ? b.layout.numPairs : 1, 0.0));
    b.systems.augSystem.kind = b.systems.augSolverKind = kind;
    BarrierSystemSizes sizes{};
    sizes.primalPlusRows = b.layout.numPrimal + b.layout.numRows;
    sizes.augEntries = b.systems.augNz;
    sizes.growthDivisor = 4;
    sizeBarrierSolverArrays(&b.systems.augSystem, BARRIER_AUG, sizes);
    initaug(ctx);
  }

  // solveaug with fresh work vectors.
  void solve(const std::vector<double> &bx, const std::vector<double> &by, std::vector<double> *x,
             std::vector<double> *y, int refine) {
    const size_t n = (size_t)(b.layout.numPrimal + b.layout.numRows);
    std::vector<double> w(n), r(n), best(n), corr(n);
    x->assign((size_t)b.layout.numPrimal, 0.0);
    y->assign((size_t)b.layout.numRows, 0.0);
    solveaug(ctx, x->data(), y->data(), bx.data(), by.data(), w.data(), r.data(), best.data(), corr.data(), refine);
  }
};
