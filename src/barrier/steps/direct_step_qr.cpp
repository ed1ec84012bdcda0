// The Direct step's factorization under linsolver qr: no KKT matrix is
// formed.  The step is found by the null-space method on the dense QR
// factor of the Jacobian, which needs the reduced Hessian Z^T H Z to be
// positive definite: inertia control becomes "shift until the Cholesky
// factorization of Z^T H Z + pertH I succeeds".
#include "barrier/steps/direct_step_qr.h"

#include <algorithm>

#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/linear_systems/lbfgs_kkt.h"
#include "barrier/steps/direct_step.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "linalg/blas/lapack.h"
#include "linalg/kernels/vector_helpers.h"
#include "options/derivative_modes.h"

int reducedHessian(ODX_context *ctx, const double *Z, int order, double *out, int ld) {
  const BarrierState &b = ctx->barrier;
  const int P = b.layout.numPrimal;
  if (order <= 0) return 0;
  ScratchBlock<double> wBlock(ctx, (uint64_t)P * (uint64_t)order), unit(ctx, (uint64_t)P);
  double *W = wBlock.get();
  for (int j = 0; j < order; j++) {
    const double *column = unit.get();
    if (Z != nullptr) {
      column = Z + (size_t)j * P;
    } else {
      // Without rows Z is the identity and Z^T H Z the dense Hessian.
      fillDoubles(ctx, P, unit.get(), 1, 0.0);
      unit.get()[j] = 1.0;
    }
    if (kktHessianProduct(ctx, 0.0, column, W + (size_t)j * P) != 0) return 1;
  }
  if (Z == nullptr) {
    for (int j = 0; j < order; j++) blasDcopy(ctx, P, W + (size_t)j * P, 1, out + (size_t)j * ld, 1);
    return 0;
  }
  const double one = 1.0, zero = 0.0;
  blasDgemm(ctx, BLAS_TRANS, BLAS_NO_TRANS, &order, &order, &P, &one, Z, &P, W, &P, &zero, out, &ld);
  return 0;
}

void shiftDiagonal(int order, double *matrix, int ld, double value) {
  for (int i = 0; i < order; i++) matrix[(size_t)i * (ld + 1)] += value;
}

int factorReducedHessian(int order, double *matrix, int ld) {
  if (order <= 0) return 0;
  int info = 0;
  dpotrf_("U", &order, matrix, &ld, &info, 1);
  return info;
}

namespace {

// Grows the reduced-Hessian storage to hold order k, with a quarter more
// room (never beyond numPrimal) so that a slowly falling rank does not
// reallocate at every step.
void sizeReducedHessian(ODX_context *ctx, int k) {
  BarrierState &b = ctx->barrier;
  b.systems.reducedHessOrder = k;
  if (k <= b.systems.reducedHessDim && b.systems.reducedHess != nullptr) return;
  b.systems.reducedHessDim = std::max(1, std::min(b.layout.numPrimal, k + k / 4));
  const uint64_t size = (uint64_t)b.systems.reducedHessDim * (uint64_t)b.systems.reducedHessDim;
  resizeDoubles(ctx, &b.systems.reducedHess, size);
  resizeDoubles(ctx, &b.systems.reducedHessFactor, size);
}

}  // namespace

bool factorReducedHessianWithShifts(ODX_context *ctx, int budget) {
  BarrierState &b = ctx->barrier;
  const int P = b.layout.numPrimal;
  const int rank = b.layout.numRows > 0 ? b.systems.qrFactor.rank : 0;
  const int k = std::max(0, P - rank);
  const double *Z = b.layout.numRows > 0 ? b.systems.qrFactor.orthogonal + (size_t)rank * P : nullptr;
  sizeReducedHessian(ctx, k);
  const int ld = b.systems.reducedHessDim;
  return factorWithShifts(b.systems, ctx->progress.linsolverRetry, budget, [&](int attempt) {
    if (attempt == 0 && reducedHessian(ctx, Z, k, b.systems.reducedHess, ld) != 0) return -1;
    if (ctx->returnCode < 0) return -1;
    // Each attempt factors a fresh copy, so the shift is pertH itself and
    // not the sum of the shifts tried so far.
    for (int j = 0; j < k; j++)
      blasDcopy(ctx, k, b.systems.reducedHess + (size_t)j * ld, 1, b.systems.reducedHessFactor + (size_t)j * ld, 1);
    shiftDiagonal(k, b.systems.reducedHessFactor, ld, ctx->progress.linsolverRetry.pertH);
    if (factorReducedHessian(k, b.systems.reducedHessFactor, ld) != 0) return 0;
    if (ctx->options.hessopt != HESSOPT_LBFGS) return 1;
    // K0 carries theta I on the variables: the L-BFGS correction, built
    // from K0 solves with these factors, makes the solves use B.  A
    // singular correction fails the attempt, as on the sparse route.
    const int status = factorLbfgsKktCorrection(ctx);
    if (status == LBFGS_KKT_READY) return 1;
    return (status == LBFGS_KKT_SOLVE_FAILED || ctx->returnCode < 0) ? -1 : 0;
  });
}
