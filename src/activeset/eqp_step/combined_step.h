// The combined step of an active-set iteration: the Cauchy step plus the
// part of the EQP direction that keeps the point inside its bounds.
#pragma once

#include "core/context.h"

struct CombinedStepInput {
  double alpha;               // step length of the EQP part
  int skipLpStep;             // no LP step: d = alpha (eqpStep + dN)
  const double *x;            // xCur
  const double *lo;           // variable bounds
  const double *hi;
  const double *eqpStep;
  const double *dN;           // normal step
  const double *cauchyStep;   // dC
  const double *segmentDir;   // dE, measured from the Cauchy point
};

// d (n entries).  Outside skipLpStep each component is
// dC_j + max(lo_j - x_j - dC_j, min(alpha dE_j, hi_j - x_j - dC_j)).
void combineSteps(int n, const CombinedStepInput &in, double *d);

// The largest |d_j| over the integer and binary variables of the internal
// problem; 0 when there are none.
double maxIntegerStep(const InternalProblem &ip, const double *d);
