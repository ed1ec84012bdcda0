// SolveProgress: flags and values shared by the drivers and the algorithms
// during one solve.  The algorithms add their own fields here.
#pragma once

#include <stdint.h>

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
  // Linear-system regularization and retries, cleared by barrier
  // initialization.
  int augRetryCount;      // singular-AUG regularizations in this solve (regularize_aug)
  int kktRetryCount;      // first KKT counter (regularize_kkt)
  int augRegularize;      // set only around the re-assembly of a retry
  int kktRegularize;
  double workingDelta;    // regularization of inequality, bound and fixed-variable rows
  int64_t negPivotLimit;  // read by the MA57 factorization
  int growthDivisor;      // 4, set by the single-solve driver: an enlargement adds a quarter
  int cgResetResidual;    // projected CG: replace the residual by its projection
};
