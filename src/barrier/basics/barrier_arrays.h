// Release of the barrier method's memory.
#pragma once

#include "core/context.h"

// Every array of BarrierState: index maps, vectors, step and work vectors,
// the AUG and KKT systems and the dense QR factor (a linear system's
// release ends its solver engine, PARDISO's release phase included).  A
// re-entry of the barrier rebuilds them all; the debug files stay.
// keepEngines: the context keeps its solver engines (header.keepEngines).
void freeBarrierIterationArrays(BarrierState &b, bool keepEngines);

// Everything BarrierState owns: the arrays and the debug files.  Scalars
// are left as they are; the caller resets the group when it wants a fresh
// one.
void releaseBarrierState(BarrierState &b, bool keepEngines);

// The pages of the CG step's vectors go back to the system where their
// contents are dead, so that a Direct run whose steps fall back on CG now
// and then does not carry them all to its peak (algorithm 1 only: algorithm
// 2 reuses the minimum-norm step after a rejected step).  After the
// tangential step: its products, right-hand side and first iterate, the
// minimum-norm step and the scratch vectors, which every later reader
// writes before it reads.  After the step is decided: the normal and
// tangential steps as well.
void discardCgScratchPages(BarrierState &b);
void discardCgStepPages(BarrierState &b);

// The saved primal vectors of BarrierRestart; the group starts over from
// zero (it lies outside the fields a fresh solve clears).
void releaseBarrierRestart(BarrierRestart &r);
