// Knapsack cover cuts: valid rows over binary variables derived from the
// problem's linear constraints before the search starts.
#pragma once

#include "core/context.h"
#include "minlp/basics/cut_rows.h"

// Appends the fixings, extended covers and dependent-set covers of every
// suitable linear row to cuts.  jac holds the Jacobian values in pattern
// order; the constant terms of the linear rows are read from the presolve
// information.  examined receives the number of candidate rows, covers the
// number of rows appended.  debug 1 traces the derivation on stdout.
void CUTSaddKnapsack(ODX_context *ctx, const double *jac, int debug, MINLPlinearCons *cuts, int *examined,
                     int *covers);
