// InternalProblem: the (presolved, scaled) problem the algorithms see.
#pragma once

struct ScaleFactors;

struct PresolveInfo {
  int numRemovedVars;
  int numRemovedCons;
  int *varMap;
  int *conMap;
};

struct InternalProblem {
  int numVars;
  int numCons;
  double obj;
  double *xLo;
  double *xUp;
  ScaleFactors *scaling;
  PresolveInfo presolve;
};
