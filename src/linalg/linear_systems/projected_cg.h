// Projected conjugate gradients: approximately minimizes
//   q(p) = g^T p + 1/2 p^T H p   subject to  A p = 0,  p^T p <= radiusSq,
// asking the running method for one Hessian-vector product per iteration
// and projecting every residual onto the null space of A with the method's
// factored augmented system [I A^T; A 0] (or, under linsolver qr, its dense
// QR factor).  The calling method passes its product and its AUG solve
// (ProjectedCgMethod), and the few pieces of its state the iteration reads
// (ProjectedCgCaller).  Both methods stand above the linear algebra, so
// they travel as function pointers rather than as direct calls.
//
// Trouble is not an error: it is reported in the caller's trouble flag and in
// *augRegularizeRequest (the caller passes &progress.augRegularizeRequest),
// and the best available p is returned.  All vectors belong to the caller;
// nothing is allocated here.  n, m and nnz are passed by pointer, as the
// two callers (the barrier CG step and the active-set EQP step) hold them.
#pragma once

#include "core/context.h"
#include "core/fields/linsolver_workspace.h"
#include "linalg/dense/dense_qr.h"

// What the iteration reads of the calling method's state.
struct ProjectedCgCaller {
  const LinsolverWorkspace *aug;  // its AUG: a low pivot threshold lets trouble ask for regularization
  DenseQRFactor *qr;              // its dense factor under linsolver qr, of order qrCols x qrRows
  int qrCols;
  int qrRows;
  int *trouble;             // set to 1 on trouble; null when the method keeps no such flag
  bool startShift;          // the barrier's start-point shift is running
  bool multiplierResidual;  // a reset residual starts from -g + A^T lambda, not -g
  int limitFactor;          // iteration limit limitFactor * (n - m) when maxcgit is below 1
  int maxcgit;              // the iteration limit asked for (maxcgit - 1 iterations); below 1: none
  bool qrRoute;             // linsolver qr: project with the dense QR factor, not the AUG solve
};

// The calling method's operations.
struct ProjectedCgMethod {
  // Hd := H d with the Hessian triplets passed to projectedCG (lambda:
  // the barrier's multipliers); non-zero when the product cannot be formed.
  int (*hessVec)(ODX_context *ctx, const double *lambda, int hessNnz, const double *hessVal, const int *hessRow,
                 const int *hessCol, const double *d, double *Hd);
  // [I A^T; A 0] (x, y) = (rhs1, rhs2) with the method's factored AUG
  // (x: n entries, y: m); aug1..aug4 are the work vectors passed in.
  void (*augSolve)(ODX_context *ctx, int n, int m, double *x, double *y, const double *rhs1, const double *rhs2,
                   double *aug1, double *aug2, double *aug3, double *aug4);
  // Its state for a problem of n unknowns and m rows.
  ProjectedCgCaller (*caller)(ODX_context *ctx, int n, int m);
};

// Exit phases of projectedCG.
enum ProjectedCgPhase {
  PCG_RUNNING = 0,       // left when the Hessian-vector product failed
  PCG_NOTHING_TO_DO = 1,  // first projected residual negligible, negative or huge: p = 0
  PCG_CONVERGED = 2,
  PCG_NEGATIVE_CURVATURE = 3,  // p moved to the boundary along d (not during the start-point shift)
  PCG_TRUST_BOUNDARY = 4,      // p moved to the boundary along d
  PCG_ITERATION_LIMIT = 5,
  PCG_RESIDUAL_BLOWUP = 6,  // p is the first iterate
  PCG_TIME_LIMIT = 8,
};

// Projects r (n entries) onto the null space of A (m x n, 1-based
// coordinates): s := P r, e := the multipliers of the projection (m).  The
// result is checked with projectionResidualRatio and refined (at most seven
// passes); b (n), c (n), dmul (m) and w (m) are work vectors, aug1..aug4
// the AUG solve's work vectors (numPrimal + numRows).
void projectOntoNullSpace(ODX_context *ctx, const int *n, const int *m, const double *r, double *s, const int *nnz,
                          const double *jacVal, const int *jacRow, const int *jacCol, const double *rowScale,
                          double *b, double *c, double *dmul, double *w, double *e, double *aug1, double *aug2,
                          double *aug3, double *aug4, int *augRegularizeRequest, const ProjectedCgMethod &method);

// How far s is from the null space of A: w := A s and the largest
// |w_i| / rowScale_i (1e16 for a row with rowScale_i <= 1e-15), divided by
// norm.  norm <= 0: w := 0 and 0.
double projectionResidualRatio(ODX_context *ctx, const int *n, const int *m, const int *nnz, const double *jacVal,
                               const int *jacRow, double norm, const int *jacCol, const double *rowScale,
                               const double *s, double *w);

// The projected CG from p = 0.  rowScale holds the squared Jacobian row
// norms; lambda (barrier only) the current multipliers; the Hessian
// triplets are passed unchanged to the product.  Outputs: p, Hd (the last
// product), *phase, *tolerance, firstIterate (p after the first iteration),
// *iterations.  pTrial, c, r, z, d (n) and dmul, w, e (m) are work
// vectors; on return e holds the multipliers of the last projection.
// Returns 0, 1 when the Hessian-vector product failed (returnCode set by
// it), -1 at a time limit (phase 8).
int projectedCG(ODX_context *ctx, const int *n, const int *m, const int *nnz, const double *jacVal, double radiusSq,
                const int *jacRow, const int *jacCol, const double *rowScale, double *Hd, double *p, const double *g,
                int *phase, const double *lambda, int hessNnz, const double *hessVal, const int *hessRow,
                const int *hessCol, double *tolerance, double *firstIterate, double *pTrial, double *c, double *r,
                double *z, double *d, double *dmul, double *w, double *e, double *aug1, double *aug2, double *aug3,
                double *aug4, int *augRegularizeRequest, int *iterations, const ProjectedCgMethod &method);
