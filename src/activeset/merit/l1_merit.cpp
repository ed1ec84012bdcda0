/*
 * Measures changes of the merit function f + nu h: between two evaluated points, as a slope along
 * a direction, and as the quadratic model predicts them. The prediction feeds linearized rows
 * through the same row sum as the actual reduction, so both sides of a ratio test measure
 * infeasibility alike. The row arrays must keep equality rows ahead of inequality rows.
 */
#include "activeset/merit/l1_merit.h"

#include <math.h>

#include <algorithm>

#include "activeset/evaluation/trial_point.h"
#include "activeset/merit/l1_infeasibility.h"
#include "activeset/merit/linearized_rows.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"

double meritActualReduction(int nEq, int numIneqRows, const double *r, const double *rTrial, double nu, double f,
                            double fTrial) {
  double infeasRed = 0.0;
  // A row that gets worse counts negatively: an equality going from -2 to 0.5 adds 1.5, an
  // inequality from 3 to -1 adds -1.
  for (int i = 0; i < nEq + numIneqRows; i++)
    infeasRed += rowInfeasibility(i < nEq, r[i]) - rowInfeasibility(i < nEq, rTrial[i]);
  return (f - fTrial) + nu * infeasRed;
}

double meritDirDeriv(const KernelRoute &route, const ActiveSetState &a, int numVars, const double *d, double *work,
                     double nu) {
  const int n = numVars;
  cooMatVec(route, 1, n, a.dims.numRows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow, a.rows.rowMatCol, d,
            work);
  double rowPart = 0.0;
  for (int i = 0; i < a.dims.numRows; i++) {
    // At r = 0 the violation has a kink, so the one-sided slope along d is taken there; an
    // inequality with r > 0 adds nothing.
    const double r = a.rows.rowResidual[i], ad = work[i];
    if (i < a.dims.numEqRows)
      rowPart += r > 0.0 ? ad : r < 0.0 ? -ad : fabs(ad);
    else if (r < 0.0)
      rowPart += -ad;
    else if (r == 0.0)
      rowPart += std::max(0.0, -ad);
  }
  return blasDdot(route, n, a.iterate.objGradCur, 1, d, 1) + nu * rowPart;
}

int modelReduction(ODX_context *ctx, const ModelReductionInput &in, double *linOut, ModelReduction *out) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  ScratchBlock<double> hdBlock(ctx, (uint64_t)n);
  double *hd = hdBlock.get();
  const StoredHessian hess{ip.nnzH, ip.hess, ip.hessIndexRows, ip.hessIndexCols};
  if (activeSetHessVec(ctx, ODX_EVALHV, n, hess, a.iterate.xCur, a.iterate.asLambda, in.step, hd) != 0) return 1;
  out->objReduction =
      -(0.5 * blasDdot(ctx, n, in.step, 1, hd, 1) + blasDdot(ctx, n, in.gradient, 1, in.step, 1));

  out->linInfeas = linearizeRows(kernelRoute(ctx), a, n, in.step, linOut);
  // The objective terms vanish: with f = fTrial = 0 and nu = 1 this is h(r) - h(r + A d) row by row.
  out->infeasReduction = meritActualReduction(a.dims.numEqRows, a.dims.numRows - a.dims.numEqRows, a.rows.rowResidual,
                                              linOut, 1.0, 0.0, 0.0);
  // With objReduction -3, nu 10 and infeasReduction -0.1, a step with skipLpStep gets -4;
  // otherwise the infeasibility term is clipped to 0 and the floor keeps pred positive.
  out->pred = in.skipLpStep != 0
                  ? out->objReduction + in.nu * out->infeasReduction
                  : std::max(MIN_PREDICTED_REDUCTION, out->objReduction + in.nu * std::max(0.0, out->infeasReduction));
  out->linFeasible = out->linInfeas <= LIN_FEASIBLE_TOL ? 1 : 0;
  return 0;
}
