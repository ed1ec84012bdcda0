// Dense QR least squares: a QR factorization with column pivoting of the
// transposed constraint Jacobian, A^T P = Q R (A^T is n x m, stored by
// columns with leading dimension n), and the questions the augmented system
// would answer, answered from it: minimum-norm solutions of A x = b,
// least-squares multipliers, projections onto the null space of A and
// solves with A A^T.
#pragma once

#include "core/fields/dense_qr_factor.h"

struct ODX_context;
// Sizes the record for an n x m A^T (the arrays only grow).
void sizeDenseQRFactor(ODX_context *ctx, DenseQRFactor *qr, int n, int m);
void freeDenseQRFactor(DenseQRFactor *qr);

// Factors A^T (in factor, leading dimension ld = n) and forms Q.  Returns
// the status of the formation of Q (0, or LAPACK's negative
// invalid-argument index).
int qrFactorJacobian(ODX_context *ctx, int n, int m, double *factor, double *orthogonal, int ld, double rankTol,
                     int *columnPivots, int *inversePivots, double *tau, int *rank, double *work, int workLength);

// Minimum-norm x (n entries) with A x = b (m entries); equations beyond the
// rank are dropped.  tau, work and workLength are not read.  Returns 0.
int qrMinNormSolve(ODX_context *ctx, int n, int m, int rank, const double *factor, const double *orthogonal,
                   int ld, const int *inversePivots, const double *tau, double *work, int workLength, const double *b,
                   double *x);

// Least-squares x (m entries) minimizing ||A^T x - b|| for b of n entries;
// components beyond the rank are 0.  Returns the status of applying Q^T;
// on a negative status x is not written.  LAPACK writes into factor while
// it applies Q^T and restores it before returning.
int qrLeastSquaresSolve(ODX_context *ctx, int n, int m, int rank, double *factor, int ld,
                        const int *columnPivots, const double *tau, double *work, int workLength, const double *b,
                        double *x);

// y = Z Z^T x: the orthogonal projection of x (n entries) onto the null
// space of A, Z the last n - rank columns of Q.  m, factor, columnPivots,
// tau, work and workLength are not read.
void qrNullSpaceProject(ODX_context *ctx, int n, int m, int rank, const double *factor, const double *orthogonal,
                        int ld, const int *columnPivots, const double *tau, double *work, int workLength,
                        const double *x, double *y);

// Solves R^T R z = b on the leading rank block, in the pivoted order of the
// factorization (no permutation is applied); x beyond the rank is 0.  n only
// sizes the temporary.
void qrSolveNormal(ODX_context *ctx, int n, int m, int rank, const double *factor, int ld, const double *b,
                   double *x);
