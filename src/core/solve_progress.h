// The barrier's phase, read off a BarrierRestart.
#pragma once

#include "core/fields/solve_progress.h"

// The barrier's phase (barrierPhase, 1 to 5) is its restart mode: the
// quasi-Newton approximation restarts at the first iteration of phases 2
// and 3, whose accepted iterations SolveStatistics counts (barPhase2Iters,
// barPhase3Iters, cleared when the phase changes).
inline int barrierPhase(const BarrierRestart &r) { return r.restartMode; }
