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

// Under Direct steps (algorithm 1, without the debug tables, which print
// the norms of the last CG step's vectors) the vectors only the CG step
// reads are freed once a Direct step is taken and held again only while
// CG steps run, so that a run whose steps fall back on CG now and then
// does not carry them to its peak (algorithm 2 reuses the minimum-norm
// step after a rejected step and holds them all the time).
bool cgVectorsOnDemand(const ODX_context *ctx);
// Allocates the CG step's own vectors that are missing (resize: all of
// them, to the layout's lengths); fresh ones read as zeros.
void holdCgStepVectors(ODX_context *ctx, bool resize);
// After the tangential step: its products, right-hand side and first
// iterate, the minimum-norm step and the scratch vectors, which every
// later reader writes before it reads, are freed, and the work vectors
// the CG step shares with other steps give their pages back
// (discardCgSharedPages).  Once a Direct step is taken,
// releaseCgStepVectors frees the normal and tangential steps as well.
void releaseCgScratchVectors(BarrierState &b);
void releaseCgStepVectors(BarrierState &b);
void discardCgSharedPages(BarrierState &b);

// Under Direct steps the trial point, the step products and corrections and
// the step solves' vectors are written afresh before they are read in each
// iteration; their pages go back where they are dead, so that each phase
// finds only its own vectors resident.  After an accepted Direct step
// (discardTrialPoint): the trial point, the step products, the corrector
// buffers (not while the watchdog keeps its step there) and the step
// solves' vectors.  Before the factorization (discardIterationScratch):
// those and the step itself.  After a Direct step that goes on to the
// acceptance test (discardStepSolveScratch): the step solves' vectors.
void discardTrialPoint(BarrierState &b);
void discardIterationScratch(BarrierState &b);
void discardStepSolveScratch(BarrierState &b);

// The saved primal vectors of BarrierRestart; the group starts over from
// zero (it lies outside the fields a fresh solve clears).
void releaseBarrierRestart(BarrierRestart &r);
