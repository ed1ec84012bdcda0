/*
 * Sums row violations into one l1 total, telling equality rows from inequality rows by index
 * alone, equalities first.
 */
#include "activeset/merit/l1_infeasibility.h"

double l1Infeasibility(int nEq, int numRows, const double *r) {
  double h = 0.0;
  for (int i = 0; i < numRows; i++) h += rowInfeasibility(i < nEq, r[i]);
  return h;
}

double infeasNormL1(const AsDimensions &dims, const double *r) {
  return l1Infeasibility(dims.numEqRows, dims.numRows, r);
}
