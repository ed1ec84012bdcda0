// Products and solves with the compact limited-memory BFGS form.
#include <algorithm>

#include "linalg/blas/blas.h"
#include "problem/quasi_newton/quasi_newton.h"

LbfgsForm lbfgsForm(const ODX_context *ctx) {
  const QuasiNewtonState &q = ctx->quasiNewton;
  return LbfgsForm{ctx->internal.numVars, ctx->options.lmsize, ctx->progress.lbfgsMiddleLd, q.lbfgsPairCount,
                   q.lbfgsOldest,         q.lbfgsTheta,         q.lbfgsS,                    q.lbfgsY,
                   q.lbfgsMiddleFactor};
}

void lbfgsTriSolve(ODX_context *ctx, const double *R, int ld, double *v, int k) {
  if (k <= 0) return;
  const int order = 2 * k, one = 1;
  const double alpha = 1.0;
  // M^-1 = R^-1 E R^-T with E = diag(-I, I): R^T z = v, then R x = E z, so
  // R itself is never changed.
  blasDtrsm(ctx, 1, 1, 2, 2, &order, &one, &alpha, R, &ld, v, &ld);
  for (int i = 0; i < k; i++) v[i] = -v[i];
  blasDtrsm(ctx, 1, 1, 1, 2, &order, &one, &alpha, R, &ld, v, &ld);
}

void lbfgsHessVec(ODX_context *ctx, const LbfgsForm &f, const double *v, double *out, double *work) {
  const int n = f.n, k = f.pairs, ld = f.lmsize;
  // With no pairs there is no middle matrix to solve with, so B is the identity and theta plays no
  // part.
  if (k == 0) {
    std::copy(v, v + n, out);
    return;
  }
  // Gathers W^T v: the Y products fill work[0..k-1] and the theta S products work[k..2k-1], the
  // block order of R. Pairs run oldest first, as in R: with lmsize 3 and oldest 2 they sit in
  // columns 1, 2, 0.
  for (int j = 0; j < k; j++) {
    const int c = lbfgsColumn(f, j);
    work[j] = blasDdot(ctx, n, f.Y + c, ld, v, 1);
    work[k + j] = f.theta * blasDdot(ctx, n, f.S + c, ld, v, 1);
  }
  lbfgsTriSolve(ctx, f.R, f.middleLd, work, k);
  // Starts from theta v; the loop below subtracts W times the solved coefficients.
  for (int i = 0; i < n; i++) out[i] = f.theta * v[i];
  for (int j = 0; j < k; j++) {
    const int c = lbfgsColumn(f, j);
    blasDaxpy(ctx, n, -work[j], f.Y + c, ld, out, 1);
    blasDaxpy(ctx, n, -f.theta * work[k + j], f.S + c, ld, out, 1);
  }
}

void lbfgsHessVec(ODX_context *ctx, int n, const double *v, double *out) {
  LbfgsForm f = lbfgsForm(ctx);
  // The caller's n sets the length of the products, while the stride stays lmsize. The work array
  // is the context's, so each call overwrites it.
  f.n = n;
  lbfgsHessVec(ctx, f, v, out, ctx->quasiNewton.lbfgsWork);
}
