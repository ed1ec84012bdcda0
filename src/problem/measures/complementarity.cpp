/*
 * Measures how far the complementarity pairs are from having a zero partner, and supplies
 * derivative terms of the weighted pair products. The loops run over the internal pair lists, so
 * x, v and g are indexed by internal variables.
 */
#include "problem/measures/complementarity.h"

#include <math.h>

#include <algorithm>

#include "linalg/kernels/vector_helpers.h"
#include "options/derivative_modes.h"

namespace {

// Below this a variable counts as zero when a pair's multiplier is
// estimated (the machine epsilon).
constexpr double ESTIMATE_FLOOR = 0x1p-52;

}  // namespace

double compResidual(const InternalProblem &ip, const double *x) {
  double sum = 0.0;
  for (int k = 0; k < ip.numCompPairs; k++) sum += x[ip.compList1[k]] * x[ip.compList2[k]];
  return sum;
}

double compViolation(const ODX_context *ctx, const double *x) {
  const InternalProblem &ip = ctx->internal;
  double worst = 0.0;
  for (int k = 0; k < ip.numCompPairs; k++) worst = std::max(worst, std::min(x[ip.compList1[k]], x[ip.compList2[k]]));
  return worst;
}

// A large product counts only as far as its multiplier does: x = (2, 3) with m = 0.1 gives min(6,
// 0.1, 0.6) = 0.1.
double compViolationSlack(const ODX_context *ctx, const double *x, const double *pairMultipliers) {
  const InternalProblem &ip = ctx->internal;
  double worst = 0.0;
  for (int k = 0; k < ip.numCompPairs; k++) {
    const double product = x[ip.compList1[k]] * x[ip.compList2[k]];
    const double m = pairMultipliers[k];
    worst = std::max(worst, std::min({fabs(product), fabs(m), fabs(m * product)}));
  }
  return worst;
}

void addCompHessVec(ODX_context *ctx, double w, const double *v, double *product) {
  const InternalProblem &ip = ctx->internal;
  const int hessopt = ctx->options.hessopt;
  if (ip.isMPEC != 1) return;
  if (hessopt != HESSOPT_EXACT && hessopt != HESSOPT_PRODUCT && hessopt != HESSOPT_GAUSS_NEWTON) return;
  for (int k = 0; k < ip.numCompPairs; k++) {
    const int p = ip.compList1[k], q = ip.compList2[k];
    // The product x_p x_q has only mixed second derivatives, hence the crossed indices.
    product[p] += w * v[q];
    product[q] += w * v[p];
  }
}

// The estimate zeroes the smaller partner's gradient entry: x_p = 2, x_q = 0 and g_q = -6 give m =
// 3, and g_q becomes 0. g changes inside the loop, so a later pair sharing a variable works from
// the updated entries.
double initCompMultipliers(ODX_context *ctx, const double *x, double *pairMultipliers, double *g) {
  const InternalProblem &ip = ctx->internal;
  for (int k = 0; k < ip.numCompPairs; k++) {
    const int p = ip.compList1[k], q = ip.compList2[k];
    double m = pairMultipliers[k];
    if (x[p] > x[q] && x[p] > ESTIMATE_FLOOR)
      m = -g[q] / x[p];
    else if (x[q] > x[p] && x[q] > ESTIMATE_FLOOR)
      m = -g[p] / x[q];
    // With g_q = 6 instead, the estimate -3 becomes 0 and g stays unchanged.
    m = std::max(m, 0.0);
    pairMultipliers[k] = m;
    g[p] += m * x[q];
    g[q] += m * x[p];
  }
  return maxAbsValue(ctx, ip.numVars, g, 1);
}
