// SolveProgress: flags and values shared by the drivers and the algorithms
// during one solve.  The algorithms add their own fields here.
#pragma once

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
};
