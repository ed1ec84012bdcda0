/*
 * Factors small row-stored matrices by Gaussian elimination with partial pivoting and solves with
 * the result. linpackDgefa works column by column through strides of lda and records its row
 * exchanges in pivots; linpackDgesl must get the same a and pivots, unchanged, to replay them.
 */
#include "linalg/dense/linpack.h"

#include "core/kernel_accounting.h"
#include "linalg/blas/blas.h"

namespace {
struct LinpackAccounting : KernelAccounting {
  explicit LinpackAccounting(ODX_context *ctx)
      : KernelAccounting(ctx->blas.settings.debug, ctx->timers, TIMER_LINPACK, &ctx->stats.linpackCalls) {}
};
}  // namespace

void linpackDgefa(ODX_context *ctx, double *a, int lda, int n, int *pivots, int *info) {
  LinpackAccounting accounting(ctx);
  auto at = [a, lda](int i, int j) -> double & { return a[(long)i * lda + j]; };

  *info = 0;
  for (int k = 0; k < n - 1; k++) {
    // A "column" of the row-by-row storage runs with stride lda.
    int l = k + blasIdamax(ctx, n - k, &at(k, k), lda);
    pivots[k] = l + 1;
    if (at(l, k) == 0.0) {
      *info = k + 1;
      // The largest candidate is zero, so the column needs no elimination; factoring continues
      // with the next one.
      continue;
    }
    if (l != k) {
      double t = at(l, k);
      at(l, k) = at(k, k);
      at(k, k) = t;
    }
    int below = n - k - 1;
    // Multipliers are stored negated so that updates are plain additions. For rows (2, 1) and (4,
    // 3), the exchange gives pivot 4, the multiplier is -0.5, and the last diagonal becomes 1 -
    // 0.5 * 3 = -0.5.
    blasDscal(ctx, below, -1.0 / at(k, k), &at(k + 1, k), lda);
    for (int j = k + 1; j < n; j++) {
      // Only columns from k on are exchanged; earlier multipliers stay where they were, so
      // linpackDgesl must interleave exchanges with elimination instead of permuting b up front.
      double t = at(l, j);
      if (l != k) {
        at(l, j) = at(k, j);
        at(k, j) = t;
      }
      blasDaxpy(ctx, below, t, &at(k + 1, k), lda, &at(k + 1, j), lda);
    }
  }
  if (n > 0) {
    pivots[n - 1] = n;
    if (at(n - 1, n - 1) == 0.0) *info = n;
  }
}

void linpackDgesl(ODX_context *ctx, const double *a, int lda, int n, const int *pivots, double *b, int job) {
  LinpackAccounting accounting(ctx);
  auto at = [a, lda](int i, int j) -> const double & { return a[(long)i * lda + j]; };

  if (job == 0) {
    // L y = P b, then U x = y.
    for (int k = 0; k < n - 1; k++) {
      int l = pivots[k] - 1;
      double t = b[l];
      if (l != k) {
        b[l] = b[k];
        b[k] = t;
      }
      blasDaxpy(ctx, n - k - 1, t, &at(k + 1, k), lda, &b[k + 1], 1);
    }
    for (int k = n - 1; k >= 0; k--) {
      b[k] /= at(k, k);
      // Once b[k] is final, its multiple of column k is removed from the entries above.
      blasDaxpy(ctx, k, -b[k], &at(0, k), lda, &b[0], 1);
    }
    return;
  }
  // U^T y = b, then L^T x = y with the exchanges undone in reverse.
  for (int k = 0; k < n; k++) {
    double t = blasDdot(ctx, k, &at(0, k), lda, &b[0], 1);
    b[k] = (b[k] - t) / at(k, k);
  }
  for (int k = n - 2; k >= 0; k--) {
    // The multipliers are negated, so the dot product is added, and the exchange must come after
    // it.
    b[k] += blasDdot(ctx, n - k - 1, &at(k + 1, k), lda, &b[k + 1], 1);
    int l = pivots[k] - 1;
    if (l != k) {
      double t = b[l];
      b[l] = b[k];
      b[k] = t;
    }
  }
}
