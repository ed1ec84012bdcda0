// The Direct step of the barrier method: the primal-dual Newton step from
// the full KKT system with inertia control by Hessian perturbation, the
// predictor-corrector variants of the barrier-parameter rules 3 to 6, the
// cut to the boundary and the decision whether the step is tried.
#pragma once

#include "core/context.h"
#include "core/fields/linsolver_workspace.h"

// Computes the step into stepD (numPrimal) and lambdaStep (numRows) and
// sets directStepOk, the step lengths and, under rules 3 to 6, mu.  The
// Hessian, gradient, Jacobian and residual of the current point are
// current.
void directStep(ODX_context *ctx);

struct BoundaryStep {
  double maxStepLength;  // min(alphaPrimal, alphaDual), lowered by honoured bounds
  double alphaPrimal;
  double alphaDual;
};

// Fraction-to-the-boundary step lengths of the step (dz, dlambda) from
// (primal, lambda) with parameter tau.  Slack steps are relative: the new
// slack is s (1 + alpha ds).
BoundaryStep stepToBoundary(const BarrierState &b, const InternalProblem &ip, const double *primal, const double *dz,
                            const double *lambda, const double *dlambda, double tau);

// Sets to 0 the step entries of the fixed internal variables whose bounds
// must hold.
void zeroHonouredFixedSteps(const BarrierLayout &layout, const InternalProblem &ip, double *step);

// Recomputes barrierObj, penaltyObj and barGrad at the current point after
// mu changed.
void updatefg(ODX_context *ctx);

// The number of shifted factorization attempts after the unshifted one.
int directAttemptBudget(const BarrierState &b, const OptionFields &o);

// The Hessian shift of factorization attempt k (0: none) given the shift
// that worked last time.
double directPerturbation(double lastPertH, int attempt);

// The factorization attempts of the Direct step: attempt 0 without a
// Hessian shift, then up to budget attempts with the shifts of
// directPerturbation, each put in linsolverRetry.pertH before
// attempt(k) runs.  attempt returns 1 when its factors can be used, 0 to go
// on, -1 to stop (the solve is ending).  The first success keeps its shift
// in lastPertH with inertiaOk 1; otherwise lastPertH is the last shift
// tried and inertiaOk 0.
template <class Attempt>
bool factorWithShifts(BarrierSystems &systems, RetryState &retry, int budget, Attempt attempt) {
  for (int k = 0; k <= budget; k++) {
    retry.pertH = directPerturbation(systems.lastPertH, k);
    const int verdict = attempt(k);
    if (verdict < 0) return false;
    if (verdict > 0) {
      systems.lastPertH = retry.pertH;
      systems.inertiaOk = 1;
      return true;
    }
  }
  systems.lastPertH = retry.pertH;
  systems.inertiaOk = 0;
  return false;
}

// Whether a KKT factorization has an inertia the step can use: it
// produced factors, no more negative eigenvalues than expected and no
// null pivots.
bool kktInertiaAcceptable(const LinsolverWorkspace &ws, int64_t expectedNegative);

// Whether a Direct step cut to maxStepLength is long enough to be tried:
// after a large Hessian shift it must be longer, unless the option fixes
// the factorization budget or CG steps have run long.
bool directStepLongEnough(const BarrierState &b, const OptionFields &o, double maxStepLength);

// The decision on the cut step: a tried step is scaled by its primal and
// dual lengths (directStepOk 1); the result names the outcome for the
// debug table ("TRY_FULL", "TRY_CUT_S", "REJ_CUT_L", ...).
const char *decideDirectStep(ODX_context *ctx);
