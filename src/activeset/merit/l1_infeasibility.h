// The l1 infeasibility h of the active-set rows: equality rows count
// |r_i|, inequality rows max(0, -r_i).
#pragma once

#include <math.h>

#include <algorithm>

#include "core/context.h"

// One row's part of h.
inline double rowInfeasibility(bool equality, double r) { return equality ? fabs(r) : std::max(0.0, -r); }

// h(r) over numRows residuals whose first nEq rows are equality rows.
double l1Infeasibility(int nEq, int numRows, const double *r);
// h(r) in the row numbering of the active-set state.
double infeasNormL1(const AsDimensions &dims, const double *r);
