#include "activeset/qp_subproblem/qp_step.h"

#include <algorithm>

#include "activeset/linear_systems/active_set_systems.h"
#include "activeset/lp_subproblem/lp_subproblem.h"
#include "activeset/merit/l1_merit.h"
#include "activeset/qp_subproblem/qp_hessian.h"
#include "activeset/qp_subproblem/qp_subproblem.h"
#include "core/memory.h"
#include "core/timers.h"
#include "options/derivative_modes.h"

namespace {

// The feasibility QP has no Hessian: this box keeps its step finite.
constexpr double FEASIBILITY_QP_BOX = 1000.0;
// The diagonal shift of the QP's Hessian block, as the iteration writes it.
constexpr double QP_HESSIAN_BLOCK_SHIFT = 1e-8;

bool explicitQPHessian(int hessopt) {
  return hessopt == HESSOPT_EXACT || hessopt == HESSOPT_BFGS || hessopt == HESSOPT_SR1 ||
         hessopt == HESSOPT_GAUSS_NEWTON;
}

// The QP's debug time goes to its own slot while the LP timer runs.
class QPTimer {
 public:
  explicit QPTimer(ODX_context *ctx) : ctx_(ctx), on_(ctx->lateOptions.debug == 1) {
    if (!on_) return;
    stopWallTimer(ctx_->timers, TIMER_LP_SOLVE);
    startWallTimer(ctx_->timers, TIMER_IQP_SOLVE);
  }
  ~QPTimer() {
    if (!on_) return;
    stopWallTimer(ctx_->timers, TIMER_IQP_SOLVE);
    startWallTimer(ctx_->timers, TIMER_LP_SOLVE);
  }
  QPTimer(const QPTimer &) = delete;
  QPTimer &operator=(const QPTimer &) = delete;

 private:
  ODX_context *ctx_;
  bool on_;
};

// Drops the QP step: the iteration goes on as SLQP from a fresh LP.
void dropQPStep(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  a.sqp.qpMode = 0;
  a.eqp.directEqp = 0;
  ctx->activeSet.modes.nu = a.merit.nuStart;
  setupLPSubproblem(ctx);
  a.merit.steerActive = 1;
  a.lp.lpSolvesInLoop = 1;
}

}  // namespace

bool solveQPStep(ODX_context *ctx, LpData &lp) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  const bool feasibility = a.lp.lpPhase == LP_PHASE_FEASIBILITY;
  {
    QPTimer timer(ctx);
    ScratchBlock<double> colLower(ctx, (uint64_t)lp.numCols), colUpper(ctx, (uint64_t)lp.numCols);
    std::copy(lp.colLower, lp.colLower + lp.numCols, colLower.get());
    std::copy(lp.colUpper, lp.colUpper + lp.numCols, colUpper.get());
    if (feasibility) {
      for (int j = 0; j < n; j++) {
        colLower.get()[j] = std::max(colLower.get()[j], -FEASIBILITY_QP_BOX);
        colUpper.get()[j] = std::min(colUpper.get()[j], FEASIBILITY_QP_BOX);
      }
    }
    LpData qp = lp;
    qp.colLower = colLower.get();
    qp.colUpper = colUpper.get();

    const bool explicitHessian = !feasibility && explicitQPHessian(ctx->options.hessopt);
    // The iteration writes the Hessian block only after an accepted step;
    // MISQP solves a QP after a rejected one too, when the EQP may have
    // written its own system (1-based, with the working set) over the
    // block.  The point is the same: the block is written again.
    if (explicitHessian && a.misqp.misqpMode != 0 && a.step.stepAccepted == 0) {
      activeSetKKTassemble(ctx, 1, 1, QP_HESSIAN_BLOCK_SHIFT);
      a.sqp.qpHessEntries = a.systems.kktEntries;
    }
    const int capacity = explicitHessian ? qpHessianCapacity(a.sqp.qpHessEntries, n, lp.numCols) : 0;
    ScratchBlock<int> hessRows(ctx, (uint64_t)capacity), hessCols(ctx, (uint64_t)capacity);
    ScratchBlock<double> hessVals(ctx, (uint64_t)capacity);
    QPHessian hess{0, hessRows.get(), hessCols.get(), hessVals.get()};
    if (explicitHessian) {
      const LinsolverWorkspace &kkt = a.systems.kktSystem;
      hess.entries = buildQPHessian(n, a.sqp.qpHessEntries, kkt.rows, kkt.cols, kkt.values, lp.numCols, hessRows.get(),
                                    hessCols.get(), hessVals.get());
    }

    LpSolution sol{};
    sol.primal = a.lp.dLP;
    sol.rowDuals = a.lp.lpRowDuals;
    sol.reducedCosts = a.lp.lpReducedCosts;
    sol.basis = a.lp.lpBasisStatus;
    solveQPSubproblem(ctx, qp, hess, sol);
    ctx->stats.iqpSolves++;
    a.stats.qpCount++;
  }

  if (feasibility || a.misqp.misqpMode != 0) return true;
  // Without constraints or bounds no LP engine exists to fall back on.
  if (ip.isUnconstrained != 0) return true;
  ScratchBlock<double> work(ctx, (uint64_t)a.dims.numRows);
  if (meritDirDeriv(kernelRoute(ctx), ctx->activeSet, ctx->internal.numVars, a.lp.dLP, work.get(), ctx->activeSet.modes.nu) < 0) return true;
  dropQPStep(ctx);
  return false;
}
