// SolveProgress: flags and values shared by the drivers and the algorithms
// during one solve.  The algorithms add their own fields here.
// Owning floor: core.
#pragma once

#include <stdint.h>

#include "core/fields/linsolver_retry.h"

struct SolveProgress {
  int algorithmStarted;
  int nonlinearHessianArrays;  // hessopt 2, 3 or 6: the quasi-Newton arrays exist
  int qnDenseOrder;             // n' for hessopt 2 or 3, else 1
  int qnLbfgsOrder;             // n' for hessopt 6, else 1
  int lbfgsMiddleLd;            // 2 lmsize for hessopt 6, else 1
  int fstopvalHit;
  int currentPointFeasible;
  int crossoverActive;
  int stopRequested;  // written by other threads: use atomic access
  double absFeasError;
  double feasScale;
  double absOptError;
  double optScale;
  // Retry counters and shifts of the linear systems, cleared by the
  // algorithms' initialization.
  RetryState linsolverRetry;
  int growthDivisor;      // 4, set by the single-solve driver: an enlargement adds a quarter
  int cgResetResidual;    // projected CG: replace the residual by its projection
  double cgRho;           // projected CG: current r^T z (the numerator of the next step length)
  double cgRhoPrev;       // projected CG: r^T z of the previous iteration
  double cgTolerance;     // projected CG: stopping tolerance of the last call
  // The projection or the CG found the AUG system ill-conditioned; the AUG
  // factorization and the main loops count it as one more regularization.
  int augRegularizeRequest;
  // Termination tests of the algorithms.
  int converged;  // the termination flag: the method ends with code 0
  int prevPointFeasible;
  int consecFeasibleIters;
  int xtolCount;
  int ftolCount;
  int infeasStationaryCount;
  double objHistory[100];  // objectives of the last tests, newest first
  int objHistoryCount;
  double objHistoryMax;  // largest |objective| of the last 100 iterations, -1e20 before iteration 101
  // Barrier step acceptance, each use limited per solve.
  int tinyReductionAccepts;  // steps accepted because ared and pred were both negligible
  int smallStepAccepts;      // steps accepted by the small-step rule near a solution
  // The last evaluation at a trial point gave finite values.  Evaluation
  // sets it for every algorithm; parallel evaluations write it atomically.
  int evalSucceeded;
  // Evaluations of the first derivatives into the user's arrays by the
  // algorithms, failed ones included: a saved point whose derivatives are
  // not copied knows from it whether the arrays still hold them.
  int derivativeEvals;
};

// The layout of a barrier primal vector: internal variables, relaxation
// and equality-relaxation variables, one slack per inequality row (the
// internal non-equality constraints first), then one per pair (variable
// bound pairs, relaxation pairs, equality-relaxation pairs, range pairs).
struct SavedPrimalLayout {
  int count;  // 0: nothing saved
  int numVars;
  int numRelaxVars;
  int numEqRelaxVars;
  int numIneqRows;
  int numVarPairs;
  int numRangeRows;
  int numPairs;
};

// BarrierRestart::restartMode values.
enum BarrierRestartMode {
  RESTART_FIRST = 1,
  RESTART_ORDINARY = 2,
  RESTART_IN_FEAS_PHASE = 3,     // a run inside the feasibility phase
  RESTART_ENTER_FEAS_PHASE = 4,  // barrierInit turns it into 3
  RESTART_LEAVE_FEAS_PHASE = 5,  // barrierInit turns it into 2
};

// BarrierRestart: what carries one barrier run into the next within a solve
// (the switches into and out of the feasibility phase).  The single-solve
// driver starts each solve with restartFlag 0 and restartMode 1.
struct BarrierRestart {
  int restartFlag;  // 1 while the barrier initialization re-enters within a solve
  // 1 first entry, 2 ordinary, 3 after entering the feasibility phase,
  // 4 entering it, 5 leaving it.
  int restartMode;
  double muAtEnter;  // saved when entering the feasibility phase
  double meritPenaltyAtEnter;
  double flexPenaltyMinAtEnter;
  double muAtLeave;  // saved when leaving it
  double *primalAtEnter;  // savedPrimalLength entries each
  double *primalAtLeave;
  int savedPrimalLength;  // fits a primal vector of either phase
  // Barrier modes the feasibility phase overrides, restored when it ends.
  int savedBarFeasible;
  int savedBarPenaltycons;
  int savedHonorbnds;
  int savedBarMurule;
  int savedBarRelaxcons;
  int feasPhaseCount;  // feasibility phases entered
  // Where the parts of each saved primal vector lie, so that a restore in
  // another layout copies by position exactly.
  SavedPrimalLayout layoutAtEnter;
  SavedPrimalLayout layoutAtLeave;
};
