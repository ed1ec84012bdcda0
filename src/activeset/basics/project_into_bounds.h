// Projection of a point into its variable bounds, with integer and binary
// variables rounded to integral values.
#pragma once

#include "core/context.h"

// Integer and binary variables (types 1 and 2); a null type array means
// every variable is continuous.
inline bool isIntegerVariable(const int *xType, int i) {
  return xType != nullptr && (xType[i] == 1 || xType[i] == 2);
}

// Returns nonzero when some x[i] lay outside its bounds or an integer or
// binary variable (types 1 and 2) was not integral, else 0.  With project
// set, x is also changed: clamped into its bounds, and each non-integral
// integer or binary value rounded to the nearer of floor and ceiling (the
// floor on a tie), or to the other one when the nearer lies outside the
// bounds.  A null type array means every variable is continuous.
int projectIntoBounds(int project, int n, const int *xType, const double *xLo, const double *xUp, double *x);
