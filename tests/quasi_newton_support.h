// Quasi-Newton arrays of a small problem owned by a test and lent to a
// context: the dense matrix, the limited-memory pairs and their factor,
// the work vectors of one update.
#pragma once

#include <vector>

#include "problem/quasi_newton/quasi_newton.h"

struct QuasiNewtonArrays {
  int n = 0, lmsize = 0;
  std::vector<double> dense, S, Y, R, y, bs, r;

  // Sizes the arrays for n variables and lmsize pairs and lends them to ctx.
  void attach(ODX_context *ctx, int vars, int pairs) {
    n = vars;
    lmsize = pairs;
    dense.assign((size_t)n * n, 0.0);
    S.assign((size_t)n * lmsize, 0.0);
    Y = S;
    R.assign((size_t)4 * lmsize * lmsize, 0.0);
    y.assign(n, 0.0);
    bs = r = y;
    QuasiNewtonState &q = ctx->quasiNewton;
    q.qnDenseHessian = dense.data();
    q.lbfgsS = S.data();
    q.lbfgsY = Y.data();
    q.lbfgsMiddleFactor = R.data();
    ctx->options.lmsize = lmsize;
    ctx->internal.numVars = n;
    ctx->progress.lbfgsMiddleLd = 2 * lmsize;
  }
  // Takes them back before the context is freed.
  static void detach(ODX_context *ctx) {
    QuasiNewtonState &q = ctx->quasiNewton;
    q.qnDenseHessian = q.lbfgsS = q.lbfgsY = q.lbfgsMiddleFactor = nullptr;
  }
  QuasiNewtonWork work() { return QuasiNewtonWork{y.data(), bs.data(), r.data()}; }
};
