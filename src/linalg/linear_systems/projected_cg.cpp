#include "linalg/linear_systems/projected_cg.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "core/fields/linsolver_workspace.h"
#include "core/log_writer.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/blas/blas_threads.h"
#include "linalg/dense/dense_qr.h"
#include "linalg/kernels/coo_products.h"

namespace {

// A first projection passes at 100 machine epsilons; a refined one must
// reach one epsilon.
constexpr double FIRST_PROJECTION_TOL = 2.220446049250313e-14;
constexpr double REFINED_PROJECTION_TOL = 2.220446049250313e-16;
constexpr int PROJECTION_REFINEMENTS = 7;
// A projection still this far off after refinement is CG trouble.
constexpr double PROJECTION_TROUBLE_RATIO = 1e-4;
// A row this short cannot scale the accuracy test: it always counts as off.
constexpr double TINY_ROW_SCALE = 1e-15;
constexpr double TINY_ROW_RATIO = 1e16;
// Pivot thresholds above this already pivot for stability; regularizing
// the AUG is then the remaining remedy only below it.
constexpr double LOW_PIVOT_THRESHOLD = 0.5;
// r^T z at or beyond these: the projection is unreliable, resp. useless.
constexpr double HUGE_RHO = 1e20;
constexpr double HOPELESS_RHO = 1e100;
// A negative first r^T z below this asks for AUG regularization.
constexpr double NEGATIVE_RHO_REGULARIZE = -1e-8;
constexpr double NEGLIGIBLE_RESIDUAL = 1e-10;
constexpr double SHIFT_RELATIVE_TOL = 1e-6;
constexpr double RELATIVE_TOL = 0.01;

bool lowPivotThreshold(const ProjectedCgCaller &caller) { return caller.aug->cntl[0] <= LOW_PIVOT_THRESHOLD; }

void markTrouble(const ProjectedCgCaller &caller) {
  if (caller.trouble != nullptr) *caller.trouble = 1;
}

// A test that a NaN passes: the comparisons are written so that NaN is
// not "worse".
bool projectionAccepted(double ratio, double dot, double tol) { return !(ratio > tol) && !(dot < 0.0); }

// Solves [I A^T; A 0] (x, y) = (rhs1, rhs2) with the calling method's
// factors.  The QR route projects rhs1 and takes its least-squares
// multipliers; it ignores rhs2.
void augmentedSolve(ODX_context *ctx, const ProjectedCgMethod &method, const ProjectedCgCaller &caller, int n, int m,
                    double *x, double *y, const double *rhs1, const double *rhs2, double *aug1, double *aug2,
                    double *aug3, double *aug4) {
  if (caller.qrRoute) {
    DenseQRFactor &qr = *caller.qr;
    const int nq = caller.qrCols, mq = caller.qrRows;
    qrNullSpaceProject(ctx, nq, mq, qr.rank, qr.factor, qr.orthogonal, nq, qr.columnPivots, qr.tau, qr.work,
                       qr.workLength, rhs1, x);
    qrLeastSquaresSolve(ctx, nq, mq, qr.rank, qr.factor, nq, qr.columnPivots, qr.tau, qr.work, qr.workLength, rhs1,
                        y);
    return;
  }
  method.augSolve(ctx, n, m, x, y, rhs1, rhs2, aug1, aug2, aug3, aug4);
}

// Step length to the trust-region boundary from p along d.
double boundaryStep(ODX_context *ctx, int n, const double *p, const double *d, double radiusSq) {
  const double dd = blasDdot(ctx, n, d, 1, d, 1);
  const double pp = blasDdot(ctx, n, p, 1, p, 1);
  const double pd = blasDdot(ctx, n, p, 1, d, 1);
  double disc = pd * pd + dd * (radiusSq - pp);
  if (disc < 0.0) {
    disc = 0.0;
    if (ctx->blas.settings.debug == 1) printMessage(ctx, "ERROR: negative square root!\n");
  }
  return dd > 0.0 ? (sqrt(disc) - pd) / dd : 0.0;
}

}  // namespace

double projectionResidualRatio(ODX_context *ctx, const int *n, const int *m, const int *nnz, const double *jacVal,
                               const int *jacRow, double norm, const int *jacCol, const double *rowScale,
                               const double *s, double *w) {
  if (!(norm <= 0.0)) {
    cooMatVec(ctx, 1, *n, *m, *nnz, jacVal, jacRow, jacCol, s, w);
    // Magnitudes: a row far off on the negative side is as far off as one
    // on the positive side.
    double ratio = 0.0;
    for (int i = 0; i < *m; i++) {
      const double q = rowScale[i] <= TINY_ROW_SCALE ? TINY_ROW_RATIO : fabs(w[i]) / rowScale[i];
      if (q > ratio || q != q) ratio = q;
    }
    return ratio / norm;
  }
  memset(w, 0, (size_t)*m * sizeof(double));
  return 0.0;
}

void projectOntoNullSpace(ODX_context *ctx, const int *n, const int *m, const double *r, double *s, const int *nnz,
                          const double *jacVal, const int *jacRow, const int *jacCol, const double *rowScale,
                          double *b, double *c, double *dmul, double *w, double *e, double *aug1, double *aug2,
                          double *aug3, double *aug4, int *augRegularizeRequest, const ProjectedCgMethod &method) {
  const int nn = *n, mm = *m;
  if (mm == 0) {
    blasDcopy(ctx, nn, r, 1, s, 1);
    return;
  }
  const ProjectedCgCaller caller = method.caller(ctx, nn, mm);
  // The right-hand side (r, 0): w is free until the first check writes A s
  // into it.
  memset(w, 0, (size_t)mm * sizeof(double));
  augmentedSolve(ctx, method, caller, nn, mm, s, e, r, w, aug1, aug2, aug3, aug4);
  auto projectionVerdict = [&](double tol) {
    const double ratio = fabs(projectionResidualRatio(ctx, n, m, nnz, jacVal, jacRow, blasDnrm2(ctx, nn, s, 1),
                                                      jacCol, rowScale, s, w));
    const double dot = blasDdot(ctx, nn, r, 1, s, 1);
    return std::make_pair(projectionAccepted(ratio, dot, tol), ratio);
  };
  auto verdict = projectionVerdict(FIRST_PROJECTION_TOL);
  if (verdict.first) return;
  for (int pass = 0; pass < PROJECTION_REFINEMENTS; pass++) {
    // Residual of the augmented system: (r - s - A^T e, -A s).
    cooMatTransVec(ctx, 1, nn, mm, *nnz, jacVal, jacRow, jacCol, e, c);
    blasDaxpy(ctx, nn, 1.0, s, 1, c, 1);
    blasDscal(ctx, nn, -1.0, c, 1);
    blasDaxpy(ctx, nn, 1.0, r, 1, c, 1);
    blasDscal(ctx, mm, -1.0, w, 1);
    augmentedSolve(ctx, method, caller, nn, mm, b, dmul, c, w, aug1, aug2, aug3, aug4);
    blasDaxpy(ctx, nn, 1.0, b, 1, s, 1);
    blasDaxpy(ctx, mm, 1.0, dmul, 1, e, 1);
    verdict = projectionVerdict(REFINED_PROJECTION_TOL);
    if (verdict.first) return;
  }
  if (verdict.second > PROJECTION_TROUBLE_RATIO) markTrouble(caller);
  if (lowPivotThreshold(caller)) *augRegularizeRequest = 1;
}

int projectedCG(ODX_context *ctx, const int *n, const int *m, const int *nnz, const double *jacVal, double radiusSq,
                const int *jacRow, const int *jacCol, const double *rowScale, double *Hd, double *p, const double *g,
                int *phase, const double *lambda, int hessNnz, const double *hessVal, const int *hessRow,
                const int *hessCol, double *tolerance, double *firstIterate, double *pTrial, double *c, double *r,
                double *z, double *d, double *dmul, double *w, double *e, double *aug1, double *aug2, double *aug3,
                double *aug4, int *augRegularizeRequest, int *iterations, const ProjectedCgMethod &method) {
  const int nn = *n, mm = *m;
  SolveProgress &sp = ctx->progress;
  const ProjectedCgCaller caller = method.caller(ctx, nn, mm);
  const int maxcgit = caller.maxcgit;
  const int limit = maxcgit >= 1 ? maxcgit - 1 : caller.limitFactor * (nn - mm);
  auto trouble = [&] { markTrouble(caller); };
  auto project = [&](const double *in, double *out) {
    projectOntoNullSpace(ctx, n, m, in, out, nnz, jacVal, jacRow, jacCol, rowScale, pTrial, c, dmul, w, e, aug1, aug2,
                         aug3, aug4, augRegularizeRequest, method);
  };

  // One BLAS thread count for the whole iteration: each projection is a
  // back-solve, and a switch per solve would cost more than the solve.
  BlasSingleThread oneThread;
  *iterations = 0;
  *phase = PCG_RUNNING;
  const bool shift = caller.startShift;
  sp.cgResetResidual = shift ? 0 : 1;

  memset(p, 0, (size_t)nn * sizeof(double));
  memset(firstIterate, 0, (size_t)nn * sizeof(double));
  blasDcopy(ctx, nn, g, 1, r, 1);
  blasDscal(ctx, nn, -1.0, r, 1);
  if (sp.cgResetResidual != 0 && caller.multiplierResidual && mm > 0) {
    cooMatTransVec(ctx, 1, nn, mm, *nnz, jacVal, jacRow, jacCol, lambda, pTrial);
    blasDaxpy(ctx, nn, 1.0, pTrial, 1, r, 1);
  }
  project(r, z);
  blasDcopy(ctx, nn, z, 1, d, 1);
  double rho = blasDdot(ctx, nn, r, 1, z, 1);
  sp.cgRho = sp.cgRhoPrev = rho;

  if (rho < 0.0 || rho != rho) {
    trouble();
    if (rho < NEGATIVE_RHO_REGULARIZE && lowPivotThreshold(caller)) *augRegularizeRequest = 1;
    *phase = PCG_NOTHING_TO_DO;
    return 0;
  }
  if (rho >= HUGE_RHO) trouble();
  if (rho >= HOPELESS_RHO) {
    *augRegularizeRequest = 1;
    *phase = PCG_NOTHING_TO_DO;
    return 0;
  }
  if (sqrt(rho) < NEGLIGIBLE_RESIDUAL) {
    *phase = PCG_NOTHING_TO_DO;
    return 0;
  }
  *tolerance = shift ? std::max(NEGLIGIBLE_RESIDUAL, SHIFT_RELATIVE_TOL * sqrt(rho)) : RELATIVE_TOL * sqrt(rho);

  int result = 0;
  for (;;) {
    ++*iterations;
    if (method.hessVec(ctx, lambda, hessNnz, hessVal, hessRow, hessCol, d, Hd) != 0) return 1;
    const double curv = blasDdot(ctx, nn, d, 1, Hd, 1);
    if (curv <= 0.0) {
      if (!shift) blasDaxpy(ctx, nn, boundaryStep(ctx, nn, p, d, radiusSq), d, 1, p, 1);
      *phase = PCG_NEGATIVE_CURVATURE;
      break;
    }
    const double alpha = sp.cgRho / curv;
    blasDcopy(ctx, nn, p, 1, pTrial, 1);
    blasDaxpy(ctx, nn, alpha, d, 1, pTrial, 1);
    if (blasDdot(ctx, nn, pTrial, 1, pTrial, 1) >= radiusSq) {
      blasDaxpy(ctx, nn, boundaryStep(ctx, nn, p, d, radiusSq), d, 1, p, 1);
      *phase = PCG_TRUST_BOUNDARY;
      break;
    }
    blasDcopy(ctx, nn, pTrial, 1, p, 1);
    if (*iterations == 1) blasDcopy(ctx, nn, p, 1, firstIterate, 1);

    blasDaxpy(ctx, nn, -alpha, Hd, 1, r, 1);
    project(r, z);
    if (sp.cgResetResidual != 0) blasDcopy(ctx, nn, z, 1, r, 1);

    rho = blasDdot(ctx, nn, r, 1, z, 1);
    sp.cgRho = rho;
    if (rho < 0.0) {
      // Rounding made the projected residual negative: converged as far as
      // it can tell.
      sp.cgRho = 0.0;
      trouble();
    } else if (rho >= HUGE_RHO || rho != rho) {
      trouble();
      blasDcopy(ctx, nn, firstIterate, 1, p, 1);
      *phase = PCG_RESIDUAL_BLOWUP;
      break;
    }
    if (sqrt(sp.cgRho) <= *tolerance) {
      *phase = PCG_CONVERGED;
      break;
    }
    if (*iterations > limit) {
      trouble();
      *phase = PCG_ITERATION_LIMIT;
      break;
    }
    if (solveTimeUsedUp(ctx)) {
      *phase = PCG_TIME_LIMIT;
      result = -1;
      break;
    }
    const double beta = sp.cgRho / sp.cgRhoPrev;
    sp.cgRhoPrev = sp.cgRho;
    blasDscal(ctx, nn, beta, d, 1);
    blasDaxpy(ctx, nn, 1.0, z, 1, d, 1);
    sp.cgRho = blasDdot(ctx, nn, z, 1, d, 1);
  }
  if (*iterations == 1) blasDcopy(ctx, nn, p, 1, firstIterate, 1);
  return result;
}
