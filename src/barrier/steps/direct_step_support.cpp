// The pieces of the Direct step that step acceptance and the barrier-
// parameter rules share with it: the fraction-to-the-boundary step lengths
// and the barrier objective and gradient recomputed after mu changed.
#include <math.h>

#include <algorithm>

#include "barrier/basics/slack_products.h"
#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/evaluation/barrier_values.h"
#include "barrier/evaluation/trial_bounds.h"
#include "barrier/steps/direct_step.h"
#include "core/bound_types.h"
#include "problem/quasi_newton/quasi_newton.h"

namespace {

// The largest alpha <= limit with value + alpha * step >= (1 - tau) value,
// for a positive value moving down.
double ratioLimit(double limit, double value, double step, double tau) {
  return step < 0.0 ? std::min(limit, -tau * value / step) : limit;
}

// The step length that keeps every variable whose bounds must hold (and
// every relaxation variable) a fraction tau of its distance inside its
// bounds.
double honouredBoundLimit(const BarrierState &b, const InternalProblem &ip, const double *primal, const double *dz,
                          double tau) {
  const int n = ip.numVars;
  const int end = b.layout.relaxActive != 0 ? n + b.layout.numRelaxVars : n;
  double alpha = 1.0;
  for (int j = 0; j < end; j++) {
    if (j < n && !boundsMustHold(b, ip, j)) continue;
    const double x = primal[j], dx = dz[j];
    // The layout holds the bounds of the relaxation variables only.
    const double lo = j < n ? ip.xLo[j] : b.layout.varLower[j], up = j < n ? ip.xUp[j] : b.layout.varUpper[j];
    if (dx < 0.0 && finiteLower(lo))
      alpha = std::min(alpha, tau * (x - lo) / -dx);
    else if (dx > 0.0 && finiteUpper(up))
      alpha = std::min(alpha, tau * (up - x) / dx);
  }
  return alpha;
}

}  // namespace

BoundaryStep stepToBoundary(const BarrierState &b, const InternalProblem &ip, const double *primal, const double *dz,
                            const double *lambda, const double *dlambda, double tau) {
  // Slack steps are relative: s (1 + alpha ds) stays above (1 - tau) s.
  double alphaP = 1.0;
  for (int j = b.layout.numBarVars; j < b.layout.numPrimal; j++) alphaP = ratioLimit(alphaP, 1.0, dz[j], tau);

  double alphaD = 1.0;
  forEachSlackProduct(b, [&](int, int row, int partner) {
    double y = lambda[row], dy = dlambda[row];
    if (partner >= 0) {
      y += lambda[partner];
      dy += dlambda[partner];
    }
    alphaD = ratioLimit(alphaD, y, dy, tau);
  });

  const double alphaB = honouredBoundLimit(b, ip, primal, dz, tau);
  BoundaryStep out;
  out.alphaPrimal = std::min(alphaP, alphaB);
  out.alphaDual = alphaD;
  out.maxStepLength = std::min(std::min(alphaP, alphaD), alphaB);
  return out;
}

void updatefg(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  // ip.obj and ip.objGrad hold the objective and its gradient at the
  // current point.
  const PenaltyTerms terms = penaltyObjective(b, ip, b.iterate.primal, ip.obj);
  if (ip.isMPEC != 0) {
    b.comp.compResidual = terms.compResidual;
    b.comp.compObjTerm = terms.compObjTerm;
  }
  b.iterate.penaltyObj = terms.value;
  b.iterate.barrierObj = subtractSlackLogs(ctx, SLACK_LOG_UPDATEFG, b.iterate.primal, b.muRule.mu, terms.value);
  formBarrierGradient(ctx, b.iterate.primal, ip.objGrad, b.iterate.barGrad, b.muRule.mu);
  // The quasi-Newton update differences its gradients against this point.
  if (ip.isMPEC == 1 && quasiNewtonHessian(ctx->options.hessopt) && b.comp.barrierCompPenaltyGradOld != nullptr)
    std::copy(b.comp.barrierCompPenaltyGrad, b.comp.barrierCompPenaltyGrad + ip.numVars,
              b.comp.barrierCompPenaltyGradOld);
}
