// Line searches on the quadratic model of the merit function along a
// segment t(alpha) = dC + alpha s: the plain backtracking of a segment that
// stays in the bounds, the projected search of one that leaves them, and
// the EQP line search that picks between the two.  A trial is accepted
// when q(t) <= target - w max(0, -g't).
#pragma once

#include "core/context.h"

struct SegmentSearch {
  const double *dC;        // segment start (ignored fromOrigin)
  const double *s;         // segment direction
  const double *baseRows;  // fromOrigin: the row values at the start
  double target;           // model value to beat
  double weight;           // sufficient-decrease weight w
  double alpha0;           // first trial length
  bool fromOrigin;         // the segment starts at d = 0
};

// Backtracking by halving from alpha0.  *alphaOut = the accepted length
// (0 below 2e-16, the model value then the target), qd the model value.
// Keeps the linear model values of the last and first trials in
// qLinTrial and qLinFirstTrial.  1 when a Hessian-vector product failed.
int segmentBacktrack(ODX_context *ctx, const SegmentSearch &search, double *alphaOut);

// The EQP line search from the Cauchy point along segmentDir: accepts a
// trial as soon as its model value does not exceed qCauchy.  The final
// length goes to *alphaOut and the model value to qd.
int eqpLineSearch(ODX_context *ctx, double *alphaOut);
