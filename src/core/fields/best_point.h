// BestPoint: a saved point with its multipliers, values and errors.  The
// arrays have the sizes of the user's problem.
// Owning floor: core.
#pragma once

struct BestPoint {
  double bestFeasError;
  double bestOptError;
  double bestObj;
  double *bestX;
  double *bestLambda;
  double *bestC;
  double *bestObjGrad;
  double *bestJac;
};
