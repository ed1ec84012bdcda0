// DriverEntries: the public entries that the floors below the driver call
// on contexts of their own (the QP engine's nested context, the
// mixed-integer solver's node and model contexts, and a mixed-integer solve
// without integers handing itself to the continuous solve).  The driver
// floor installs its table in every context it creates, so these calls
// reach it without an arrow up the floors.
#pragma once

#include "ondrix.h"

struct DriverEntries {
  decltype(&ODX_new_puts) newPuts;
  decltype(&ODX_free) freeContext;
  decltype(&ODX_restart) restart;
  decltype(&ODX_solve) solve;
  decltype(&ODX_mip_init_problem) mipInitProblem;
  decltype(&ODX_mip_solve) mipSolve;
};
