// Result fields of the parallel drivers and of a mixed-integer solve.
#pragma once

struct DriverResults {
  int msFeasibleFound;  // multistart found a feasible point
  int maFeasibleFound;  // the multiple-algorithm driver found a feasible point
  int mipIncumbentFound;
  double mipIncumbentObj;  // user scale and sense
  double mipAbsGap;
  double mipRelGap;
  double *mipIncumbentX;
};

// Frees the incumbent of a mixed-integer solve; the flags and gaps stay.
void releaseDriverResults(DriverResults &results);
