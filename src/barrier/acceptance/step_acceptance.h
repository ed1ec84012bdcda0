// Step acceptance of the barrier method: the trial point x + alpha d is
// judged by the exact-penalty merit function
//   phi(x) = barrier objective + nu ||residual||_2
// through the ratio of its actual to its predicted reduction.  Around that
// test the acceptance tries the corrector of a Direct step, a second-order
// correction, backtracking of a Direct step, the small-step rule near a
// solution and the watchdog (a poor step accepted now, judged at the next
// step and undone when it did not pay off).
//
// Step convention: stepD / lambdaStep hold the step d and its multiplier
// step.  When correctorAvail is set, stepDCorrector / lambdaStepCorrector
// hold the complete corrected step, which is tried first with factor 1;
// d is the fallback.  The watchdog keeps its d in those corrector buffers
// (the predictor-corrector is off while the watchdog is armed).
// The results for the commit of an accepted step: primalTrial,
// residualTrial, rowGapTrial, lambdaTrial and the trial* scalars; the
// internal problem holds the trial point's x, objective and constraint
// values after each evaluation.
#pragma once

#include "barrier/evaluation/barrier_values.h"
#include "core/context.h"

// A trial is accepted when ared / pred reaches this.
constexpr double MERIT_ACCEPT_RATIO = 1e-8;
// A step this long is treated as having no finite merit.
constexpr double HUGE_STEP = 1e20;

// The flexible penalty rule (resolved bar_penaltyrule 2) keeps a lower and
// an upper penalty beside nu.
inline bool flexPenaltyRule(const ResolvedOptions &resolved) { return resolved.bar_penaltyrule == 2; }

// What the acceptance of a step decided; the main loop turns it into its
// next phase.
enum class StepVerdict {
  Accepted,          // a trial point passed: the loop records the step and commits it
  NotAccepted,       // none passed: the loop retries from a watchdog point, else records a rejection
                     // (or takes a retried watchdog step all the same)
  Undecided,         // maxfevals was reached mid-search: taken as not accepted; the termination test stops
  EvaluationFailed,  // a trial evaluation failed fatally: the method finishes with the codes it set
};

// The main loop's acceptance phase: judges the step through its trial
// points; the phase and the step outcome are the loop's to set.
StepVerdict acceptBarrierStep(ODX_context *ctx);

// The trial point of the state (primalTrial, residualTrial, rowGapTrial,
// the internal constraint values) with the trial values last kept, and
// the keeping of a point's values for the commit of an accepted step.
BarrierPoint trialPoint(BarrierState &b, const InternalProblem &ip);
void keepTrialPoint(BarrierState &b, const BarrierPoint &pt);

// Clears the search bookkeeping before a step is judged: stepLength 1, the
// backtrack count and the second-order-correction flags.
void resetAcceptanceSearch(BarrierState &b);

// Evaluates the functions at trial->primal (EVALFC) and forms the trial
// barrier objective, residual and row gaps into *trial with formfc.  An
// undefined value (-502) clears the evaluation-ok flag and honours, from
// then on, the bounds of the variables the current point lies well inside.
// With the stay-feasible option it also runs the strict feasibility test at
// the trial point.  0, or 1 when the callback failed otherwise.
int evalTrialPoint(ODX_context *ctx, BarrierPoint *trial);

// trial := trial + step on the numBarVars barrier variables; each slack is
// multiplied by (1 + step) and floored at MIN_TRIAL_SLACK.
void formTrialPoint(ODX_context *ctx, int numBarVars, int numPrimal, const double *step, double *trial);
constexpr double MIN_TRIAL_SLACK = 5e-16;

// The decrease of the objective model along alpha d.
struct ObjectiveModel {
  double gradStep;        // alpha g^T d
  double curvature;       // alpha^2 d^T H d
  int directStep;         // 1 for a Direct step, 0 for a CG step
  double contextPenalty;  // the context's merit penalty (resolved nu)
  double linFeasReduction;
};
double predictObjectiveDecrease(const ObjectiveModel &m);

// The predicted reduction of phi for the current step and stepLength, with
// the penalties it needs (nu, and the flexible pair); also predOk and the
// directional derivative.  Skipped while the watchdog judges its step.
void predictMeritDecrease(ODX_context *ctx);

// phi at the current and trial points, the reductions and the penalty
// increases of the single and flexible rules.
void computeMeritValues(ODX_context *ctx);

// The slack reset at the trial point (retried with the merit test when the
// plain reset does not give a sufficient reduction) and the merit values.
void trialMeritWithSlackReset(ODX_context *ctx);

// ared / pred at every penalty level, the negligible-reduction acceptance
// (at most MAX_TINY_REDUCTION_ACCEPTS per solve) and the flexible rule's
// bookkeeping of steps that only the upper penalty accepts.
void computeMeritRatio(ODX_context *ctx);
constexpr int MAX_TINY_REDUCTION_ACCEPTS = 5;

// After an acceptance under the flexible rule: the upper level's values
// and the lower penalty moved toward what the step needed.
void updateFlexPenalty(MeritRecord &merit);

// The next stepLength of a Direct step's line search.
void barrierBacktrackStep(BarrierState &b, const ResolvedOptions &resolved);

// Whether a second-order correction is tried: sets socActive.
void decideSOC(ODX_context *ctx);

// The corrected trial point (primalTrial, and lambdaTrial for a Direct
// step) from the correction w in socStep; sets socFailed when w is too
// long or the point leaves honoured bounds.
void computeSOCStep(ODX_context *ctx);

// 1 when the watchdog accepts the poor step just tested (counting the use;
// the caller then saves the point it may return to), else 0.  iters: the
// solve's iteration count.
int watchdogTrigger(BarrierState &b, const InternalProblem &ip, int iters);
void saveWatchdogPoint(ODX_context *ctx);
// Back to the saved point with its step, to retry that step with
// backtracking: directStepOk 1, stepLength 1.
void restoreWatchdogPoint(ODX_context *ctx);
