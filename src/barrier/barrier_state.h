// BarrierState: state of the interior-point method.
#pragma once

#include "linalg/dense_qr.h"
#include "linalg/linsolver_workspace.h"

struct IPDebugFiles;

struct BarrierState {
  int evalSucceeded;  // the evaluation-success flag; must stay the first field
  double scaledFeasTol;
  int numInequalities;   // inequality rows and bounds of the barrier problem (read by the crossover rule)
  int barrierPhase;      // 1 to 5; the quasi-Newton approximation restarts entering 2 or 3
  double *checkedArray;  // summed by the context checksum
  int checkedArrayLength;
  double *barrierStep;  // step of the last accepted iteration (at least n')
  int numSlacks;        // slacks of the barrier problem
  int numRows;          // constraint rows of the barrier problem
  double mu;            // barrier parameter
  int feasibleModeOn;   // the stay-feasible mode is active
  // Objective weighting seen by the quasi-Newton update.
  int barrierObjectiveWeighted;
  double barrierObjectiveWeight;
  int barrierFeasibilityMode;
  // Complementarity penalty gradient at the current and previous accepted point (n').
  double *barrierCompPenaltyGrad;
  double *barrierCompPenaltyGradOld;
  // Quasi-Newton work vectors y, Bs and r (at least n').
  double *qnWorkY;
  double *qnWorkBs;
  double *qnWorkR;
  // Limited-memory KKT correction of the Direct algorithm.
  int lbfgsKktLd;
  int lbfgsKktOrder;
  double *lbfgsKktMatrix;
  double *lbfgsKktW;
  double *lbfgsKktZ;
  double *lbfgsKktWork;
  // Complementarity penalty rule.
  double compPenalty;           // 10 at a fresh start; raised only by the penalty rule
  double compResidual;          // current complementarity residual
  double compResidualPrev;
  int compNoIncreaseCount;      // updates without an increase
  double progressValue;         // the barrier's progress value
  double progressAtIncrease;    // its value at the last increase
  double progressFloor;
  int compSecondMode;           // lifts the once-per-new-low condition
  int compUnitWeight;           // the Hessian terms carry weight 1 (feasibility phase)
  double penaltyFeasTol;        // feasibility tolerance in use
  double feasErrorNoComp;       // feasibility error without the complementarity violation
  double compViolationCur;      // complementarity violation of the current point
  double muPow04;               // the barrier parameter to the power 0.4
  // Extra diagonal KKT entries and the complementarity Hessian map.
  int numExtraDiag;
  int *extraDiagFlags;  // n'
  int *compHessPos;     // one per internal pair
  int *hessCompPair;    // one per internal Hessian entry
  int numCompExtraEntries;
  LinsolverWorkspace augSystem;
  LinsolverWorkspace kktSystem;
  DenseQRFactor qrFactor;  // used when the linear solver resolves to qr
  double pertH;            // Hessian shift of the KKT assembly
  double lastPertH;
  int kktRetryCount2;  // second KKT retry counter, advanced on alternate retries
  IPDebugFiles *fpdebug;
  // Derivative evaluation: the barrier problem's dimensions, index maps and
  // vectors it computes on (1-based rows and columns where they name a
  // barrier row or primal entry), the weights of the objective, and its own
  // work vectors.
  int numRelaxVars;
  int numEqRelaxVars;
  int numRangeRows;
  int numVarsWithRelax;
  int numBarVars;
  int numEqRows;
  int numIneqRows;
  int numGenRows;
  int numFixedRows;
  int numPairs;
  int numPrimal;
  int numJacNz;
  int numSlackJacNz;
  int numRelaxedCons;
  int numRelaxedVarBounds;
  int augPatternMode;
  int kktPatternMode;
  int *conRowPos;
  int *rowUpperSign;
  int *genRowIsRange;
  int *genRowRangePair;
  int *varBoundRowMode;
  int *varBoundRow;
  int *relaxedConList;
  int *relaxedVarList;
  int *relaxedVarSide;
  int *fixedVarIndex;
  int *pairVar;
  int *pairIsLower;
  int *jacRow;
  int *jacCol;
  int *slackJacRow;
  int *slackJacCol;
  double *primal;
  double *barGrad;
  double *jacVal;
  double *slackJacVal;
  double *lambda;
  double *slackDiag;
  double maxObjGrad;
  double objWeight;
  double relaxPenalty;
  int relaxActive;
  int feasOnlyMode;
  int eqRelaxActive;
  int feasSwitching;
  double *compPartnerValues;  // n': the partner of each paired variable (feasSwitching)
  double *fdHessVecPoint;     // n': x + h v of a finite-difference product
  double *fdHessVecGrad;      // n': the objective gradient saved around it
  int lpGradientEvaluated;    // an LP's derivatives are evaluated once per solve
  int qpHessianEvaluated;     // a QP's Hessian is evaluated once per solve
};
