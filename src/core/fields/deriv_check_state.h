// DerivCheckState: state of a derivative check in progress.
// Owning floor: problem.
#pragma once

struct DerivCheckState {
  int phase;     // 0 idle between checks, 1 to 3 within a reverse-communication pass
  int varIndex;  // the variable being perturbed
  double savedObj;
  double *scratchRows;  // constraint values
  double *scratchVars;  // objective gradient
  double *scratchNnz;   // Jacobian values
  double savedCoord;    // the unperturbed coordinate
  double divisor;
};
