// DerivCheckState: state of a derivative check in progress.
#pragma once

struct DerivCheckState {
  int phase;  // 0 idle between checks
  double *scratchRows;
  double *scratchVars;
  double *scratchNnz;
};

// Frees the scratch arrays; the phase of a pass in progress stays.
void releaseDerivCheckState(DerivCheckState &state);
