// ProblemData: the user's problem as loaded, with its per-problem settings.
// Owning floor: core.
#pragma once

struct LeastSquaresData {
  int lsqNumVars;
  int numRes;
  int resNnzJ;
  int jtjNnz;
  double *res;
  double *resJac;
  double *jtjCsrValues;
  double *jtjValues;
  int *resJacIndexRes;
  int *resJacIndexVars;
  int *jtjRows;
  int *jtjCols;
  double *resJacCsrValues;
  int *resJacCsrRowStarts;
  int *resJacCsrCols;
  int *jtjCsrRowStarts;
  int *jtjCsrCols;
};

struct ProblemData {
  int n;
  int m;
  double obj;
  int objGoal;
  int objType;
  int objFnType;
  LeastSquaresData lsq;
  double *x;
  int *xType;
  double *xLoBnds;
  double *xUpBnds;
  double *objGrad;
  double *c;
  double *cLoBnds;
  double *cUpBnds;
  int *cType;
  int *cFnType;
  int nnzJ;
  double *jac;
  int *jacIndexVars;
  int *jacIndexCons;
  double *lambda;
  int nnzH;
  double *hess;
  int *hessIndexCols;
  int *hessIndexRows;
  double *hessVector;
  // complementarity pairs
  int numCompCons;
  int *compIndexList1;
  int *compIndexList2;
  int *compPartner;
  // branching priorities
  int numBranchPriorities;
  int *branchPriorities;
  // integer-variable strategy
  int numIntvarStrategyRelax;
  int numIntvarStrategyMpec;
  int *addedVarFlags;
  int *intvarStrategy;
  double *findiffRelStepSizes;
  double *cFeasTols;
  double *xFeasTols;
  double *ccFeasTols;
  int ccFeasTolsLength;  // pairs covered; pairs added later have none
  int *cBndType;
  int *xBndType;
  int *cStatus;
  int *xStatus;
  int numLinearCons;
  int numTwoSidedCons;
  int nnzJTwoSided;
  char *objName;
  char **varNames;
  char **conNames;
  int *linearVars;
  int *honorBnds;
  // The variable bounds as loaded (finite-difference steps keep within
  // them); null while they equal xLoBnds/xUpBnds, copied before the first
  // change of those in place.
  double *xLoBndsAtLoad;
  double *xUpBndsAtLoad;
  int feastolsSet;
  int varScalingsSet;
  double *varScaleFactors;
  double *varScaleCenters;
  int conScalingsSet;
  double *conScaleFactors;
  double *ccScaleFactors;
  int ccScaleFactorsLength;
  int objScalingSet;
  double objScaling;
  int namesSet;
  int linearVarsSet;
  int honorBndsSet;
};
