// BarrierState: state of the interior-point method.
#pragma once

struct BarrierState {
  int evalSucceeded;  // the evaluation-success flag; must stay the first field
  double scaledFeasTol;
  int numInequalities;
  int barrierPhase;
  double *checkedArray;  // summed by the context checksum
  int checkedArrayLength;
  double *barrierStep;
};
