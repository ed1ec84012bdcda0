// The Gauss-Newton product P = J^T J of a residual Jacobian J (m rows, n
// columns) given in 0-based coordinate form, formed by our own sparse
// product.  Compressed rows are 1-based (row starts and column indices).
// Every array is the caller's: J's compressed rows (values and columns of
// nnzJ entries, m + 1 row starts) and the product (values and columns of
// the product count, n + 1 row starts) as sized by computeJtJValues.
#pragma once

#include <limits.h>
#include <stdint.h>

#include "core/context.h"

// Converts J to compressed rows and sizes the product: *count := the number
// of entries of J^T J, both triangles.  Returns false, with *count and the
// product row starts unset, when the product has more entries than its
// one-based row starts can index in an int (JTJ_MAX_ENTRIES).  With debug 1
// it is timed in TIMER_SPARSE_JTJ and counted.  The sizing works in a
// temporary block that unwinds with -503 when memory is exhausted.
constexpr int64_t JTJ_MAX_ENTRIES = INT_MAX - 1;
bool computeJtJValues(ODX_context *ctx, int m, int n, int nnzJ, int *count, double *csrValues,
                      const double *cooValues, const int *cooRows, const int *cooCols, int *csrCols,
                      int *csrRowStarts, int *productRowStarts);

// mode 0: forms P in compressed rows and delivers it in 0-based coordinate
// form (rows increasing, columns increasing within a row) with *count;
// works in a temporary block like computeJtJValues.
// mode 1: refreshes only the values on the pattern mode 0 delivered (its
// entry count passed in *count): each stored entry gets the sum of
// J(r, i) J(r, j) over the residual rows, 0 when no row has both; the
// product arrays then hold P on that pattern.  Allocates nothing.
// With debug 1 each call is timed in TIMER_SPARSE_CONVERT and counted.
void computeJtJ(ODX_context *ctx, int m, int n, int nnzJ, int *count, double *csrValues, const double *cooValues,
                const int *cooRows, const int *cooCols, int *csrCols, int *csrRowStarts, double *productValues,
                double *outValues, int *productCols, int *productRowStarts, int *outRows, int *outCols, int mode);
