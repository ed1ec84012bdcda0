// BarrierState: state of the interior-point method.
//
// The method works on a barrier problem built from the internal problem:
//   primal = [ internal x | relaxation vars | equality-relaxation vars |
//              one slack per inequality row | one slack per pair ]
//   rows   = [ equality rows | inequality rows | fixed rows | pair rows ]
// The first numBarVars primal entries are the barrier variables, the other
// numSlacks the slacks (always strictly positive).  Every array below is
// owned by the context through the memory helpers and released by
// releaseBarrierState; index arrays are 1-based where noted.
// Owning floor: barrier.
#pragma once

#include "core/fields/dense_qr_factor.h"
#include "core/fields/linsolver_workspace.h"

struct IPDebugFiles;

// The option values the interior-point method switches while it runs.  The
// solve's set-up takes them from the resolved options; the method reads and
// changes them here, so the options stay as the user and the resolution
// left them.
struct BarrierModes {
  int muRule;       // bar_murule: falls back to monotone
  int initPt;       // bar_initpt: the start shift is abandoned at undefined values
  int penaltyCons;  // bar_penaltycons: every row in the feasibility phase
  int relaxCons;    // bar_relaxcons: none in the feasibility phase
  int feasible;     // bar_feasible: get feasible in the feasibility phase
  int honorBnds;    // honorbnds: always once feasible mode starts or a value was undefined
  double nu;        // the merit penalty kept from step to step (the crossover starts from it)
};

// Dimensions of the barrier problem, its index maps (int arrays) and the
// bounds it carries; fixed from the layout step to the end of the solve.
struct BarrierLayout {
  int numInequalities;  // inequality rows and bounds of the barrier problem (read by the crossover rule)
  int numRelaxedCons;
  int numRelaxedEqCons;
  int numRelaxedIneqCons;
  int numRelaxedVarBounds;
  int numRelaxedFixedVars;
  int numRelaxedOneSided;
  int numConRelaxVars;    // 2 numRelaxedEqCons + numRelaxedIneqCons
  int numBoundRelaxVars;  // 2 numRelaxedFixedVars + numRelaxedOneSided
  int numRelaxVars;
  int relaxActive;  // numRelaxVars > 0
  int numEqRelaxVars;
  int eqRelaxActive;
  int numRangeRows;
  int numVarsWithRelax;  // n' + numRelaxVars
  int numBarVars;        // numVarsWithRelax + numEqRelaxVars
  int numEqRows;
  int numIneqRows;
  int numGenRows;    // numEqRows + numIneqRows
  int numFixedRows;  // fixed variables that are not relaxed
  int numPairs;
  int numSlacks;  // numIneqRows + numPairs
  int numPrimal;  // numBarVars + numSlacks
  int numRows;    // numGenRows + numFixedRows + numPairs
  int numIneqBoundTerms;
  int numFeasTerms;
  int numJacNz;
  int numSlackJacNz;     // the trailing Jacobian entries, all in slack columns
  int *conRowPos;        // m': 1-based barrier row of each internal constraint (null: row i; conBarrierRow)
  int *rowUpperSign;     // numRows: 1 for an upper-only inequality row and an upper pair row
  int *genRowIsRange;    // numGenRows (null: no range rows)
  int *genRowRangePair;  // numGenRows: 1-based row of the range row's pair
  int *varBoundRowMode;  // n': -1 relaxed lower or fixed bound, 1 relaxed upper, 0 none (null: none relaxed)
  int *varBoundRow;      // n': 0-based row that now carries the bound, -1 none (null: none relaxed)
  int *relaxedConList;   // m'
  int *relaxedVarList;   // n'
  int *relaxedVarSide;   // n': 1 lower or fixed, 2 upper
  int *fixedVarIndex;    // numFixedRows, 1-based
  int *pairVar;          // numPairs: 1-based primal entry the pair bounds (pairIsLower: its side)
  // The barrier Jacobian's first jacOwnFirst entries are the internal
  // problem's, each in its row and place (every internal row of one kind):
  // their pattern is read in the internal problem (jacSharedRow and
  // jacSharedCol, 0-based, not owned here).  jacRow and jacCol hold the
  // entries from jacOwnFirst on (all of them where it is 0); read an entry
  // of either part through barrierJacRow and barrierJacCol.
  int jacOwnFirst;
  const int *jacSharedRow;
  const int *jacSharedCol;
  int *jacRow;           // numJacNz - jacOwnFirst, 1-based
  int *jacCol;           // numJacNz - jacOwnFirst, 1-based
  // Where the variable-column entries of the Jacobian open with long row
  // runs, each row's columns ascending (dense rows): the start of each run
  // and the end of the last (numJacRowRuns + 1), and a cursor per run for
  // the visits by tiles of columns; null otherwise.
  int numJacRowRuns;
  int *jacRowRunStart;
  int *jacRowRunCursor;
  // Bounds of the barrier problem.
  double *varLower;  // numBarVars, set from n' on (the relaxation variables; null without them):
                     // the internal problem holds the bounds of the others
  double *varUpper;
  double *rowLower;  // numGenRows
  double *rowUpper;
  double *fixedVarValue;   // numFixedRows
  double *pairBound;       // numPairs
};

// The current point: primal values, multipliers, derivatives, residuals
// and the norms and objectives kept at each accepted step.
struct BarrierIterate {
  double *primal;  // numPrimal
  double *barGrad;
  // The values of the barrier Jacobian's entries from layout.jacOwnFirst
  // on, and of those before it in jacValFirst: a copy, or the user's
  // constant Jacobian array itself where the internal problem reads it
  // unchanged and every row keeps its sign (jacValFirstShared; not freed
  // here).  barrierJacValue reads an entry of either part.
  double *jacVal;       // numJacNz - jacOwnFirst
  double *jacValFirst;  // jacOwnFirst
  int jacValFirstShared;
  double *residual;  // numRows
  double *rowGap;
  double *slackDiag;  // numSlacks
  double *lambda;     // numRows
  double feasError;   // largest absolute residual
  double barrierObj;  // with the log terms
  double penaltyObj;  // without them
  double residualSqSum;
  int violationCount;  // rows and bounds on or beyond their bound at the last formfc
  double kktError;
  // Norms of the current point kept at each accepted step.
  double barVarNorm;         // ||barrier variables||
  double residualNorm;       // ||residual||
  double residualNormPrev;   // ||residual|| at the previous point
  double residualNormStart;  // ||residual|| at the start of the run
  double infeasSum;          // sum of the bound and constraint violations
  double lastLineObj;        // the objective shown by the last iteration line
  double maxObjGrad;         // largest objective-gradient entry at the last gradient evaluation
};

// Complementarity penalty rule.  While feasibility.feasOnlyMode is set the
// penalty term and its derivatives carry weight 1 instead of compPenalty.
struct CompPenaltyRecord {
  // Its gradient at the current and previous accepted point (n').
  double *barrierCompPenaltyGrad;
  double *barrierCompPenaltyGradOld;
  double *compPartnerValues;    // n', with feasSwitching
  double compPenalty;           // 10 at a fresh start; raised only by the penalty rule
  double compResidual;          // current complementarity residual
  double compResidualPrev;
  double compObjTerm;           // its objective term at the current point
  double compObjTermSaved;
  int compNoIncreaseCount;      // updates without an increase
  double progressValue;         // the barrier's progress value: kktError at the last termination test
  double progressAtIncrease;    // its value at the last increase
  double progressFloor;
  int compSecondMode;           // lifts the once-per-new-low condition
  double penaltyFeasTol;        // feasibility tolerance in use
  double feasErrorNoComp;       // feasibility error without the complementarity violation
  double compViolationCur;      // complementarity violation of the current point
};

// The step: the direction vectors of the Direct and CG steps, their own
// results and the step lengths.  Under Direct steps the vectors only the
// CG step reads (normalStep, tangentialStep, newtonStep, cgFirstIterate,
// tangentialRhs, rowSocResidual) are freed once a Direct step is taken
// and held again only while CG steps run (cgVectorsOnDemand).
struct BarrierStepRecord {
  double *barrierStep;     // step of the last accepted iteration (at least n')
  double *slackStepRatio;  // numSlacks; 1 after initialization
  double *lambdaStep;
  double *lambdaStepAffine;     // with stepDAffine: the quality-function rules under Direct only (else null)
  double *lambdaStepCorrector;  // Direct only
  double *lambdaCorrector;      // Direct only
  double *rowSocResidual;
  double *stepD;
  double *stepDAffine;
  double *stepDCorrector;
  double *normalStep;      // v
  double *tangentialStep;  // t
  double *newtonStep;      // minimum-norm step of the last normal step (reused after a rejected CG step)
  double *cgFirstIterate;  // projected CG's iterate after its first iteration
  double *hessVecD;        // H d
  double *tangentialRhs;
  double *socStep;
  double fracToBoundary;
  int normalStepVariant;
  int stepMode;
  int directStepOk;
  int cgStreak;
  int lastStepKind;
  // Step lengths and norms of the last Direct step (or trial step).
  double stepLength;
  double stepNorm;
  double scaledStepNorm;
  double primalStepNorm;
  double maxStepLength;  // min(alphaPrimal, alphaDual), lowered by honoured bounds
  double alphaPrimal;
  double alphaDual;
  int correctorAvail;  // the corrector step of the last Direct step is usable
  int cgTrouble;       // projected CG reported trouble (read by the Direct step)
  // The CG step's own results.
  double normalStepNormSq;      // v^T v of the CG step's normal step
  double normalLinDecrease;     // ||c|| - ||c + J v|| of that step
  double linResidualNorm;       // ||c + J v||
  int normalStepKind;           // NormalStepKind of the last normal step
  double normalCauchyNorm;      // ||Cauchy step|| and ||minimum-norm step|| of the last normal step
  double normalNewtonNorm;      // (kept with debug 1 only, for the debug tables)
  double compLinResidualNorm;   // mode 1: sqrt(||c + J v||^2 + (X + gc^T v)^2)
  double compResidualBase;      // mode 1: sqrt(||c||^2 + X^2)
  double tangentialRadiusSq;    // trustRadius^2 - normalStepNormSq, floored at 0
  int cgPhase;                  // exit phase of the last projected CG
  int cgIterations;             // its iteration count
};

// The barrier parameter, its history and the non-progress safeguard.
struct MuRuleRecord {
  int historyLength;  // mu-rule history
  double *muHistory;  // historyLength
  double *muHistoryAux;
  double mu;  // barrier parameter
  double muMin;
  double muPrev;
  double muTarget;
  double muCandidate;
  double muStart;
  double muPow04;  // the barrier parameter to the power 0.4
  int muUpdateDue;
  int forcedMuCuts;         // decreases of mu forced by the termination test
  int muSafeguard;          // the non-progress safeguard mode is on
  int muSafeguardIters;     // iterations taken in it
  double safeguardCompRef;  // its complementarity reference
  int subproblemSteps;      // steps decided in the current barrier subproblem
  int subproblemAccepted;   // steps accepted in it
};

// Step acceptance: the trial point, the merit function phi = barrier
// objective + nu ||residual||, its predicted and actual reductions, the
// corrections tried around the merit test and the watchdog.  meritPenalty
// is nu, flexPenaltyMin the lower penalty of the flexible rule and
// meritReference its reference.
struct MeritRecord {
  // The trial point (row-length vectors and primalTrial).
  double *lambdaTrial;
  double *residualTrial;
  double *rowGapTrial;
  double *primalTrial;
  // The merit function and its reductions.
  double meritPenalty;
  double flexPenaltyMin;
  double meritReference;
  int rejectStreak;
  int rejectFlag;
  double flexPenaltyUp;         // the upper penalty of the flexible rule
  double feasReference;         // R of the termination test; its feasibility scale is max(1, R)
  double meritCurrent;          // phi at the current point (or at the watchdog point)
  double meritTrial;            // phi at the trial point
  double objReduction;          // barrier objective: current - trial
  double feasReduction;         // ||residual||: current - trial
  double residualNormTrial;     // ||residualTrial||
  double actualReduction;       // ared at the accepted level
  double actualReductionPlain;  // ared at nu (flexible rule)
  double actualReductionLow;    // ared at the lower penalty
  double actualReductionUp;     // ared at the upper penalty
  double predictedReduction;    // pred
  double predictedObjDecrease;  // the objective model's part of pred
  double linFeasReduction;      // the linear feasibility reduction
  double meritRatio;            // ared / pred at the accepted level
  double meritRatioPlain;
  double meritRatioLow;
  double meritRatioUp;
  double meritSlope;            // directional derivative of phi along d at alpha = 0
  double lastTrialMerit;        // merit and step length of the previous trial (interpolation)
  double lastTrialStep;
  double trialObj;              // internal objective at the trial point
  double trialBarrierObj;
  double trialPenaltyObj;
  double trialResidualSqSum;
  double trialCompResidual;
  double trialCompObjTerm;
  int trialViolationCount;
  double trialInfeasSum;        // bound and constraint violations of the trial point (debug tables)
  int flexLossCount;            // consecutive steps accepted only by the upper penalty while ||c|| grew
  double flexLossSum;           // the growth of ||c|| over those steps
  int evalAllowed;              // the trial point may be evaluated
  int predOk;                   // the predicted reduction was not negative
  int backtrackCount;
  int radiusCutBacktrack;       // the first backtrack of a Direct step went to the trust radius
  int socTried;                 // a second-order correction was considered in this acceptance
  int socActive;                // decideSOC asked for one
  int socFailed;                // the correction was too long or left the honoured bounds
  int smallStepAccepted;
  // Watchdog copies (bar_watchdog 1) and the watchdog point's scalars.
  double *watchdogPrimal;
  double *watchdogBarGrad;
  double *watchdogHessVecD;
  double *watchdogLambda;
  double *watchdogResidual;
  int watchdogState;
  int watchdogRetry;
  int watchdogCount;
  int watchdogUses;
  double watchdogBarrierObj;
  double watchdogResidualNorm;
  double watchdogMaxStepLength;
  double watchdogMeritPenalty;
  double watchdogTrustRadius;
  double watchdogStepNorm;
  double watchdogLastPertH;
  int watchdogStepMode;
};

// The AUG and KKT systems: their patterns and orders, the linear-solver
// records, the dense QR route and the limited-memory KKT correction.
struct BarrierSystems {
  int augPatternMode;  // 2: bound-constrained internal problem, else 1
  int kktPatternMode;
  int augOrder;
  int kktOrder;
  int augNz;
  int kktNz;
  int augSolverKind;
  int kktSolverKind;
  int linsolverInexact;
  int augFactored;
  // 1: the AUG is assembled in the KKT's pattern and the two systems hand
  // one engine instance to each other (large systems under Direct).
  int augOnKktPattern;
  int refactorRequest;
  int refineCount;
  int numMissingHessDiag;
  int *hessDiagMissing;  // numBarVars (Direct with hessopt 1, 6, 7; null when none is missing)
  // Extra diagonal KKT entries and the complementarity Hessian map.
  int numExtraDiag;
  int *extraDiagFlags;  // n'
  int *compHessPos;     // one per internal pair
  int *hessCompPair;    // one per internal Hessian entry
  int numCompExtraEntries;
  double *pardisoAugValues;  // linsolver mklpardiso copies
  double *pardisoKktValues;
  double *pairWork2;     // pattern mode 2: each pair's term of the KKT, kept for its solves
  double *augBoundDiag;  // pattern mode 2: each pair's 1/w^2 term of the AUG, kept for its solves (augBoundFactors)
  LinsolverWorkspace augSystem;
  LinsolverWorkspace kktSystem;
  DenseQRFactor qrFactor;  // used when the linear solver resolves to qr
  // The Direct step's reduced Hessian Z^T H Z under linsolver qr (Z: the
  // null-space columns of Q; the identity without rows) and the Cholesky
  // factor of its shifted copy, both of order reducedHessOrder with leading
  // dimension reducedHessDim (the storage only grows).
  int reducedHessDim;
  int reducedHessOrder;
  double *reducedHess;
  double *reducedHessFactor;
  // The Hessian shift pertH and the KKT retry counters are kept with the
  // other retry state in SolveProgress (linsolverRetry).
  double lastPertH;  // the shift of the last Direct step, kept across iterations
  int inertiaOk;
  // Limited-memory KKT correction of the Direct algorithm.
  int lbfgsRank;
  int lbfgsKktOrderDirect;  // numPrimal + numRows under Direct, else 1
  int lbfgsKktLd;
  int lbfgsKktOrder;
  int lbfgsKktPairs;  // pairs the correction was factored with; -1 after a failed factorization
  double *lbfgsKktMatrix;
  double *lbfgsKktW;
  double *lbfgsKktZ;
  double *lbfgsKktWork;
};

struct TrustRegionRecord {
  double trustRadius;
  double trustRadiusInit;
  double savedRadius;
  int radiusNotEnlarged;  // the last accepted step left the trust radius as it was
};

// Relaxation weights, the stay-feasible and feasibility modes, the
// per-term feasibility vectors (feasSwitching 1) and the switching into
// and out of the feasibility phase.
struct FeasibilityRecord {
  // Per-term feasibility vectors (feasSwitching 1).
  double *feasTerms;
  double *feasTermsRef;
  // Relaxation weights.
  double relaxPenalty;
  double relaxPenaltyCap;
  double relaxPenaltyCap2;
  int switchLimit;
  double objWeight;
  double eqRelaxEps;
  double ineqRelaxEps;
  int initShiftPending;
  int feasOnlyMode;
  int stayFeasible;
  int getFeasible;
  int feasibleModeOn;  // the stay-feasible mode is active
  int strictlyFeasible;
  int feasibleModeAnnounced;
  int feasSwitching;
  int feasPhaseExit;
  int relaxUpdateDue;
  static constexpr int PENALTY_HISTORY = 100;
  double penaltyErrors[PENALTY_HISTORY];  // newest first
  int penaltyErrorCount;
  int relaxPhaseCount;            // iterations in the relaxation's feasibility phase
  double relaxSavedMeritPenalty;  // saved when that phase starts
  double relaxSavedMu;
  // Switching into and out of the feasibility phase.
  double switchFeasHistory[3];  // feasibility errors at the last accepted trial points
  int switchHistoryCount;
  int switchCounter;
  double feasStepResidualNorm;  // per-term residual linearized along the last accepted step
};

// Termination test.  R = feasRef: barrierInit sets it on the first entry
// to the absolute feasibility error of the start point,
// enterFeasibilityPhase to the feasibility phase's own,
// leaveFeasibilityPhase back to feasRefStart; the feasibility scale is
// max(1, R).  G is iterate.maxObjGrad, set by every gradient evaluation.
// Also the non-progress filter and the multiplier choice.
struct TerminationRecord {
  static constexpr int FILTER_CAPACITY = 100;
  double feasRef;
  double feasRefStart;
  double barDualError;  // dual part of the barrier subproblem's optimality error
  double barCompError;  // its complementarity part
  double barOptError;   // max of the two
  double optReference;  // the dual part at the first test (debug tables)
  double kktErrorPrev;
  int subproblemSolved;          // the barrier subproblem counts as solved
  int multiplierChoice;          // 0 least-squares estimate, 1 sign-projected, 2 current multipliers
  int chosenMultipliersValid;    // lambdaChosen holds the barrier multipliers of the last winner
  double *lambdaChosen;          // numRows
  double filterObj[FILTER_CAPACITY];   // non-progress filter: objective values
  double filterFeas[FILTER_CAPACITY];  // and feasibility errors
  int filterLength;
  int filterNext;  // where the next pair goes once the filter is full
  int nonProgressCount;
  double jtcNorm;           // ||J^T c|| after the last accepted step
  double weightedResidual;  // max_i (1 + w_i) |c_i| there
  double feasOnlyDualBar;   // feasibility phase: max |r'| over the barrier variables
  double feasOnlyDualSlack; // and over the slacks
  double prevUserObj;       // user objective at the previous test
  int bestPointSaved;           // this solve saved a best point for barrierFinish to restore
  // derivativeEvals (SolveProgress) when the best point was saved with the
  // user's arrays holding its derivatives, else -1: while it is the count,
  // a restore finds them there.
  int bestDerivEvals;
};

// The main loop's phase and the outcome of the step just decided.
struct MainLoopRecord {
  int barPhase;
  int stepOutcome;
  int lastStepOutcome;
  int newpointDone;
  int iterLinePending;
  int lpGradientEvaluated;    // an LP's derivatives are evaluated once per solve
  int derivEvalsAtCurrent;    // derivativeEvals after the last evaluation at the current point
  int qpHessianEvaluated;     // a QP's Hessian is evaluated once per solve
};

// Work vectors.  The ones of numPrimal + numRows (at least 2 (m' + n'))
// are the step solves' work: between steps they hold nothing, so the
// multiplier estimate and the termination test work in them too.
struct BarrierWork {
  // Row-length and primal-length work.
  double *rowWork1;
  double *rowWork2;
  double *rowWork3;
  double *primalWork1;
  double *primalWork2;
  double *primalWork3;
  double *primalWork4;
  double *primalWork5;
  double *primalWork6;
  double *primalWork7;
  double *primalWork8;
  // The step solves' vectors of numPrimal + numRows.
  double *kktRhs;
  double *kktSolution;
  double *kktWork1;
  double *kktWork2;
  // Quasi-Newton work vectors y, Bs and r (at least n').
  double *qnWorkY;
  double *qnWorkBs;
  double *qnWorkR;
  // A finite-difference Hessian product's point and saved gradient.
  double *fdHessVecPoint;  // n': x + h v of a finite-difference product
  double *fdHessVecGrad;   // n': the objective gradient saved around it
};

// The array the context checksum sums and the debug files.
struct BarrierDebug {
  double *checkedArray;  // summed by the context checksum
  int checkedArrayLength;
  IPDebugFiles *fpdebug;
};

// The interior-point method's state: one plain record per step, so a step
// takes the records it reads and writes.
struct BarrierState {
  BarrierModes modes;
  BarrierLayout layout;
  BarrierIterate iterate;
  CompPenaltyRecord comp;
  BarrierStepRecord step;
  MuRuleRecord muRule;
  MeritRecord merit;
  BarrierSystems systems;
  TrustRegionRecord trust;
  FeasibilityRecord feasibility;
  TerminationRecord termination;
  MainLoopRecord loop;
  BarrierWork work;
  BarrierDebug debug;
};

// BarrierState::stepOutcome values: the result of the step just decided.
enum StepOutcome {
  OUTCOME_ACCEPTED = 1,
  OUTCOME_REJECTED = 2,
  OUTCOME_FAILED = 3,       // a factorization or evaluation error set returnCode
  OUTCOME_MONOTONE = 4,     // first step after a monotone decrease of mu
  OUTCOME_TINY_DIRECT = 5,  // a tiny Direct step retried after a refactorization
};
