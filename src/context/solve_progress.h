// SolveProgress: flags and values shared by the drivers and the algorithms
// during one solve.  The algorithms add their own fields here.
#pragma once

#include <stdint.h>

struct SolveProgress {
  int algorithmStarted;
  int nonlinearHessianArrays;
  int qnDenseOrder;
  int qnLbfgsOrder;
  int qnLbfgsTwiceSize;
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
};
