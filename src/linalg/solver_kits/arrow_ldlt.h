// LDL^T of a symmetric system that is diagonal but for a few dense rows
// (and their columns): the separable objective of a large problem with a
// budget, a normalisation or a cardinality row over every variable, or
// with no row at all.  The other indices may also come in pairs, each
// joined to one other by an entry off the diagonal: a variable and its own
// row beside a dense column (one variable in every row).  The other
// indices are eliminated first, in their own order, each a 1 x 1 pivot
// (a pair's two one after the other, in the order whose pivots pass); the
// dense rows then meet in a small Schur complement, factored densely
// (dense_ldlt.h).  That is the order
// and the factors a sparse multifrontal factorization reaches on such a
// pattern with the dense rows ordered last, at a cost linear in the order
// and without the elimination tree, fronts and stacks that cost the
// sparse engine more than the arithmetic here.  A factorization whose
// pivots would not pass the engine's tests (a pivot near the null-pivot
// threshold, one below the relative pivot threshold against its column,
// an undecided Schur complement) is declined, for the engine to decide.
#pragma once
#include <stdint.h>

#include "linalg/dense/dense_ldlt.h"

struct ODX_context;

struct ArrowLdlt {
  int order;       // 0: the last pattern is not of this shape
  int64_t entries;  // of the pattern
  int denseCount;  // dense rows, at most ARROW_MAX_DENSE_ROWS
  // order: the dense row's slot of each index, -1 for the diagonal ones;
  // null, as couplingStarts, for a diagonal alone
  int *slot;
  int *denseIndex;  // denseCount: the index of each slot
  // The entries between a diagonal index and a dense row, grouped by the
  // diagonal index: starts (order + 1), the slot and the caller's entry
  // position of each, and at every factorization its value.  Where each
  // index's couplings stand in one run of the caller's entries, as an
  // assembly by variables gives them, only the run's first position is
  // kept (runStart, order), not one position per coupling
  // (couplingEntry, then null); and when the caller's values stay as
  // factored until the next factorization, the factors read the couplings
  // there instead of a copy (couplingValue, then null).
  int *couplingStarts;
  int *couplingSlot;
  // Without pairs, each index's slots start at slotFrom[i] in couplingSlot,
  // which keeps one copy of a list equal to the one before (null with
  // pairs: at couplingStarts[i], one list per index).
  int *slotFrom;
  // 1 when no index's list of slots names a slot twice (the caller's
  // pattern has no repeated entry there): a pivot's column in its front is
  // then its couplings as they are, with nothing to sum.
  int slotsDistinct;
  int64_t *couplingEntry;
  int64_t *runStart;
  double *couplingValue;
  int64_t couplingCount;
  // Pairs (null when there is none): the partner of each index (-1 for
  // none) and the caller's position of the pair's entry; for each pair, at
  // its lower index, the union of both indices' dense slots (unionStarts,
  // order + 1, and unionSlot), and at every factorization the couplings of
  // the index eliminated second, updated by the first's elimination
  // (unionValue); eliminatedFirst (order) marks the index eliminated
  // first, pairEntryValue (order) holds the pair's entry at that index.
  int *partner;
  int64_t *partnerEntry;
  int *unionStarts;
  int *unionSlot;
  double *unionValue;
  char *eliminatedFirst;
  double *pairEntryValue;
  double *pairWork;  // denseCount: the second index's summed couplings
  int64_t pairCount;
  double *pivot;   // order: the diagonal indices' pivots
  double *schur;   // denseCount^2: the Schur complement, then the triplet values given to the dense factors
  int *schurRows;  // denseCount^2 triplet indices of that complement
  int *schurCols;
  double *work;  // denseCount
  // More than ARROW_EXACT_ROWS dense rows: two panels of
  // denseCount x ARROW_PANEL_WIDTH, the scaled couplings of the diagonal
  // indices with positive and with negative pivots, whose updates of the
  // Schur complement go to the BLAS in blocks.
  double *panel;
  DenseLdlt schurFactors;
  int64_t positive;
  int64_t negative;
};

// Dense rows the shape allows: the Schur complement costs denseCount^2 / 2
// operations per diagonal index, and its storage denseCount^2, beside the
// couplings the caller's pattern holds anyway.
constexpr int ARROW_MAX_DENSE_ROWS = 256;
// Up to this many dense rows the updates of the Schur complement are
// summed index by index over the couplings; past it in panels of
// ARROW_PANEL_WIDTH diagonal indices by a rank-k update of the BLAS (the
// same sums in another order: at k = 100 and a million indices, 5e9
// operations as matrix products rather than 5e9 scattered updates).
constexpr int ARROW_EXACT_ROWS = 8;
constexpr int ARROW_PANEL_WIDTH = 128;

// Reads the pattern (1-based coordinates, one triangle, order n): whether
// every entry off the diagonal lies on one of at most ARROW_MAX_DENSE_ROWS
// rows whose degree exceeds denseDegree, or joins two other indices of
// which neither has another such entry (a pair, given once, beside at
// least one dense row); keeps what a factorization needs when it does
// (returns true), releases everything when not.
bool arrowLdltAnalyse(ODX_context *ctx, ArrowLdlt *f, int n, int64_t entries, const int *rows, const int *cols,
                      int denseDegree);

// Factors the values of the analysed pattern: false when a pivot would
// not pass the engine's tests (see above), and the factors are not to be
// used.  nullPivotTolerance is absolute and must be positive.  valuesStay:
// the caller gives these values, unchanged, to every solve until the next
// factorization, and the factors may read their couplings there.
bool arrowLdltFactor(ODX_context *ctx, ArrowLdlt *f, const int *rows, const int *cols, const double *values,
                     double pivotThreshold, double nullPivotTolerance, bool valuesStay);

// Solves in place with the factors of the last accepted factorization;
// values are those factored (read only by factors that keep no copy).
void arrowLdltSolve(ArrowLdlt *f, const double *values, double *rhs);

// Whether a solve needs the factored values (the factors keep no copy).
inline bool arrowLdltReadsValues(const ArrowLdlt *f) {
  return f->denseCount > 0 && f->couplingCount > 0 && f->couplingValue == nullptr;
}

// Real and integer entries the factors take.
int64_t arrowLdltRealStorage(const ArrowLdlt *f);
int64_t arrowLdltIntStorage(const ArrowLdlt *f);

void arrowLdltRelease(ArrowLdlt *f);
