/*
 * Fills, copies, per-index sums, norms and integer rounding on plain arrays. The work is done in
 * the KernelRoute overloads; the context forms at the end pass kernelRoute(ctx) on to them. The
 * sparse sums share one loop, addByIndex, and differ in the term applied to a value and in whether
 * the output is cleared first.
 */
#include "linalg/kernels/vector_helpers.h"

#include <math.h>
#include <string.h>

#include "core/kernel_accounting.h"
#include "linalg/blas/blas.h"

namespace {

// Adds f(values[k]) to out[index[k] - base].
template <class Term>
void addByIndex(int nnz, const double *values, const int *index, int base, double *out, Term term) {
  // A run of one index is summed in a register, in the same order as one by
  // one (the same result), instead of waiting on the store of each sum.
  for (int k = 0; k < nnz;) {
    // Runs are found as they come, so the indices need not be sorted; unsorted ones just give
    // shorter runs. With base 1, index 1, 1, 2 and values 3, 4, 5, squaring adds 9 + 16 = 25 to
    // out[0] and 25 to out[1].
    const int at = index[k];
    double sum = out[at - base];
    // Entry k always belongs to the run, so each pass of the outer loop consumes at least one
    // entry.
    do sum += term(values[k++]);
    while (k < nnz && index[k] == at);
    out[at - base] = sum;
  }
}

// The same with base 1 after clearing the count rows.
template <class Term>
void accumulateByIndex(const KernelRoute &route, int count, int nnz, const double *values, const int *index,
                       double *out, Term term) {
  fillDoubles(route, count, out, 1, 0.0);
  addByIndex(nnz, values, index, 1, out, term);
}

double squared(double v) { return v * v; }
}  // namespace

void sparseSquaredNormsAdd(int nnz, const double *values, const int *index, int base, double *out) {
  addByIndex(nnz, values, index, base, out, squared);
}

void fillInts(const KernelRoute &route, int count, int *dst, int inc, int value) {
  if (count <= 0) return;
  RouteBlasAccounting accounting(route);
  // The product i * inc is formed in long because i is long, not in int.
  if (inc != 1) {
    for (long i = 0; i < count; i++) dst[i * inc] = value;
  } else if (value == 0) {
    memset(dst, 0, (size_t)count * sizeof(int));
  } else {
    for (int i = 0; i < count; i++) dst[i] = value;
  }
}

void fillDoubles(const KernelRoute &route, int count, double *dst, int inc, double value) {
  if (count <= 0) return;
  RouteBlasAccounting accounting(route);
  if (inc != 1) {
    for (long i = 0; i < count; i++) dst[i * inc] = value;
  } else if (value == 0.0 && !signbit(value)) {
    memset(dst, 0, (size_t)count * sizeof(double));  // all-zero bytes are +0.0
  } else {
    for (int i = 0; i < count; i++) dst[i] = value;
  }
}

void copyInts(const KernelRoute &route, int count, const int *src, int incSrc, int *dst, int incDst) {
  if (count <= 0) return;
  RouteBlasAccounting accounting(route);
  for (long i = 0; i < count; i++) dst[i * incDst] = src[i * incSrc];
}

void sparseRowNorms(const KernelRoute &route, int count, int nnz, const double *values, const int *index, double *out) {
  sparseSquaredNorms(route, count, nnz, values, index, out);
  // out holds the sums of squares at this point, so the roots can be taken in place.
  for (int r = 0; r < count; r++) out[r] = sqrt(out[r]);
}

void sparseSquaredNorms(const KernelRoute &route, int count, int nnz, const double *values, const int *index,
                        double *out) {
  accumulateByIndex(route, count, nnz, values, index, out, squared);
}

void sparseAbsSums(const KernelRoute &route, int count, int nnz, const double *values, const int *index, double *out) {
  accumulateByIndex(route, count, nnz, values, index, out, [](double v) { return fabs(v); });
}

double maxAbsValue(const KernelRoute &route, int n, const double *x, int inc) {
  // An empty vector has no first entry to read.
  if (n <= 0) return 0.0;
  // blasIdamax gives a 0-based entry number, not an offset, so it is multiplied by the stride.
  return fabs(x[(long)blasIdamax(route, n, x, inc) * inc]);
}

// The rounded value must fit in an int; the conversion is undefined otherwise.
int roundToNearest(double x) { return (int)rint(x); }

int roundIfIntegral(double *out, double tol, double v) {
  double f = floor(v);
  // With tol 0.001, v = 2.9999 is 0.9999 above its floor and fails here, then is 0.0001 below its
  // ceiling and gives 3. NaN and infinite v fail both tests, since their differences are NaN, and
  // return 0.
  if (tol >= v - f) {
    *out = f;
    return 1;
  }
  double c = ceil(v);
  if (tol >= c - v) {
    *out = c;
    return 1;
  }
  return 0;
}

double vectorNorm(const KernelRoute &route, int n, const double *x) { return n > 0 ? blasDnrm2(route, n, x, 1) : 0.0; }

// The context forms: one implementation each, on the route.
void fillInts(ODX_context *ctx, int count, int *dst, int inc, int value) {
  // The KernelRoute argument selects the other overload, so these forwarding calls do not recurse.
  fillInts(kernelRoute(ctx), count, dst, inc, value);
}

void fillDoubles(ODX_context *ctx, int count, double *dst, int inc, double value) {
  fillDoubles(kernelRoute(ctx), count, dst, inc, value);
}

void copyInts(ODX_context *ctx, int count, const int *src, int incSrc, int *dst, int incDst) {
  copyInts(kernelRoute(ctx), count, src, incSrc, dst, incDst);
}

void sparseRowNorms(ODX_context *ctx, int count, int nnz, const double *values, const int *index, double *out) {
  sparseRowNorms(kernelRoute(ctx), count, nnz, values, index, out);
}

void sparseSquaredNorms(ODX_context *ctx, int count, int nnz, const double *values, const int *index, double *out) {
  sparseSquaredNorms(kernelRoute(ctx), count, nnz, values, index, out);
}

void sparseAbsSums(ODX_context *ctx, int count, int nnz, const double *values, const int *index, double *out) {
  sparseAbsSums(kernelRoute(ctx), count, nnz, values, index, out);
}

double maxAbsValue(ODX_context *ctx, int n, const double *x, int inc) {
  return maxAbsValue(kernelRoute(ctx), n, x, inc);
}

double vectorNorm(ODX_context *ctx, int n, const double *x) {
  return vectorNorm(kernelRoute(ctx), n, x);
}
