// The active-set main loop: each iteration solves an LP (a QP in SQP) for
// the working set and the Cauchy step, an EQP on that working set, joins
// both inside the trust region, judges the trial point by the l1 merit
// function and runs the termination test.  An iteration may run its stages
// more than once: a dropped QP step reruns it as SLQP, a failed direct EQP
// reruns the EQP stage, and the LP-radius search of a bound-constrained
// problem returns to the LP.
#include "activeset/iteration/active_set_solve.h"

#include "activeset/qp_subproblem/qp_subproblem.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "activeset/basics/active_set_debug_files.h"
#include "activeset/basics/active_set_debug_rows.h"
#include "activeset/iteration/active_set_exit.h"
#include "activeset/iteration/active_set_init.h"
#include "activeset/lp_step/active_set_lp_calls.h"
#include "activeset/linear_systems/active_set_systems.h"
#include "activeset/eqp_step/backtrack_step.h"
#include "activeset/eqp_step/cauchy_step.h"
#include "activeset/eqp_step/combined_step.h"
#include "activeset/eqp_step/eqp_step.h"
#include "activeset/iteration/final_multipliers.h"
#include "activeset/evaluation/qn_rescale.h"
#include "activeset/merit/l1_infeasibility.h"
#include "activeset/merit/l1_merit.h"
#include "activeset/merit/linearized_rows.h"
#include "activeset/lp_step/lp_radius_search.h"
#include "activeset/lp_subproblem/lp_subproblem.h"
#include "activeset/iteration/misqp_incumbent.h"
#include "activeset/iteration/misqp_restarts.h"
#include "activeset/eqp_step/normal_step.h"
#include "activeset/lp_step/penalty_steering.h"
#include "activeset/merit/penalty_update.h"
#include "activeset/basics/project_into_bounds.h"
#include "activeset/iteration/row_multipliers.h"
#include "activeset/merit/segment_search.h"
#include "activeset/merit/trial_acceptance.h"
#include "activeset/evaluation/trial_point.h"
#include "activeset/merit/trust_radius_update.h"
#include "activeset/lp_subproblem/working_set.h"
#include "core/kernel_accounting.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/resolved_options.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"
#include "output/debug_files.h"
#include "output/iteration_log.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_support.h"
#include "problem/problem_data/internal_problem.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// A QP step predicted to raise the merit model by more than this is not a
// descent step: the iteration reruns as SLQP.
constexpr double QP_ASCENT_TOL = 1e-8;
// Hessian shift of the QP's Hessian block, and the block's own shift.
constexpr double QP_HESSIAN_SHIFT = 1e-8;
// A QP step below this times (1 + ||x||) counts as none: its duals are
// the multipliers of the point.
constexpr double VANISHING_QP_STEP = 1e-6;
// A direct EQP step shorter than this carries nothing: the EQP stage falls
// back to the projected CG.
constexpr double TINY_DIRECT_EQP = 1e-6;
// alphaEQP this close to 1 (or 0) marks a full (or no) EQP part.
constexpr double ALPHA_EXACT = 1e-15;
constexpr double ITER_LINE_TOL = 1e-15;
// An accepted step with rho below this that left at least this part of the
// rows' infeasibility gets a second-order correction first.
constexpr double POOR_STEP_RATIO = 0.1;
constexpr double POOR_STEP_INFEAS_KEPT = 0.5;
constexpr int ITER_LINE_EVERY = 10;
// Every trial of the mixed-integer SQP method costs a mixed-integer QP, and
// its integer steps do not shrink: once the evaluations fail at this many
// trial points in a row it gives up at its current point.
constexpr int MISQP_FAILED_TRIALS = 3;

enum class Flow {
  Next,     // go on with the next stage
  Restart,  // start the iteration again (as SLQP)
  NewLp,    // back to the LP step
  Trial,    // evaluate the trial point
  Model,    // recompute pred, then evaluate
  Exit,     // leave through activeSetExit
  Stop,     // the solve stops with its solution stored
};

class ActiveSetLoop {
 public:
  explicit ActiveSetLoop(ODX_context *ctx)
      : ctx_(ctx), a_(ctx->activeSet), ip_(ctx->internal), o_(ctx->options), n_(ctx->internal.numVars) {}

  void run();

 private:
  // The stages of one iteration.
  Flow iteration();
  void chooseMode();
  Flow hessianBlock();
  Flow lpStep();
  Flow wholeLpStep();
  Flow eqpStage();
  Flow eqpPass(const double *rowScale);
  Flow cauchyStage();
  void segmentDirection();
  void scanNewViolations(const int *pattern);
  Flow combinedStep();
  Flow modelReductionStage();
  Flow evaluateTrial();
  Flow judgeTrial();
  Flow evaluateAndJudge(Flow flow);
  Flow rejectTrial(bool usable);
  bool poorStepWorthCorrecting() const;
  void afterIteration();
  Flow newPoint();
  Flow prepareNextIteration();
  void settleFailedCrossover();
  void finish();

  bool evaluateHessianAt(const double *internalMultipliers, bool skip);
  void asLambdaToInternal(const int *elastic);
  void lpSolutionMultipliers(double *lambdaOut);
  void stepNorms();
  void clipIntoBounds(const double *x, double *d) const;
  bool debugOn() const { return ctx_->lateOptions.debug == 1; }
  // The kernels of the steps that take a route rather than the context.
  KernelRoute route() const { return kernelRoute(ctx_); }
  // Quasi-Newton data is in use: the derivatives of the point left behind
  // are kept for its update.
  bool keepDerivatives() const {
    return ctx_->progress.nonlinearHessianArrays != 0 && a_.hessian.qnPrevGrad != nullptr;
  }
  bool algorithm3() const { return ctx_->resolved.algorithm == ALGORITHM_ACTIVE_SET; }
  bool crossover() const { return ctx_->progress.crossoverActive != 0; }

  ODX_context *ctx_;
  ActiveSetState &a_;
  InternalProblem &ip_;
  const OptionFields &o_;
  const int n_;
  bool firstHessian_ = true;
  bool minorTaken_ = false;
  int failedTrials_ = 0;       // MISQP: trial points in a row that could not be evaluated
  int *pattern_ = nullptr;     // numRows: violation pattern of the rows linearized at dN
  double *linRows_ = nullptr;  // numRows: linearized rows
  double *work_ = nullptr;     // max(n', numRows)
};

void ActiveSetLoop::run() {
  a_.stats.crossoverMinorIters = a_.termination.crossoverSettled = 0;
  if (activeSetInit(ctx_) == 0 || ctx_->solveStatus == SOLVE_STATUS_DONE) return;
  // Until a normal step leaves less of it.
  a_.eqp.DeltaEQP = a_.trust.trustRadius;
  const uint64_t rows = (uint64_t)std::max(a_.dims.numRows, 1),
                 wide = (uint64_t)std::max(std::max(a_.dims.numRows, n_), 1);
  ScratchBlock<int> pattern(ctx_, rows);
  ScratchBlock<double> linRows(ctx_, rows), work(ctx_, wide);
  pattern_ = pattern.get();
  linRows_ = linRows.get();
  work_ = work.get();
  memset(pattern_, 0, rows * sizeof(int));
  if (a_.misqp.misqpMode != 0) {
    projectIntoBounds(1, n_, ip_.xType, ip_.xLo, ip_.xUp, a_.iterate.xCur);
    updateMISQPIncumbent(ctx_, a_.iterate.fCur, a_.iterate.xCur, ip_.cSaved);
    printMISQPIterLine(ctx_);
  }
  for (;;) {
    const Flow flow = iteration();
    if (flow == Flow::Exit) {
      // A failed stage ends the solve at the current point, not at whatever
      // the stage last evaluated; a crossover that met undefined
      // derivatives gives the barrier's point back, as at its finish.
      if (a_.termination.crossoverFailed != 0 && ctx_->returnCode == ODX_RC_EVAL_ERR)
        settleFailedCrossover();
      else if (a_.termination.crossoverSettled == 0)
        storeActiveSetSolution(ctx_);
      activeSetExit(ctx_);
      return;
    }
    if (flow == Flow::Stop) break;
  }
  finish();
}

// One iteration, from its mode to the penalty update; Next when the next
// iteration is due.
Flow ActiveSetLoop::iteration() {
  Flow flow;
  if (a_.misqp.misqpRestartTrial != 0) {
    // The incumbent waits as this iteration's trial point.
    a_.misqp.misqpRestartTrial = 0;
    flow = evaluateAndJudge(Flow::Trial);
  } else {
    do {
      a_.merit.nuStart = a_.modes.nu;
      a_.eqp.innerPassCount = 0;
      a_.termination.lp2RetryAllowed = 1;
      a_.sqp.qpFallback = 0;
      chooseMode();
      flow = hessianBlock();
      if (flow != Flow::Next) break;
      if (ip_.isUnconstrained != 0 && a_.sqp.qpMode == 0)
        a_.trust.lpTrialCount = 1;
      else
        setupLPSubproblem(ctx_);
      do {
        flow = lpStep();
        if (flow == Flow::Next) flow = eqpStage();
      } while (flow == Flow::NewLp);
      if (flow == Flow::Next) flow = combinedStep();
      if (flow == Flow::Next) flow = Flow::Model;
      flow = evaluateAndJudge(flow);
    } while (flow == Flow::Restart);
  }
  if (flow != Flow::Next) return flow;
  afterIteration();
  if (ctx_->solveStatus != SOLVE_STATUS_DONE) {
    flow = newPoint();
    if (flow != Flow::Next) return flow;
  }
  if (ctx_->solveStatus == SOLVE_STATUS_DONE) return Flow::Stop;
  return prepareNextIteration();
}

// Model reduction, trial evaluation and the acceptance decision, with the
// retries a rejection asks for (Model or Trial).
Flow ActiveSetLoop::evaluateAndJudge(Flow flow) {
  while (flow == Flow::Model || flow == Flow::Trial) {
    if (flow == Flow::Model) flow = modelReductionStage();
    if (flow == Flow::Trial) flow = evaluateTrial();
    if (flow == Flow::Next) flow = judgeTrial();
  }
  return flow;
}

void ActiveSetLoop::chooseMode() {
  const bool sqp = a_.sqp.sqpMode != 0;
  const int previous = a_.sqp.qpMode;
  if (ctx_->resolved.algorithm == ALGORITHM_SQP && sqp && (a_.step.stepAccepted != 0 || a_.misqp.misqpMode != 0)) {
    a_.sqp.qpMode = 1;
  } else {
    a_.sqp.qpMode = 0;
    if (sqp && previous == 1) a_.sqp.qpFallback = 1;
  }
  a_.sqp.qpModePrev = previous;
  a_.eqp.directEqp = a_.sqp.qpMode;
}

// The Hessian at a new point for the QP: its block of KKT, 0-based, with
// its small diagonal shift.
Flow ActiveSetLoop::hessianBlock() {
  if (a_.sqp.sqpMode == 0 || a_.step.stepAccepted == 0) return Flow::Next;
  asLambdaToInternal(nullptr);
  if (!evaluateHessianAt(nullptr, false)) return Flow::Exit;
  a_.sqp.qpHessShift = QP_HESSIAN_SHIFT;
  activeSetKKTassemble(ctx_, 1, 1, QP_HESSIAN_SHIFT);
  a_.sqp.qpHessShift = 0.0;
  a_.sqp.qpHessEntries = a_.systems.kktEntries;
  return Flow::Next;
}

// The LP (or QP) step and the working set it gives; an LP problem's LP
// step is the whole step.  A problem without constraints and bounds has
// neither.
Flow ActiveSetLoop::lpStep() {
  if (ip_.isUnconstrained != 0 && a_.sqp.qpMode == 0) {
    a_.workingSet.workingSetSize = a_.workingSet.wsJacEntries = 0;
    a_.workingSet.wsEqCount = a_.workingSet.wsIneqCount = a_.workingSet.wsBoundCount = 0;
    memset(a_.lp.dLP, 0, (size_t)(a_.dims.numRows + a_.dims.numLpCols + 1) * sizeof(double));
    memset(a_.workingSet.varBoundState, 0, (size_t)n_ * sizeof(int));
    a_.lp.lpStepNorm2 = a_.lp.lpStepNormInf = 0.0;
    return Flow::Next;
  }
  if (a_.workingSet.skipLpStep != 0) {
    memset(a_.lp.dLP, 0, (size_t)n_ * sizeof(double));
    a_.lp.lpStepNorm2 = a_.lp.lpStepNormInf = 0.0;
  } else {
    if (steerLPPenalty(ctx_) != 0) return Flow::Exit;
    // A QP step that vanishes makes the QP's duals the multipliers of the
    // point itself: near a solution whose working set is degenerate
    // (HS116) the least-squares ones left the optimality error just above
    // the tolerance while the steps went to zero.  The termination test
    // takes them where they do better.
    const bool qpAtPoint = a_.misqp.misqpMode == 0 &&
                           a_.lp.lpStepNorm2 <= VANISHING_QP_STEP * (1.0 + blasDnrm2(ctx_, n_, a_.iterate.xCur, 1));
    if (a_.sqp.qpMode == 0 || qpAtPoint) {
      lpSolutionMultipliers(a_.termination.lpLambda);
      a_.termination.lpLambdaValid = 1;
    }
  }
  workingSetFromLP(ctx_);
  if (ip_.isLP != 0 && a_.workingSet.skipLpStep == 0) return wholeLpStep();
  return Flow::Next;
}

Flow ActiveSetLoop::wholeLpStep() {
  memcpy(a_.step.activeSetStep, a_.lp.dLP, (size_t)n_ * sizeof(double));
  memcpy(a_.iterate.multipliers, a_.termination.lpLambda, (size_t)(ip_.numCons + n_) * sizeof(double));
  a_.step.trialPending = 1;
  a_.eqp.socAllowed = 0;
  a_.step.stepType = AS_STEP_LP_ONLY;
  a_.merit.pred = 1.0;
  a_.cauchy.alphaLP = 1.0;
  a_.eqp.alphaEQP = 0.0;
  a_.step.stepNorm = a_.lp.lpStepNorm2;
  a_.step.stepNormInf = a_.lp.lpStepNormInf;
  a_.step.backtrackCount = 0;
  a_.eqp.dSOCNorm = 0.0;
  return Flow::Trial;
}

// The AUG of the working set, the EQP stage (twice when a direct EQP
// fails), then the EQP direction from the Cauchy point and its length.
Flow ActiveSetLoop::eqpStage() {
  const int ws = a_.workingSet.workingSetSize;
  ScratchBlock<double> rowScale(ctx_, (uint64_t)std::max(ws, 1));
  if (ws > 0)
    sparseSquaredNorms(ctx_, ws, a_.workingSet.wsJacEntries, a_.workingSet.wsVals, a_.workingSet.wsRows,
                       rowScale.get());
  a_.systems.augOrder = n_ + ws;
  activeSetAugAssemble(ctx_, 0);
  activeSetAugFactor(ctx_, 0);
  const Flow flow = eqpPass(rowScale.get());
  if (flow != Flow::Next) return flow;

  if (debugOn()) stopWallTimer(ctx_->timers, TIMER_EQP_SOLVE);
  if (a_.eqp.directEqp == 0) {
    ctx_->stats.cgIters += a_.eqp.eqpCgIterations;
    ctx_->stats.cgItersThisIter += a_.eqp.eqpCgIterations;
  }
  segmentDirection();
  a_.cauchy.segmentBoundsOn = a_.eqp.directEqp;
  if (computeTauEqp(a_, n_, a_.cauchy.cauchyStep, a_.cauchy.segmentDir, a_.iterate.xCur, ip_.xLo, ip_.xUp,
                    &a_.cauchy.tauEQP, a_.workingSet.varBoundState, 1) != 0 &&
      ctx_->lateOptions.debug == 1)
    printMessage(ctx_, "ERROR: Bad value for tauEQP\n");
  scanNewViolations(pattern_);

  double bound = a_.cauchy.tauEQP;
  if (a_.workingSet.skipLpStep != 0) {
    bound = 1.0;
    blasDscal(ctx_, n_, a_.cauchy.tauEQP, a_.eqp.eqpStep, 1);
  }
  if (algorithm3() || a_.eqp.directEqp == 0) {
    a_.cauchy.segmentStart = bound;
    if (eqpLineSearch(ctx_, &a_.eqp.alphaEQP) != 0) return Flow::Exit;
  } else {
    a_.eqp.alphaEQP = bound;
  }
  return Flow::Next;
}

// Normal step, violation pattern, multipliers and Hessian, Cauchy step,
// EQP radius and the EQP itself; a direct EQP that fails outside SQP
// reruns the pass with the projected CG.
Flow ActiveSetLoop::eqpPass(const double *rowScale) {
  SolveProgress &s = ctx_->progress;
  const double nu = a_.modes.nu;
  for (;;) {
    if (ip_.isUnconstrained != 0 && a_.sqp.qpMode == 0) {
      memset(a_.eqp.dN, 0, (size_t)n_ * sizeof(double));
    } else if (!algorithm3() && a_.eqp.directEqp == 1) {
      memcpy(a_.eqp.dN, a_.lp.dLP, (size_t)n_ * sizeof(double));
    } else {
      normalStep(ctx_, a_.iterate.xCur, a_.trust.lpRadiusRatio, a_.trust.trustRadius, 1, a_.eqp.dN, &a_.eqp.dNNorm);
    }
    a_.eqp.dNNorm = blasDnrm2(ctx_, n_, a_.eqp.dN, 1);

    const int nEq = a_.dims.numEqRows;
    if (a_.dims.numRows > 0) {
      linearizeRows(route(), a_, n_, a_.eqp.dN, linRows_);
      linearizedViolationPattern(nEq, a_.dims.numRows - nEq, a_.workingSet.rowWorkingPos, pattern_, linRows_,
                                 a_.eqp.boundHitTol);
    }
    computeModelGradient(route(), a_, n_, nEq, pattern_, nu, work_, a_.cauchy.modelGradient);
    {
      int timed = 0;
      KernelAccounting timing(ctx_, TIMER_LS_MULTIPLIERS, &timed);
      activeSetLSMultipliers(ctx_, a_.cauchy.modelGradient, a_.iterate.asLambda);
    }
    asLambdaToInternal(pattern_);
    // The Hessian at the same point again, or a quasi-Newton update
    // without a new point, would add nothing (an update would repeat the
    // last pair).
    const bool repeat = a_.eqp.innerPassCount >= 1 || a_.trust.lpTrialCount > 1 || a_.sqp.qpMode != 0 ||
                        (a_.step.stepAccepted == 0 && (a_.dims.numRows == 0 || keepDerivatives()));
    if (!evaluateHessianAt(nullptr, repeat)) return Flow::Exit;

    const Flow cauchy = cauchyStage();
    if (cauchy != Flow::Next) return cauchy;

    ScratchBlock<double> hv(ctx_, (uint64_t)std::max(n_, 1));
    if (hessVecPlusGradient(ctx_, a_.eqp.dN, a_.cauchy.modelGradient, hv.get()) != 0) return Flow::Exit;
    memcpy(a_.cauchy.modelGradient, hv.get(), (size_t)n_ * sizeof(double));

    if (algorithm3() || a_.eqp.directEqp == 0) {
      const double delta = a_.trust.trustRadius;
      if (a_.eqp.dNNorm * a_.eqp.dNNorm <= delta * delta) {
        a_.eqp.DeltaEQP = sqrt(delta * delta - a_.eqp.dNNorm * a_.eqp.dNNorm);
      } else if (debugOn()) {
        printMessage(ctx_, "Error: normdN > Delta. normdN=%e, Delta=%e\n", a_.eqp.dNNorm, delta);
      }
    }
    if (debugOn()) startWallTimer(ctx_->timers, TIMER_EQP_SOLVE);

    a_.eqp.eqpUsable = 1;
    a_.eqp.innerPassCount++;
    s.augRegularizeRequest = 0;
    if (a_.sqp.qpMode != 0 && (a_.sqp.qpHessShift <= 0.0 || a_.workingSet.ndeg > 0)) {
      a_.eqp.eqpUsable = 0;
      memset(a_.eqp.eqpStep, 0, (size_t)n_ * sizeof(double));
      a_.eqp.eqpStepNorm = 0.0;
    } else if (solveEqp(ctx_, rowScale, a_.eqp.DeltaEQP * a_.eqp.DeltaEQP) != 0) {
      return Flow::Exit;
    }
    ctx_->stats.eqpSolves++;

    if (a_.eqp.directEqp == 1) {
      if (a_.eqp.eqpDirectFailed != 0 || a_.eqp.eqpStepNorm < TINY_DIRECT_EQP) {
        a_.eqp.eqpUsable = 0;
        if (a_.sqp.qpMode != 0) {
          memset(a_.eqp.eqpStep, 0, (size_t)n_ * sizeof(double));
          a_.eqp.eqpStepNorm = 0.0;
        } else {
          a_.eqp.directEqp = 0;
          continue;
        }
      }
    } else if (s.augRegularizeRequest != 0) {
      s.linsolverRetry.augRetries++;
      debugFileLine(ctx_, activeSetDebugFile(a_.stats, AS_DEBUG_SUMMARY),
                    "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n", o_.pivot,
                    s.linsolverRetry.augRetries);
    } else {
      s.linsolverRetry.augRetries = 0;
    }
    return Flow::Next;
  }
}

// The Cauchy step with the LP-radius search, and the rows whose
// linearized state at the Cauchy point left the pattern.
Flow ActiveSetLoop::cauchyStage() {
  if (computeCauchyStep(ctx_) != 0) return Flow::Exit;
  if (a_.trust.lpRadiusSearch != 0 && a_.trust.lpTrialCount == 1 && a_.trust.lpRadiusContinue != 0) {
    updateLPTrustRadius(ctx_->activeSet, ctx_->internal, ctx_->options.act_lpsolver);
    if (a_.trust.lpRadiusContinue != 0) return Flow::NewLp;
    if (computeCauchyStep(ctx_) != 0) return Flow::Exit;
  }
  a_.eqp.patternChanges = 0;
  if (ip_.isUnconstrained == 0 && a_.dims.numRows > 0) {
    const double *lin = a_.lp.lpLinRows;
    if (a_.cauchy.alphaLP < 1.0) {
      linearizeRows(route(), a_, n_, a_.cauchy.cauchyStep, work_);
      lin = work_;
    }
    a_.eqp.patternChanges = countPatternChanges(a_, pattern_, lin);
  }
  return Flow::Next;
}

// The EQP direction measured from the Cauchy point.
void ActiveSetLoop::segmentDirection() {
  if (a_.workingSet.skipLpStep != 0) {
    memcpy(a_.cauchy.cauchyStep, a_.eqp.dN, (size_t)n_ * sizeof(double));
    memcpy(a_.cauchy.segmentDir, a_.eqp.eqpStep, (size_t)n_ * sizeof(double));
  } else if (a_.eqp.eqpUsable == 1) {
    for (int j = 0; j < n_; j++)
      a_.cauchy.segmentDir[j] =
          a_.sqp.qpMode != 0 ? a_.eqp.eqpStep[j] : a_.eqp.dN[j] + a_.eqp.eqpStep[j] - a_.cauchy.cauchyStep[j];
  } else {
    memset(a_.cauchy.segmentDir, 0, (size_t)n_ * sizeof(double));
  }
}

// Rows outside the working set and the pattern that the full EQP
// point violates; in SQP any such row drops the EQP part.
void ActiveSetLoop::scanNewViolations(const int *pattern) {
  a_.eqp.newViolCount = 0;
  a_.eqp.newViolMax = 0.0;
  a_.eqp.newViolRatio = 1.0;
  const bool scan = a_.eqp.eqpUsable == 1 && a_.dims.numRows > 0 && (a_.sqp.qpMode == 0 || a_.cauchy.tauEQP > 0.0);
  if (!scan) {
    if (a_.sqp.qpMode != 0 && a_.cauchy.tauEQP <= 0.0) a_.eqp.eqpUsable = 0;
    return;
  }
  // Outside SQP only the debug tables read what the scan finds.
  if (a_.sqp.qpMode == 0 && !debugOn()) return;
  const int rows = a_.dims.numRows, nEq = a_.dims.numEqRows;
  const double tol = a_.eqp.boundHitTol;
  ScratchBlock<double> w(ctx_, (uint64_t)std::max(n_, 1)), dir(ctx_, (uint64_t)rows),
      atCauchy(ctx_, (uint64_t)rows);
  for (int j = 0; j < n_; j++) w.get()[j] = a_.eqp.dN[j] + a_.eqp.eqpStep[j];
  linearizeRows(route(), a_, n_, w.get(), work_);
  linearizeRows(route(), a_, n_, a_.cauchy.cauchyStep, atCauchy.get());
  cooMatVec(ctx_, 1, n_, rows, a_.dims.numRowEntries, a_.rows.rowMatVal, a_.rows.rowMatRow, a_.rows.rowMatCol,
            a_.cauchy.segmentDir, dir.get());
  for (int i = 0; i < rows; i++) {
    if (a_.workingSet.rowWorkingPos[i] != 0 || pattern[i] != 0) continue;
    const double L = work_[i];
    const bool eq = i < nEq;
    const bool violated = eq ? fabs(L) > tol : L < -tol;
    if (!violated) continue;
    a_.eqp.newViolCount++;
    a_.eqp.newViolMax = std::max(a_.eqp.newViolMax, eq ? fabs(L) : -L);
    const double D = dir.get()[i];
    if (!eq && D < 0.0) {
      const double R = atCauchy.get()[i];
      a_.eqp.newViolRatio = std::min(a_.eqp.newViolRatio, R <= 0.0 ? 0.0 : -R / D);
    }
  }
  a_.eqp.newViolRatio = std::max(a_.eqp.newViolRatio, 0.0);
  if (a_.sqp.qpMode != 0 && a_.eqp.newViolCount > 0) {
    a_.eqp.eqpUsable = 0;
    memset(a_.eqp.eqpStep, 0, (size_t)n_ * sizeof(double));
    memset(a_.cauchy.segmentDir, 0, (size_t)n_ * sizeof(double));
  }
}

// The combined step d, clipped into the bounds when they must hold, and
// the iteration's trial flags.
Flow ActiveSetLoop::combinedStep() {
  CombinedStepInput in{};
  in.alpha = a_.eqp.alphaEQP;
  in.skipLpStep = a_.workingSet.skipLpStep;
  in.x = a_.iterate.xCur;
  in.lo = ip_.xLo;
  in.hi = ip_.xUp;
  in.eqpStep = a_.eqp.eqpStep;
  in.dN = a_.eqp.dN;
  in.cauchyStep = a_.cauchy.cauchyStep;
  in.segmentDir = a_.cauchy.segmentDir;
  double *d = a_.step.activeSetStep;
  combineSteps(n_, in, d);
  if (a_.modes.honorBnds == 1) clipIntoBounds(a_.iterate.xCur, d);
  stepNorms();
  a_.step.trialPending = 1;
  a_.step.backtrackCount = 0;
  a_.step.backtrackCalls = 0;
  a_.step.backtrackAlpha = 1.0;
  a_.eqp.dSOCNorm = 0.0;
  a_.step.poorStepCorrection = 0;
  a_.eqp.socAllowed = a_.dims.numRows > 0 && ip_.allConsLinear == 0 ? 1 : 0;
  if (keepDerivatives() && a_.step.stepAccepted != 0) {
    memcpy(a_.hessian.qnPrevGrad, ip_.objGrad, (size_t)n_ * sizeof(double));
    if (ip_.nnzJ > 0) memcpy(a_.hessian.qnPrevJac, ip_.jac, (size_t)ip_.nnzJ * sizeof(double));
  }
  if (fabs(a_.eqp.alphaEQP - 1.0) <= ALPHA_EXACT)
    a_.step.stepType = AS_STEP_FULL_EQP;
  else if (fabs(a_.eqp.alphaEQP) <= ALPHA_EXACT)
    a_.step.stepType = AS_STEP_LP_ONLY;
  else
    a_.step.stepType = AS_STEP_PARTIAL_EQP;
  return Flow::Next;
}

// pred of d (of the bare QP step before any backtracking); a QP step that
// raises the merit model is dropped and the iteration reruns as SLQP.
Flow ActiveSetLoop::modelReductionStage() {
  const bool bareQp = a_.sqp.qpMode != 0 && a_.step.backtrackCount == 0 && a_.step.stepType != AS_STEP_QP_SHORTENED;
  ModelReductionInput in{};
  in.nu = a_.modes.nu;
  in.skipLpStep = a_.workingSet.skipLpStep;
  in.step = bareQp ? a_.lp.dLP : a_.step.activeSetStep;
  in.gradient = a_.iterate.objGradCur;
  ModelReduction out{};
  if (modelReduction(ctx_, in, linRows_, &out) != 0) return Flow::Exit;
  a_.merit.pred = out.pred;
  a_.merit.predLinFeasible = out.linFeasible;
  const bool dropAllowed = !(crossover() && o_.bar_maxcrossit < 2) && a_.misqp.misqpMode == 0;
  if (a_.merit.pred < -QP_ASCENT_TOL && a_.sqp.qpMode != 0 && dropAllowed) {
    a_.step.stepAccepted = 0;
    a_.modes.nu = a_.merit.nuStart;
    a_.eqp.directEqp = 0;
    return Flow::Restart;
  }
  if (a_.step.trialPending == 0) {
    a_.merit.ared = a_.merit.rho = -1.0;
    a_.step.smallStepFlag = 0;
    return Flow::Next;
  }
  return Flow::Trial;
}

// The trial point, its merit values, ared, rho.
Flow ActiveSetLoop::evaluateTrial() {
  for (int j = 0; j < n_; j++) a_.step.xTrial[j] = a_.iterate.xCur[j] + a_.step.activeSetStep[j];
  if (a_.step.stepType == AS_STEP_SOC)
    for (int j = 0; j < n_; j++) a_.step.xTrial[j] += a_.eqp.dSOC[j];
  // Integer variables are rounded too in MISQP.
  if (a_.modes.honorBnds == 1 || a_.misqp.misqpMode != 0)
    projectIntoBounds(1, n_, a_.misqp.misqpMode != 0 ? ip_.xType : nullptr, ip_.xLo, ip_.xUp, a_.step.xTrial);
  if (evaluateTrialPoint(ctx_, a_.step.xTrial, &a_.step.fTrial, a_.step.rTrial) != 0) return Flow::Exit;
  a_.step.trialUsable = ctx_->progress.evalSucceeded != 0;
  failedTrials_ = a_.step.trialUsable != 0 ? 0 : failedTrials_ + 1;
  if (a_.step.trialUsable == 0) {
    a_.merit.ared = a_.merit.rho = -1.0;
    a_.step.smallStepFlag = 0;
    if (a_.misqp.misqpMode != 0 && failedTrials_ >= MISQP_FAILED_TRIALS) {
      ctx_->returnCode = ODX_RC_EVAL_ERR;
      return Flow::Exit;
    }
    return Flow::Next;
  }
  const double nu = a_.modes.nu;
  a_.step.infeasTrial = infeasNormL1(a_.dims, a_.step.rTrial);
  a_.merit.meritCur = a_.iterate.fCur + nu * a_.iterate.l1Infeas;
  a_.merit.meritTrial = a_.step.fTrial + nu * a_.step.infeasTrial;
  if (a_.step.backtrackCount == 0 && a_.step.stepType != AS_STEP_SOC)
    a_.merit.meritSlope = meritDirDeriv(route(), a_, n_, a_.lp.dLP, work_, nu);
  a_.merit.ared = meritActualReduction(a_.dims.numEqRows, a_.dims.numRows - a_.dims.numEqRows, a_.rows.rowResidual,
                                       a_.step.rTrial, nu, a_.iterate.fCur, a_.step.fTrial);
  const SolveProgress &s = ctx_->progress;
  RatioTestInput in{};
  in.pred = a_.merit.pred;
  in.ared = a_.merit.ared;
  in.feasError = s.absFeasError;
  in.optError = s.absOptError;
  in.optScale = s.optScale;
  in.stepNorm = a_.step.stepNorm;
  in.xNorm = a_.iterate.xNorm;
  in.meritCur = a_.merit.meritCur;
  in.meritTrial = a_.merit.meritTrial;
  const RatioTestResult r = meritRatioTest(in, ctx_->progress);
  a_.merit.rho = r.rho;
  a_.step.smallStepFlag = r.smallStep;
  return Flow::Next;
}

// Acceptance, or the remedies of a rejection, after the trial point was
// evaluated (or skipped).
Flow ActiveSetLoop::judgeTrial() {
  const bool evaluated = a_.step.trialPending != 0;
  bool usable = evaluated && a_.step.trialUsable != 0;
  AcceptanceInput in{};
  in.usable = usable ? 1 : 0;
  in.rho = a_.merit.rho;
  in.smallStep = a_.step.smallStepFlag;
  in.misqpRestart = a_.misqp.misqpBetterXRestart != 0 || a_.misqp.misqpRelaxRestart != 0;
  in.stepNorm = a_.step.stepNorm;
  in.lpWholeStep = ip_.isLP != 0 && a_.workingSet.skipLpStep == 0;
  in.crossoverNoTest = crossover() && o_.bar_maxcrossit <= 1;
  if (a_.step.poorStepCorrection != 0) {
    // The corrected point must beat the poor step it corrects; else that
    // step is evaluated again and taken as it was.
    a_.step.poorStepCorrection = 0;
    if (!trialAcceptable(in) || a_.merit.meritTrial >= a_.step.poorStepMerit) {
      a_.step.stepType = a_.step.poorStepType;
      a_.eqp.socAllowed = 0;
      return Flow::Trial;
    }
  } else if (trialAcceptable(in) && poorStepWorthCorrecting()) {
    a_.step.poorStepCorrection = 1;
    a_.step.poorStepType = a_.step.stepType;
    a_.step.poorStepMerit = a_.merit.meritTrial;
    if (correctionStep(ctx_, a_.step.xTrial, a_.step.rTrial, a_.eqp.dSOC) == 0) {
      if (a_.modes.honorBnds == 1) clipIntoBounds(a_.step.xTrial, a_.eqp.dSOC);
      a_.eqp.dSOCNorm = blasDnrm2(ctx_, n_, a_.eqp.dSOC, 1);
      a_.step.stepType = AS_STEP_SOC;
      a_.eqp.socAllowed = 0;
      return Flow::Trial;
    }
    a_.step.poorStepCorrection = 0;
    a_.eqp.socAllowed = 0;
  }
  if (usable) {
    if (trialAcceptable(in)) {
      ctx_->returnCode = 0;
      if (evaluateGradients(ctx_, a_.step.xTrial) == 0 && ctx_->returnCode >= 0) {
        acceptTrialPoint(route(), a_, ip_);
        if (keepDerivatives()) {
          // The derivatives at the point left behind are the quasi-Newton
          // update's previous ones.
          QuasiNewtonState &q = ctx_->quasiNewton;
          memcpy(q.qnSavedObjGrad, a_.hessian.qnPrevGrad, (size_t)n_ * sizeof(double));
          if (ip_.nnzJ > 0) memcpy(q.qnSavedJacValues, a_.hessian.qnPrevJac, (size_t)ip_.nnzJ * sizeof(double));
        }
        return Flow::Next;
      }
      // Derivatives undefined at the trial point: it is refused.
      a_.merit.ared = a_.merit.rho = -1.0;
      a_.step.smallStepFlag = 0;
      a_.step.trialUsable = 0;
      usable = false;
      if (crossover()) a_.termination.crossoverFailed = 1;
      if (ctx_->returnCode != ODX_RC_EVAL_ERR && ctx_->returnCode < 0) return Flow::Exit;
      // The row matrix and the gradient were overwritten at the refused
      // point: take them at the current point again.
      ctx_->returnCode = 0;
      if (evaluateGradients(ctx_, a_.iterate.xCur) != 0) return Flow::Exit;
    }
  }
  if (!evaluated) return rejectTrial(false);
  return rejectTrial(usable);
}

// An acceptable step that won little of the predicted reduction while the
// rows' infeasibility stayed as it was: the constraints' curvature undid
// what the linearization removed.  Taken as it is, such steps keep the
// trust region where it is and creep along the constraints; a correction
// towards the rows lets the next step grow.
bool ActiveSetLoop::poorStepWorthCorrecting() const {
  return a_.eqp.socAllowed == 1 && a_.step.stepType != AS_STEP_SOC && a_.misqp.misqpMode == 0 && !crossover() &&
         a_.merit.rho < POOR_STEP_RATIO && a_.step.infeasTrial > 0.0 &&
         a_.step.infeasTrial >= POOR_STEP_INFEAS_KEPT * a_.iterate.l1Infeas;
}

Flow ActiveSetLoop::rejectTrial(bool usable) {
  const SolveStatistics &st = ctx_->stats;
  RejectionInput in{};
  in.maxfevals = o_.maxfevals;
  in.fcEvals = st.fcEvals;
  in.qpMode = a_.sqp.qpMode;
  in.eqpUsable = a_.eqp.eqpUsable;
  in.dLPNorm = a_.lp.lpStepNorm2;
  in.usable = usable ? 1 : 0;
  in.ared = a_.merit.ared;
  in.fCur = a_.iterate.fCur;
  in.fTrial = a_.step.fTrial;
  in.backtrackCount = a_.step.backtrackCount;
  in.maxBacktracks = o_.linesearch_maxtrials;
  in.algorithm = ctx_->resolved.algorithm;
  in.misqpMode = a_.misqp.misqpMode;
  in.directEqp = a_.eqp.directEqp;
  const bool pending = a_.step.trialPending != 0;
  RejectionRemedy remedy = RejectionRemedy::Reject;
  if (pending) remedy = chooseRejectionRemedy(in, &a_.eqp.socAllowed);
  double *d = a_.step.activeSetStep;
  switch (remedy) {
    case RejectionRemedy::EvaluationLimit:
      ctx_->returnCode =
          ctx_->progress.currentPointFeasible != 0 ? ODX_RC_FEVAL_LIMIT_FEAS : ODX_RC_FEVAL_LIMIT_INFEAS;
      ctx_->solveStatus = SOLVE_STATUS_DONE;
      return Flow::Exit;
    case RejectionRemedy::QpFallback:
      a_.eqp.eqpUsable = 0;
      a_.eqp.alphaEQP = 0.0;
      memset(a_.eqp.eqpStep, 0, (size_t)n_ * sizeof(double));
      memset(a_.cauchy.segmentDir, 0, (size_t)n_ * sizeof(double));
      memcpy(d, a_.lp.dLP, (size_t)n_ * sizeof(double));
      stepNorms();
      a_.step.stepType = AS_STEP_QP_ONLY;
      return Flow::Trial;
    case RejectionRemedy::SecondOrderCorrection:
      // The residuals the step left at the trial point are what the
      // correction removes.
      if (correctionStep(ctx_, a_.step.xTrial, a_.step.rTrial, a_.eqp.dSOC) != 0) {
        a_.eqp.socAllowed = 0;
        return rejectTrial(usable);
      }
      if (a_.modes.honorBnds == 1) clipIntoBounds(a_.step.xTrial, a_.eqp.dSOC);
      a_.eqp.dSOCNorm = blasDnrm2(ctx_, n_, a_.eqp.dSOC, 1);
      a_.step.stepType = AS_STEP_SOC;
      a_.eqp.socAllowed = 0;
      return Flow::Trial;
    case RejectionRemedy::Backtrack: {
      BacktrackTrial trial{};
      trial.rule = ctx_->resolved.linesearch;
      trial.sqpHistory = a_.sqp.sqpHistory;
      trial.slope0 = a_.merit.meritSlope;
      trial.merit0 = a_.merit.meritCur;
      trial.meritTrial = a_.merit.meritTrial;
      double first = 0.0;
      a_.step.backtrackAlpha = backtrackStep(a_.step, a_.trust.trustRadius, trial, a_.step.backtrackAlpha, &first);
      a_.step.backtrackCount++;
      a_.cauchy.alphaLP = a_.step.backtrackAlpha;
      for (int j = 0; j < n_; j++) d[j] = a_.step.backtrackAlpha * a_.lp.dLP[j];
      stepNorms();
      a_.step.stepType = AS_STEP_QP_SHORTENED;
      return Flow::Model;
    }
    case RejectionRemedy::Reject:
      break;
  }
  a_.step.stepAccepted = 0;
  a_.step.trialPending = 0;
  a_.modes.nu = a_.merit.nuStart;
  a_.eqp.directEqp = 0;
  if (a_.sqp.qpMode != 0 && a_.misqp.misqpMode == 0) return Flow::Restart;
  return Flow::Next;
}

// Trust radii, counters, the termination test and the iteration's output.
void ActiveSetLoop::afterIteration() {
  SolveStatistics &st = ctx_->stats;
  a_.trust.iterLpTrustRadius = a_.trust.lpTrustRadius;
  a_.trust.iterDeltaEQP = a_.eqp.DeltaEQP;
  a_.trust.iterTrustRadius = a_.trust.trustRadius;
  a_.trust.iterDeltaI = a_.trust.DeltaI;
  TrustRadiusStep s{};
  s.rho = a_.merit.rho;
  s.stepNorm2 = a_.step.stepNorm;
  s.stepNormInf = a_.step.stepNormInf;
  s.cauchyStepNorm = a_.cauchy.cauchyStepNorm;
  s.alphaLP = a_.cauchy.alphaLP;
  s.normdI = a_.trust.normdI;
  s.stepAccepted = a_.step.stepAccepted;
  s.skipLpStep = a_.workingSet.skipLpStep;
  s.qpMode = a_.sqp.qpMode;
  s.misqpMode = a_.misqp.misqpMode;
  updateActiveSetTrustRadii(a_.trust, s);

  if (a_.step.stepAccepted != 0) {
    st.iters++;
    if (crossover()) a_.stats.crossoverIters++;
    a_.misqp.misqpRelaxRestart = 0;
  }
  st.minorIters++;
  if (crossover()) a_.stats.crossoverMinorIters++;
  minorTaken_ = true;

  memcpy(ip_.lambda, a_.iterate.multipliers, (size_t)(ip_.numCons + n_) * sizeof(double));
  finalMultipliersAndTest(ctx_);
  memcpy(a_.iterate.multipliers, ip_.lambda, (size_t)(ip_.numCons + n_) * sizeof(double));

  const SolveProgress &p = ctx_->progress;
  if (a_.misqp.misqpMode == 0) {
    const int outlev = o_.outlev;
    const bool due = outlev >= 3 || (outlev == 2 && nearlyEqual(fmod((double)st.iters, (double)ITER_LINE_EVERY), 0.0,
                                                                  ITER_LINE_TOL));
    if (due)
      printIterLine(ctx_, outlev, &st, a_.step.stepAccepted != 0 ? STEP_ACCEPTED : 0, a_.iterate.fCur, a_.step.fTrial,
                    p.absFeasError, p.absOptError, a_.step.stepNorm);
  } else {
    updateMISQPIncumbent(ctx_, a_.iterate.fCur, a_.iterate.xCur, ip_.cSaved);
    printMISQPIterLine(ctx_);
    if (o_.mip_terminate == 1 && misqpIncumbentExists(a_.misqp, maximizing(ctx_))) {
      ctx_->returnCode = ODX_RC_MIP_TERM_FEAS;
      ctx_->solveStatus = SOLVE_STATUS_DONE;
    }
  }
  if (debugOn()) writeActiveSetDebugLine(ctx_);

  st.fcEvalsThisIter = 0;
  if (a_.step.stepAccepted != 0) st.cgItersThisIter = 0;
}

// The user's new-point handling after an accepted step.
Flow ActiveSetLoop::newPoint() {
  if (o_.newpoint == 0 || a_.step.stepAccepted == 0) return Flow::Next;
  ProblemData &pd = ctx_->problem;
  const int status = ctx_->solveStatus;
  ctx_->solveStatus = ODX_NEWPOINT;
  memcpy(ip_.x, a_.iterate.xCur, (size_t)n_ * sizeof(double));
  ip_.obj = a_.iterate.fCur;
  internalToUser(ctx_);
  if (o_.newpoint == 3) {
    if (callbackForNEWPOINT(ctx_, ctx_, pd.x, pd.lambda, pd.obj, pd.c, pd.objGrad, pd.jac,
                            ctx_->callbacks.userParams) != 1) {
      userToInternal(ctx_);
      return Flow::Exit;
    }
  } else if (o_.newpoint == 1 || o_.newpoint == 2) {
    writeNewPoint(ctx_);
  }
  userToInternal(ctx_);
  if (ctx_->header.isQpSubsolver != 0) {
    a_.iterate.fCur = ip_.obj;
    memcpy(a_.iterate.objGradCur, ip_.objGrad, (size_t)n_ * sizeof(double));
    a_.iterate.gradInfNorm = n_ > 0 ? fabs(a_.iterate.objGradCur[blasIdamax(ctx_, n_, a_.iterate.objGradCur, 1)]) : 0.0;
  }
  ctx_->solveStatus = status;
  return Flow::Next;
}

// The restarts of mixed-integer SQP, the penalty update and the
// LP-skip test before the next iteration.
Flow ActiveSetLoop::prepareNextIteration() {
  if (a_.misqp.misqpMode != 0) {
    if (a_.misqp.misqpBetterXRestart != 0) {
      // Restart from the incumbent: it becomes the next trial point.
      if (ctx_->progress.nonlinearHessianArrays != 0)
        rescaleDenseHessian(ctx_->options.hessopt, ctx_->progress.qnDenseOrder, ctx_->quasiNewton.qnDenseHessian,
                            a_.iterate.gradInfNorm);
      varsUserToInternal(ctx_, a_.misqp.misqpBestX, a_.step.xTrial);
      for (int j = 0; j < n_; j++) a_.step.activeSetStep[j] = a_.step.xTrial[j] - a_.iterate.xCur[j];
      stepNorms();
      a_.step.trialPending = 1;
      a_.step.stepType = AS_STEP_FULL_EQP;
      a_.eqp.socAllowed = 0;
      a_.step.backtrackCount = 0;
      resetTrustRadiiMISQP(a_, n_, ctx_->options.delta);
      a_.misqp.misqpRestartTrial = 1;
      return Flow::Next;
    }
    if (a_.misqp.misqpHessRescaled != 0) a_.misqp.misqpHessRescaled = 0;
  }
  updatePenaltyAndRestartRadii(a_, n_, ctx_->progress.currentPointFeasible);
  skipLpRetryTest(a_, n_, ctx_->progress.crossoverActive != 0 && ctx_->options.bar_maxcrossit <= 1);
  return Flow::Next;
}

// A crossover that failed on its own (derivatives undefined at a trial
// point) and was not settled yet: the barrier's point and code stand.
void ActiveSetLoop::settleFailedCrossover() {
  if (a_.termination.crossoverFailed == 0 || a_.termination.crossoverSettled != 0) return;
  restoreBestAsCurrent(ctx_);
  ctx_->returnCode = ctx_->crossoverBarrierCode;
  a_.termination.crossoverSettled = 1;
}

// The last iteration line and the solution, or the crossover's
// message when it gave the barrier's point back.
void ActiveSetLoop::finish() {
  const SolveStatistics &st = ctx_->stats;
  const SolveProgress &p = ctx_->progress;
  if (minorTaken_) {
    if (a_.misqp.misqpMode == 0 && o_.outlev == 2 && st.iters % ITER_LINE_EVERY != 0)
      printIterLine(ctx_, o_.outlev, &st, STEP_ACCEPTED, a_.iterate.fCur, a_.iterate.fCur, p.absFeasError,
                    p.absOptError, a_.step.stepNorm);
    // The user's arrays were last written by the callbacks, perhaps at a
    // refused trial point, in MISQP too.
    if (a_.termination.crossoverFailed == 0) storeActiveSetSolution(ctx_);
  }
  settleFailedCrossover();
  if (a_.termination.crossoverFailed != 0 && o_.outlev > 1) {
    if (a_.stats.crossoverIters < o_.bar_maxcrossit)
      printMessage(ctx_, "Crossover mode unable to improve solution.\n");
    else
      printMessage(ctx_, "Crossover mode unable to improve solution within %d iteration%s", o_.bar_maxcrossit,
                   o_.bar_maxcrossit < 2 ? ".\n" : "s.\n");
  }
  activeSetExit(ctx_);
}

// The Hessian (or its quasi-Newton update) at xCur; false when it failed.
bool ActiveSetLoop::evaluateHessianAt(const double *internalMultipliers, bool skip) {
  HessianRequest req{};
  req.useStartMultipliers = firstHessian_ ? 1 : 0;
  req.request = ODX_EVALH;
  req.x = a_.iterate.xCur;
  req.internalMultipliers = internalMultipliers;
  req.skip = skip ? 1 : 0;
  firstHessian_ = false;
  return evaluateHessian(ctx_, req) == 0;
}

// The row multipliers of asLambda as the internal multipliers (and the
// group's), rows marked in elastic taking +-nu.
void ActiveSetLoop::asLambdaToInternal(const int *elastic) {
  rowMultipliersToInternal(ctx_, a_.iterate.asLambda, elastic, ip_.lambda);
  memcpy(a_.iterate.multipliers, ip_.lambda, (size_t)(ip_.numCons + n_) * sizeof(double));
}

// The internal multipliers of the LP solution: its row duals and the
// reduced costs of the variables.
void ActiveSetLoop::lpSolutionMultipliers(double *lambdaOut) {
  const int rows = a_.dims.numRows;
  ScratchBlock<double> y(ctx_, (uint64_t)(rows + n_ + 1));
  if (rows > 0) memcpy(y.get(), a_.lp.lpRowDuals, (size_t)rows * sizeof(double));
  memcpy(y.get() + rows, a_.lp.lpReducedCosts, (size_t)n_ * sizeof(double));
  rowMultipliersToInternal(ctx_, y.get(), nullptr, lambdaOut);
}

// d such that x + d lies in the variable bounds.
void ActiveSetLoop::clipIntoBounds(const double *x, double *d) const {
  for (int j = 0; j < n_; j++) {
    if (x[j] + d[j] < ip_.xLo[j]) d[j] = ip_.xLo[j] - x[j];
    if (x[j] + d[j] > ip_.xUp[j]) d[j] = ip_.xUp[j] - x[j];
  }
}

void ActiveSetLoop::stepNorms() {
  const double *d = a_.step.activeSetStep;
  a_.step.stepNorm = blasDnrm2(ctx_, n_, d, 1);
  a_.step.stepNormInf = n_ > 0 ? fabs(d[blasIdamax(ctx_, n_, d, 1)]) : 0.0;
  if (a_.misqp.misqpMode != 0) a_.trust.normdI = maxIntegerStep(ctx_->internal, d);
}

}  // namespace

void activeSetSolve(ODX_context *ctx) {
  NestedQPRelease nestedQP(ctx->activeSet.lpEngine);
  ActiveSetLoop loop(ctx);
  loop.run();
}
