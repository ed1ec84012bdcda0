/*
 * Passes by-value arguments to LAPACK's by-pointer Cholesky routine, which overwrites the chosen
 * triangle.
 */
#include "linalg/blas/lapack_cholesky.h"

#include <stddef.h>

extern "C" void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info, size_t uploLength);

int lapackDpotrf(ODX_context *, int lower, int n, double *a, int lda) {
  // An empty or negative order reports success without touching a.
  if (n <= 0) return 0;
  const char uplo = lower != 0 ? 'L' : 'U';
  int info = 0;
  dpotrf_(&uplo, &n, a, &lda, &info, 1);
  return info;
}
