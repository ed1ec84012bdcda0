#include "barrier/evaluation/barrier_derivatives.h"

#include "barrier/basics/internal_jacobian.h"
#include "barrier/basics/slack_products.h"

#include <math.h>

#include <algorithm>

#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/objective_sense.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/dense/dense_qr.h"
#include "core/fields/linsolver_workspace.h"
#include "linalg/kernels/vector_helpers.h"
#include "options/derivative_modes.h"
#include "barrier/evaluation/barrier_complementarity.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem/evaluation/evaluation_support.h"
#include "problem/evaluation/finite_differences.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "problem/mapping/scaling.h"
#include "problem/problem_data/internal_problem.h"
#include "problem/measures/undefined_values.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// A slack diagonal entry that would not keep the Hessian block positive.
constexpr double MIN_SLACK_DIAG = 0x1p-52;
// Under CG steps no bound pair's product s * lambda in the model falls
// below this fraction of mu (the central value).  The multipliers there are
// least-squares estimates, and one that is small but positive leaves its
// slack almost without curvature: the step then asks that slack to move by
// hundreds of times its value, and the cut of the whole step to the
// boundary leaves a thousandth of it, iteration after iteration.
constexpr double CG_SLACK_DIAG_FLOOR = 0.1;
// Rank tolerance of the dense QR Jacobian relative to mu and the errors.
constexpr double QR_RANK_FACTOR = 1e-8;

// The objective gradient entry as the barrier objective weighs it.
double weightedObjGrad(const BarrierState &b, double g) {
  const double factor = barrierObjectiveFactor(b);
  return factor == 0.0 ? 0.0 : g * factor;
}

// The dense Jacobian (A^T, by columns of numPrimal entries) factored for
// linsolver qr, with a rank tolerance that follows mu and the errors.
void factorDenseJacobian(ODX_context *ctx, double mu) {
  BarrierState &b = ctx->barrier;
  DenseQRFactor &qr = b.systems.qrFactor;
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  fillDoubles(ctx, nP * nR, qr.factor, 1, 0.0);
  for (int k = 0; k < b.layout.numJacNz; k++)
    qr.factor[(barrierJacCol(b.layout, k) - 1) + (long)(barrierJacRow(b.layout, k) - 1) * nP] =
        barrierJacValue(b, k);
  const double e = fmax(ctx->progress.absFeasError, ctx->progress.absOptError);
  const double r = mu > 0.0 ? QR_RANK_FACTOR * fmin(mu, e) : QR_RANK_FACTOR * e;
  qr.rankTol = fmin(r, QR_RANK_FACTOR);
  qrFactorJacobian(ctx, nP, nR, qr.factor, qr.orthogonal, nP, qr.rankTol, qr.columnPivots, qr.inversePivots, qr.tau,
                   &qr.rank, qr.work, qr.workLength);
}

// Finite-difference product over the n' variables: the change of the
// barrier Lagrangian's gradient along v.  The internal x, function
// values, objective gradient and Jacobian are restored afterwards.  1 when
// the evaluation failed.
int finiteDifferenceHessVec(ODX_context *ctx, int n, const double *primal, const double *lambda, const double *v,
                            double *hv) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  ctx->solveStatus = ODX_EVALGA;
  if (ip.isLP != 0) {
    fillDoubles(ctx, n, hv, 1, 0.0);
    return 0;
  }
  double h = 0.0;
  findiffHessVecPoint(ctx, n, primal, v, b.work.fdHessVecPoint, &h);
  if (ctx->returnCode < 0) return 1;
  blasDcopy(ctx, n, ip.objGrad, 1, b.work.fdHessVecGrad, 1);
  ScratchBlock<double> cSaved(ctx, (uint64_t)ip.numCons);
  if (ip.numCons > 0) blasDcopy(ctx, ip.numCons, ip.c, 1, cSaved.get(), 1);
  const double objSaved = ip.obj;
  const int failed = evaluateDerivativesAtPerturbedPoint(ctx, b.work.fdHessVecPoint);

  int bad = -1;
  if (failed == 0) {
    if ((bad = firstUndefinedEntry(n, ip.objGrad)) >= 0) {
      printMessage(ctx,
                   "ERROR: Objective gradient element objGrad[%d] undefined at "
                   "perturbed point.\n",
                   bad);
      reportNoProgress(ctx);
    } else if ((bad = firstUndefinedEntry(ip.nnzJ, ip.jac)) >= 0) {
      printMessage(ctx, "ERROR: Jacobian element jac[%d] undefined at perturbed point.\n", bad);
      reportNoProgress(ctx);
    } else {
      const bool mpec = ip.isMPEC == 1;
      for (int i = 0; i < n; i++) {
        double gPlus = weightedObjGrad(b, ip.objGrad[i]);
        if (mpec) gPlus += b.comp.barrierCompPenaltyGrad[i];
        hv[i] = gPlus - b.iterate.barGrad[i];
      }
      forEachInternalJacEntry(b, ip, [&](int k, int pos, double sign) {
        hv[barrierJacCol(b.layout, pos) - 1] -=
            (sign * ip.jac[k] - barrierJacValue(b, pos)) * lambda[barrierJacRow(b.layout, pos) - 1];
      });
      for (int i = 0; i < n; i++) hv[i] /= h;
    }
  }

  // Later steps read the internal problem at the current point again.
  blasDcopy(ctx, n, b.work.fdHessVecGrad, 1, ip.objGrad, 1);
  if (ip.numCons > 0) blasDcopy(ctx, ip.numCons, cSaved.get(), 1, ip.c, 1);
  ip.obj = objSaved;
  blasDcopy(ctx, n, primal, 1, ip.x, 1);
  ownInternalJacobian(ctx);
  forEachInternalJacEntry(b, ip, [&](int k, int pos, double sign) { ip.jac[k] = sign * barrierJacValue(b, pos); });
  if (failed != 0) return 1;
  if (bad >= 0) ctx->returnCode = ODX_RC_EVAL_ERR;
  if (ctx->returnCode < 0) ctx->solveStatus = SOLVE_STATUS_DONE;
  return 0;
}

// Maps the internal point and multipliers (divided by the objective
// weight when asked, so that the weighted objective's curvature comes
// back) to the user's problem and calls the user's Hessian callback; a QP
// sub-solver's callback also gets the function and derivative arrays.  1
// after a failure, mapped back; else 0 with the result in the user's
// arrays, still to be mapped back.
int callUserHessian(ODX_context *ctx, int request, bool divideByWeight) {
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  if (divideByWeight) blasDscal(ctx, ip.numCons + ip.numVars, 1.0 / ctx->barrier.feasibility.objWeight, ip.lambda, 1);
  internalToUser(ctx);
  void *userParams = ctx->callbacks.userParams;
  const int result = ctx->header.isQpSubsolver != 0
                         ? callbackForEVALH(ctx, request, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, p.hess,
                                            p.hessVector, userParams)
                         : callbackForEVALH(ctx, request, p.x, p.lambda, nullptr, nullptr, nullptr, nullptr, p.hess,
                                            p.hessVector, userParams);
  if (result == 1) return 0;
  userToInternal(ctx);
  return 1;
}

// After the message naming an undefined second-order value: the internal
// problem mapped back and the solve ended with the evaluation error.
void endWithUndefinedSecondOrder(ODX_context *ctx) {
  reportNoProgress(ctx);
  userToInternal(ctx);
  ctx->returnCode = ODX_RC_EVAL_ERR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
}

// The user's product over the n' variables.  1 when the callback failed or
// a product entry is undefined.
int userHessVec(ODX_context *ctx, int n, const double *primal, const double *lambda, const double *v, double *hv) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  // Without the objective the multipliers are the feasibility problem's own.
  const bool noObjective = ctx->options.hessian_no_f == 1 && b.feasibility.feasOnlyMode != 0;
  const bool weighted = b.layout.relaxActive != 0 && !noObjective;
  ctx->solveStatus = noObjective ? ODX_EVALHV_NO_F : ODX_EVALHV;
  blasDcopy(ctx, n, primal, 1, ip.x, 1);
  barrierToInternalMultipliers(b, ip, lambda, ip.lambda);
  blasDcopy(ctx, n, v, 1, ip.hessVector, 1);
  if (callUserHessian(ctx, ctx->solveStatus, weighted) != 0) return 1;
  const int bad = firstUndefinedEntry(p.n, p.hessVector);
  if (bad >= 0) {
    printMessage(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", bad);
    endWithUndefinedSecondOrder(ctx);
    return 1;
  }
  userToInternal(ctx);
  blasDcopy(ctx, n, ip.hessVector, 1, hv, 1);
  if (weighted && b.feasibility.objWeight != 1.0) blasDscal(ctx, n, b.feasibility.objWeight, hv, 1);
  return 0;
}

// The Lagrangian Hessian of hessopt 1 or 7 into the internal Hessian
// values, weighted like the barrier objective.  1 on failure.
int evalInternalHessian(ODX_context *ctx, int request) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  // In the feasibility phase without the objective part the multipliers
  // and values are the feasibility problem's own.
  const bool unweighted = ctx->options.hessian_no_f == 1 && b.feasibility.feasOnlyMode != 0;
  const bool qpSubsolver = ctx->header.isQpSubsolver != 0;
  if (ip.isQP == 0 || b.loop.qpHessianEvaluated == 0 || qpSubsolver) {
    if (callUserHessian(ctx, request, b.layout.relaxActive != 0 && !unweighted) != 0) return 1;
    const int bad = firstUndefinedEntry(p.nnzH, p.hess);
    if (bad >= 0) {
      printMessage(ctx, "ERROR: Hessian element hess[%d] undefined at current point.\n", bad);
      endWithUndefinedSecondOrder(ctx);
      return 1;
    }
    userToInternal(ctx);
    if (ip.isQP != 0) b.loop.qpHessianEvaluated = 1;
  } else if (b.feasibility.feasOnlyMode != 0) {
    // A QP's Hessian belongs to its objective alone.
    ownInternalHessian(ctx);
    fillDoubles(ctx, ip.nnzH, ip.hess, 1, 0.0);
  } else {
    // The stored user Hessian again: the weighting below changed the
    // internal copy.
    hessianUserToInternal(ctx);
    if (maximizing(ctx)) {
      ownInternalHessian(ctx);
      blasDscal(ctx, ip.nnzH, -1.0, ip.hess, 1);
    }
    if (scalingOn(ctx)) scaleInternalHessian(ctx);
  }
  if (b.layout.relaxActive != 0 && b.feasibility.objWeight != 1.0 && !unweighted) {
    ownInternalHessian(ctx);
    blasDscal(ctx, ip.nnzH, b.feasibility.objWeight, ip.hess, 1);
  }
  return 0;
}

}  // namespace

void formBarrierGradient(ODX_context *ctx, const double *primal, const double *objGrad, double *barGrad, double mu) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  for (int i = 0; i < n; i++) barGrad[i] = weightedObjGrad(b, objGrad[i]);

  if (ip.isMPEC == 1) {
    double *compGrad = b.comp.barrierCompPenaltyGrad;
    fillDoubles(ctx, n, compGrad, 1, 0.0);
    const double w = compPenaltyWeight(b);
    for (int k = 0; k < ip.numCompPairs; k++) {
      const int i = ip.compList1[k], j = ip.compList2[k];
      compGrad[i] = w * primal[j];
      compGrad[j] = w * primal[i];
      barGrad[i] += compGrad[i];
      barGrad[j] += compGrad[j];
      if (b.feasibility.feasSwitching != 0) {
        b.comp.compPartnerValues[i] = primal[j];
        b.comp.compPartnerValues[j] = primal[i];
      }
    }
  }

  fillDoubles(ctx, b.layout.numRelaxVars, barGrad + n, 1, b.feasibility.relaxPenalty);
  fillDoubles(ctx, b.layout.numEqRelaxVars, barGrad + n + b.layout.numRelaxVars, 1, 0.0);
  fillDoubles(ctx, b.layout.numSlacks, barGrad + b.layout.numBarVars, 1, -mu);
}

int formBarrierGradJac(ODX_context *ctx, const double *primal, const double *objGrad, const double *jac,
                       double *barGrad, double mu, double *maxObjGrad) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;

  if (checkFirstDerivatives(ctx, n, objGrad, ip.nnzJ, jac) != 0) return ODX_RC_EVAL_ERR;
  formBarrierGradient(ctx, primal, objGrad, barGrad, mu);
  // Values read in the user's array are there already.
  if (b.iterate.jacValFirstShared == 0)
    forEachInternalJacEntry(b, ip, [&](int k, int pos, double sign) { barrierJacValueAt(b, pos) = sign * jac[k]; });

  // The remaining entries, the barrier's own, follow the order of the
  // Jacobian pattern.
  double *jacVal = b.iterate.jacVal - b.layout.jacOwnFirst + ip.nnzJ;
  int q = 0;
  for (int k = 0; k < b.layout.numRelaxedCons; k++) {
    if (ip.cBndClass[b.layout.relaxedConList[k]] == BOUND_EQUAL) {
      jacVal[q++] = -1.0;
      jacVal[q++] = 1.0;
    } else {
      jacVal[q++] = 1.0;
    }
  }
  for (int k = 0; k < b.layout.numRelaxedVarBounds; k++) {
    const int var = b.layout.relaxedVarList[k];
    if (ip.xBndClass[var] == BOUND_EQUAL) {
      jacVal[q++] = 1.0;
      jacVal[q++] = -1.0;
      jacVal[q++] = 1.0;
    } else {
      jacVal[q++] = b.layout.relaxedVarSide[k] == 1 ? 1.0 : -1.0;
      jacVal[q++] = 1.0;
    }
  }
  for (int k = 0; k < b.layout.numEqRelaxVars; k++) jacVal[q++] = -1.0;
  for (int k = 0; k < b.layout.numFixedRows; k++) jacVal[q++] = 1.0;
  for (int a = 0; a < b.layout.numPairs; a++) {
    const int var = b.layout.pairVar[a] - 1;
    if (var >= b.layout.numBarVars)
      jacVal[q++] = -primal[var];  // the upper pair of a range row's slack
    else
      jacVal[q++] = pairIsLower(b, a) ? 1.0 : -1.0;
  }
  for (int s = b.layout.numBarVars; s < b.layout.numPrimal; s++) jacVal[q++] = -primal[s];

  *maxObjGrad = maxAbsValue(ctx, n, objGrad, 1);
  if (ctx->resolved.linsolver == LINSOLVER_QR && b.layout.numRows > 0) factorDenseJacobian(ctx, mu);
  return 0;
}

int evalBarrierGradient(ODX_context *ctx, const double *primal, double *barGrad, double *rowNormsSq) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  ctx->solveStatus = ODX_EVALGA;
  // An LP's derivatives are constant: they stay in the internal problem.
  if (ip.isLP == 0 || b.loop.lpGradientEvaluated == 0) {
    if (evaluateDerivativesAt(ctx, primal, nullptr, nullptr, nullptr) != 0) return 1;
    if (ip.isLP != 0) b.loop.lpGradientEvaluated = 1;
  }
  shareConstantBarrierJacobian(ctx);
  const int code = formBarrierGradJac(ctx, primal, ip.objGrad, ip.jac, barGrad, b.muRule.mu, &b.iterate.maxObjGrad);
  if (code < 0) {
    ctx->returnCode = code;
    return 1;
  }
  if (rowNormsSq != nullptr) barrierRowNormsSq(ctx, rowNormsSq);
  b.loop.derivEvalsAtCurrent = ctx->progress.derivativeEvals;
  return 0;
}

int evalBarrierHessian(ODX_context *ctx, int request, const double *primal, const double *lambda, double *slackDiag) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  ctx->solveStatus = request;
  blasDcopy(ctx, ip.numVars, primal, 1, ip.x, 1);
  barrierToInternalMultipliers(b, ip, lambda, ip.lambda);

  const int hessopt = ctx->options.hessopt;
  if ((hessopt == HESSOPT_EXACT || hessopt == HESSOPT_GAUSS_NEWTON) && ip.isLP == 0) {
    if (evalInternalHessian(ctx, request) != 0) return 1;
  } else if (quasiNewtonHessian(hessopt)) {
    updateQuasiNewton(ctx, b.step.barrierStep, QuasiNewtonWork{b.work.qnWorkY, b.work.qnWorkBs, b.work.qnWorkR},
                      QuasiNewtonObjective{barrierObjectiveFactor(b), b.comp.barrierCompPenaltyGrad,
                                           b.comp.barrierCompPenaltyGradOld});
    if (ctx->returnCode < 0) return 1;
  }

  const double *slack = primal + b.layout.numBarVars;
  for (int i = 0; i < b.layout.numIneqRows; i++) {
    const int row = b.layout.numEqRows + i;
    double multiplier = lambda[row];
    const int pairRow = rangePairRow(b, row);
    if (pairRow >= 0) multiplier += lambda[pairRow];
    slackDiag[i] = slack[i] * multiplier;
  }
  const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
  for (int a = 0; a < b.layout.numPairs; a++)
    slackDiag[b.layout.numIneqRows + a] = slack[b.layout.numIneqRows + a] * lambda[firstPairRow + a];
  for (int s = 0; s < b.layout.numSlacks; s++)
    if (slackDiag[s] <= 0.0) slackDiag[s] = MIN_SLACK_DIAG;
  if (ctx->resolved.algorithm == ALGORITHM_BAR_CG) {
    const double least = CG_SLACK_DIAG_FLOOR * b.muRule.mu;
    for (int a = 0; a < b.layout.numPairs; a++) {
      double &diag = slackDiag[b.layout.numIneqRows + a];
      diag = std::max(diag, least);
    }
  }
  return 0;
}

void hessVecSlackTerms(ODX_context *ctx, int firstNonInternal, int numSlacks, const double *slackDiag, const double *v,
                       double *hv) {
  const int numBarVars = ctx->barrier.layout.numBarVars;
  addCompHessVec(ctx, compPenaltyWeight(ctx->barrier), v, hv);
  fillDoubles(ctx, numBarVars - firstNonInternal, hv + firstNonInternal, 1, 0.0);
  for (int s = 0; s < numSlacks; s++) hv[numBarVars + s] = slackDiag[s] * v[numBarVars + s];
}

int barrierHessVec(ODX_context *ctx, int n, int numSlacks, HessianTriplets hess, const double *slackDiag,
                   const double *primal, const double *lambda, const double *v, double *hv) {
  switch (ctx->options.hessopt) {
    case HESSOPT_FINITE_DIFF:
      if (finiteDifferenceHessVec(ctx, n, primal, lambda, v, hv) != 0) return 1;
      break;
    case HESSOPT_PRODUCT:
      if (userHessVec(ctx, n, primal, lambda, v, hv) != 0) return 1;
      break;
    case HESSOPT_LBFGS:
      lbfgsHessVec(ctx, n, v, hv);
      if (ctx->returnCode < 0) return 1;
      break;
    default:
      symCooMatVec(ctx, 0, n, hess.nnz, hess.factor, hess.values, hess.rows, hess.cols, v, hv);
      break;
  }
  hessVecSlackTerms(ctx, n, numSlacks, slackDiag, v, hv);
  return 0;
}

void barrierToInternalMultipliers(const BarrierState &b, const InternalProblem &ip, const double *src, double *dst) {
  for (int i = 0; i < ip.numCons; i++) {
    const int row = conBarrierRow(b, i);
    const bool upperSide = row >= b.layout.numEqRows && b.layout.rowUpperSign[row] == 1;
    dst[i] = upperSide ? src[row] : -src[row];
  }
  const int firstPair = b.layout.numGenRows + b.layout.numFixedRows;
  double *bound = dst + ip.numCons;
  for (int k = 0, a = 0, j = 0; k < ip.numVars; k++) {
    // No map: no bound moved into a relaxed row.
    const int mode = b.layout.varBoundRowMode != nullptr ? b.layout.varBoundRowMode[k] : 0;
    const int relaxedRow = b.layout.varBoundRow != nullptr ? b.layout.varBoundRow[k] : -1;
    switch (ip.xBndClass[k]) {
      case BOUND_BOTH:
        if (mode == -1) {
          bound[k] = src[firstPair + a] - src[relaxedRow];
          a += 1;
        } else if (mode == 1) {
          bound[k] = src[relaxedRow] - src[firstPair + a];
          a += 1;
        } else {
          bound[k] = src[firstPair + a + 1] - src[firstPair + a];
          a += 2;
        }
        break;
      case BOUND_EQUAL:
        if (mode == 0) {
          bound[k] = -src[b.layout.numGenRows + j];
          j += 1;
        } else {
          bound[k] = -src[relaxedRow];
        }
        break;
      case BOUND_LOWER:
        if (relaxedRow >= 0) {
          bound[k] = -src[relaxedRow];
        } else {
          bound[k] = -src[firstPair + a];
          a += 1;
        }
        break;
      case BOUND_UPPER:
        if (relaxedRow >= 0) {
          bound[k] = src[relaxedRow];
        } else {
          bound[k] = src[firstPair + a];
          a += 1;
        }
        break;
      default:
        bound[k] = 0.0;
        break;
    }
  }
}

int currentHessVec(ODX_context *ctx, const double *v, double *hv) {
  const BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const HessianTriplets hess{ip.nnzH, ip.hess, ip.hessIndexRows, ip.hessIndexCols, internalHessFactor(ip)};
  return barrierHessVec(ctx, ip.numVars, b.layout.numSlacks, hess, b.iterate.slackDiag, b.iterate.primal,
                        b.iterate.lambda, v, hv);
}
