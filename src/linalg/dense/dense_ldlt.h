// Dense symmetric indefinite LDL^T of a small sparse system: Bunch-Kaufman
// pivoting through LAPACK (dsytrf, dsytrs), with the inertia read off the
// 1 x 1 and 2 x 2 blocks of D.  All its state is in its own record, so
// independent systems factor on different threads at once; the sparse
// engine has process-wide state and runs one call at a time.
#pragma once

#include <stdint.h>

struct ODX_context;

struct DenseLdlt {
  int order;       // of the factors held; 0 before the first factorization
  int workLength;  // LAPACK's optimal workspace for this order
  double *factor;  // order x order by columns: L and D in the lower triangle
  int *pivots;     // order: LAPACK's interchanges and 2 x 2 block marks
  double *work;    // workLength
};

// One triangle of a symmetric matrix in 1-based coordinates (either
// triangle, duplicates summed; entries outside the order are ignored).
struct SymmetricTriplets {
  int order;
  int64_t entries;
  const int *rows;
  const int *cols;
  const double *values;
};

enum DenseLdltStatus {
  DENSE_LDLT_OK = 0,
  // A pivot block has an eigenvalue too small for its sign to be trusted
  // (or not finite): the factors are not to be used, and the inertia or
  // rank is for a sparse factorization with its null-pivot test to decide.
  DENSE_LDLT_UNDECIDED = 1,
};

struct DenseLdltOutcome {
  int status;  // DenseLdltStatus
  int64_t positive;
  int64_t negative;
};

// Factors the matrix.  A pivot block with an eigenvalue of modulus at or
// below nullPivotTolerance, or within rounding of the largest entry, makes
// the outcome undecided.  Arrays grow through the context's allocator
// (which unwinds with -503 when memory runs out).
DenseLdltOutcome denseLdltFactor(ODX_context *ctx, DenseLdlt *f, const SymmetricTriplets &m,
                                 double nullPivotTolerance);

// Solves in place with the factors of the last decided factorization.
void denseLdltSolve(const DenseLdlt *f, double *rhs);

// Real and integer entries the factors take.
int64_t denseLdltRealStorage(const DenseLdlt *f);
int64_t denseLdltIntStorage(const DenseLdlt *f);

void denseLdltRelease(DenseLdlt *f);
