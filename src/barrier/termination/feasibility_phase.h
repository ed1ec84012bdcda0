// Switching between the optimality phase and the feasibility phase of the
// barrier method (bar_switchrule 2 and 3): the switch test, the saves and
// mode changes on entering and leaving, the exit test with its per-term
// residuals, and the start values barrierInit gives a re-entered run.
#pragma once

#include "barrier/steps/mu_rules.h"
#include "core/context.h"

// 1 when the method should stop and restart in the feasibility phase.
int switchToFeasibilityTest(ODX_context *ctx);
// Saves the point and modes, sets restart mode 4 and ends the run.
void enterFeasibilityPhase(ODX_context *ctx);
// 1 (and feasPhaseExit set) when the feasibility phase has done its job.
int feasPhaseExitTest(ODX_context *ctx);
// Saves the point, restores the modes, sets restart mode 5.
void leaveFeasibilityPhase(ODX_context *ctx);
// The barrier modes as they were before the feasibility phase was entered.
void restoreFeasibilityPhaseModes(BarrierModes &modes, const BarrierRestart &r);

// The residual of every constraint, fixed variable, variable-bound side
// and range upper side (numFeasTerms entries) without the relaxation
// variables' part, from residual, primal and the current Jacobian.
void feasPhaseResidual(const BarrierState &b, const InternalProblem &ip, const double *residual, const double *primal,
                       double *terms);
// The norm of those residuals linearized along the step taken
// (stepLength * d), with the complementarity residual beside them; kept in
// feasStepResidualNorm.
void feasPhaseStepResidual(ODX_context *ctx, const double *d, double *norm);

// barrierInit's start values of a re-entered run: the primal vector of
// restart mode 4 (entering the feasibility phase) or 5 (leaving it), built
// from the vector saved at the switch.  0 when nothing was saved.
int feasibilityPhaseStartValues(BarrierState &b, const BarrierRestart &r, const InternalProblem &ip);
int optimalityPhaseStartValues(BarrierState &b, const BarrierRestart &r, const InternalProblem &ip);
// The barrier parameter of a run entering the feasibility phase.
void feasibilityPhaseMu(BarrierState &b, const BarrierRestart &r, const InternalProblem &ip, const MuFloorTerms &t);
