#include "linalg/solver_kits/arrow_ldlt.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "core/memory.h"
#include "linalg/blas/blas.h"

namespace {
// A diagonal pivot within this factor of the null-pivot threshold is left
// to the engine's test: the sum of its entries may round differently there.
constexpr double NULL_PIVOT_MARGIN = 2.0;

void releaseArrays(ArrowLdlt *f) {
  freeInts(&f->slot);
  freeInts(&f->denseIndex);
  freeInts(&f->couplingStarts);
  freeInts(&f->couplingSlot);
  freeInts(&f->slotFrom);
  freeBlock(reinterpret_cast<void **>(&f->couplingEntry));
  freeBlock(reinterpret_cast<void **>(&f->runStart));
  freeDoubles(&f->couplingValue);
  freeDoubles(&f->pivot);
  freeDoubles(&f->schur);
  freeInts(&f->schurRows);
  freeInts(&f->schurCols);
  freeDoubles(&f->work);
  freeDoubles(&f->panel);
  freeInts(&f->partner);
  freeBlock(reinterpret_cast<void **>(&f->partnerEntry));
  freeInts(&f->unionStarts);
  freeInts(&f->unionSlot);
  freeDoubles(&f->unionValue);
  freeChars(&f->eliminatedFirst);
  freeDoubles(&f->pairEntryValue);
  freeDoubles(&f->pairWork);
  f->order = 0;
  f->denseCount = 0;
  f->couplingCount = 0;
  f->pairCount = 0;
  f->slotsDistinct = 0;
}

// Classifies the indices by their degree off the diagonal (into f->slot):
// false when an index is out of range or there are too many dense rows.
bool classify(ODX_context *ctx, ArrowLdlt *f, int n, int64_t entries, const int *rows, const int *cols,
              int denseDegree) {
  resizeInts(ctx, &f->slot, (uint64_t)n);
  int *degree = f->slot;
  memset(degree, 0, (size_t)n * sizeof(int));
  for (int64_t k = 0; k < entries; k++) {
    const int i = rows[k], j = cols[k];
    if (i < 1 || i > n || j < 1 || j > n) return false;
    if (i == j) continue;
    degree[i - 1]++;
    degree[j - 1]++;
  }
  int dense = 0;
  for (int i = 0; i < n; i++) dense += degree[i] > denseDegree;
  if (dense > ARROW_MAX_DENSE_ROWS) return false;
  f->denseCount = dense;
  resizeInts(ctx, &f->denseIndex, (uint64_t)std::max(dense, 1));
  int next = 0;
  for (int i = 0; i < n; i++) {
    if (degree[i] > denseDegree) {
      f->denseIndex[next] = i;
      f->slot[i] = next++;
    } else {
      f->slot[i] = -1;
    }
  }
  return true;
}

// Pairs the indices joined by an entry between two of them that are not
// dense; false when an index would have two partners, or one partner by
// two entries.
bool pairIndices(ODX_context *ctx, ArrowLdlt *f, int n, int64_t entries, const int *rows, const int *cols) {
  const int *slot = f->slot;
  for (int64_t k = 0; k < entries; k++) {
    const int i = rows[k] - 1, j = cols[k] - 1;
    if (i == j || slot[i] >= 0 || slot[j] >= 0) continue;
    if (f->partner == nullptr) {
      resizeInts(ctx, &f->partner, (uint64_t)n);
      for (int v = 0; v < n; v++) f->partner[v] = -1;
      resizeBlock(ctx, reinterpret_cast<void **>(&f->partnerEntry), (uint64_t)n * sizeof(int64_t));
    }
    if (f->partner[i] >= 0 || f->partner[j] >= 0) return false;
    f->partner[i] = j;
    f->partner[j] = i;
    f->partnerEntry[i] = f->partnerEntry[j] = k;
    f->pairCount++;
  }
  return true;
}

// The union of the dense slots of each pair's two indices, kept at its
// lower index.
void unitePairSlots(ODX_context *ctx, ArrowLdlt *f, int n) {
  const int *starts = f->couplingStarts, *couplingSlot = f->couplingSlot, *partner = f->partner;
  resizeInts(ctx, &f->unionStarts, (uint64_t)n + 1);
  int *unionStarts = f->unionStarts;
  const int marks = std::max(f->denseCount, 1);
  ScratchBlock<int> markBlock(ctx, (uint64_t)marks);
  int *mark = markBlock.get();
  for (int s = 0; s < marks; s++) mark[s] = -1;
  // Two passes: the counts, then the slots.
  for (int pass = 0; pass < 2; pass++) {
    int64_t at = 0;
    for (int i = 0; i < n; i++) {
      unionStarts[i] = (int)at;
      const int p = partner[i];
      if (p < i) continue;
      for (int v : {i, p})
        for (int c = starts[v]; c < starts[v + 1]; c++) {
          const int s = couplingSlot[c];
          if (mark[s] == i) continue;
          mark[s] = i;
          if (pass == 1) f->unionSlot[at] = s;
          at++;
        }
    }
    unionStarts[n] = (int)at;
    if (pass == 0) {
      resizeInts(ctx, &f->unionSlot, (uint64_t)std::max<int64_t>(at, 1));
      for (int s = 0; s < marks; s++) mark[s] = -1;
    }
  }
}

// Keeps one copy of each index's list of slots where it equals the one
// before (over fully dense rows every index has the same list): slotFrom
// gives each index's list in the shortened couplingSlot.
void shareEqualSlotLists(ODX_context *ctx, ArrowLdlt *f, int n) {
  const int *starts = f->couplingStarts;
  int *slots = f->couplingSlot;
  resizeInts(ctx, &f->slotFrom, (uint64_t)n);
  ScratchBlock<int> seen(ctx, (uint64_t)std::max(f->denseCount, 1));
  for (int s = 0; s < f->denseCount; s++) seen.get()[s] = -1;
  f->slotsDistinct = 1;
  int kept = 0, last = -1, lastCount = -1;
  for (int i = 0; i < n; i++) {
    const int count = starts[i + 1] - starts[i];
    const int *list = slots + starts[i];
    if (count == lastCount && memcmp(list, slots + last, (size_t)count * sizeof(int)) == 0) {
      f->slotFrom[i] = last;
      continue;
    }
    // The lists kept so far end at or before this one's start.
    memmove(slots + kept, list, (size_t)count * sizeof(int));
    for (int a = 0; a < count; a++) {
      if (seen.get()[slots[kept + a]] == i) f->slotsDistinct = 0;
      seen.get()[slots[kept + a]] = i;
    }
    f->slotFrom[i] = last = kept;
    lastCount = count;
    kept += count;
  }
  resizeInts(ctx, &f->couplingSlot, (uint64_t)std::max(kept, 1));
}

// Groups the entries between a diagonal index and a dense row by the
// diagonal index, after the pairs.  When the couplings of every diagonal
// index lie in one run of the caller's entries, as an assembly by
// variables gives them, each run's first position is kept; else the
// position of every coupling (a second pass).
bool groupCouplings(ODX_context *ctx, ArrowLdlt *f, int n, int64_t entries, const int *rows, const int *cols) {
  if (!pairIndices(ctx, f, n, entries, rows, cols)) return false;
  const int *slot = f->slot;
  resizeInts(ctx, &f->couplingStarts, (uint64_t)n + 1);
  int *starts = f->couplingStarts;
  memset(starts, 0, (size_t)(n + 1) * sizeof(int));
  int64_t couplings = 0;
  for (int64_t k = 0; k < entries; k++) {
    const int i = rows[k] - 1, j = cols[k] - 1;
    if (i == j || (slot[i] >= 0) == (slot[j] >= 0)) continue;
    starts[(slot[i] < 0 ? i : j) + 1]++;
    couplings++;
  }
  if (couplings > INT32_MAX) return false;
  for (int i = 0; i < n; i++) starts[i + 1] += starts[i];
  f->couplingCount = couplings;
  // Visits the couplings in the caller's order with their place in the
  // grouping (starts serve as the cursors, and are set back after).
  auto eachCoupling = [&](auto visit) {
    for (int64_t k = 0; k < entries; k++) {
      const int i = rows[k] - 1, j = cols[k] - 1;
      if (i == j || (slot[i] >= 0) == (slot[j] >= 0)) continue;
      const int rest = slot[i] < 0 ? i : j;
      visit(k, rest, starts[rest]++, slot[i] < 0 ? slot[j] : slot[i]);
    }
    for (int i = n; i > 0; i--) starts[i] = starts[i - 1];
    starts[0] = 0;
  };
  resizeInts(ctx, &f->couplingSlot, (uint64_t)std::max<int64_t>(couplings, 1));
  resizeBlock(ctx, reinterpret_cast<void **>(&f->runStart), (uint64_t)n * sizeof(int64_t));
  int64_t *runStart = f->runStart;
  for (int i = 0; i < n; i++) runStart[i] = -1;  // the last coupling seen of each index
  bool runs = true;
  eachCoupling([&](int64_t k, int rest, int at, int s) {
    f->couplingSlot[at] = s;
    if (runStart[rest] >= 0 && k != runStart[rest] + 1) runs = false;
    runStart[rest] = k;
  });
  if (runs) {
    // From each run's last position to its first.
    for (int i = 0; i < n; i++) {
      const int count = starts[i + 1] - starts[i];
      runStart[i] = count > 0 ? runStart[i] - (count - 1) : 0;
    }
  } else {
    freeBlock(reinterpret_cast<void **>(&f->runStart));
    resizeBlock(ctx, reinterpret_cast<void **>(&f->couplingEntry),
                (uint64_t)std::max<int64_t>(couplings, 1) * sizeof(int64_t));
    eachCoupling([&](int64_t k, int, int at, int) { f->couplingEntry[at] = k; });
  }
  if (f->pairCount > 0)
    unitePairSlots(ctx, f, n);
  else
    shareEqualSlotLists(ctx, f, n);
  return true;
}

// Whether a pivot d passes the engine's tests: finite, clear of the
// null-pivot threshold (else the engine's tests are to decide it), and
// (pivotThreshold > 0) not below the threshold against largest, the
// largest entry of its column in its front.
bool pivotPasses(double d, double largest, double pivotThreshold, double nullPivotTolerance) {
  if (!isfinite(d) || !(fabs(d) > NULL_PIVOT_MARGIN * nullPivotTolerance)) return false;
  return !(pivotThreshold > 0.0) || (isfinite(largest) && fabs(d) >= pivotThreshold * largest);
}

void countPivot(ArrowLdlt *f, double d) {
  if (d > 0.0)
    f->positive++;
  else
    f->negative++;
}

// Whether the factors read the couplings in the caller's values: they lie
// in one run per index, no index has a partner, and the caller gives the
// factored values unchanged to every solve.
bool readsCouplingsInPlace(const ArrowLdlt *f, bool valuesStay) {
  return valuesStay && f->runStart != nullptr && f->pairCount == 0;
}

// The dense slots of diagonal index i's couplings (couplingStarts[i + 1] -
// couplingStarts[i] of them).
const int *slotsOf(const ArrowLdlt *f, int i) {
  return f->couplingSlot + (f->slotFrom != nullptr ? f->slotFrom[i] : f->couplingStarts[i]);
}

// The couplings of diagonal index i, in the order of its slots: the copy,
// or the caller's run.
const double *couplingsOf(const ArrowLdlt *f, const double *values, int i) {
  return f->couplingValue != nullptr ? f->couplingValue + f->couplingStarts[i] : values + f->runStart[i];
}

// A diagonal alone (no dense row): its entries are its pivots.
bool factorDiagonal(ArrowLdlt *f, const int *rows, const double *values, double nullPivotTolerance) {
  double *pivot = f->pivot;
  memset(pivot, 0, (size_t)f->order * sizeof(double));
  for (int64_t e = 0; e < f->entries; e++) pivot[rows[e] - 1] += values[e];
  f->positive = f->negative = 0;
  for (int i = 0; i < f->order; i++) {
    if (!pivotPasses(pivot[i], 0.0, 0.0, nullPivotTolerance)) return false;
    countPivot(f, pivot[i]);
  }
  return true;
}
// The panels of the blocked Schur-complement update: the couplings b of
// a diagonal index with pivot d go, scaled by 1 / sqrt(|d|), into the
// panel of d's sign, so that the lower triangle of the complement takes
// -P P^T + N N^T = - sum b b^T / d, a rank update per full panel.
struct SchurPanels {
  ArrowLdlt *f;
  int k;
  int used[2] = {0, 0};  // columns filled: [0] positive, [1] negative pivots
  explicit SchurPanels(ArrowLdlt *arrow) : f(arrow), k(arrow->denseCount) {
    if (active()) memset(f->panel, 0, 2 * (size_t)k * ARROW_PANEL_WIDTH * sizeof(double));
  }
  bool active() const { return k > ARROW_EXACT_ROWS; }
  double *panel(int sign) const { return f->panel + (size_t)sign * k * ARROW_PANEL_WIDTH; }
  void add(ODX_context *ctx, double d, const double *coupling, const int *slots, int count) {
    if (count == 0) return;
    const int sign = d > 0.0 ? 0 : 1;
    if (used[sign] == ARROW_PANEL_WIDTH) flushPanel(ctx, sign);
    double *column = panel(sign) + (size_t)k * used[sign]++;
    const double scale = 1.0 / sqrt(fabs(d));
    for (int c = 0; c < count; c++) column[slots[c]] += coupling[c] * scale;
  }
  void flushPanel(ODX_context *ctx, int sign) {
    if (used[sign] == 0) return;
    const double alpha = sign == 0 ? -1.0 : 1.0, beta = 1.0;
    blasDsyrk(ctx, BLAS_LOWER, BLAS_NO_TRANS, &k, &used[sign], &alpha, panel(sign), &k, &beta, f->schur, &k);
    memset(panel(sign), 0, (size_t)k * used[sign] * sizeof(double));
    used[sign] = 0;
  }
  void flush(ODX_context *ctx) {
    if (!active()) return;
    flushPanel(ctx, 0);
    flushPanel(ctx, 1);
  }
  // The update - b b^T / d of an eliminated index with pivot d and
  // couplings b (count of them, at slots): into a panel, or summed into the
  // complement directly.
  void update(ODX_context *ctx, double d, const double *coupling, const int *slots, int count) {
    if (active()) {
      add(ctx, d, coupling, slots, count);
      return;
    }
    for (int a = 0; a < count; a++) {
      const double scaled = coupling[a] / d;
      for (int b = 0; b < count; b++) f->schur[slots[a] + k * slots[b]] -= scaled * coupling[b];
    }
  }
};

// Sums the couplings of index v by slot into work over the pair's union of
// slots (from unionStarts[at]).
void sumCouplings(const ArrowLdlt *f, int v, int at, double *work) {
  for (int c = f->unionStarts[at]; c < f->unionStarts[at + 1]; c++) work[f->unionSlot[c]] = 0.0;
  for (int c = f->couplingStarts[v]; c < f->couplingStarts[v + 1]; c++)
    work[f->couplingSlot[c]] += f->couplingValue[c];
}

// Eliminates the pair (i, its partner, i the lower): first the index
// whose pivots pass in that order, trying i first; false when neither
// order passes.  The pivots go to pivot[], the second index's updated
// couplings to unionValue, the Schur complement takes both updates.
bool factorPair(ODX_context *ctx, ArrowLdlt *f, SchurPanels &panels, int i, const double *values,
                double pivotThreshold, double nullPivotTolerance) {
  const int p = f->partner[i];
  const int from = f->unionStarts[i], to = f->unionStarts[i + 1];
  const double b = values[f->partnerEntry[i]];
  double *first = f->work, *second = f->pairWork;
  for (int attempt = 0; attempt < 2; attempt++) {
    const int u = attempt == 0 ? i : p, v = attempt == 0 ? p : i;
    sumCouplings(f, u, i, first);
    sumCouplings(f, v, i, second);
    const double du = f->pivot[u];
    double largest = fabs(b);
    for (int c = from; c < to; c++) largest = std::max(largest, fabs(first[f->unionSlot[c]]));
    if (!pivotPasses(du, largest, pivotThreshold, nullPivotTolerance)) continue;
    const double link = b / du, dv = f->pivot[v] - link * b;
    largest = 0.0;
    for (int c = from; c < to; c++) {
      const int s = f->unionSlot[c];
      second[s] -= link * first[s];
      largest = std::max(largest, fabs(second[s]));
    }
    if (!pivotPasses(dv, largest, pivotThreshold, nullPivotTolerance)) continue;
    f->pivot[v] = dv;
    f->eliminatedFirst[u] = 1;
    f->eliminatedFirst[v] = 0;
    f->pairEntryValue[i] = b;
    countPivot(f, du);
    countPivot(f, dv);
    double *updated = f->unionValue + from;
    for (int c = from; c < to; c++) updated[c - from] = second[f->unionSlot[c]];
    // The first index's couplings, summed, in the union's order (into the
    // second's work vector, whose sums are kept in unionValue now).
    for (int c = from; c < to; c++) second[c - from] = first[f->unionSlot[c]];
    panels.update(ctx, du, second, f->unionSlot + from, to - from);
    panels.update(ctx, dv, updated, f->unionSlot + from, to - from);
    return true;
  }
  return false;
}

}  // namespace

bool arrowLdltAnalyse(ODX_context *ctx, ArrowLdlt *f, int n, int64_t entries, const int *rows, const int *cols,
                      int denseDegree) {
  releaseArrays(f);
  if (n < 1 || !classify(ctx, f, n, entries, rows, cols, denseDegree) ||
      !groupCouplings(ctx, f, n, entries, rows, cols)) {
    releaseArrays(f);
    return false;
  }
  const int k = f->denseCount;
  if (k == 0 && f->pairCount > 0) {
    // Pairs without a dense row are the engine's.
    releaseArrays(f);
    return false;
  }
  if (f->pairCount > 0) {
    resizeDoubles(ctx, &f->unionValue, (uint64_t)std::max(f->unionStarts[n], 1));
    resizeChars(ctx, &f->eliminatedFirst, (uint64_t)n);
    resizeDoubles(ctx, &f->pairEntryValue, (uint64_t)n);
    resizeDoubles(ctx, &f->pairWork, (uint64_t)k);
  }
  if (k == 0) {
    // A diagonal alone needs neither the classes nor the couplings.
    freeInts(&f->slot);
    freeInts(&f->couplingStarts);
  }
  const uint64_t square = (uint64_t)std::max(k * k, 1);
  resizeDoubles(ctx, &f->pivot, (uint64_t)n);
  resizeDoubles(ctx, &f->schur, square);
  resizeInts(ctx, &f->schurRows, square);
  resizeInts(ctx, &f->schurCols, square);
  resizeDoubles(ctx, &f->work, (uint64_t)std::max(k, 1));
  if (k > ARROW_EXACT_ROWS) resizeDoubles(ctx, &f->panel, 2 * (uint64_t)k * ARROW_PANEL_WIDTH);
  f->order = n;
  f->entries = entries;
  return true;
}

bool arrowLdltFactor(ODX_context *ctx, ArrowLdlt *f, const int *rows, const int *cols, const double *values,
                     double pivotThreshold, double nullPivotTolerance, bool valuesStay) {
  const int n = f->order, k = f->denseCount;
  if (n == 0 || !(nullPivotTolerance > 0.0)) return false;
  if (k == 0) return factorDiagonal(f, rows, values, nullPivotTolerance);
  const int *slot = f->slot, *starts = f->couplingStarts;
  double *pivot = f->pivot, *schur = f->schur, *work = f->work;
  memset(pivot, 0, (size_t)n * sizeof(double));
  memset(schur, 0, (size_t)std::max(k * k, 1) * sizeof(double));
  // The diagonal and the block of the dense rows (by columns, both
  // triangles); the couplings are read through their positions.
  for (int64_t e = 0; e < f->entries; e++) {
    const int i = rows[e] - 1, j = cols[e] - 1;
    const int si = slot[i], sj = slot[j];
    if (i == j) {
      if (si < 0)
        pivot[i] += values[e];
      else
        schur[si + k * si] += values[e];
    } else if (si >= 0 && sj >= 0) {
      schur[si + k * sj] += values[e];
      schur[sj + k * si] += values[e];
    }
  }
  if (readsCouplingsInPlace(f, valuesStay)) {
    freeDoubles(&f->couplingValue);
  } else {
    resizeDoubles(ctx, &f->couplingValue, (uint64_t)std::max<int64_t>(f->couplingCount, 1));
    double *coupling = f->couplingValue;
    if (f->couplingEntry != nullptr) {
      for (int64_t c = 0; c < f->couplingCount; c++) coupling[c] = values[f->couplingEntry[c]];
    } else {
      for (int i = 0; i < n; i++)
        if (starts[i + 1] > starts[i])
          memcpy(coupling + starts[i], values + f->runStart[i], (size_t)(starts[i + 1] - starts[i]) * sizeof(double));
    }
  }
  f->positive = f->negative = 0;
  SchurPanels panels(f);
  for (int i = 0; i < n; i++) {
    if (slot[i] >= 0) continue;
    if (f->partner != nullptr && f->partner[i] >= 0) {
      if (f->partner[i] > i && !factorPair(ctx, f, panels, i, values, pivotThreshold, nullPivotTolerance))
        return false;
      continue;
    }
    const double d = pivot[i];
    const int count = starts[i + 1] - starts[i];
    const int *slots = slotsOf(f, i);
    const double *coupling = couplingsOf(f, values, i);
    double largest = 0.0;
    if (pivotThreshold > 0.0 && count > 0 && f->slotsDistinct) {
      // The pivot's column in its front: its couplings, one to a row.
      for (int a = 0; a < count; a++) largest = std::max(largest, fabs(coupling[a]));
    } else if (pivotThreshold > 0.0 && count > 0) {
      // The pivot's column in its front: the summed couplings of each row.
      for (int a = 0; a < count; a++) work[slots[a]] = 0.0;
      for (int a = 0; a < count; a++) work[slots[a]] += coupling[a];
      for (int a = 0; a < count; a++) largest = std::max(largest, fabs(work[slots[a]]));
    }
    if (!pivotPasses(d, largest, pivotThreshold, nullPivotTolerance)) return false;
    countPivot(f, d);
    panels.update(ctx, d, coupling, slots, count);
  }
  panels.flush(ctx);
  // The lower triangle, as triplets, to the dense factors.
  int64_t at = 0;
  for (int c = 0; c < k; c++)
    for (int r = c; r < k; r++) {
      f->schurRows[at] = r + 1;
      f->schurCols[at] = c + 1;
      f->schur[at++] = schur[r + k * c];
    }
  const SymmetricTriplets t{k, at, f->schurRows, f->schurCols, f->schur};
  const DenseLdltOutcome out = denseLdltFactor(ctx, &f->schurFactors, t, nullPivotTolerance);
  if (out.status != DENSE_LDLT_OK) return false;
  f->positive += out.positive;
  f->negative += out.negative;
  return true;
}

void arrowLdltSolve(ArrowLdlt *f, const double *values, double *rhs) {
  const int n = f->order, k = f->denseCount;
  const int *slot = f->slot, *starts = f->couplingStarts, *couplingSlot = f->couplingSlot;
  const double *pivot = f->pivot, *coupling = f->couplingValue;
  double *work = f->work;
  if (k == 0) {
    for (int i = 0; i < n; i++) rhs[i] /= pivot[i];
    return;
  }
  const int *partner = f->partner, *unionStarts = f->unionStarts, *unionSlot = f->unionSlot;
  const double *unionValue = f->unionValue;
  // A pair (u eliminated first, v second) at its lower index i.
  auto pairOf = [&](int i, int *u, int *v) {
    const bool lowerFirst = f->eliminatedFirst[i] != 0;
    *u = lowerFirst ? i : partner[i];
    *v = lowerFirst ? partner[i] : i;
  };
  for (int s = 0; s < k; s++) work[s] = rhs[f->denseIndex[s]];
  for (int i = 0; i < n; i++) {
    if (slot[i] >= 0) continue;
    if (partner != nullptr && partner[i] >= 0) {
      if (partner[i] < i) continue;
      int u = 0, v = 0;
      pairOf(i, &u, &v);
      const double zu = rhs[u] / pivot[u];
      rhs[v] -= f->pairEntryValue[i] * zu;
      for (int c = starts[u]; c < starts[u + 1]; c++) work[couplingSlot[c]] -= coupling[c] * zu;
      const double zv = rhs[v] / pivot[v];
      for (int c = unionStarts[i]; c < unionStarts[i + 1]; c++) work[unionSlot[c]] -= unionValue[c] * zv;
      continue;
    }
    const int count = starts[i + 1] - starts[i];
    if (count == 0) continue;
    const int *slots = slotsOf(f, i);
    const double *b = couplingsOf(f, values, i);
    const double scaled = rhs[i] / pivot[i];
    for (int a = 0; a < count; a++) work[slots[a]] -= b[a] * scaled;
  }
  denseLdltSolve(&f->schurFactors, work);
  for (int s = 0; s < k; s++) rhs[f->denseIndex[s]] = work[s];
  for (int i = 0; i < n; i++) {
    if (slot[i] >= 0) continue;
    if (partner != nullptr && partner[i] >= 0) {
      if (partner[i] < i) continue;
      int u = 0, v = 0;
      pairOf(i, &u, &v);
      double t = rhs[v];
      for (int c = unionStarts[i]; c < unionStarts[i + 1]; c++) t -= unionValue[c] * work[unionSlot[c]];
      const double xv = t / pivot[v];
      t = rhs[u] - f->pairEntryValue[i] * xv;
      for (int c = starts[u]; c < starts[u + 1]; c++) t -= coupling[c] * work[couplingSlot[c]];
      rhs[v] = xv;
      rhs[u] = t / pivot[u];
      continue;
    }
    const int count = starts[i + 1] - starts[i];
    const int *slots = slotsOf(f, i);
    const double *b = couplingsOf(f, values, i);
    double t = rhs[i];
    for (int a = 0; a < count; a++) t -= b[a] * work[slots[a]];
    rhs[i] = t / pivot[i];
  }
}

int64_t arrowLdltRealStorage(const ArrowLdlt *f) {
  const int64_t pairs = f->pairCount > 0 ? (int64_t)f->order + f->unionStarts[f->order] : 0;
  return (int64_t)f->order + f->couplingCount + (int64_t)f->denseCount * f->denseCount + pairs;
}

int64_t arrowLdltIntStorage(const ArrowLdlt *f) {
  const int64_t pairs = f->pairCount > 0 ? 2 * (int64_t)f->order + f->unionStarts[f->order] : 0;
  return (int64_t)f->order + f->couplingCount + pairs;
}

void arrowLdltRelease(ArrowLdlt *f) {
  releaseArrays(f);
  denseLdltRelease(&f->schurFactors);
}
