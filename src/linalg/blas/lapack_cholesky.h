// LAPACK's dense Cholesky factorization.
#pragma once

#include "core/context.h"

// Factors the leading n x n block of a (by columns, leading dimension lda)
// as L L^T in its lower triangle (lower 1) or U^T U in its upper triangle;
// returns LAPACK's info: 0, or the order of the first minor that is not
// positive definite.
int lapackDpotrf(ODX_context *ctx, int lower, int n, double *a, int lda);
