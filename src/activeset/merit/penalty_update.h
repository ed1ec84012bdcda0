// The penalty parameter nu of the l1 merit function between iterations:
// the counters kept at each accepted point, and the raise (on request of
// the termination test) or cut (after a run of steps at which nu looked
// too large for the multipliers).
#pragma once

#include "core/context.h"

// nu counts as too large above PENALTY_HIGH_FACTOR (PENALTY_MULT_FLOOR +
// multEstimate); a cut sets it to PENALTY_CUT_FACTOR times that sum after
// PENALTY_HIGH_STEPS such accepted steps in a row, at most MAX_PENALTY_CUTS
// times per run.
constexpr double PENALTY_HIGH_FACTOR = 100.0;
constexpr double PENALTY_CUT_FACTOR = 1.2;
constexpr double PENALTY_MULT_FLOOR = 1e-8;  // keeps the target positive when every multiplier is 0
constexpr int PENALTY_HIGH_STEPS = 5;
constexpr int MAX_PENALTY_CUTS = 3;
// A requested raise multiplies nu by this.
constexpr double PENALTY_RAISE_FACTOR = 10.0;

// The counters at a point just accepted with penalty nu: a nu raised in
// this iteration clears the raise request and the high count; then the
// high count grows while nu is too large and cuts are left, else it
// restarts at 0.
void recordPenaltyAfterAccept(ActiveSetState &a, double nu);

// Raises or cuts nu, never above penaltyCap; currentPointFeasible as the
// solve's progress says.  1 when nu changed, else 0.
int updatePenaltyParameter(ActiveSetState &a, int currentPointFeasible);

// The update between iterations with what a change of nu entails: the
// trust radii start again (Delta 1, DeltaLP lpRadiusRatio / sqrt(n')) and
// the raise request is cleared.  1 when nu changed, else 0.
int updatePenaltyAndRestartRadii(ActiveSetState &a, int numVars, int currentPointFeasible);
