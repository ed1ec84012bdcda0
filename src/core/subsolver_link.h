// SubsolverLink: the user data of a worker sub-solver of the parallel
// drivers, which leads back to the driver's context.
#pragma once

#include <stdio.h>

struct ODX_context;

// The user data of every call on a sub-solver and of its output callback.
struct SubsolverLink {
  ODX_context *parent;  // not owned
  FILE *trialLog;       // the running trial's log, or null
  // Function evaluations the sub-solver asked for but the forwarders
  // refused once the run was stopping: it counted them, the user's
  // function never ran them.
  int refusedFunctionEvals;
};
