// InternalProblem: the minimization problem the algorithms see, with its
// own numbering of variables and constraints, and PresolveInfo, what the
// presolve removed and how to undo it.
#pragma once

struct PresolveInfo {
  int *xRemoved;  // per user variable: 0 kept, otherwise removed
  int *xKind;     // elimination kind of a removed variable
  int *cRemoved;
  int *cReason;
  int *cSplit;
  int *rowStart;  // row-wise copy of the linear Jacobian
  int *rowJacVar;
  double *rowJacVal;
  double *rowConst;
  double *xLoPresolved;
  int *xDefRow;
  double *xDefCoef;
};

struct InternalProblem {
  int numVars;
  int numCons;
  double obj;
  int objGoal;  // always minimize
  int objType;
  double *x;
  int *xType;
  int numContVars;
  int numBinVars;
  int numIntVars;
  double *xLo;
  double *xUp;
  double *objGrad;
  double *c;
  double *cLo;
  double *cUp;
  int *cType;
  int nnzJ;
  double *jac;
  int *jacIndexVars;
  int *jacIndexCons;
  double *lambda;
  int nnzH;
  double *hess;
  int *hessIndexRows;
  int *hessIndexCols;
  double *hessVector;
  int *splitPartner;
  int numConsBeforeSplit;
  int nnzJBeforeSplit;
  int nnzJEq;
  int nnzJIneq;
  double *cSaved;
  double *lambdaSaved;
  int *xHonorBnds;
  int numCompPairs;
  int *compList1;
  int *compList2;
  int *compPartner;
  int *xBndClass;
  int numFixedVars;
  int numBnds;
  int numFreeVars;
  int *cBndClass;
  int numEqCons;
  int numIneqCons;
  int numRangeCons;
  int allConsLinear;
  double *scaleFactors;
  double *xScaleFactors;
  double *xScaleCenters;
  double *cScaleFactors;
  double *compScaleFactors;
  int isLP;
  int isQP;
  int isQCQP;
  int isMPEC;
  int isUnconstrained;
  int barrierClassFlag;  // owned by the interior-point method
  int isBoundConstrained;
  int tooManyEqualities;
  PresolveInfo presolve;
};

struct ODX_context;

// Releases every array of the internal problem and of its presolve record.
void freeInternalProblem(ODX_context *ctx);

// The user's objective value of an internal (scaled, minimizing) one.
double objInternalToUser(const ODX_context *ctx, double internalObj);
