/*
 * Finds the largest magnitude in the upper triangle, enough because h is symmetric, then shrinks
 * the full array until that entry equals s/n.
 */
#include "activeset/evaluation/qn_rescale.h"

#include <math.h>

#include <algorithm>

#include "options/derivative_modes.h"

namespace {

constexpr double RESCALE_FLOOR = 1e-8;  // below this target the matrix is left alone

}  // namespace

int rescaleDenseHessian(int hessopt, int n, double *h, double s) {
  if ((hessopt != HESSOPT_BFGS && hessopt != HESSOPT_SR1) || n < 1) return 0;
  double a = 0.0;
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++) a = std::max(a, fabs(h[i + (size_t)j * n]));
  const double t = s / n;
  // For n = 2, s = 4, a = 8: t = 2, so factor is 0.25. A NaN t also returns 0.
  if (!(a > t && t > RESCALE_FLOOR)) return 0;
  const double factor = t / a;
  for (size_t k = 0; k < (size_t)n * n; k++) h[k] *= factor;
  return 1;
}
