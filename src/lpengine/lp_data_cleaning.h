// Clean-up of an LP before an engine loads it.
#pragma once

#include "lpengine/lp_problem.h"

// Values below this magnitude are zeroed before Clp sees them: Clp treats
// tiny nonzeros as real entries and loses accuracy on them.
constexpr double LP_CLEAN_TOL = 5e-16;

// In place: objective coefficients, matrix values and bounds of magnitude
// below tol become 0, and an upper bound below its lower bound (column or
// row) is raised to the lower bound.
void cleanLPData(LpData &lp, double tol);
