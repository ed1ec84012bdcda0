// Row-space multipliers mapped to the internal problem's m' constraint
// and n' bound multipliers.
#pragma once

#include "core/context.h"

// y: row multipliers (numRows), then bound multipliers (n'); elastic: each
// row's elastic state (-1, 0, +1); p (numRows) and q (n') the caller's
// further row and variable values, mapped into z alike.
struct RowMultipliers {
  const double *x;
  const double *y;
  const int *elastic;
  const double *p;
  const double *q;
  double nu;
};

// lambda, lambdaRaw and z get m' + n' entries: per constraint by its bound
// class, a row elastic at a side taking +-nu in lambda; per variable by
// varBoundState and its bound class.  Returns the number of constraints of
// an unknown bound class (their entries are left as computed; the caller
// reports them).
int rowToInternalMultipliers(const ActiveSetState &a, const InternalProblem &ip, const RowMultipliers &in,
                             double *lambda, double *lambdaRaw, double *z);

// The row multipliers y (rows, then variables) at xCur as the m' + n'
// internal multipliers in lambdaOut, the rows marked in elastic (numRows
// entries, or null for none) taking +-nu.
void rowMultipliersToInternal(ODX_context *ctx, const double *y, const int *elastic, double *lambdaOut);
