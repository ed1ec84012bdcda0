// SolveStatistics: the per-solve counters, cleared at the start of a solve.
// Owning floor: core.
#pragma once

struct SolveStatistics {
  int iters;
  int fcEvals;
  int gaEvals;
  int hEvals;
  int hvEvals;
  int minorIters;
  int algIters1;
  int cgItersThisIter;  // CG iterations of the current iteration; the algorithms reset it
  int cgIters;
  int barMajorFixedIters;
  int barMinorFixedIters;
  int reservedCounter1;  // counts nothing; keeps the later counters in their places
  int lpSubproblems;
  int lpIters;
  int penaltyLpSolves;
  int penaltyLpIters;
  int cauchyLpSolves;
  int cauchyLpIters;
  int activeSetCounter;
  int augAnalyses;
  int augFactors;
  int augSolves;
  int kktAnalyses;
  int kktFactors;
  int kktSolves;
  int activeSetCounter2;
  int activeSetCounter3;
  int hessVecProducts;
  int reservedCounter2;  // counts nothing; keeps the later counters in their places
  int blasCalls;     // counted when debug is 1; updated atomically
  int linpackCalls;  // counted when debug is 1
  int fcEvalsThisIter;
  int mipNodes;
  int mipSolves;
  int barCounter1;
  int barCounter2;
  int barPhase2Iters;
  int barPhase3Iters;
  int jacVecProducts;
  int jacTransVecProducts;
  int eqpSolves;
  int iqpSolves;
  int sparseConversions;
  int sparseProducts;
};
static_assert(sizeof(SolveStatistics) == 44 * sizeof(int), "44 counters");
