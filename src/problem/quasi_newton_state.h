// QuasiNewtonState: quasi-Newton Hessian data.
#pragma once

struct QuasiNewtonState {
  int reSolveRequested;  // the barrier asks for the iteration arrays to be freed and a new run
  int reSolveCompanion;  // 1 at the start of a solve
  int lbfgsUpdateCount;
  int lbfgsPairCount;
  int lbfgsOldest;
  int lbfgsNewest;
  double lbfgsTheta;
  double *qnSavedObjGrad;    // n'
  double *qnSavedJacValues;  // nnzJ'
  double *qnLagGradNew;      // n'
  double *qnLagGradOld;      // n'
  double *qnDenseHessian;    // the dense order squared, by rows
  double *lbfgsS;            // n' x lmsize
  double *lbfgsY;            // n' x lmsize
  double *lbfgsMiddleFactor;  // (2 lmsize)^2, by columns
};
