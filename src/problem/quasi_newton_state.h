// QuasiNewtonState: quasi-Newton Hessian data.
#pragma once

struct QuasiNewtonState {
  int reSolveRequested;
  int reSolveCompanion;
  int numUpdates;
  int numSkipped;
  double *qnSavedObjGrad;
  double *qnSavedJacValues;
  double *hessApprox;
  double lbfgsTheta;
};
