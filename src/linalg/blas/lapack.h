// The LAPACK routines the library calls, at their Fortran interface:
// trailing underscore, every argument by pointer, and a hidden length after
// each CHARACTER argument (always 1 here).
#pragma once

#include <stddef.h>

extern "C" {
// QR factorization with column pivoting: A P = Q R.
void dgeqp3_(const int *m, const int *n, double *a, const int *lda, int *jpvt, double *tau, double *work,
             const int *lwork, int *info);
// Forms the m x n matrix Q with orthonormal columns from k reflectors.
void dorgqr_(const int *m, const int *n, const int *k, double *a, const int *lda, const double *tau, double *work,
             const int *lwork, int *info);
// Applies Q or Q^T, given by k reflectors, to C from the left or right; A
// is modified during the call and restored on exit.
void dormqr_(const char *side, const char *trans, const int *m, const int *n, const int *k, double *a,
             const int *lda, const double *tau, double *c, const int *ldc, double *work, const int *lwork, int *info,
             size_t sideLength, size_t transLength);
// Cholesky factorization of a symmetric positive definite matrix (info > 0:
// the leading minor of that order is not positive definite).
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info, size_t uploLength);
// Solves with the factor dpotrf left.
void dpotrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda, double *b,
             const int *ldb, int *info, size_t uploLength);
// Bunch-Kaufman factorization of a symmetric indefinite matrix, P L D L^T P^T
// with 1 x 1 and 2 x 2 blocks in D (info > 0: D has an exact zero pivot).
void dsytrf_(const char *uplo, const int *n, double *a, const int *lda, int *ipiv, double *work, const int *lwork,
             int *info, size_t uploLength);
// Solves with the factors dsytrf left.
void dsytrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda, const int *ipiv,
             double *b, const int *ldb, int *info, size_t uploLength);
}
