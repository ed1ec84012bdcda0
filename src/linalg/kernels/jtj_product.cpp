#include "linalg/kernels/jtj_product.h"

#include <algorithm>

#include "core/kernel_accounting.h"
#include "core/memory.h"

namespace {

// Starts of `rows` buckets from the index of each of count entries (the
// bucket is index - base): on return starts[r] is the 0-based position of
// bucket r, starts[rows] the count.
void bucketStarts(int rows, int count, const int *index, int base, int *starts) {
  std::fill(starts, starts + rows + 1, 0);
  for (int k = 0; k < count; k++) starts[index[k] - base + 1]++;
  for (int r = 0; r < rows; r++) starts[r + 1] += starts[r];
}

// 0-based coordinates to 1-based compressed rows; entries of one row keep
// their input order.
void cooToCsr(int m, int nnz, const double *cooValues, const int *cooRows, const int *cooCols, double *csrValues,
              int *csrCols, int *rowStarts) {
  bucketStarts(m, nnz, cooRows, 0, rowStarts);
  // Each row's start serves as its cursor and ends as the next row's start.
  for (int k = 0; k < nnz; k++) {
    int p = rowStarts[cooRows[k]]++;
    csrValues[p] = cooValues[k];
    csrCols[p] = cooCols[k] + 1;
  }
  for (int r = m; r > 0; r--) rowStarts[r] = rowStarts[r - 1] + 1;
  rowStarts[0] = 1;
}

// J by columns, built in one temporary block: for column i its entries in
// increasing row order, each with its row and its position in J's
// compressed rows; plus two column-indexed scratch arrays.
struct ColumnView {
  int *block = nullptr;
  int *colStarts;  // n + 1, 0-based
  int *colRows;    // nnzJ
  int *colPos;     // nnzJ
  int *marker;     // n: the last product row that took this column
  int *position;   // n: position of this column in the current product row

  ColumnView(ODX_context *ctx, int m, int n, int nnzJ, const int *csrCols, const int *csrRowStarts) {
    resizeInts(ctx, &block, (uint64_t)n + 1 + 2 * (uint64_t)nnzJ + 2 * (uint64_t)n);
    colStarts = block;
    colRows = colStarts + n + 1;
    colPos = colRows + nnzJ;
    marker = colPos + nnzJ;
    position = marker + n;

    bucketStarts(n, nnzJ, csrCols, 1, colStarts);
    for (int r = 0; r < m; r++) {
      for (int p = csrRowStarts[r] - 1; p < csrRowStarts[r + 1] - 1; p++) {
        int q = colStarts[csrCols[p] - 1]++;
        colRows[q] = r;
        colPos[q] = p;
      }
    }
    for (int i = n; i > 0; i--) colStarts[i] = colStarts[i - 1];
    colStarts[0] = 0;
    std::fill(marker, marker + n, -1);
  }
  ~ColumnView() { freeInts(&block); }
  ColumnView(const ColumnView &) = delete;
  ColumnView &operator=(const ColumnView &) = delete;

  // Calls take(j) once for every column j of product row i.
  template <class Take>
  void forEachProductColumn(int i, const int *csrCols, const int *csrRowStarts, Take take) {
    for (int q = colStarts[i]; q < colStarts[i + 1]; q++) {
      int r = colRows[q];
      for (int p = csrRowStarts[r] - 1; p < csrRowStarts[r + 1] - 1; p++) {
        int j = csrCols[p] - 1;
        if (marker[j] == i) continue;
        marker[j] = i;
        take(j);
      }
    }
  }
};

// A cheap lower bound on the entries of P: product row i holds at least the
// columns of the longest residual row that has column i.  It refuses a
// product far beyond the int range (a dense J) without counting it.
int64_t productLowerBound(ODX_context *ctx, int m, int n, const int *csrCols, const int *csrRowStarts) {
  ScratchBlock<int> longestBlock(ctx, (uint64_t)n);
  int *longest = longestBlock.get();
  for (int r = 0; r < m; r++) {
    const int length = csrRowStarts[r + 1] - csrRowStarts[r];
    for (int p = csrRowStarts[r] - 1; p < csrRowStarts[r + 1] - 1; p++)
      longest[csrCols[p] - 1] = std::max(longest[csrCols[p] - 1], length);
  }
  int64_t bound = 0;
  for (int i = 0; i < n; i++) bound += longest[i];
  return bound;
}

// Pattern and values of P in compressed rows, columns increasing in a row.
void formProduct(ODX_context *ctx, int m, int n, int nnzJ, const double *csrValues, const int *csrCols,
                 const int *csrRowStarts, double *productValues, int *productCols, int *productRowStarts) {
  ColumnView view(ctx, m, n, nnzJ, csrCols, csrRowStarts);
  int next = 0;
  for (int i = 0; i < n; i++) {
    int start = next;
    productRowStarts[i] = start + 1;
    view.forEachProductColumn(i, csrCols, csrRowStarts, [&](int j) { productCols[next++] = j + 1; });
    std::sort(productCols + start, productCols + next);
    for (int p = start; p < next; p++) {
      view.position[productCols[p] - 1] = p;
      productValues[p] = 0.0;
    }
    for (int q = view.colStarts[i]; q < view.colStarts[i + 1]; q++) {
      int r = view.colRows[q];
      double vri = csrValues[view.colPos[q]];
      for (int p = csrRowStarts[r] - 1; p < csrRowStarts[r + 1] - 1; p++)
        productValues[view.position[csrCols[p] - 1]] += vri * csrValues[p];
    }
  }
  productRowStarts[n] = next + 1;
}

// Values of P on a stored pattern (rows increasing, columns increasing in a
// row), accumulated residual row by residual row in the order formProduct
// uses, so an unchanged pattern gives the same values.
void refreshValues(int m, int n, int count, const double *csrValues, const int *csrCols, const int *csrRowStarts,
                   double *productValues, int *productCols, int *productRowStarts, const int *outRows,
                   const int *outCols, double *outValues) {
  bucketStarts(n, count, outRows, 0, productRowStarts);
  for (int k = 0; k < count; k++) {
    productCols[k] = outCols[k] + 1;
    productValues[k] = 0.0;
  }
  for (int r = 0; r < m; r++) {
    int begin = csrRowStarts[r] - 1, end = csrRowStarts[r + 1] - 1;
    for (int p1 = begin; p1 < end; p1++) {
      int i = csrCols[p1] - 1;
      const int *rowFirst = outCols + productRowStarts[i];
      const int *rowLast = outCols + productRowStarts[i + 1];
      for (int p2 = begin; p2 < end; p2++) {
        int j = csrCols[p2] - 1;
        const int *hit = std::lower_bound(rowFirst, rowLast, j);
        if (hit != rowLast && *hit == j) productValues[hit - outCols] += csrValues[p1] * csrValues[p2];
      }
    }
  }
  for (int i = 0; i <= n; i++) productRowStarts[i] += 1;
  std::copy(productValues, productValues + count, outValues);
}

}  // namespace

bool computeJtJValues(ODX_context *ctx, int m, int n, int nnzJ, int *count, double *csrValues,
                      const double *cooValues, const int *cooRows, const int *cooCols, int *csrCols,
                      int *csrRowStarts, int *productRowStarts) {
  KernelAccounting accounting(ctx->blas.settings.debug, ctx->timers, TIMER_SPARSE_JTJ, &ctx->stats.sparseProducts);
  cooToCsr(m, nnzJ, cooValues, cooRows, cooCols, csrValues, csrCols, csrRowStarts);
  if (productLowerBound(ctx, m, n, csrCols, csrRowStarts) > JTJ_MAX_ENTRIES) return false;

  ColumnView view(ctx, m, n, nnzJ, csrCols, csrRowStarts);
  int64_t entries = 0;
  for (int i = 0; i < n; i++) {
    productRowStarts[i] = (int)entries + 1;
    view.forEachProductColumn(i, csrCols, csrRowStarts, [&](int) { entries++; });
    if (entries > JTJ_MAX_ENTRIES) return false;
  }
  productRowStarts[n] = (int)entries + 1;
  *count = (int)entries;
  return true;
}

void computeJtJ(ODX_context *ctx, int m, int n, int nnzJ, int *count, double *csrValues, const double *cooValues,
                const int *cooRows, const int *cooCols, int *csrCols, int *csrRowStarts, double *productValues,
                double *outValues, int *productCols, int *productRowStarts, int *outRows, int *outCols, int mode) {
  KernelAccounting accounting(ctx->blas.settings.debug, ctx->timers, TIMER_SPARSE_CONVERT,
                              &ctx->stats.sparseConversions);
  cooToCsr(m, nnzJ, cooValues, cooRows, cooCols, csrValues, csrCols, csrRowStarts);

  if (mode != 0) {
    refreshValues(m, n, *count, csrValues, csrCols, csrRowStarts, productValues, productCols, productRowStarts,
                  outRows, outCols, outValues);
    return;
  }
  formProduct(ctx, m, n, nnzJ, csrValues, csrCols, csrRowStarts, productValues, productCols, productRowStarts);
  int entries = productRowStarts[n] - 1;
  for (int i = 0; i < n; i++) {
    for (int p = productRowStarts[i] - 1; p < productRowStarts[i + 1] - 1; p++) {
      outRows[p] = i;
      outCols[p] = productCols[p] - 1;
      outValues[p] = productValues[p];
    }
  }
  *count = entries;
}
