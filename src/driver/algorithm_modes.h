// The option values the algorithms switch while they run (the barrier's mu
// rule fallback, its feasibility-phase settings and bound mode, the merit
// and penalty parameters) live in the algorithms' own mode records; the
// options stay read-only once a solve has started.
#pragma once

#include "core/context.h"

// Both mode records as the resolved options (and bar_feasible and
// bar_relaxcons, which need no resolution) give them: at context creation
// and once the solve's set-up has resolved the options.
void startAlgorithmModes(ODX_context *ctx);

// What the crossover's active-set run takes over from the barrier run
// before it: its bound mode and its merit penalty, raised to ten times the
// largest multiplier and capped.
void handBarrierModesToCrossover(ODX_context *ctx, double largestMultiplier);

// The honorbnds in force at the end of the solve: the last algorithm's.
int honorBoundsInForce(const ODX_context *ctx);
