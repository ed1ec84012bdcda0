/*
 * Cleans an LP's objective, matrix values and bounds in place, zeroing tiny bounds before the
 * bound pairs are compared.
 */
#include "lpengine/lp_data_cleaning.h"

#include <math.h>

namespace {

void zeroTiny(double *v, int count, double tol) {
  for (int i = 0; i < count; i++)
    if (fabs(v[i]) < tol) v[i] = 0;
}

void cleanBounds(double *lower, double *upper, int count, double tol) {
  zeroTiny(lower, count, tol);
  zeroTiny(upper, count, tol);
  // Lower 0 with upper -1e-16 is already 0, 0 here; lower 1 with upper 0.5 becomes 1, 1.
  for (int i = 0; i < count; i++)
    if (upper[i] < lower[i]) upper[i] = lower[i];
}

}  // namespace

void cleanLPData(LpData &lp, double tol) {
  zeroTiny(lp.objective, lp.numCols, tol);
  zeroTiny(lp.values, lp.numEntries, tol);
  cleanBounds(lp.colLower, lp.colUpper, lp.numCols, tol);
  cleanBounds(lp.rowLower, lp.rowUpper, lp.numRows, tol);
}
