/*
 * Adds the complementarity penalty's share to a Hessian-vector product: a term w x_p x_q has the
 * second derivative w only at (p,q) and (q,p), so no matrix is needed.
 */
#include "problem/complementarity.h"

#include "options/derivative_modes.h"

void addCompHessVec(ODX_context *ctx, const double *v, double *product) {
  const InternalProblem &ip = ctx->internal;
  const int hessopt = ctx->options.hessopt;
  if (ip.isMPEC != 1) return;
  if (hessopt != HESSOPT_EXACT && hessopt != HESSOPT_PRODUCT && hessopt != HESSOPT_GAUSS_NEWTON) return;
  const double w = ctx->barrier.compUnitWeight != 0 ? 1.0 : ctx->barrier.compPenalty;
  for (int k = 0; k < ip.numCompPairs; k++) {
    const int p = ip.compList1[k], q = ip.compList2[k];
    // With w = 2, v[p] = 3 and v[q] = 5, product[p] gains 10 and product[q] gains 6.
    product[p] += w * v[q];
    product[q] += w * v[p];
  }
}
