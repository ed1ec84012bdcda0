/*
 * Tests a point against its bounds and integrality and, on request, repairs it in place; the
 * returned flag describes the point as it came in.
 */
#include "activeset/basics/project_into_bounds.h"

#include <math.h>

namespace {
double roundWithinBounds(double v, double lo, double hi) {
  const double down = floor(v), up = ceil(v);
  const bool downNearer = v - down <= up - v;
  const double nearer = downNearer ? down : up;
  const double other = downNearer ? up : down;
  // For v = 0.5 in [0.5, 2] the tie goes to 0, which lies below lo, so 1 is returned.
  return nearer < lo || nearer > hi ? other : nearer;
}
}  // namespace

int projectIntoBounds(int project, int n, const int *xType, const double *xLo, const double *xUp, double *x) {
  int violated = 0;
  for (int i = 0; i < n; i++) {
    double v = x[i];
    if (v < xLo[i] || v > xUp[i]) violated = 1;
    if (isIntegerVariable(xType, i) && v != floor(v)) violated = 1;
    if (project == 0) continue;
    if (v > xUp[i]) v = xUp[i];
    if (v < xLo[i]) v = xLo[i];
    if (isIntegerVariable(xType, i) && v != floor(v)) v = roundWithinBounds(v, xLo[i], xUp[i]);
    x[i] = v;
  }
  return violated;
}
