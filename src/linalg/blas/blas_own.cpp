/*
 * Computes the BLAS routines with plain loops over column-stored matrices and strided vectors. The
 * kernels do no argument checks and rely on the wrappers for valid codes, sizes and increments.
 * Matrices are read through the Columns view, and a strided vector starts at the index firstIndex
 * gives. The triangular routines work in place, so the direction of each loop matters: it ensures
 * that an element is read before it is overwritten in a product, or after it is solved in a solve.
 */
#include "linalg/blas/blas_own.h"

#include <math.h>

#include "linalg/blas/blas.h"

namespace {

// Result of dnrm2 when the scaled sum of squares is NaN or infinite.
constexpr double NRM2_OVERFLOW = 1e100;

// Element (i, j), counted from 0, of a matrix stored by columns.
template <class T>
struct Columns {
  // Not owned; T is const double for operands that are only read.
  T *p;
  // Held as long so that j * ld is computed in long: with a 64-bit long, 50000 times 50000 does
  // not overflow as it would in int.
  long ld;
  // With ld 4, element (1, 2) is p[1 + 2 * 4], that is p[9].
  T &operator()(int i, int j) const { return p[i + j * ld]; }
};

// Index of the first logical element of a strided vector: a negative
// increment walks from the far end.
inline long firstIndex(int len, int inc) { return inc > 0 ? 0 : (long)(1 - len) * inc; }

// The beta step: 0 clears without reading, 1 leaves as is, else scales.
inline void scaleRows(const Columns<double> &c, int j, int i0, int i1, double beta) {
  // Rows run from i0 up to but not including i1. Storing 0 instead of multiplying matters, since 0
  // times NaN is NaN and old contents would survive.
  if (beta == 0.0) {
    for (int i = i0; i < i1; i++) c(i, j) = 0.0;
  } else if (beta != 1.0) {
    for (int i = i0; i < i1; i++) c(i, j) *= beta;
  }
}

inline void scaleColumn(const Columns<double> &b, int j, int rows, double s) {
  for (int i = 0; i < rows; i++) b(i, j) *= s;
}

// b(:, j) += s b(:, k)
inline void addColumn(const Columns<double> &b, int j, int k, int rows, double s) {
  for (int i = 0; i < rows; i++) b(i, j) += s * b(i, k);
}

// dtrsm and dtrmm with alpha 0 set B to zero and do nothing else.
bool clearedForZeroAlpha(double alpha, const Columns<double> &b, int rows, int cols) {
  // A is not read at all when alpha is 0, so NaN or a zero diagonal in it has no effect on the
  // cleared B.
  if (alpha != 0.0) return false;
  for (int j = 0; j < cols; j++) scaleRows(b, j, 0, rows, 0.0);
  return true;
}

// The operands of dtrsm and dtrmm.
struct TriangularOperands {
  // The kernels unpack this struct by position into A, B, nonUnit, upper and noTrans, so
  // reordering the fields would silently swap the flags.
  Columns<const double> A;
  Columns<double> B;
  bool nonUnit, upper, noTrans;
};

TriangularOperands triangularOperands(int uplo, int transa, int diag, const double *a, int lda, double *b,
                                      int ldb) {
  // Transpose codes 2 and 3 both give noTrans false.
  return {{a, lda}, {b, ldb}, diag == BLAS_NON_UNIT, uplo == BLAS_UPPER, transa == BLAS_NO_TRANS};
}

}  // namespace

// ---- level 1 --------------------------------------------------------------

int ownIdamax(int n, const double *x, int incx) {
  int best = 0;
  // Reads x[0] unconditionally, so n must be at least 1.
  double bestAbs = fabs(x[0]);
  long ix = incx;
  for (int i = 1; i < n; i++, ix += incx) {
    double v = fabs(x[ix]);
    // The strict comparison keeps the first of equal values: for -3, 3 the result is 0. A NaN
    // compares false, so a later one is passed over, while one in x[0] is never displaced.
    if (v > bestAbs) {
      best = i;
      bestAbs = v;
    }
  }
  return best;
}

void ownDswap(int n, double *x, int incx, double *y, int incy) {
  // For n 3 and incx -2 the start is (1 - 3) * -2 = 4, and the walk visits 4, 2, 0.
  long ix = firstIndex(n, incx), iy = firstIndex(n, incy);
  for (int i = 0; i < n; i++, ix += incx, iy += incy) {
    double t = x[ix];
    x[ix] = y[iy];
    y[iy] = t;
  }
}

void ownDscal(int n, double alpha, double *x, int incx) {
  if (incx == 1) {
    for (int i = 0; i < n; i++) x[i] *= alpha;
    return;
  }
  // The bound is computed in long and needs a positive incx: n 3 with incx 2 gives 6 and visits 0,
  // 2, 4.
  long end = (long)n * incx;
  for (long i = 0; i < end; i += incx) x[i] *= alpha;
}

double ownDnrm2(int n, const double *x, int incx) {
  if (n == 1) return fabs(x[0]);
  // scale is the largest magnitude so far, and scale² * ssq equals the sum of squares so far. No
  // element is squared directly, so large values do not overflow on the way. For 3, 4: first scale
  // 3, ssq 1; then r = 0.75, ssq = 1.5625, scale 4; the result is 4 * 1.25 = 5.
  double scale = 0.0, ssq = 1.0;
  long ix = 0;
  for (int i = 0; i < n; i++, ix += incx) {
    if (x[ix] == 0.0) continue;  // a NaN is not 0 and is taken
    double a = fabs(x[ix]);
    if (a > scale) {
      double r = scale / a;
      // A new largest element re-expresses the old sum in its own scale and adds 1 for itself.
      ssq = 1.0 + ssq * r * r;
      scale = a;
    } else {
      double r = a / scale;
      ssq += r * r;
    }
  }
  // A NaN element makes ssq NaN and it stays so through later steps. For a vector of zeros ssq is
  // still 1 and scale 0, so the result is 0.
  if (isnan(ssq) || isinf(ssq)) return NRM2_OVERFLOW;
  return scale * sqrt(ssq);
}

double ownDdot(int n, const double *x, int incx, const double *y, int incy) {
  double sum = 0.0;
  if (incx == 1 && incy == 1) {
    for (int i = 0; i < n; i++) sum += x[i] * y[i];
    return sum;
  }
  long ix = firstIndex(n, incx), iy = firstIndex(n, incy);
  for (int i = 0; i < n; i++, ix += incx, iy += incy) sum += x[ix] * y[iy];
  return sum;
}

void ownDcopy(int n, const double *x, int incx, double *y, int incy) {
  if (incx == 1 && incy == 1) {
    for (int i = 0; i < n; i++) y[i] = x[i];
    return;
  }
  long ix = firstIndex(n, incx), iy = firstIndex(n, incy);
  for (int i = 0; i < n; i++, ix += incx, iy += incy) y[iy] = x[ix];
}

void ownDaxpy(int n, double alpha, const double *x, int incx, double *y, int incy) {
  long ix = firstIndex(n, incx), iy = firstIndex(n, incy);
  // Skips the multiplication for every stride; the unit-stride loop below serves the other values
  // of alpha.
  if (alpha == 1.0) {
    for (int i = 0; i < n; i++, ix += incx, iy += incy) y[iy] += x[ix];
  } else if (incx == 1 && incy == 1) {
    for (int i = 0; i < n; i++) y[i] += alpha * x[i];
  } else {
    for (int i = 0; i < n; i++, ix += incx, iy += incy) y[iy] += alpha * x[ix];
  }
}

// ---- level 2 --------------------------------------------------------------

void ownDgemv(int trans, int m, int n, double alpha, const double *a, int lda, const double *x, int incx,
              double beta, double *y, int incy) {
  const Columns<const double> A{a, lda};
  bool noTrans = trans == BLAS_NO_TRANS;
  // x has the length of op(A)'s columns and y of its rows, so the two swap when A is transposed.
  int lenx = noTrans ? n : m, leny = noTrans ? m : n;
  long kx = firstIndex(lenx, incx), ky = firstIndex(leny, incy);

  // Beta is applied to the whole of y first, so that the loops below only ever add to it.
  if (beta != 1.0) {
    long iy = ky;
    for (int i = 0; i < leny; i++, iy += incy) y[iy] = beta == 0.0 ? 0.0 : beta * y[iy];
  }
  if (alpha == 0.0) return;

  if (noTrans) {
    long jx = kx;
    for (int j = 0; j < n; j++, jx += incx) {
      // A zero in x skips its column, so a NaN or infinity in that column of A does not reach y.
      if (x[jx] == 0.0) continue;
      double t = alpha * x[jx];
      long iy = ky;
      for (int i = 0; i < m; i++, iy += incy) y[iy] += t * A(i, j);
    }
  } else {
    long jy = ky;
    for (int j = 0; j < n; j++, jy += incy) {
      // Transposed, each y element is a dot product with one column of A, so both forms run down
      // columns in memory order.
      double t = 0.0;
      long ix = kx;
      for (int i = 0; i < m; i++, ix += incx) t += A(i, j) * x[ix];
      y[jy] += alpha * t;
    }
  }
}

void ownDger(int m, int n, double alpha, const double *x, int incx, const double *y, int incy, double *a,
             int lda) {
  const Columns<double> A{a, lda};
  long kx = firstIndex(m, incx), jy = firstIndex(n, incy);
  for (int j = 0; j < n; j++, jy += incy) {
    // Column j of A gets a multiple of x; a zero in y leaves that column untouched.
    if (y[jy] == 0.0) continue;
    double t = alpha * y[jy];
    long ix = kx;
    for (int i = 0; i < m; i++, ix += incx) A(i, j) += x[ix] * t;
  }
}

void ownDtrmv(int uplo, int trans, int diag, int n, const double *a, int lda, double *x, int incx) {
  const Columns<const double> A{a, lda};
  bool nonUnit = diag == BLAS_NON_UNIT;
  long kx = firstIndex(n, incx);

  if (trans == BLAS_NO_TRANS) {
    if (uplo == BLAS_UPPER) {
      // Ascending j works in place, since column j only changes rows above it and x[j] is still
      // the input when read. For A = [2 3; 0 4] and x = (1, 5): x[0] becomes 2, then 2 + 15 = 17,
      // and x[1] becomes 20.
      long jx = kx;
      for (int j = 0; j < n; j++, jx += incx) {
        if (x[jx] == 0.0) continue;
        double t = x[jx];
        long ix = kx;
        for (int i = 0; i < j; i++, ix += incx) x[ix] += t * A(i, j);
        if (nonUnit) x[jx] *= A(j, j);
      }
    } else {
      // The lower case mirrors this from the last element, as column j changes only the rows below
      // it.
      long last = kx + (long)(n - 1) * incx;
      long jx = last;
      for (int j = n - 1; j >= 0; j--, jx -= incx) {
        if (x[jx] == 0.0) continue;
        double t = x[jx];
        long ix = last;
        for (int i = n - 1; i > j; i--, ix -= incx) x[ix] += t * A(i, j);
        if (nonUnit) x[jx] *= A(j, j);
      }
    }
  } else {
    if (uplo == BLAS_UPPER) {
      // Entry j needs the inputs above it, so the last one is finished first.
      long jx = kx + (long)(n - 1) * incx;
      for (int j = n - 1; j >= 0; j--, jx -= incx) {
        double t = x[jx];
        if (nonUnit) t *= A(j, j);
        long ix = jx;
        for (int i = j - 1; i >= 0; i--) {
          ix -= incx;
          t += A(i, j) * x[ix];
        }
        x[jx] = t;
      }
    } else {
      // Entry j needs the inputs below it, so the walk is ascending.
      long jx = kx;
      for (int j = 0; j < n; j++, jx += incx) {
        double t = x[jx];
        if (nonUnit) t *= A(j, j);
        long ix = jx;
        for (int i = j + 1; i < n; i++) {
          ix += incx;
          t += A(i, j) * x[ix];
        }
        x[jx] = t;
      }
    }
  }
}

// Packed storage: upper column j holds rows 0..j, lower column j rows j..n-1.
void ownDtpsv(int uplo, int trans, int diag, int n, const double *ap, double *x, int incx) {
  bool nonUnit = diag == BLAS_NON_UNIT;
  long kx = firstIndex(n, incx);
  // The triangle holds n(n+1)/2 entries; for n 3 the last index is 5.
  long lastPacked = (long)n * (n + 1) / 2 - 1;

  if (trans == BLAS_NO_TRANS) {
    if (uplo == BLAS_UPPER) {
      long kk = lastPacked;  // diagonal of column j
      long jx = kx + (long)(n - 1) * incx;
      for (int j = n - 1; j >= 0; j--, jx -= incx) {
        // A zero entry contributes nothing to the others and is not divided either.
        if (x[jx] != 0.0) {
          if (nonUnit) x[jx] /= ap[kk];
          double t = x[jx];
          long ix = jx;
          for (long k = kk - 1; k >= kk - j; k--) {
            ix -= incx;
            x[ix] -= t * ap[k];
          }
        }
        // Upper column j has j + 1 entries, so for n 3 the diagonals are met at 5, 2, 0.
        kk -= j + 1;
      }
    } else {
      long kk = 0;
      long jx = kx;
      for (int j = 0; j < n; j++, jx += incx) {
        if (x[jx] != 0.0) {
          if (nonUnit) x[jx] /= ap[kk];
          double t = x[jx];
          long ix = jx;
          for (long k = kk + 1; k <= kk + n - j - 1; k++) {
            ix += incx;
            x[ix] -= t * ap[k];
          }
        }
        // Lower column j has n - j entries, so for n 3 kk runs over the diagonals 0, 3, 5.
        kk += n - j;
      }
    }
  } else {
    if (uplo == BLAS_UPPER) {
      long kk = 0;  // start of column j
      long jx = kx;
      for (int j = 0; j < n; j++, jx += incx) {
        // Forward substitution: the entries above j already hold the solution when they are
        // subtracted.
        double t = x[jx];
        long ix = kx;
        for (long k = kk; k < kk + j; k++, ix += incx) t -= ap[k] * x[ix];
        // The diagonal ends the upper column: for j 2, kk is 3 and the diagonal is at 5.
        if (nonUnit) t /= ap[kk + j];
        x[jx] = t;
        kk += j + 1;
      }
    } else {
      long kk = lastPacked;  // end of column j
      long last = kx + (long)(n - 1) * incx;
      long jx = last;
      for (int j = n - 1; j >= 0; j--, jx -= incx) {
        double t = x[jx];
        long ix = last;
        // Walks column and solution upward from the last row and stops short of the diagonal.
        for (long k = kk; k > kk - (n - 1 - j); k--, ix -= incx) t -= ap[k] * x[ix];
        // The diagonal heads the lower column: for n 3 and j 1, kk is 4 and the diagonal is at 3.
        if (nonUnit) t /= ap[kk - n + 1 + j];
        x[jx] = t;
        kk -= n - j;
      }
    }
  }
}

// ---- level 3 --------------------------------------------------------------

void ownDgemm(int transa, int transb, int m, int n, int k, double alpha, const double *a, int lda,
              const double *b, int ldb, double beta, double *c, int ldc) {
  const Columns<const double> A{a, lda}, B{b, ldb};
  const Columns<double> C{c, ldc};
  if (alpha == 0.0) {
    for (int j = 0; j < n; j++) scaleRows(C, j, 0, m, beta);
    return;
  }
  bool noTransA = transa == BLAS_NO_TRANS, noTransB = transb == BLAS_NO_TRANS;

  if (noTransA) {
    // Column j of C gathers multiples of the columns of A.
    for (int j = 0; j < n; j++) {
      // Column j must be scaled before anything is gathered into it; with k 0 this is the only
      // work done.
      scaleRows(C, j, 0, m, beta);
      for (int l = 0; l < k; l++) {
        double blj = noTransB ? B(l, j) : B(j, l);
        if (blj == 0.0) continue;
        double t = alpha * blj;
        for (int i = 0; i < m; i++) C(i, j) += t * A(i, l);
      }
    }
    return;
  }
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < m; i++) {
      // With A transposed, each entry of C is a dot product down column i of A.
      double t = 0.0;
      for (int l = 0; l < k; l++) t += A(l, i) * (noTransB ? B(l, j) : B(j, l));
      // For beta 0 the old entry is not read, so C may come in uninitialised.
      C(i, j) = beta == 0.0 ? alpha * t : alpha * t + beta * C(i, j);
    }
  }
}

void ownDsyrk(int uplo, int trans, int n, int k, double alpha, const double *a, int lda, double beta, double *c,
              int ldc) {
  const Columns<const double> A{a, lda};
  const Columns<double> C{c, ldc};
  bool upper = uplo == BLAS_UPPER;
  if (alpha == 0.0) {
    for (int j = 0; j < n; j++) scaleRows(C, j, upper ? 0 : j, upper ? j + 1 : n, beta);
    return;
  }
  for (int j = 0; j < n; j++) {
    // The half-open row range of the stored triangle: for n 3 and j 1, rows 0 and 1 if upper, rows
    // 1 and 2 if lower.
    int i0 = upper ? 0 : j, i1 = upper ? j + 1 : n;
    if (trans == BLAS_NO_TRANS) {
      scaleRows(C, j, i0, i1, beta);
      for (int l = 0; l < k; l++) {
        if (A(j, l) == 0.0) continue;
        double t = alpha * A(j, l);
        for (int i = i0; i < i1; i++) C(i, j) += t * A(i, l);
      }
    } else {
      for (int i = i0; i < i1; i++) {
        double t = 0.0;
        // Entry (i, j) of A^T A is the dot product of columns i and j of A.
        for (int l = 0; l < k; l++) t += A(l, i) * A(l, j);
        C(i, j) = beta == 0.0 ? alpha * t : alpha * t + beta * C(i, j);
      }
    }
  }
}

void ownDtrsm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double *a, int lda,
              double *b, int ldb) {
  const auto [A, B, nonUnit, upper, noTrans] = triangularOperands(uplo, transa, diag, a, lda, b, ldb);
  if (clearedForZeroAlpha(alpha, B, m, n)) return;

  if (side == BLAS_LEFT) {
    if (noTrans) {
      // A X = alpha B, column by column.
      for (int j = 0; j < n; j++) {
        if (alpha != 1.0) scaleColumn(B, j, m, alpha);
        if (upper) {
          // Back substitution: once row k is solved, its share is removed from the rows above. For
          // A = [2 1; 0 4] and b = (4, 8): 8 / 4 = 2, then 4 - 2 = 2, and 2 / 2 = 1, giving (1,
          // 2).
          for (int k = m - 1; k >= 0; k--) {
            if (B(k, j) == 0.0) continue;
            if (nonUnit) B(k, j) /= A(k, k);
            for (int i = 0; i < k; i++) B(i, j) -= B(k, j) * A(i, k);
          }
        } else {
          for (int k = 0; k < m; k++) {
            if (B(k, j) == 0.0) continue;
            if (nonUnit) B(k, j) /= A(k, k);
            for (int i = k + 1; i < m; i++) B(i, j) -= B(k, j) * A(i, k);
          }
        }
      }
    } else {
      // A^T X = alpha B.
      for (int j = 0; j < n; j++) {
        if (upper) {
          for (int i = 0; i < m; i++) {
            // Alpha is applied to row i as it is read, because the rows B(k, j) used next are
            // solved already and must not be scaled again.
            double t = alpha * B(i, j);
            for (int k = 0; k < i; k++) t -= A(k, i) * B(k, j);
            if (nonUnit) t /= A(i, i);
            B(i, j) = t;
          }
        } else {
          // The transpose of a lower triangle is upper, so the rows are solved from the last to
          // the first.
          for (int i = m - 1; i >= 0; i--) {
            double t = alpha * B(i, j);
            for (int k = i + 1; k < m; k++) t -= A(k, i) * B(k, j);
            if (nonUnit) t /= A(i, i);
            B(i, j) = t;
          }
        }
      }
    }
    return;
  }

  if (noTrans) {
    // X A = alpha B.
    if (upper) {
      // Column j of X depends on the columns before it, which are final by then.
      for (int j = 0; j < n; j++) {
        if (alpha != 1.0) scaleColumn(B, j, m, alpha);
        for (int k = 0; k < j; k++)
          if (A(k, j) != 0.0) addColumn(B, j, k, m, -A(k, j));
        // One division serves the whole column; the left-side solves divide each element instead,
        // which can round differently.
        if (nonUnit) scaleColumn(B, j, m, 1.0 / A(j, j));
      }
    } else {
      // With A lower, column j depends on the columns after it, hence the descending order.
      for (int j = n - 1; j >= 0; j--) {
        if (alpha != 1.0) scaleColumn(B, j, m, alpha);
        for (int k = j + 1; k < n; k++)
          if (A(k, j) != 0.0) addColumn(B, j, k, m, -A(k, j));
        if (nonUnit) scaleColumn(B, j, m, 1.0 / A(j, j));
      }
    }
    return;
  }
  // X A^T = alpha B.
  if (upper) {
    // Column k is solved first and then removed from the columns before it, which still wait for
    // their turn.
    for (int k = n - 1; k >= 0; k--) {
      if (nonUnit) scaleColumn(B, k, m, 1.0 / A(k, k));
      for (int j = 0; j < k; j++)
        if (A(j, k) != 0.0) addColumn(B, j, k, m, -A(j, k));
      // Alpha comes last. The waiting columns are unscaled and are multiplied on their own turn,
      // so subtracting an already scaled column k would apply alpha to it twice.
      if (alpha != 1.0) scaleColumn(B, k, m, alpha);
    }
  } else {
    for (int k = 0; k < n; k++) {
      if (nonUnit) scaleColumn(B, k, m, 1.0 / A(k, k));
      for (int j = k + 1; j < n; j++)
        if (A(j, k) != 0.0) addColumn(B, j, k, m, -A(j, k));
      if (alpha != 1.0) scaleColumn(B, k, m, alpha);
    }
  }
}

void ownDtrmm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double *a, int lda,
              double *b, int ldb) {
  const auto [A, B, nonUnit, upper, noTrans] = triangularOperands(uplo, transa, diag, a, lda, b, ldb);
  if (clearedForZeroAlpha(alpha, B, m, n)) return;

  if (side == BLAS_LEFT) {
    if (noTrans) {
      // B := alpha A B.
      for (int j = 0; j < n; j++) {
        if (upper) {
          // Row k adds only to rows above it, so in ascending order each B(k, j) is still the
          // input when read.
          for (int k = 0; k < m; k++) {
            if (B(k, j) == 0.0) continue;
            double t = alpha * B(k, j);
            for (int i = 0; i < k; i++) B(i, j) += t * A(i, k);
            // The diagonal is folded into t only after the rows above have used it.
            if (nonUnit) t *= A(k, k);
            B(k, j) = t;
          }
        } else {
          // With A lower, row k adds to the rows below, so the last row goes first.
          for (int k = m - 1; k >= 0; k--) {
            if (B(k, j) == 0.0) continue;
            double t = alpha * B(k, j);
            B(k, j) = t;
            if (nonUnit) B(k, j) *= A(k, k);
            for (int i = k + 1; i < m; i++) B(i, j) += t * A(i, k);
          }
        }
      }
    } else {
      // B := alpha A^T B.
      for (int j = 0; j < n; j++) {
        if (upper) {
          // Row i needs the input rows above it, so these are overwritten later.
          for (int i = m - 1; i >= 0; i--) {
            double t = B(i, j);
            if (nonUnit) t *= A(i, i);
            for (int k = 0; k < i; k++) t += A(k, i) * B(k, j);
            // Alpha multiplies the finished sum once, diagonal term included.
            B(i, j) = alpha * t;
          }
        } else {
          for (int i = 0; i < m; i++) {
            double t = B(i, j);
            if (nonUnit) t *= A(i, i);
            for (int k = i + 1; k < m; k++) t += A(k, i) * B(k, j);
            B(i, j) = alpha * t;
          }
        }
      }
    }
    return;
  }

  if (noTrans) {
    // B := alpha B A.
    if (upper) {
      // Column j takes in the columns before it, which must still be input; going down from the
      // last column keeps them so.
      for (int j = n - 1; j >= 0; j--) {
        double t = nonUnit ? alpha * A(j, j) : alpha;
        // The column's own term is scaled before the others are added, or they would be scaled
        // too.
        scaleColumn(B, j, m, t);
        for (int k = 0; k < j; k++)
          if (A(k, j) != 0.0) addColumn(B, j, k, m, alpha * A(k, j));
      }
    } else {
      for (int j = 0; j < n; j++) {
        double t = nonUnit ? alpha * A(j, j) : alpha;
        scaleColumn(B, j, m, t);
        for (int k = j + 1; k < n; k++)
          if (A(k, j) != 0.0) addColumn(B, j, k, m, alpha * A(k, j));
      }
    }
    return;
  }
  // B := alpha B A^T.
  if (upper) {
    // Column k is spread into the columns before it, which have already had their own diagonal
    // scaling.
    for (int k = 0; k < n; k++) {
      for (int j = 0; j < k; j++)
        if (A(j, k) != 0.0) addColumn(B, j, k, m, alpha * A(j, k));
      // Scaling column k waits until the others have taken its input values.
      double t = nonUnit ? alpha * A(k, k) : alpha;
      if (t != 1.0) scaleColumn(B, k, m, t);
    }
  } else {
    // With A lower the receiving columns lie after k, so k descends.
    for (int k = n - 1; k >= 0; k--) {
      for (int j = k + 1; j < n; j++)
        if (A(j, k) != 0.0) addColumn(B, j, k, m, alpha * A(j, k));
      double t = nonUnit ? alpha * A(k, k) : alpha;
      if (t != 1.0) scaleColumn(B, k, m, t);
    }
  }
}
