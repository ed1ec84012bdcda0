// The active-set main loop: each iteration solves an LP (a QP in SQP) for
// the working set and the Cauchy step, an EQP on that working set, joins
// both inside the trust region, judges the trial point by the l1 merit
// function and runs the termination test.  An iteration may run its stages
// more than once: a dropped QP step reruns it as SLQP, a failed direct EQP
// reruns the EQP stage, and the LP-radius search of a bound-constrained
// problem returns to the LP.
#include "activeset/active_set_solve.h"

#include "activeset/qp_subproblem.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "activeset/active_set_debug_files.h"
#include "activeset/active_set_debug_rows.h"
#include "activeset/active_set_exit.h"
#include "activeset/active_set_init.h"
#include "activeset/active_set_lp_calls.h"
#include "activeset/active_set_systems.h"
#include "activeset/backtrack_step.h"
#include "activeset/cauchy_step.h"
#include "activeset/combined_step.h"
#include "activeset/eqp_step.h"
#include "activeset/final_multipliers.h"
#include "activeset/qn_rescale.h"
#include "activeset/l1_infeasibility.h"
#include "activeset/l1_merit.h"
#include "activeset/linearized_rows.h"
#include "activeset/lp_radius_search.h"
#include "activeset/lp_subproblem.h"
#include "activeset/misqp_incumbent.h"
#include "activeset/misqp_restarts.h"
#include "activeset/normal_step.h"
#include "activeset/penalty_steering.h"
#include "activeset/penalty_update.h"
#include "activeset/project_into_bounds.h"
#include "activeset/row_multipliers.h"
#include "activeset/segment_search.h"
#include "activeset/trial_acceptance.h"
#include "activeset/trial_point.h"
#include "activeset/trust_radius_update.h"
#include "activeset/working_set.h"
#include "core/kernel_accounting.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/resolved_options.h"
#include "core/timers.h"
#include "linalg/blas.h"
#include "linalg/coo_products.h"
#include "linalg/vector_helpers.h"
#include "output/debug_files.h"
#include "output/iteration_log.h"
#include "problem/evaluation.h"
#include "problem/evaluation_support.h"
#include "problem/internal_problem.h"
#include "problem/quasi_newton.h"
#include "problem/user_internal_maps.h"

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
  // Quasi-Newton data is in use: the derivatives of the point left behind
  // are kept for its update.
  bool keepDerivatives() const { return ctx_->progress.nonlinearHessianArrays != 0 && a_.qnPrevGrad != nullptr; }
  bool algorithm3() const { return ctx_->resolved.algorithm == ALGORITHM_ACTIVE_SET; }
  bool crossover() const { return ctx_->progress.crossoverActive != 0; }

  ODX_context *ctx_;
  ActiveSetState &a_;
  InternalProblem &ip_;
  const OptionFields &o_;
  const int n_;
  bool firstHessian_ = true;
  bool minorTaken_ = false;
  int *pattern_ = nullptr;     // numRows: violation pattern of the rows linearized at dN
  double *linRows_ = nullptr;  // numRows: linearized rows
  double *work_ = nullptr;     // max(n', numRows)
};

void ActiveSetLoop::run() {
  a_.crossoverMinorIters = a_.crossoverSettled = 0;
  if (activeSetInit(ctx_) == 0 || ctx_->solveStatus == SOLVE_STATUS_DONE) return;
  // Until a normal step leaves less of it.
  a_.DeltaEQP = a_.trustRadius;
  const uint64_t rows = (uint64_t)std::max(a_.numRows, 1), wide = (uint64_t)std::max(std::max(a_.numRows, n_), 1);
  ScratchBlock<int> pattern(ctx_, rows);
  ScratchBlock<double> linRows(ctx_, rows), work(ctx_, wide);
  pattern_ = pattern.get();
  linRows_ = linRows.get();
  work_ = work.get();
  memset(pattern_, 0, rows * sizeof(int));
  if (a_.misqpMode != 0) {
    projectIntoBounds(ctx_, 1, n_, ip_.xType, ip_.xLo, ip_.xUp, a_.xCur);
    updateMISQPIncumbent(ctx_, a_.fCur, a_.xCur, ip_.cSaved);
    printMISQPIterLine(ctx_);
  }
  for (;;) {
    const Flow flow = iteration();
    if (flow == Flow::Exit) {
      // A failed stage ends the solve at the current point, not at whatever
      // the stage last evaluated; a crossover that met undefined
      // derivatives gives the barrier's point back, as at its finish.
      if (a_.crossoverFailed != 0 && ctx_->returnCode == ODX_RC_EVAL_ERR)
        settleFailedCrossover();
      else if (a_.crossoverSettled == 0)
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
  if (a_.misqpRestartTrial != 0) {
    // The incumbent waits as this iteration's trial point.
    a_.misqpRestartTrial = 0;
    flow = evaluateAndJudge(Flow::Trial);
  } else {
    do {
      a_.nuStart = a_.modes.nu;
      a_.innerPassCount = 0;
      a_.lp2RetryAllowed = 1;
      a_.qpFallback = 0;
      chooseMode();
      flow = hessianBlock();
      if (flow != Flow::Next) break;
      if (ip_.isUnconstrained != 0 && a_.qpMode == 0)
        a_.lpTrialCount = 1;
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
  const bool sqp = a_.sqpMode != 0;
  const int previous = a_.qpMode;
  if (ctx_->resolved.algorithm == ALGORITHM_SQP && sqp && (a_.stepAccepted != 0 || a_.misqpMode != 0)) {
    a_.qpMode = 1;
  } else {
    a_.qpMode = 0;
    if (sqp && previous == 1) a_.qpFallback = 1;
  }
  a_.qpModePrev = previous;
  a_.directEqp = a_.qpMode;
}

// The Hessian at a new point for the QP: its block of KKT, 0-based, with
// its small diagonal shift.
Flow ActiveSetLoop::hessianBlock() {
  if (a_.sqpMode == 0 || a_.stepAccepted == 0) return Flow::Next;
  asLambdaToInternal(nullptr);
  if (!evaluateHessianAt(nullptr, false)) return Flow::Exit;
  a_.qpHessShift = QP_HESSIAN_SHIFT;
  activeSetKKTassemble(ctx_, 1, 1, QP_HESSIAN_SHIFT);
  a_.qpHessShift = 0.0;
  a_.qpHessEntries = a_.kktEntries;
  return Flow::Next;
}

// The LP (or QP) step and the working set it gives; an LP problem's LP
// step is the whole step.  A problem without constraints and bounds has
// neither.
Flow ActiveSetLoop::lpStep() {
  if (ip_.isUnconstrained != 0 && a_.qpMode == 0) {
    a_.workingSetSize = a_.wsJacEntries = 0;
    a_.wsEqCount = a_.wsIneqCount = a_.wsBoundCount = 0;
    memset(a_.dLP, 0, (size_t)(a_.numRows + a_.numLpCols + 1) * sizeof(double));
    memset(a_.varBoundState, 0, (size_t)n_ * sizeof(int));
    a_.lpStepNorm2 = a_.lpStepNormInf = 0.0;
    return Flow::Next;
  }
  if (a_.skipLpStep != 0) {
    memset(a_.dLP, 0, (size_t)n_ * sizeof(double));
    a_.lpStepNorm2 = a_.lpStepNormInf = 0.0;
  } else {
    if (steerLPPenalty(ctx_) != 0) return Flow::Exit;
    // A QP step that vanishes makes the QP's duals the multipliers of the
    // point itself: near a solution whose working set is degenerate
    // (HS116) the least-squares ones left the optimality error just above
    // the tolerance while the steps went to zero.  The termination test
    // takes them where they do better.
    const bool qpAtPoint =
        a_.misqpMode == 0 && a_.lpStepNorm2 <= VANISHING_QP_STEP * (1.0 + blasDnrm2(ctx_, n_, a_.xCur, 1));
    if (a_.qpMode == 0 || qpAtPoint) {
      lpSolutionMultipliers(a_.lpLambda);
      a_.lpLambdaValid = 1;
    }
  }
  workingSetFromLP(ctx_);
  if (ip_.isLP != 0 && a_.skipLpStep == 0) return wholeLpStep();
  return Flow::Next;
}

Flow ActiveSetLoop::wholeLpStep() {
  memcpy(a_.activeSetStep, a_.dLP, (size_t)n_ * sizeof(double));
  memcpy(a_.multipliers, a_.lpLambda, (size_t)(ip_.numCons + n_) * sizeof(double));
  a_.trialPending = 1;
  a_.socAllowed = 0;
  a_.stepType = AS_STEP_LP_ONLY;
  a_.pred = 1.0;
  a_.alphaLP = 1.0;
  a_.alphaEQP = 0.0;
  a_.stepNorm = a_.lpStepNorm2;
  a_.stepNormInf = a_.lpStepNormInf;
  a_.backtrackCount = 0;
  a_.dSOCNorm = 0.0;
  return Flow::Trial;
}

// The AUG of the working set, the EQP stage (twice when a direct EQP
// fails), then the EQP direction from the Cauchy point and its length.
Flow ActiveSetLoop::eqpStage() {
  const int ws = a_.workingSetSize;
  ScratchBlock<double> rowScale(ctx_, (uint64_t)std::max(ws, 1));
  if (ws > 0) sparseSquaredNorms(ctx_, ws, a_.wsJacEntries, a_.wsVals, a_.wsRows, rowScale.get());
  a_.augOrder = n_ + ws;
  activeSetAugAssemble(ctx_, 0);
  activeSetAugFactor(ctx_, 0);
  const Flow flow = eqpPass(rowScale.get());
  if (flow != Flow::Next) return flow;

  if (debugOn()) stopWallTimer(ctx_->timers, TIMER_EQP_SOLVE);
  if (a_.directEqp == 0) {
    ctx_->stats.cgIters += a_.eqpCgIterations;
    ctx_->stats.cgItersThisIter += a_.eqpCgIterations;
  }
  segmentDirection();
  a_.segmentBoundsOn = a_.directEqp;
  computeTauEqp(ctx_, n_, a_.cauchyStep, a_.segmentDir, a_.xCur, ip_.xLo, ip_.xUp, &a_.tauEQP, a_.varBoundState, 1);
  scanNewViolations(pattern_);

  double bound = a_.tauEQP;
  if (a_.skipLpStep != 0) {
    bound = 1.0;
    blasDscal(ctx_, n_, a_.tauEQP, a_.eqpStep, 1);
  }
  if (algorithm3() || a_.directEqp == 0) {
    a_.segmentStart = bound;
    if (eqpLineSearch(ctx_, &a_.alphaEQP) != 0) return Flow::Exit;
  } else {
    a_.alphaEQP = bound;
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
    if (ip_.isUnconstrained != 0 && a_.qpMode == 0) {
      memset(a_.dN, 0, (size_t)n_ * sizeof(double));
    } else if (!algorithm3() && a_.directEqp == 1) {
      memcpy(a_.dN, a_.dLP, (size_t)n_ * sizeof(double));
    } else {
      normalStep(ctx_, a_.xCur, a_.lpRadiusRatio, a_.trustRadius, 1, a_.dN, &a_.dNNorm);
    }
    a_.dNNorm = blasDnrm2(ctx_, n_, a_.dN, 1);

    const int nEq = a_.numEqRows;
    if (a_.numRows > 0) {
      linearizeRows(ctx_, a_.dN, linRows_);
      linearizedViolationPattern(nEq, a_.numRows - nEq, a_.rowWorkingPos, pattern_, linRows_, a_.boundHitTol);
    }
    computeModelGradient(ctx_, nEq, pattern_, nu, a_.modelGradient);
    {
      int timed = 0;
      KernelAccounting timing(ctx_, TIMER_LS_MULTIPLIERS, &timed);
      activeSetLSMultipliers(ctx_, a_.modelGradient, a_.asLambda);
    }
    asLambdaToInternal(pattern_);
    // The Hessian at the same point again, or a quasi-Newton update
    // without a new point, would add nothing (an update would repeat the
    // last pair).
    const bool repeat = a_.innerPassCount >= 1 || a_.lpTrialCount > 1 || a_.qpMode != 0 ||
                        (a_.stepAccepted == 0 && (a_.numRows == 0 || keepDerivatives()));
    if (!evaluateHessianAt(nullptr, repeat)) return Flow::Exit;

    const Flow cauchy = cauchyStage();
    if (cauchy != Flow::Next) return cauchy;

    ScratchBlock<double> hv(ctx_, (uint64_t)std::max(n_, 1));
    if (hessVecPlusGradient(ctx_, a_.dN, a_.modelGradient, hv.get()) != 0) return Flow::Exit;
    memcpy(a_.modelGradient, hv.get(), (size_t)n_ * sizeof(double));

    if (algorithm3() || a_.directEqp == 0) {
      const double delta = a_.trustRadius;
      if (a_.dNNorm * a_.dNNorm <= delta * delta) {
        a_.DeltaEQP = sqrt(delta * delta - a_.dNNorm * a_.dNNorm);
      } else if (debugOn()) {
        printMessage(ctx_, "Error: normdN > Delta. normdN=%e, Delta=%e\n", a_.dNNorm, delta);
      }
    }
    if (debugOn()) startWallTimer(ctx_->timers, TIMER_EQP_SOLVE);

    a_.eqpUsable = 1;
    a_.innerPassCount++;
    s.augRegularizeRequest = 0;
    if (a_.qpMode != 0 && (a_.qpHessShift <= 0.0 || a_.ndeg > 0)) {
      a_.eqpUsable = 0;
      memset(a_.eqpStep, 0, (size_t)n_ * sizeof(double));
      a_.eqpStepNorm = 0.0;
    } else if (solveEqp(ctx_, rowScale, a_.DeltaEQP * a_.DeltaEQP) != 0) {
      return Flow::Exit;
    }
    ctx_->stats.eqpSolves++;

    if (a_.directEqp == 1) {
      if (a_.eqpDirectFailed != 0 || a_.eqpStepNorm < TINY_DIRECT_EQP) {
        a_.eqpUsable = 0;
        if (a_.qpMode != 0) {
          memset(a_.eqpStep, 0, (size_t)n_ * sizeof(double));
          a_.eqpStepNorm = 0.0;
        } else {
          a_.directEqp = 0;
          continue;
        }
      }
    } else if (s.augRegularizeRequest != 0) {
      s.linsolverRetry.augRetries++;
      debugFileLine(ctx_, activeSetDebugFile(ctx_, AS_DEBUG_SUMMARY),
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
  if (a_.lpRadiusSearch != 0 && a_.lpTrialCount == 1 && a_.lpRadiusContinue != 0) {
    updateLPTrustRadius(ctx_);
    if (a_.lpRadiusContinue != 0) return Flow::NewLp;
    if (computeCauchyStep(ctx_) != 0) return Flow::Exit;
  }
  a_.patternChanges = 0;
  if (ip_.isUnconstrained == 0 && a_.numRows > 0) {
    const double *lin = a_.lpLinRows;
    if (a_.alphaLP < 1.0) {
      linearizeRows(ctx_, a_.cauchyStep, work_);
      lin = work_;
    }
    a_.patternChanges = countPatternChanges(ctx_, pattern_, lin);
  }
  return Flow::Next;
}

// The EQP direction measured from the Cauchy point.
void ActiveSetLoop::segmentDirection() {
  if (a_.skipLpStep != 0) {
    memcpy(a_.cauchyStep, a_.dN, (size_t)n_ * sizeof(double));
    memcpy(a_.segmentDir, a_.eqpStep, (size_t)n_ * sizeof(double));
  } else if (a_.eqpUsable == 1) {
    for (int j = 0; j < n_; j++)
      a_.segmentDir[j] = a_.qpMode != 0 ? a_.eqpStep[j] : a_.dN[j] + a_.eqpStep[j] - a_.cauchyStep[j];
  } else {
    memset(a_.segmentDir, 0, (size_t)n_ * sizeof(double));
  }
}

// Rows outside the working set and the pattern that the full EQP
// point violates; in SQP any such row drops the EQP part.
void ActiveSetLoop::scanNewViolations(const int *pattern) {
  a_.newViolCount = 0;
  a_.newViolMax = 0.0;
  a_.newViolRatio = 1.0;
  const bool scan = a_.eqpUsable == 1 && a_.numRows > 0 && (a_.qpMode == 0 || a_.tauEQP > 0.0);
  if (!scan) {
    if (a_.qpMode != 0 && a_.tauEQP <= 0.0) a_.eqpUsable = 0;
    return;
  }
  // Outside SQP only the debug tables read what the scan finds.
  if (a_.qpMode == 0 && !debugOn()) return;
  const int rows = a_.numRows, nEq = a_.numEqRows;
  const double tol = a_.boundHitTol;
  ScratchBlock<double> w(ctx_, (uint64_t)std::max(n_, 1)), dir(ctx_, (uint64_t)rows),
      atCauchy(ctx_, (uint64_t)rows);
  for (int j = 0; j < n_; j++) w.get()[j] = a_.dN[j] + a_.eqpStep[j];
  linearizeRows(ctx_, w.get(), work_);
  linearizeRows(ctx_, a_.cauchyStep, atCauchy.get());
  cooMatVec(ctx_, 1, n_, rows, a_.numRowEntries, a_.rowMatVal, a_.rowMatRow, a_.rowMatCol, a_.segmentDir, dir.get());
  for (int i = 0; i < rows; i++) {
    if (a_.rowWorkingPos[i] != 0 || pattern[i] != 0) continue;
    const double L = work_[i];
    const bool eq = i < nEq;
    const bool violated = eq ? fabs(L) > tol : L < -tol;
    if (!violated) continue;
    a_.newViolCount++;
    a_.newViolMax = std::max(a_.newViolMax, eq ? fabs(L) : -L);
    const double D = dir.get()[i];
    if (!eq && D < 0.0) {
      const double R = atCauchy.get()[i];
      a_.newViolRatio = std::min(a_.newViolRatio, R <= 0.0 ? 0.0 : -R / D);
    }
  }
  a_.newViolRatio = std::max(a_.newViolRatio, 0.0);
  if (a_.qpMode != 0 && a_.newViolCount > 0) {
    a_.eqpUsable = 0;
    memset(a_.eqpStep, 0, (size_t)n_ * sizeof(double));
    memset(a_.segmentDir, 0, (size_t)n_ * sizeof(double));
  }
}

// The combined step d, clipped into the bounds when they must hold, and
// the iteration's trial flags.
Flow ActiveSetLoop::combinedStep() {
  CombinedStepInput in{};
  in.alpha = a_.alphaEQP;
  in.skipLpStep = a_.skipLpStep;
  in.x = a_.xCur;
  in.lo = ip_.xLo;
  in.hi = ip_.xUp;
  in.eqpStep = a_.eqpStep;
  in.dN = a_.dN;
  in.cauchyStep = a_.cauchyStep;
  in.segmentDir = a_.segmentDir;
  double *d = a_.activeSetStep;
  combineSteps(ctx_, n_, in, d);
  if (a_.modes.honorBnds == 1) clipIntoBounds(a_.xCur, d);
  stepNorms();
  a_.trialPending = 1;
  a_.backtrackCount = 0;
  a_.backtrackCalls = 0;
  a_.backtrackAlpha = 1.0;
  a_.dSOCNorm = 0.0;
  a_.poorStepCorrection = 0;
  a_.socAllowed = a_.numRows > 0 && ip_.allConsLinear == 0 ? 1 : 0;
  if (keepDerivatives() && a_.stepAccepted != 0) {
    memcpy(a_.qnPrevGrad, ip_.objGrad, (size_t)n_ * sizeof(double));
    if (ip_.nnzJ > 0) memcpy(a_.qnPrevJac, ip_.jac, (size_t)ip_.nnzJ * sizeof(double));
  }
  if (fabs(a_.alphaEQP - 1.0) <= ALPHA_EXACT)
    a_.stepType = AS_STEP_FULL_EQP;
  else if (fabs(a_.alphaEQP) <= ALPHA_EXACT)
    a_.stepType = AS_STEP_LP_ONLY;
  else
    a_.stepType = AS_STEP_PARTIAL_EQP;
  return Flow::Next;
}

// pred of d (of the bare QP step before any backtracking); a QP step that
// raises the merit model is dropped and the iteration reruns as SLQP.
Flow ActiveSetLoop::modelReductionStage() {
  const bool bareQp = a_.qpMode != 0 && a_.backtrackCount == 0 && a_.stepType != AS_STEP_QP_SHORTENED;
  ModelReductionInput in{};
  in.nu = a_.modes.nu;
  in.skipLpStep = a_.skipLpStep;
  in.step = bareQp ? a_.dLP : a_.activeSetStep;
  in.gradient = a_.objGradCur;
  ModelReduction out{};
  if (modelReduction(ctx_, in, linRows_, &out) != 0) return Flow::Exit;
  a_.pred = out.pred;
  a_.predLinFeasible = out.linFeasible;
  const bool dropAllowed = !(crossover() && o_.bar_maxcrossit < 2) && a_.misqpMode == 0;
  if (a_.pred < -QP_ASCENT_TOL && a_.qpMode != 0 && dropAllowed) {
    a_.stepAccepted = 0;
    a_.modes.nu = a_.nuStart;
    a_.directEqp = 0;
    return Flow::Restart;
  }
  if (a_.trialPending == 0) {
    a_.ared = a_.rho = -1.0;
    a_.smallStepFlag = 0;
    return Flow::Next;
  }
  return Flow::Trial;
}

// The trial point, its merit values, ared, rho.
Flow ActiveSetLoop::evaluateTrial() {
  for (int j = 0; j < n_; j++) a_.xTrial[j] = a_.xCur[j] + a_.activeSetStep[j];
  if (a_.stepType == AS_STEP_SOC)
    for (int j = 0; j < n_; j++) a_.xTrial[j] += a_.dSOC[j];
  // Integer variables are rounded too in MISQP.
  if (a_.modes.honorBnds == 1 || a_.misqpMode != 0)
    projectIntoBounds(ctx_, 1, n_, a_.misqpMode != 0 ? ip_.xType : nullptr, ip_.xLo, ip_.xUp, a_.xTrial);
  if (evaluateTrialPoint(ctx_, a_.xTrial, &a_.fTrial, a_.rTrial) != 0) return Flow::Exit;
  a_.trialUsable = ctx_->progress.evalSucceeded != 0;
  if (a_.trialUsable == 0) {
    a_.ared = a_.rho = -1.0;
    a_.smallStepFlag = 0;
    return Flow::Next;
  }
  const double nu = a_.modes.nu;
  a_.infeasTrial = infeasNormL1(ctx_, a_.rTrial);
  a_.meritCur = a_.fCur + nu * a_.l1Infeas;
  a_.meritTrial = a_.fTrial + nu * a_.infeasTrial;
  if (a_.backtrackCount == 0 && a_.stepType != AS_STEP_SOC)
    a_.meritSlope = meritDirDeriv(ctx_, a_.dLP, work_, nu);
  a_.ared = meritActualReduction(a_.numEqRows, a_.numRows - a_.numEqRows, a_.rowResidual, a_.rTrial, nu, a_.fCur,
                                 a_.fTrial);
  const SolveProgress &s = ctx_->progress;
  RatioTestInput in{};
  in.pred = a_.pred;
  in.ared = a_.ared;
  in.feasError = s.absFeasError;
  in.optError = s.absOptError;
  in.optScale = s.optScale;
  in.stepNorm = a_.stepNorm;
  in.xNorm = a_.xNorm;
  in.meritCur = a_.meritCur;
  in.meritTrial = a_.meritTrial;
  const RatioTestResult r = meritRatioTest(in, ctx_->progress);
  a_.rho = r.rho;
  a_.smallStepFlag = r.smallStep;
  return Flow::Next;
}

// Acceptance, or the remedies of a rejection, after the trial point was
// evaluated (or skipped).
Flow ActiveSetLoop::judgeTrial() {
  const bool evaluated = a_.trialPending != 0;
  bool usable = evaluated && a_.trialUsable != 0;
  AcceptanceInput in{};
  in.usable = usable ? 1 : 0;
  in.rho = a_.rho;
  in.smallStep = a_.smallStepFlag;
  in.misqpRestart = a_.misqpBetterXRestart != 0 || a_.misqpRelaxRestart != 0;
  in.stepNorm = a_.stepNorm;
  in.lpWholeStep = ip_.isLP != 0 && a_.skipLpStep == 0;
  in.crossoverNoTest = crossover() && o_.bar_maxcrossit <= 1;
  if (a_.poorStepCorrection != 0) {
    // The corrected point must beat the poor step it corrects; else that
    // step is evaluated again and taken as it was.
    a_.poorStepCorrection = 0;
    if (!trialAcceptable(in) || a_.meritTrial >= a_.poorStepMerit) {
      a_.stepType = a_.poorStepType;
      a_.socAllowed = 0;
      return Flow::Trial;
    }
  } else if (trialAcceptable(in) && poorStepWorthCorrecting()) {
    a_.poorStepCorrection = 1;
    a_.poorStepType = a_.stepType;
    a_.poorStepMerit = a_.meritTrial;
    if (correctionStep(ctx_, a_.xTrial, a_.rTrial, a_.dSOC) == 0) {
      if (a_.modes.honorBnds == 1) clipIntoBounds(a_.xTrial, a_.dSOC);
      a_.dSOCNorm = blasDnrm2(ctx_, n_, a_.dSOC, 1);
      a_.stepType = AS_STEP_SOC;
      a_.socAllowed = 0;
      return Flow::Trial;
    }
    a_.poorStepCorrection = 0;
    a_.socAllowed = 0;
  }
  if (usable) {
    if (trialAcceptable(in)) {
      ctx_->returnCode = 0;
      if (evaluateGradients(ctx_, a_.xTrial) == 0 && ctx_->returnCode >= 0) {
        acceptTrialPoint(ctx_);
        if (keepDerivatives()) {
          // The derivatives at the point left behind are the quasi-Newton
          // update's previous ones.
          QuasiNewtonState &q = ctx_->quasiNewton;
          memcpy(q.qnSavedObjGrad, a_.qnPrevGrad, (size_t)n_ * sizeof(double));
          if (ip_.nnzJ > 0) memcpy(q.qnSavedJacValues, a_.qnPrevJac, (size_t)ip_.nnzJ * sizeof(double));
        }
        return Flow::Next;
      }
      // Derivatives undefined at the trial point: it is refused.
      a_.ared = a_.rho = -1.0;
      a_.smallStepFlag = 0;
      a_.trialUsable = 0;
      usable = false;
      if (crossover()) a_.crossoverFailed = 1;
      if (ctx_->returnCode != ODX_RC_EVAL_ERR && ctx_->returnCode < 0) return Flow::Exit;
      // The row matrix and the gradient were overwritten at the refused
      // point: take them at the current point again.
      ctx_->returnCode = 0;
      if (evaluateGradients(ctx_, a_.xCur) != 0) return Flow::Exit;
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
  return a_.socAllowed == 1 && a_.stepType != AS_STEP_SOC && a_.misqpMode == 0 && !crossover() &&
         a_.rho < POOR_STEP_RATIO && a_.infeasTrial > 0.0 && a_.infeasTrial >= POOR_STEP_INFEAS_KEPT * a_.l1Infeas;
}

Flow ActiveSetLoop::rejectTrial(bool usable) {
  const SolveStatistics &st = ctx_->stats;
  RejectionInput in{};
  in.maxfevals = o_.maxfevals;
  in.fcEvals = st.fcEvals;
  in.qpMode = a_.qpMode;
  in.eqpUsable = a_.eqpUsable;
  in.dLPNorm = a_.lpStepNorm2;
  in.usable = usable ? 1 : 0;
  in.ared = a_.ared;
  in.fCur = a_.fCur;
  in.fTrial = a_.fTrial;
  in.backtrackCount = a_.backtrackCount;
  in.maxBacktracks = o_.linesearch_maxtrials;
  in.algorithm = ctx_->resolved.algorithm;
  in.misqpMode = a_.misqpMode;
  in.directEqp = a_.directEqp;
  const bool pending = a_.trialPending != 0;
  RejectionRemedy remedy = RejectionRemedy::Reject;
  if (pending) remedy = chooseRejectionRemedy(in, &a_.socAllowed);
  double *d = a_.activeSetStep;
  switch (remedy) {
    case RejectionRemedy::EvaluationLimit:
      ctx_->returnCode =
          ctx_->progress.currentPointFeasible != 0 ? ODX_RC_FEVAL_LIMIT_FEAS : ODX_RC_FEVAL_LIMIT_INFEAS;
      ctx_->solveStatus = SOLVE_STATUS_DONE;
      return Flow::Exit;
    case RejectionRemedy::QpFallback:
      a_.eqpUsable = 0;
      a_.alphaEQP = 0.0;
      memset(a_.eqpStep, 0, (size_t)n_ * sizeof(double));
      memset(a_.segmentDir, 0, (size_t)n_ * sizeof(double));
      memcpy(d, a_.dLP, (size_t)n_ * sizeof(double));
      stepNorms();
      a_.stepType = AS_STEP_QP_ONLY;
      return Flow::Trial;
    case RejectionRemedy::SecondOrderCorrection:
      // The residuals the step left at the trial point are what the
      // correction removes.
      if (correctionStep(ctx_, a_.xTrial, a_.rTrial, a_.dSOC) != 0) {
        a_.socAllowed = 0;
        return rejectTrial(usable);
      }
      if (a_.modes.honorBnds == 1) clipIntoBounds(a_.xTrial, a_.dSOC);
      a_.dSOCNorm = blasDnrm2(ctx_, n_, a_.dSOC, 1);
      a_.stepType = AS_STEP_SOC;
      a_.socAllowed = 0;
      return Flow::Trial;
    case RejectionRemedy::Backtrack: {
      BacktrackTrial trial{};
      trial.rule = ctx_->resolved.linesearch;
      trial.sqpHistory = a_.sqpHistory;
      trial.slope0 = a_.meritSlope;
      trial.merit0 = a_.meritCur;
      trial.meritTrial = a_.meritTrial;
      double first = 0.0;
      a_.backtrackAlpha = backtrackStep(ctx_, trial, a_.backtrackAlpha, &first);
      a_.backtrackCount++;
      a_.alphaLP = a_.backtrackAlpha;
      for (int j = 0; j < n_; j++) d[j] = a_.backtrackAlpha * a_.dLP[j];
      stepNorms();
      a_.stepType = AS_STEP_QP_SHORTENED;
      return Flow::Model;
    }
    case RejectionRemedy::Reject:
      break;
  }
  a_.stepAccepted = 0;
  a_.trialPending = 0;
  a_.modes.nu = a_.nuStart;
  a_.directEqp = 0;
  if (a_.qpMode != 0 && a_.misqpMode == 0) return Flow::Restart;
  return Flow::Next;
}

// Trust radii, counters, the termination test and the iteration's output.
void ActiveSetLoop::afterIteration() {
  SolveStatistics &st = ctx_->stats;
  a_.iterLpTrustRadius = a_.lpTrustRadius;
  a_.iterDeltaEQP = a_.DeltaEQP;
  a_.iterTrustRadius = a_.trustRadius;
  a_.iterDeltaI = a_.DeltaI;
  TrustRadiusStep s{};
  s.rho = a_.rho;
  s.stepNorm2 = a_.stepNorm;
  s.stepNormInf = a_.stepNormInf;
  s.cauchyStepNorm = a_.cauchyStepNorm;
  s.alphaLP = a_.alphaLP;
  s.normdI = a_.normdI;
  s.stepAccepted = a_.stepAccepted;
  s.skipLpStep = a_.skipLpStep;
  s.qpMode = a_.qpMode;
  s.misqpMode = a_.misqpMode;
  updateActiveSetTrustRadii(ctx_, s);

  if (a_.stepAccepted != 0) {
    st.iters++;
    if (crossover()) a_.crossoverIters++;
    a_.misqpRelaxRestart = 0;
  }
  st.minorIters++;
  if (crossover()) a_.crossoverMinorIters++;
  minorTaken_ = true;

  memcpy(ip_.lambda, a_.multipliers, (size_t)(ip_.numCons + n_) * sizeof(double));
  finalMultipliersAndTest(ctx_);
  memcpy(a_.multipliers, ip_.lambda, (size_t)(ip_.numCons + n_) * sizeof(double));

  const SolveProgress &p = ctx_->progress;
  if (a_.misqpMode == 0) {
    const int outlev = o_.outlev;
    const bool due = outlev >= 3 || (outlev == 2 && nearlyEqual(fmod((double)st.iters, (double)ITER_LINE_EVERY), 0.0,
                                                                  ITER_LINE_TOL));
    if (due)
      printIterLine(ctx_, outlev, &st, a_.stepAccepted != 0 ? STEP_ACCEPTED : 0, a_.fCur, a_.fTrial,
                    p.absFeasError, p.absOptError, a_.stepNorm);
  } else {
    updateMISQPIncumbent(ctx_, a_.fCur, a_.xCur, ip_.cSaved);
    printMISQPIterLine(ctx_);
    if (o_.mip_terminate == 1 && misqpIncumbentExists(ctx_)) {
      ctx_->returnCode = ODX_RC_MIP_TERM_FEAS;
      ctx_->solveStatus = SOLVE_STATUS_DONE;
    }
  }
  if (debugOn()) writeActiveSetDebugLine(ctx_);

  st.fcEvalsThisIter = 0;
  if (a_.stepAccepted != 0) st.cgItersThisIter = 0;
}

// The user's new-point handling after an accepted step.
Flow ActiveSetLoop::newPoint() {
  if (o_.newpoint == 0 || a_.stepAccepted == 0) return Flow::Next;
  ProblemData &pd = ctx_->problem;
  const int status = ctx_->solveStatus;
  ctx_->solveStatus = ODX_NEWPOINT;
  memcpy(ip_.x, a_.xCur, (size_t)n_ * sizeof(double));
  ip_.obj = a_.fCur;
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
    a_.fCur = ip_.obj;
    memcpy(a_.objGradCur, ip_.objGrad, (size_t)n_ * sizeof(double));
    a_.gradInfNorm = n_ > 0 ? fabs(a_.objGradCur[blasIdamax(ctx_, n_, a_.objGradCur, 1)]) : 0.0;
  }
  ctx_->solveStatus = status;
  return Flow::Next;
}

// The restarts of mixed-integer SQP, the penalty update and the
// LP-skip test before the next iteration.
Flow ActiveSetLoop::prepareNextIteration() {
  if (a_.misqpMode != 0) {
    if (a_.misqpBetterXRestart != 0) {
      // Restart from the incumbent: it becomes the next trial point.
      if (ctx_->progress.nonlinearHessianArrays != 0)
        rescaleDenseHessian(ctx_, ctx_->progress.qnDenseOrder, ctx_->quasiNewton.qnDenseHessian, a_.gradInfNorm);
      varsUserToInternal(ctx_, a_.misqpBestX, a_.xTrial);
      for (int j = 0; j < n_; j++) a_.activeSetStep[j] = a_.xTrial[j] - a_.xCur[j];
      stepNorms();
      a_.trialPending = 1;
      a_.stepType = AS_STEP_FULL_EQP;
      a_.socAllowed = 0;
      a_.backtrackCount = 0;
      resetTrustRadiiMISQP(ctx_);
      a_.misqpRestartTrial = 1;
      return Flow::Next;
    }
    if (a_.misqpHessRescaled != 0) a_.misqpHessRescaled = 0;
  }
  updatePenaltyAndRestartRadii(ctx_);
  skipLpRetryTest(ctx_);
  return Flow::Next;
}

// A crossover that failed on its own (derivatives undefined at a trial
// point) and was not settled yet: the barrier's point and code stand.
void ActiveSetLoop::settleFailedCrossover() {
  if (a_.crossoverFailed == 0 || a_.crossoverSettled != 0) return;
  restoreBestAsCurrent(ctx_);
  ctx_->returnCode = ctx_->crossoverBarrierCode;
  a_.crossoverSettled = 1;
}

// The last iteration line and the solution, or the crossover's
// message when it gave the barrier's point back.
void ActiveSetLoop::finish() {
  const SolveStatistics &st = ctx_->stats;
  const SolveProgress &p = ctx_->progress;
  if (minorTaken_ && a_.misqpMode == 0) {
    if (o_.outlev == 2 && st.iters % ITER_LINE_EVERY != 0)
      printIterLine(ctx_, o_.outlev, &st, STEP_ACCEPTED, a_.fCur, a_.fCur, p.absFeasError, p.absOptError,
                    a_.stepNorm);
    if (a_.crossoverFailed == 0) storeActiveSetSolution(ctx_);
  }
  settleFailedCrossover();
  if (a_.crossoverFailed != 0 && o_.outlev > 1) {
    if (a_.crossoverIters < o_.bar_maxcrossit)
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
  req.x = a_.xCur;
  req.internalMultipliers = internalMultipliers;
  req.skip = skip ? 1 : 0;
  firstHessian_ = false;
  return evaluateHessian(ctx_, req) == 0;
}

// The row multipliers of asLambda as the internal multipliers (and the
// group's), rows marked in elastic taking +-nu.
void ActiveSetLoop::asLambdaToInternal(const int *elastic) {
  rowMultipliersToInternal(ctx_, a_.asLambda, elastic, ip_.lambda);
  memcpy(a_.multipliers, ip_.lambda, (size_t)(ip_.numCons + n_) * sizeof(double));
}

// The internal multipliers of the LP solution: its row duals and the
// reduced costs of the variables.
void ActiveSetLoop::lpSolutionMultipliers(double *lambdaOut) {
  const int rows = a_.numRows;
  ScratchBlock<double> y(ctx_, (uint64_t)(rows + n_ + 1));
  if (rows > 0) memcpy(y.get(), a_.lpRowDuals, (size_t)rows * sizeof(double));
  memcpy(y.get() + rows, a_.lpReducedCosts, (size_t)n_ * sizeof(double));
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
  const double *d = a_.activeSetStep;
  a_.stepNorm = blasDnrm2(ctx_, n_, d, 1);
  a_.stepNormInf = n_ > 0 ? fabs(d[blasIdamax(ctx_, n_, d, 1)]) : 0.0;
  if (a_.misqpMode != 0) a_.normdI = maxIntegerStep(ctx_, d);
}

}  // namespace

void activeSetSolve(ODX_context *ctx) {
  NestedQPRelease nestedQP(ctx);
  ActiveSetLoop loop(ctx);
  loop.run();
}
