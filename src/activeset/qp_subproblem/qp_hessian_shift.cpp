/*
 * Adapts the diagonal shift of the QP Hessian between iterations of the nested solve. The
 * new-point callback gathers evidence from the nested context, and updateQPHessShift raises,
 * decays or keeps the shift held in the outer state. When the shift changed, the Hessian diagonal
 * is rewritten and the nested objective and gradient are recomputed, so that they match the new
 * matrix.
 */
#include "activeset/qp_subproblem/qp_hessian_shift.h"

#include <math.h>

#include "core/memory.h"
#include "core/resolved_options.h"
#include "linalg/linear_systems/projected_cg.h"
#include "lpengine/lp_problem.h"
#include "lpengine/qp_model_callbacks.h"
#include "options/derivative_modes.h"

namespace {

void countRaise(ActiveSetState &a) {
  // Only a raise that follows a decay counts: three raises in a row add at most one.
  if (a.sqp.qpShiftDecayed != 0) a.sqp.qpShiftRaiseCount++;
  a.sqp.qpShiftDecayed = 0;
}

// The diagonal of the QP Hessian's KKT part, shifted.
void shiftDiagonal(const QPSubproblemData &d, const ActiveSetState &a) {
  // The QP Hessian starts with the block's entries in the same order, so k indexes both. Starting
  // from the KKT value keeps successive shifts from piling up, and the slack diagonals behind the
  // block stay untouched.
  const double *kktVals = a.systems.kktSystem.values;
  for (int k = 0; k < a.sqp.qpHessEntries && k < d.nnzH; k++)
    if (d.hessRows[k] == d.hessCols[k]) d.hessVals[k] = kktVals[k] + a.sqp.qpHessShift;
}

// The nested context's objective and gradient at x (user space: its
// new-point handling maps them in) with the shifted Hessian.
int refreshNestedModel(ODX_context *nested, const QPSubproblemData &d, const double *x) {
  const int rc = qpHessianProduct(d, d.nnzH, x, d.work);
  if (rc != 0) return rc;
  double xw = 0.0, cx = 0.0;
  for (int j = 0; j < d.n; j++) {
    xw += x[j] * d.work[j];
    cx += d.cost[j] * x[j];
  }
  ProblemData &p = nested->problem;
  p.obj = 0.5 * xw + cx;
  for (int j = 0; j < d.n; j++) p.objGrad[j] = d.work[j] + d.cost[j];
  return 0;
}

}  // namespace

bool updateQPHessShift(ActiveSetState &a, const QPShiftEvidence &e) {
  if (e.algorithm == ALGORITHM_BAR_DIRECT && e.pertH > 0) {
    a.sqp.qpHessShift += e.pertH;
    countRaise(a);
    return true;
  }
  if (e.algorithm == ALGORITHM_ACTIVE_SET && e.negativeCurvature) {
    const double s = a.sqp.qpHessShift;
    // From 0, two raises give 1e-4 and 6e-4, and a quiet iteration then leaves 2.4e-4. The isnan
    // test keeps a NaN shift NaN, where the comparison alone would restart it.
    a.sqp.qpHessShift = (s > QP_SHIFT_TINY || isnan(s)) ? QP_SHIFT_GROWTH * s : QP_SHIFT_START;
    countRaise(a);
    return true;
  }
  // The count must exceed the limit of 5, so decay stops at the sixth rebound.
  if (a.sqp.qpHessShift <= 0 || a.sqp.qpShiftRaiseCount > QP_SHIFT_MAX_REBOUNDS) {
    a.sqp.qpShiftDecayed = 0;
    return false;
  }
  a.sqp.qpHessShift *= QP_SHIFT_DECAY;
  a.sqp.qpShiftDecayed = 1;
  return true;
}

int qpModelNewpoint(ODX_context *nested, const int, const int, const int, const double *x, const double *,
                    const double, const double *, const double *, const double *, void *userParams) {
  const int prologue = qpCallbackPrologue(userParams);
  if (prologue != 0) return prologue;
  const QPSubproblemData &d = *static_cast<const QPSubproblemData *>(userParams);
  ODX_context *outer = d.parent;
  const int hessopt = outer->options.hessopt;
  // A BFGS or L-BFGS matrix is positive definite already.
  if (hessopt == HESSOPT_BFGS || hessopt == HESSOPT_LBFGS) return 0;

  const int savedCode = outer->returnCode, savedStatus = outer->solveStatus;
  ActiveSetState &a = outer->activeSet;
  QPShiftEvidence e{};
  e.algorithm = nested->resolved.algorithm;
  e.pertH = nested->progress.linsolverRetry.pertH;
  e.negativeCurvature = nested->activeSet.eqp.eqpCgTermination == PCG_NEGATIVE_CURVATURE;
  int result = 0;
  if (updateQPHessShift(a, e)) {
    const bool feasibility = a.lp.lpPhase == LP_PHASE_FEASIBILITY;
    int refreshed = 0;
    // Two results are kept apart: failure comes from running the work, refreshed from the Hessian
    // product inside it.
    const int failure = runOnWorker([&] {
      if (!feasibility) shiftDiagonal(d, a);
      refreshed = refreshNestedModel(nested, d, x);
    });
    if (failure != 0 || refreshed != 0) result = ODX_RC_CALLBACK_ERR;
  }
  // This must read the outer returnCode before the restore below overwrites it, or the stop
  // request would be lost.
  if (result == 0 && outer->returnCode == ODX_RC_USER_TERMINATION) result = ODX_RC_USER_TERMINATION;
  outer->returnCode = savedCode;
  outer->solveStatus = savedStatus;
  return result;
}
