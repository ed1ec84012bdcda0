#include "activeset/eqp_step/cauchy_step.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "activeset/evaluation/trial_point.h"
#include "activeset/merit/merit_model.h"
#include "activeset/merit/segment_search.h"
#include "core/memory.h"
#include "core/resolved_options.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "options/derivative_modes.h"

namespace {

// Sufficient-decrease weight of the Cauchy search.
constexpr double CAUCHY_SEARCH_FACTOR = 0.1;

}  // namespace

int computeCauchyStep(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  int result = 0;
  if (ip.isUnconstrained != 0 && a.sqp.qpMode == 0) {
    a.cauchy.alphaLP = 0.0;
    a.cauchy.qZero = a.cauchy.qCauchy = 0.0;
  } else if (a.workingSet.skipLpStep != 0) {
    a.cauchy.alphaLP = 0.0;
    a.cauchy.qZero = a.cauchy.qCauchy = ctx->activeSet.modes.nu * a.iterate.l1Infeas;
  } else {
    a.cauchy.projSearchTrials = 0;
    a.cauchy.qZero = ctx->activeSet.modes.nu * a.iterate.l1Infeas;
    a.cauchy.cauchySearchFactor = CAUCHY_SEARCH_FACTOR;
    const bool timed = ctx->lateOptions.debug == 1;
    if (timed) startWallTimer(ctx->timers, TIMER_LINESEARCH);
    if (a.trust.lpRadiusSearch != 0 && a.trust.lpTrialCount == 1 && a.trust.lpRadiusContinue != 0) {
      ScratchBlock<double> hd(ctx, (uint64_t)n), lin(ctx, (uint64_t)a.dims.numRows);
      ModelValues model{};
      result = modelAlongStep(ctx, a.lp.dLP, hd.get(), lin.get(), &model);
      a.cauchy.qLP = model.qLin;
      a.cauchy.qCauchy = model.qQuad;
    } else if (ctx->resolved.algorithm == ALGORITHM_SQP && a.eqp.directEqp == 1) {
      // With the exact Hessian the QP step is taken whole only within the
      // trust radius: the QP's box holds the variable bounds alone, and a
      // full step of an indefinite QP may jump to a far vertex where the
      // objective rose and the method stops at a stationary point that is
      // no minimum (HS41 from its start).  An accepted SQP step sets the
      // radius to twice its length, so the steps soon go whole again.
      // Quasi-Newton QPs are convex or keep their own paths; a MISQP QP is
      // boxed by the radius already.
      const bool capped = a.misqp.misqpMode == 0 && ctx->options.hessopt == HESSOPT_EXACT;
      a.cauchy.alphaLP = capped ? std::min(1.0, a.cauchy.cauchyStepCap) : 1.0;
    } else {
      const SegmentSearch search{
          nullptr, a.lp.dLP, a.rows.rowResidual, a.cauchy.qZero, a.cauchy.cauchySearchFactor, a.cauchy.cauchyStepCap,
          true};
      result = segmentBacktrack(ctx, search, &a.cauchy.alphaLP);
      a.cauchy.qCauchy = a.cauchy.qd;
    }
    if (timed) stopWallTimer(ctx->timers, TIMER_LINESEARCH);
  }
  for (int j = 0; j < n; j++) a.cauchy.cauchyStep[j] = a.cauchy.alphaLP * a.lp.dLP[j];
  a.cauchy.cauchyStepNorm = a.cauchy.alphaLP * a.lp.lpStepNormInf;
  return result;
}
