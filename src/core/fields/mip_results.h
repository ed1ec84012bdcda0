// Result fields of the parallel drivers and of a mixed-integer solve.
// Owning floor: core.
#pragma once

#include "core/fields/shared_value.h"

struct DriverResults {
  // Set by the workers of a running driver, read by its time test on
  // every thread.
  SharedInt msFeasibleFound;  // multistart found a feasible point
  SharedInt maFeasibleFound;  // the multiple-algorithm driver found a feasible point
  int mipIncumbentFound;
  double mipIncumbentObj;  // user scale and sense
  double mipAbsGap;
  double mipRelGap;
  double *mipIncumbentX;
  double mipRelaxBound;   // the root's relaxation bound
  double mipLastNodeObj;  // objective of the last subproblem solved
  // opttol_abs and opttol as the running MIP solve took them.
  double mipOpttolAbs;
  double mipOpttol;
  struct MINLPdriver *mipDriver;  // of the running MIP solve, owned here
  // The driver floor's services for the running MIP solve.
  const struct MipServices *mipServices;
  // The idle threads that ran nested solves by reverse communication.
  struct NodeHandoffPool *mipHandoffPool;
};
