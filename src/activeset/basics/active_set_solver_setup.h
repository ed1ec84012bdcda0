// Solver controls and retry state of the active-set linear systems, set at
// the start of every active-set or SQP solve.
#pragma once

#include "core/context.h"

// HSL-shaped controls of the AUG system and, for SQP, of the KKT system by
// asFactorKind: no messages, MA57 with AMD ordering and restartable
// factorization, no scaling; the pivot threshold from the option pivot
// (ma27 never below 2^-52), the KKT's taken from the AUG's.
void setActiveSetSolverControls(ODX_context *ctx);

// A new active-set solve starts without regularization: the AUG and KKT
// retry counters and flags and the projected CG's regularization request
// are cleared.  Without the KKT reset a context whose KKT counter once
// passed its limit would shift every later active-set KKT matrix.
void resetActiveSetRetries(SolveProgress &progress);
