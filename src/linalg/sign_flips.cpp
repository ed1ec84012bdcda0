/*
 * Negates in place the objective, its gradient, the multipliers and whichever second-order data
 * the current request concerns, so a second call under the same request restores them.
 */
#include "linalg/sign_flips.h"

namespace {
constexpr int HESSOPT_EXACT = 1;
constexpr int HESSOPT_PRODUCT = 5;
constexpr int HESSOPT_GAUSS_NEWTON = 7;

void negate(int count, double *v) {
  for (int i = 0; i < count; i++) v[i] = -v[i];
}
}  // namespace

// hess changes only on an EVALH request and hessVector only on an EVALHV one. lambda holds m + n
// values: m = 2, n = 3 flips five.
void flipObjectiveSign(ODX_context *ctx, int m, int n, double *obj, double *objGrad, int nnzH, double *hess,
                       double *lambda, int hessopt, double *hessVector) {
  *obj = -*obj;
  negate(n, objGrad);
  int request = ctx->solveStatus;
  if ((hessopt == HESSOPT_EXACT || hessopt == HESSOPT_GAUSS_NEWTON) &&
      (request == ODX_EVALH || request == ODX_EVALH_NO_F)) {
    negate(nnzH, hess);
  } else if (hessopt == HESSOPT_PRODUCT && (request == ODX_EVALHV || request == ODX_EVALHV_NO_F)) {
    negate(n, hessVector);
  }
  negate(m + n, lambda);
}

void flipMultiplierSign(ODX_context *, int m, int n, double *lambda) { negate(m + n, lambda); }
