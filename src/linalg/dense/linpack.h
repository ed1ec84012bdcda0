// LU factorization with partial pivoting and its solve, in the manner of
// LINPACK's DGEFA and DGESL, for small square matrices stored row by row:
// element (i, j) at a[i * lda + j].  The vector work goes through the BLAS
// wrappers; with debug 1 each call is timed in TIMER_LINPACK and counted.
#pragma once

#include "core/context.h"

// Overwrites a with U (on and above the diagonal) and the negated
// multipliers of L (below it).  pivots[k] is the 1-based row exchanged with
// row k at step k, pivots[n-1] = n.  info is 0, or the 1-based index of the
// last zero pivot met.
void linpackDgefa(ODX_context *ctx, double *a, int lda, int n, int *pivots, int *info);

// Solves A x = b (job 0) or A^T x = b (any other job) with the factors of
// linpackDgefa; b is overwritten with x.  It divides by the diagonal of U
// without a test: callers must not solve with factors whose info was not 0.
void linpackDgesl(ODX_context *ctx, const double *a, int lda, int n, const int *pivots, double *b, int job);
