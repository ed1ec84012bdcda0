// InternalProblem: the minimization problem the algorithms see, with its
// own numbering of variables and constraints, and PresolveInfo, what the
// presolve removed and how to undo it.
//
// Numbering (every order is increasing user order): internal variable j is
// the j-th kept user variable; internal row i < numConsBeforeSplit is the
// i-th kept user row, and the rows added by splitting two-sided rows
// follow, one per split row.  The Jacobian lists the kept entries first,
// then a second copy of each entry of a split row, pointing to its added
// row.
// Owning floor: problem.
#pragma once

// Why a user variable was removed or marked (PresolveInfo::xKind).
enum VariableRemovalKind {
  XKIND_EQUAL_BOUNDS = 1,
  XKIND_DEDUCED_BOUNDS = 2,
  XKIND_FORCING_ROW = 3,
  XKIND_COLUMN_SINGLETON = 4,  // free, removed with its row; recomputed at every evaluation
  XKIND_DOUBLETON = 5,         // defined by a two-variable equality; not removed
};

// Why a user row was removed (PresolveInfo::cReason).
enum RowRemovalReason {
  CREASON_SINGLETON = 1,
  CREASON_FORCING_LOWER = 2,
  CREASON_FORCING_UPPER = 3,
  CREASON_REDUNDANT = 4,
  CREASON_EMPTY = 5,
  CREASON_COLUMN_SINGLETON = 6,
};

// Which bounds of its variable a singleton row set last
// (PresolveInfo::sgBoundSet).
enum SingletonBoundSet {
  SG_SET_LOWER = 1,
  SG_SET_UPPER = 2,
};

// In user numbering: n variables, m rows.
struct PresolveInfo {
  int presolveBuilt;  // the row-wise structures and the records exist
  double *rowJacVal;  // the user's Jacobian in compressed rows, entries of
  int *rowJacVar;     // a row in the user's entry order
  int *rowStart;      // m + 1; null when no row is kept
  // The variable bounds the presolve worked with (varBoundsPresolved 1):
  // the user's bounds as they were at the presolve except where the
  // presolve tightened one.  In full (xLoPresolved/xUpPresolved) from the
  // first bound the reductions tighten to their end, and from a change of
  // the user's bounds in place while the record lives; else null, with the
  // tightened variables alone (increasing) in tightenedVar/Lo/Up.  Read
  // through presolvedLower/presolvedUpper.
  int varBoundsPresolved;
  double *xLoPresolved;
  double *xUpPresolved;
  int numTightenedVars;
  int *tightenedVar;
  double *tightenedLo;
  double *tightenedUp;
  // Why a variable was removed or marked (VariableRemovalKind, 0 kept; a
  // doubleton's variable is marked and kept) and why a row was removed
  // (RowRemovalReason, 0 kept), a byte each.  Null once the presolve has
  // ended when no variable (row) was removed or marked: every one is kept.
  signed char *xKind;
  signed char *cReason;
  int *cSplit;  // 1 for a two-sided row split into two internal rows; null when every kept one is
  double *rowConst;
  int numDoubletons;
  int *dblFlags;
  int *dblRow;
  int *dblElim;
  int *dblOther;
  int numSingletonRows;
  int *sgRow;       // singleton rows in the order they were processed
  int *sgVar;       // the variable each bounds, -1 when none was left
  double *sgCoef;   // its coefficient, 0 when none
  int *xLoSetBy;    // the singleton row that last raised the lower bound
  int *xUpSetBy;    // ... lowered the upper bound
  double *xLoAfterSingletons;
  double *xUpAfterSingletons;
  // What the postsolve reads of the four above, per singleton record
  // (they are released once the presolve ends): the bounds of the
  // record's variable when the singleton rows were done, and which of
  // them its row set (SingletonBoundSet flags).
  double *sgVarLo;
  double *sgVarUp;
  int *sgBoundSet;
  int numColSingletons;
  int *xDefRow;  // the one row a variable is left in, and its coefficient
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
  double *lambda;  // numCons constraint multipliers, then numVars bound ones
  int nnzH;
  double *hess;
  int *hessIndexRows;
  int *hessIndexCols;
  double *hessVector;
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
  // The scaling (scaling.h): row factors with the objective factor last,
  // and copies in internal order of the user's scalings.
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
  // 1 when jacIndexVars/jacIndexCons (hessIndexRows/hessIndexCols) are the
  // user's arrays of ProblemData, which never change after the load: the
  // presolve kept every variable and row and split none; cType points into
  // the user's row types where the kept rows are consecutive and none is
  // split.  Not freed here.
  int jacPatternShared;
  int hessPatternShared;
  int rowTypesShared;
  // 1 while hess is the user's Hessian array (exact Hessian, pattern
  // shared): the copy would hold the same values until a writer changes
  // them, which first takes a copy of its own (ownInternalHessian).
  int hessValuesShared;
  // 1 once jac holds the mapped (and scaled) user Jacobian of an
  // evaluation of the derivatives: a mapping after an evaluation of the
  // functions alone keeps it, and so does one of a constant Jacobian
  // (initInternalProblem sets 0).
  int jacobianMapped;
  // 1 while jac is the user's Jacobian array: a constant Jacobian whose
  // mapping would copy it unchanged (every entry kept, none split, no
  // scaling of its values).  Not freed here; a writer first takes a copy
  // of its own (ownInternalJacobian).
  int jacValuesShared;
  // While hess is shared: the objective factor not written into it, which
  // every reader applies (internalHessValue).  The interior-point method
  // with Direct steps alone reads a shared Hessian this way.
  double hessPendingFactor;
  // 1 while xLo/xUp (cLo/cUp) point into the user's arrays of
  // ProblemData: the kept variables (rows) are consecutive user ones, none
  // split, with the same values.  Not freed here; a writer that would
  // change them takes copies of its own first (ownInternalVarBounds,
  // ownInternalRowBounds).  The bounds refresh of a nested context then
  // has nothing to copy.
  int varBoundsShared;
  int rowBoundsShared;
  // The same for xBndClass (cBndClass) and the user's xBndType (cBndType),
  // from the same runs; the classification takes copies of its own first.
  int varClassesShared;
  int rowClassesShared;
};
