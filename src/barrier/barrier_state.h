// BarrierState: state of the interior-point method.
#pragma once

#include "linalg/dense_qr.h"
#include "linalg/linsolver_workspace.h"

struct IPDebugFiles;

struct BarrierState {
  int evalSucceeded;  // the evaluation-success flag; must stay the first field
  double scaledFeasTol;
  int numInequalities;
  int barrierPhase;
  double *checkedArray;  // summed by the context checksum
  int checkedArrayLength;
  double *barrierStep;
  int numSlacks;  // slacks of the barrier problem
  int numRows;    // constraint rows of the barrier problem
  double mu;      // barrier parameter
  int feasibleModeOn;  // the stay-feasible mode is active
  LinsolverWorkspace augSystem;
  LinsolverWorkspace kktSystem;
  DenseQRFactor qrFactor;  // used when the linear solver resolves to qr
  double pertH;            // Hessian shift of the KKT assembly
  double lastPertH;
  int kktRetryCount2;  // second KKT retry counter, advanced on alternate retries
  IPDebugFiles *fpdebug;
};
