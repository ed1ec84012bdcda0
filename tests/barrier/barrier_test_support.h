// Hand-built barrier states of a few variables for the barrier tests: the
// arrays go through the memory helpers into the context's own slots, so the
// context's release frees them.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "barrier/basics/barrier_jacobian.h"
#include "barrier/evaluation/barrier_values.h"
#include "linalg/dense/dense_qr.h"
#include "core/memory.h"
#include "problem/problem_fixtures.h"
#include "test_support.h"

// The dense QR factor of the state's current barrier Jacobian with rank
// tolerance 1e-14, as the gradient evaluation makes it under linsolver qr.
inline void factorStateJacobianQr(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  DenseQRFactor &qr = b.systems.qrFactor;
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  sizeDenseQRFactor(ctx, &qr, nP, nR);
  for (size_t k = 0; k < (size_t)nP * nR; k++) qr.factor[k] = 0.0;
  for (int k = 0; k < b.layout.numJacNz; k++)
    qr.factor[(barrierJacCol(b.layout, k) - 1) + (size_t)(barrierJacRow(b.layout, k) - 1) * nP] = barrierJacValue(b, k);
  qr.rankTol = 1e-14;
  qrFactorJacobian(ctx, nP, nR, qr.factor, qr.orthogonal, nP, qr.rankTol, qr.columnPivots, qr.inversePivots, qr.tau,
                   &qr.rank, qr.work, qr.workLength);
}

struct BarrierFixture {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  std::vector<double> c;  // internal constraint values
  BarrierPoint pt{};

  void setDoubles(double **slot, const std::vector<double> &v) {
    resizeDoubles(ctx, slot, v.empty() ? 1 : v.size());
    for (size_t i = 0; i < v.size(); i++) (*slot)[i] = v[i];
  }
  void setInts(int **slot, const std::vector<int> &v) {
    resizeInts(ctx, slot, v.empty() ? 1 : v.size());
    for (size_t i = 0; i < v.size(); i++) (*slot)[i] = v[i];
  }
  // The pairs' sides (1 lower), written by finishDimensions into the pair
  // rows of rowUpperSign (0 for a lower pair), the other rows 0.
  std::vector<int> pairLower;
  void setPairSides(const std::vector<int> &lower) { pairLower = lower; }
  // The derived dimensions from the counts the fixture sets.
  void finishDimensions() {
    b.layout.numVarsWithRelax = ip.numVars + b.layout.numRelaxVars;
    b.layout.numBarVars = b.layout.numVarsWithRelax + b.layout.numEqRelaxVars;
    b.layout.numGenRows = b.layout.numEqRows + b.layout.numIneqRows;
    b.layout.numSlacks = b.layout.numIneqRows + b.layout.numPairs;
    b.layout.numPrimal = b.layout.numBarVars + b.layout.numSlacks;
    b.layout.numRows = b.layout.numGenRows + b.layout.numFixedRows + b.layout.numPairs;
    b.layout.relaxActive = b.layout.numRelaxVars > 0;
    if (!pairLower.empty()) {
      std::vector<int> sign(b.layout.numRows, 0);
      const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
      for (size_t a = 0; a < pairLower.size(); a++) sign[firstPairRow + a] = pairLower[a] != 0 ? 0 : 1;
      setInts(&b.layout.rowUpperSign, sign);
    }
    setDoubles(&b.iterate.residual, std::vector<double>(b.layout.numRows, 0.0));
    setDoubles(&b.iterate.rowGap, std::vector<double>(b.layout.numRows, 0.0));
    setDoubles(&b.step.slackStepRatio, std::vector<double>(b.layout.numSlacks, 1.0));
    if (b.layout.genRowIsRange == nullptr) setInts(&b.layout.genRowIsRange, std::vector<int>(b.layout.numGenRows, 0));
    b.step.fracToBoundary = 0.995;
    b.feasibility.objWeight = 1.0;
  }
  // Two variables, row 1 an equality, rows 2 and 3 inequalities of which
  // row 3 is a range constraint whose pair is the last row, with the given
  // fixed-variable rows and pairs (1-based variables, lower flags); the
  // derived dimensions follow.
  void rangeRowLayout(int fixedRows, const std::vector<int> &pairVar, const std::vector<int> &pairIsLower) {
    ip.numVars = 2;
    b.layout.numEqRows = 1;
    b.layout.numIneqRows = 2;
    b.layout.numFixedRows = fixedRows;
    b.layout.numPairs = (int)pairVar.size();
    b.layout.numRangeRows = 1;
    setInts(&b.layout.genRowIsRange, {0, 0, 1});
    setInts(&b.layout.pairVar, pairVar);
    setPairSides(pairIsLower);
    finishDimensions();
    setInts(&b.layout.genRowRangePair, {0, 0, b.layout.numRows});
  }
  // The current point: primal values, constraint values, objective and mu.
  void setPoint(const std::vector<double> &primal, const std::vector<double> &cValues, double f, double mu) {
    setDoubles(&b.iterate.primal, primal);
    c = cValues;
    pt = BarrierPoint{};
    pt.primal = b.iterate.primal;
    pt.c = c.data();
    pt.f = f;
    pt.mu = mu;
    pt.residual = b.iterate.residual;
    pt.rowGap = b.iterate.rowGap;
  }
  double slack(int k) const { return b.iterate.primal[b.layout.numBarVars + k]; }

  // One free variable and one constraint with the given bounds (class from
  // them): one inequality row, its slack at primal[1].
  void oneInequality(double cLo, double cUp) {
    oneConstraintRow(cLo, cUp);
    finishDimensions();
  }
  // The variable, the constraint and its inequality row, without the
  // derived dimensions.
  void oneConstraintRow(double cLo, double cUp) {
    ip.numVars = 1;
    ip.numCons = 1;
    setInts(&ip.cBndClass, {cLo > -INF ? (cUp < INF ? 3 : 1) : 2});
    b.layout.numIneqRows = 1;
    setInts(&b.layout.conRowPos, {1});
    setDoubles(&b.layout.rowLower, {cLo});
    setDoubles(&b.layout.rowUpper, {cUp});
  }

  // One free variable and the range row 1 <= c <= 3: row slack s1 at
  // primal[1], its pair (upper side, bound w = 2) slack s2 at primal[2].
  void oneRangeRow() {
    oneConstraintRow(1.0, 3.0);
    b.layout.numRangeRows = 1;
    b.layout.numPairs = 1;
    setInts(&b.layout.genRowIsRange, {1});
    setInts(&b.layout.genRowRangePair, {2});  // rows: the range row, then its pair
    setInts(&b.layout.pairVar, {2});          // the row slack
    setPairSides({0});
    setDoubles(&b.layout.pairBound, {2.0});
    finishDimensions();
  }

  // Two variables x0, x1 >= 0 in the complementarity pair of an MPEC: two
  // lower pairs with bound 0, their slacks at primal[2] and primal[3].
  void complementarityPair() {
    ip.numVars = 2;
    ip.isMPEC = 1;
    ip.numCompPairs = 1;
    setInts(&ip.compList1, {0});
    setInts(&ip.compList2, {1});
    setInts(&ip.compPartner, {1, 0});
    b.layout.numPairs = 2;
    setInts(&b.layout.pairVar, {1, 2});
    setPairSides({1, 1});
    setDoubles(&b.layout.pairBound, {0.0, 0.0});
    finishDimensions();
  }

  // One free variable, the relaxed constraint c >= 1 (relaxation variable
  // r at primal[1], its row slack at primal[2]) and the pair r >= 0 (slack
  // at primal[3]).
  void relaxedInequality() {
    oneConstraintRow(1.0, INF);
    b.layout.numRelaxedCons = 1;
    b.layout.numRelaxedIneqCons = 1;
    b.layout.numRelaxVars = 1;
    b.layout.numPairs = 1;
    setInts(&b.layout.relaxedConList, {0});
    setInts(&b.layout.pairVar, {2});
    setPairSides({1});
    setDoubles(&b.layout.pairBound, {0.0});
    finishDimensions();
  }
};
