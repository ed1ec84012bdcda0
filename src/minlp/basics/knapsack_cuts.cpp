/*
 * Turns linear rows with binaries into knapsacks sum w z <= b with positive weights, and derives
 * fixings and cardinality rows from them. CUTSaddKnapsack picks the candidate rows, gathers their
 * entries row by row, moves the other variables into the bounds and complements signs, then sorts
 * the items and hands them to deriveCovers. That function relies on the order of weights and
 * writes through one CoverWriter shared by the whole pass. The rows reach the cut set only in
 * flush, which runs at the end or when a row proves unsatisfiable.
 */
#include "minlp/basics/knapsack_cuts.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "core/log_writer.h"
#include "core/memory.h"

namespace {
constexpr double INF = 1e20;
// Rounding margin on the capacity, per item of the knapsack.
constexpr double MARGIN = 2.220446049250313e-16;
constexpr int EXCLUDED = -1;

// Bounds of 1e20 or more in magnitude count as missing, and the shifted bounds below are tested
// the same way.
bool isFiniteBound(double v) { return v > -INF && v < INF; }

// One item of a row's knapsack: z is x_var, or 1 - x_var when flipped.
struct KnapsackItem {
  int var;
  double weight;
  int flipped;
  int position;  // in the row, which breaks ties of weight
};

// The rows derived by the pass, gathered here and appended to the cut set
// in one piece (one append per row would copy the set over and over).
struct CoverWriter {
  ODX_context *ctx;
  int appended = 0;
  int entries = 0;
  int rowCapacity = 0;
  int entryCapacity = 0;
  double *lower = nullptr;
  double *upper = nullptr;
  int *rowIdx = nullptr;
  int *colIdx = nullptr;
  double *values = nullptr;

  explicit CoverWriter(ODX_context *c) : ctx(c) {}
  ~CoverWriter() {
    freeDoubles(&lower);
    freeDoubles(&upper);
    freeInts(&rowIdx);
    freeInts(&colIdx);
    freeDoubles(&values);
  }
  CoverWriter(const CoverWriter &) = delete;
  CoverWriter &operator=(const CoverWriter &) = delete;

  // Must run before addEntry and endRow, which write without checking capacity. With 4 rows held
  // and room for 4, asking for one more gives room for 8.
  void reserve(int rows, int more) {
    if (appended + rows > rowCapacity) {
      rowCapacity = std::max(2 * rowCapacity, appended + rows);
      resizeDoubles(ctx, &lower, (uint64_t)rowCapacity);
      resizeDoubles(ctx, &upper, (uint64_t)rowCapacity);
    }
    if (entries + more > entryCapacity) {
      entryCapacity = std::max(2 * entryCapacity, entries + more);
      resizeInts(ctx, &rowIdx, (uint64_t)entryCapacity);
      resizeInts(ctx, &colIdx, (uint64_t)entryCapacity);
      resizeDoubles(ctx, &values, (uint64_t)entryCapacity);
    }
  }
  void addEntry(int var, double coef) {
    // The open row's index is the number of rows already closed; endRow moves on to the next.
    rowIdx[entries] = appended;
    colIdx[entries] = var;
    values[entries++] = coef;
  }
  void endRow(double lo, double up) {
    lower[appended] = lo;
    upper[appended++] = up;
  }
  // One row over items [first, count): sum of z <= rhs.
  void addCover(const KnapsackItem *items, int first, int count, int rhs) {
    reserve(1, count - first);
    int flips = 0;
    for (int t = first; t < count; t++) {
      addEntry(items[t].var, items[t].flipped ? -1.0 : 1.0);
      flips += items[t].flipped;
    }
    // Each flipped z stands for 1 - x, so its constant 1 moves to the right: z1 + z2 <= 1 with z2
    // flipped becomes x1 - x2 <= 0.
    endRow(-INF, (double)(rhs - flips));
  }
  // z = 0 for an item heavier than the capacity.
  void addFixing(const KnapsackItem &item) {
    reserve(1, 1);
    addEntry(item.var, 1.0);
    const double v = item.flipped ? 1.0 : 0.0;
    endRow(v, v);
  }
  void flush(MINLPlinearCons *cuts) const {
    if (appended > 0) CUTSaddRows(appended, lower, upper, entries, rowIdx, colIdx, values, cuts);
  }
};

// Derives the rows of one knapsack sum w z <= b over items sorted by
// increasing weight.
void deriveCovers(KnapsackItem *items, int count, double b, int debug, CoverWriter *out) {
  // The items too heavy for b sit at the end, so dropping them just shortens the list. The
  // remaining weights are all within b, so k below reaches at least 1.
  while (count > 0 && items[count - 1].weight > b) {
    out->addFixing(items[count - 1]);
    count--;
  }
  if (count == 0) {
    if (debug == 1) printf("  -- No useful knapsack cuts exist.\n");
    return;
  }
  int k = 0;
  double sum = 0.0;
  while (k < count && sum + items[k].weight <= b) sum += items[k++].weight;
  // No row is added when all items fit together, or when b over the lightest weight equals k up to
  // rounding: dividing the knapsack by that weight already gives sum z <= k. Weights 2, 2, 3 with
  // b = 4 give k = 2 and q = 2.
  const double q = b / items[0].weight;
  if (k == count || ((double)k == floor(q) && q - floor(q) <= q * MARGIN * count)) {
    if (debug == 1) printf("  -- No useful knapsack cuts exist.\n");
    return;
  }
  // The k lightest items fit but k + 1 do not, so no k + 1 items fit at all. Weights 2, 3, 4, 5
  // with b = 6 give k = 2 and z1 + z2 + z3 + z4 <= 2.
  out->addCover(items, 0, count, k);
  if (debug == 1) printf("  -- Added an extended dependent set cover inequality.\n");
  int dependent = 0;
  // Drops the lightest items one by one and looks for k consecutive ones that no longer fit. In
  // the example above 3 + 4 exceeds 6, so the last three items get sum z <= 1 and the loop ends
  // with k = 1. When k items still fit, the window moves on with k unchanged.
  for (int s = 1; k > 1 && s < count; s++) {
    double partial = 0.0;
    int added = 0;
    while (added < k && s + added < count && partial <= b) partial += items[s + added++].weight;
    if (partial > b) {
      k--;
      out->addCover(items, s, count, k);
      dependent++;
    } else if (added < k) {
      break;  // the list ended without exceeding the capacity
    }
  }
  if (debug == 1) printf("  -- Added another %d dependent set covers.\n", dependent);
}
}  // namespace

void CUTSaddKnapsack(ODX_context *ctx, const double *jac, int debug, MINLPlinearCons *cuts, int *examined,
                     int *covers) {
  *examined = 0;
  *covers = 0;
  const ProblemData &p = ctx->problem;
  if (p.m <= 0) return;
  const double *rowConst = ctx->internal.presolve.rowConst;

  // Candidates: linear rows with a binary and no free non-binary variable.
  ScratchBlock<int> binCount(ctx, (uint64_t)p.m), entryCount(ctx, (uint64_t)p.m);
  int *bins = binCount.get(), *entries = entryCount.get();
  for (int i = 0; i < p.m; i++) {
    bins[i] = entries[i] = 0;
    if (ctx->options.mip_knapsack != 2 && p.cLoBnds[i] == p.cUpBnds[i]) bins[i] = EXCLUDED;
  }
  for (int e = 0; e < p.nnzJ; e++) {
    const int i = p.jacIndexCons[e], j = p.jacIndexVars[e];
    if (p.cType[i] != ODX_CONTYPE_LINEAR || bins[i] == EXCLUDED) continue;
    if (p.xType[j] == ODX_VARTYPE_BINARY) {
      bins[i]++;
      entries[i]++;
    } else if (isFiniteBound(p.xLoBnds[j]) || isFiniteBound(p.xUpBnds[j])) {
      // One finite bound is enough here; whether it is the one a side needs is settled when the
      // bounds are shifted.
      entries[i]++;
    } else {
      // An excluded row stays excluded whatever its later entries are. Its entry count is left as
      // it is, since the steps below read it only for rows with bins >= 1.
      bins[i] = EXCLUDED;
    }
  }
  // The entries of every candidate gathered row by row, through a row
  // index into one array.
  ScratchBlock<int> startBlock(ctx, (uint64_t)p.m + 1);
  int *start = startBlock.get();
  int total = 0, longest = 0;
  for (int i = 0; i < p.m; i++) {
    // Rows that are not candidates get an empty range, so start[i + 1] - start[i] is the gathered
    // length of every row.
    start[i] = total;
    if (bins[i] >= 1) {
      (*examined)++;
      total += entries[i];
      longest = std::max(longest, entries[i]);
    }
  }
  start[p.m] = total;
  if (*examined == 0) return;
  if (debug == 1) printf("CUTSaddKnapsack is considering %d candidate constraints.\n", *examined);
  ScratchBlock<int> gathered(ctx, (uint64_t)total), fill(ctx, (uint64_t)p.m);
  // fill is the next free slot of each row; it is a copy because start is needed again to find the
  // ranges.
  for (int i = 0; i < p.m; i++) fill.get()[i] = start[i];
  for (int e = 0; e < p.nnzJ; e++) {
    const int i = p.jacIndexCons[e];
    if (p.cType[i] == ODX_CONTYPE_LINEAR && bins[i] >= 1) gathered.get()[fill.get()[i]++] = e;
  }

  ScratchBlock<KnapsackItem> itemBlock(ctx, (uint64_t)longest);
  CoverWriter writer(ctx);
  KnapsackItem *items = itemBlock.get();
  for (int i = 0; i < p.m; i++) {
    if (bins[i] < 1) continue;
    const int *rowEntries = gathered.get() + start[i];
    const int rowLength = start[i + 1] - start[i];
    // The row's bounds include its constant term, which is taken off to leave bounds on the linear
    // terms alone.
    const double k = rowConst != nullptr ? rowConst[i] : 0.0;
    double lo = isFiniteBound(p.cLoBnds[i]) ? p.cLoBnds[i] - k : -INF;
    double up = isFiniteBound(p.cUpBnds[i]) ? p.cUpBnds[i] - k : INF;
    if (debug == 1) {
      printf("  Knapsack candidate %16.8e <= c[%3d] <= %16.8e:\n", lo, i, up);
      for (int t = 0; t < rowLength; t++)
        printf("    + (%16.8e * x[%3d])\n", jac[rowEntries[t]], p.jacIndexVars[rowEntries[t]]);
    }
    // Variables outside the knapsack move into the bounds.
    for (int t = 0; t < rowLength; t++) {
      const int j = p.jacIndexVars[rowEntries[t]];
      const double a = jac[rowEntries[t]], l = p.xLoBnds[j], u = p.xUpBnds[j];
      if (p.xType[j] == ODX_VARTYPE_BINARY && l != u) continue;
      // Uses the end of the variable's range that loosens the side most, so the result holds for
      // all its values: 3x + 2y <= 8 with y in [1, 4] becomes 3x <= 6. If that end is infinite,
      // the side is given up.
      const double forUp = a <= 0.0 ? u : l, forLo = a <= 0.0 ? l : u;
      if (isFiniteBound(up)) up = isFiniteBound(forUp) ? up - a * forUp : INF;
      if (isFiniteBound(lo)) lo = isFiniteBound(forLo) ? lo - a * forLo : -INF;
    }
    if (!isFiniteBound(lo) && !isFiniteBound(up)) {
      if (debug == 1) printf("  -- Candidate is not a knapsack constraint.\n");
      continue;
    }
    // Complement the binaries whose sign works against each side.
    for (int t = 0; t < rowLength; t++) {
      const int j = p.jacIndexVars[rowEntries[t]];
      const double a = jac[rowEntries[t]];
      if (p.xType[j] != ODX_VARTYPE_BINARY || p.xLoBnds[j] == p.xUpBnds[j]) continue;
      // Putting x = 1 - z moves the coefficient into the bound: 3x1 - 2x2 <= 2 becomes 3x1 + 2z2
      // <= 4. The two sides flip opposite signs, so each gets its own shift before one is chosen.
      if (isFiniteBound(up) && a < 0.0) up -= a;
      if (isFiniteBound(lo) && a > 0.0) lo -= a;
    }
    const bool loFinite = isFiniteBound(lo), upFinite = isFiniteBound(up);
    // After complementing, the sides read sum |a| z <= up and sum |a| z <= -lo, which a negative
    // up or a positive lo makes impossible. Rows caught here keep b = -1 and are reported below.
    const bool infeasible = (!loFinite && up < 0.0) || (lo > 0.0 && !upFinite) || (lo > 0.0 && upFinite && up < 0.0);
    double b = -1.0;
    int count = 0;
    if (!infeasible) {
      bool lessEqual;
      if (loFinite && lo > 0.0 && upFinite && up >= 0.0)
        lessEqual = true;
      else
        lessEqual = (loFinite ? fabs(lo) : HUGE_VAL) >= (upFinite ? fabs(up) : HUGE_VAL);
      // The lower side is negated to become a capacity. With lo = -5 and up = 3 the upper side
      // gives b = 3; with lo = -2 and up = 3 the lower side gives b = 2.
      b = lessEqual ? up : -lo;
      for (int t = 0; t < rowLength; t++) {
        const int j = p.jacIndexVars[rowEntries[t]];
        const double a = jac[rowEntries[t]];
        if (p.xType[j] != ODX_VARTYPE_BINARY || p.xLoBnds[j] == p.xUpBnds[j]) continue;
        const int flipped = lessEqual ? (a < 0.0) : (a > 0.0);
        const double weight = fabs(a);
        // A zero weight would sort to the front and become the divisor in deriveCovers.
        if (weight == 0.0) continue;
        items[count] = {j, weight, flipped, count};
        count++;
      }
      // Ties keep the row's order; the sort works in place.
      std::sort(items, items + count, [](const KnapsackItem &x, const KnapsackItem &y) {
        return x.weight < y.weight || (x.weight == y.weight && x.position < y.position);
      });
      // A larger capacity can only weaken the derived rows, which makes up for rounding in the
      // sums of weights.
      b *= 1.0 + count * MARGIN;
    }
    if (debug == 1) {
      printf("  -- candidate transformed to:");
      for (int t = 0; t < count; t++)
        printf("    + (%16.8e * x[%3d])  <Flipped=%d>\n", items[t].weight, items[t].var, items[t].flipped);
      printf("    <= %16.8e\n", b);
    }
    // Ends the whole pass: later rows are not looked at, but the rows derived so far are still
    // appended.
    if (b < 0.0) {
      printMessage(ctx, "WARNING -- constraint %d may be unsatisfiable, continuing.\n", i);
      printMessage(ctx, "  Knapsack cut analysis detected infeasibility.\n");
      writer.flush(cuts);
      return;
    }
    if (b == 0.0) continue;
    if (count < 2) {
      if (debug == 1) printf("  -- Candidate ignored, too short.\n");
      continue;
    }
    const int before = writer.appended;
    // The difference in appended rows counts fixings as well as covers.
    deriveCovers(items, count, b, debug, &writer);
    *covers += writer.appended - before;
  }
  writer.flush(cuts);
}
