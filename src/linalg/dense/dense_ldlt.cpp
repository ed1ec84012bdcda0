#include "linalg/dense/dense_ldlt.h"

#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "linalg/blas/lapack.h"

namespace {

// A pivot block eigenvalue within this share of the largest entry has no
// reliable sign: the backward error of the factorization is a few hundred
// rounding units of the largest entry at the orders factored densely.
constexpr double NEAR_NULL_RATIO = 1e-12;

// Room for LAPACK's blocked factorization when its workspace query fails.
constexpr int FALLBACK_BLOCK = 64;

void sizeFor(ODX_context *ctx, DenseLdlt *f, int n) {
  if (f->order == n && f->factor != nullptr) return;
  resizeDoubles(ctx, &f->factor, (uint64_t)n * (uint64_t)n);
  resizeInts(ctx, &f->pivots, (uint64_t)n);
  double optimal = 0.0;
  int query = -1, info = 0;
  dsytrf_("L", &n, f->factor, &n, f->pivots, &optimal, &query, &info, 1);
  f->workLength = info == 0 && optimal >= n ? (int)optimal : n * FALLBACK_BLOCK;
  resizeDoubles(ctx, &f->work, (uint64_t)f->workLength);
  f->order = n;
}

// The lower triangle of the matrix, by columns; returns its largest modulus.
double assemble(DenseLdlt *f, const SymmetricTriplets &m) {
  const int n = m.order;
  memset(f->factor, 0, (size_t)n * (size_t)n * sizeof(double));
  for (int64_t k = 0; k < m.entries; k++) {
    int r = m.rows[k], c = m.cols[k];
    if (r < 1 || r > n || c < 1 || c > n) continue;
    if (r < c) {
      const int t = r;
      r = c;
      c = t;
    }
    f->factor[(size_t)(c - 1) * n + (r - 1)] += m.values[k];
  }
  double largest = 0.0;
  for (int c = 0; c < n; c++)
    for (int r = c; r < n; r++) {
      const double size = fabs(f->factor[(size_t)c * n + r]);
      if (size > largest) largest = size;
    }
  return largest;
}

struct BlockCounter {
  double floor;  // an eigenvalue must exceed this in modulus
  DenseLdltOutcome outcome{DENSE_LDLT_OK, 0, 0};
  void add(double eigenvalue) {
    if (!(fabs(eigenvalue) > floor)) outcome.status = DENSE_LDLT_UNDECIDED;
    if (eigenvalue > 0.0)
      outcome.positive++;
    else
      outcome.negative++;
  }
  // A 2 x 2 block [a b; b c]: the larger eigenvalue directly, the smaller
  // through the determinant, which keeps it accurate when it is tiny.
  void add(double a, double b, double c) {
    const double mean = 0.5 * (a + c), radius = hypot(0.5 * (a - c), b);
    const double larger = mean + copysign(radius, mean);
    if (!(larger != 0.0)) {
      outcome.status = DENSE_LDLT_UNDECIDED;
      return;
    }
    add(larger);
    add((a * c - b * b) / larger);
  }
};

DenseLdltOutcome countInertia(const DenseLdlt *f, double floor) {
  const int n = f->order;
  const double *d = f->factor;
  BlockCounter counter{floor};
  for (int k = 0; k < n; k++) {
    const size_t kk = (size_t)k * n + k;
    if (f->pivots[k] > 0 || k + 1 == n) {
      counter.add(d[kk]);
    } else {
      counter.add(d[kk], d[kk + 1], d[kk + n + 1]);
      k++;
    }
  }
  return counter.outcome;
}

}  // namespace

DenseLdltOutcome denseLdltFactor(ODX_context *ctx, DenseLdlt *f, const SymmetricTriplets &m,
                                 double nullPivotTolerance) {
  sizeFor(ctx, f, m.order);
  const double largest = assemble(f, m);
  int n = m.order, info = 0;
  dsytrf_("L", &n, f->factor, &n, f->pivots, f->work, &f->workLength, &info, 1);
  if (info != 0) return {DENSE_LDLT_UNDECIDED, 0, 0};
  return countInertia(f, fmax(nullPivotTolerance, NEAR_NULL_RATIO * largest));
}

void denseLdltSolve(const DenseLdlt *f, double *rhs) {
  int n = f->order, one = 1, info = 0;
  dsytrs_("L", &n, &one, f->factor, &n, f->pivots, rhs, &n, &info, 1);
}

int64_t denseLdltRealStorage(const DenseLdlt *f) { return (int64_t)f->order * f->order; }

int64_t denseLdltIntStorage(const DenseLdlt *f) { return f->order; }

void denseLdltRelease(DenseLdlt *f) {
  freeDoubles(&f->factor);
  freeInts(&f->pivots);
  freeDoubles(&f->work);
  f->order = 0;
  f->workLength = 0;
}
