/*
 * Adds a scaled second step to a first one, component by component, cutting the sum at the
 * variable bounds.
 */
#include "activeset/eqp_step/combined_step.h"

#include <math.h>

#include <algorithm>

#include "activeset/basics/project_into_bounds.h"

void combineSteps(int n, const CombinedStepInput &in, double *d) {
  if (in.skipLpStep != 0) {
    for (int j = 0; j < n; j++) d[j] = in.alpha * (in.eqpStep[j] + in.dN[j]);
    return;
  }
  for (int j = 0; j < n; j++) {
    const double dC = in.cauchyStep[j];
    // With x = 0, dC = 1, hi = 1.5 and alpha dE = 2, room is 0.5 and d ends at 1.5.
    const double room = std::min(in.alpha * in.segmentDir[j], in.hi[j] - in.x[j] - dC);
    d[j] = dC + std::max(in.lo[j] - in.x[j] - dC, room);
  }
}

double maxIntegerStep(const InternalProblem &ip, const double *d) {
  double largest = 0.0;
  for (int j = 0; j < ip.numVars; j++)
    if (isIntegerVariable(ip.xType, j)) largest = std::max(largest, fabs(d[j]));
  return largest;
}
