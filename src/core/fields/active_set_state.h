// ActiveSetState: state of the active-set and SQP methods.
//
// Rows: one per equality constraint (in constraint order), then one per
// other constraint in constraint order (two consecutive rows for a range
// constraint: the lower side, then the upper side), then one per
// complementarity pair.  Every row residual is positive when the row is
// satisfied: an inequality row reads a^T d >= -r, an equality row
// a^T d = -r.  Index arrays are 1-based where noted; every array is owned
// by the context through the memory helpers.
// Owning floor: activeset.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "core/fields/dense_qr_factor.h"
#include "core/fields/linsolver_workspace.h"
#include "core/fields/lp_engine_state.h"

struct ODX_context;

// The record of the active-set debug files (output/debug_files.h).
struct ASDebugFiles;

// The option values the active-set method changes or inherits while it
// runs: the solve's set-up takes them from the resolved options, a
// crossover from the barrier's run before it.
struct ActiveSetModes {
  double nu;      // the penalty parameter, raised and cut by the penalty rules
  int honorBnds;  // honorbnds in force: steps are clipped into the bounds when 1
};

// Sizes of the rows, the LP and the systems, fixed by
// computeActiveSetDimensions.
struct AsDimensions {
  int numEqRows;           // nEq: the leading equality rows
  int numRows;             // m' + nRange + nCompl
  int numIneqRows;         // nIneq + nRange + nCompl
  int numRangeJacEntries;  // Jacobian entries of range constraints
  int numRowEntries;       // entries of the row matrix A
  int numRowEntriesStep;   // the same value, for the step routines
  int numLpCols;           // n' for an LP, else n' + numRows + nEq
  int numLpColsBuild;      // the same value, for the LP builders
  int numLpRows;           // numRows
  int numLpEntries;
  int augMaxEntries;       // numRowEntries + 3n'
  int kktMaxEntries;       // numRowEntries + nnzH' + hessDiagAdded + 2n'
  int wsMaxEntries;        // numRowEntries + n'
  int maxSysOrder;         // 2n' + numRows: the largest AUG or KKT order
  int64_t maxSysOrder64;
  int hessDiagAdded;       // variables without a diagonal Hessian entry (SQP with hessopt 1, 6, 7)
};

// The row matrix A (entries by row with their variables) and the row
// residuals at the current point.
struct AsRowMatrix {
  int *conRowIndex;     // m': 1-based first row of each constraint
  int *rowMatRow;       // numRowEntries: 1-based row of each entry of A
  int *rowMatCol;       // numRowEntries: 1-based variable
  double *rowMatVal;    // numRowEntries
  double *rowResidual;  // numRows: residual at the current point
  double *rowAbsNorm;   // numRows: sum of |A| by row
  int *varEntryCount;   // n': entries of A per variable
  int *varEntryStart;   // n' + 1: 1-based start of each variable's entries
  int *rowEntryCount;   // numRows: entries per constraint row
  int *varFill;         // max(numRows, n'): fill counters while building A
};

// The current point, its values and gradient, and the multipliers.
struct AsIterate {
  double *xCur;             // n'
  double *xPrev;            // n'
  double fCur;
  double xNorm;
  double l1Infeas;
  double *objGradCur;       // n': objective gradient at the last gradient evaluation
  int *varGradFlag;         // n'
  double gradInfNorm;       // max |objGradCur|
  double gradInfNormPrev;
  double *multipliers;      // the last numCompPairs entries belong to the complementarity pairs
  int numMultipliers;
  double *asLambda;         // n' + numRows: multipliers of the Hessian products, rows then variables
  double multEstimate;      // largest |least-squares multiplier|
  int lpGradientEvaluated;  // an LP's derivatives are constant: evaluated once
  int lpHessianEvaluated;   // an LP's Hessian is evaluated once
};

// The working set: its members, its matrix and multipliers, and how it
// changed.
struct AsWorkingSet {
  int workingSetSize;
  int wsEqCount;
  int wsIneqCount;
  int wsBoundCount;
  int wsJacEntries;       // entries of the working-set matrix
  int *varBoundState;     // n': -1 lower bound in the working set, +1 upper, 0 neither; +-2 either sign
  int *rowWorkingPos;     // numRows: 1-based working-set position, 0 outside
  int *wsRows;            // wsMaxEntries: 1-based working-set position
  int *wsCols;            // wsMaxEntries: 1-based variable
  double *wsVals;         // wsMaxEntries
  double *wsMultipliers;  // max(numRows, n')
  int skipLpStep;         // the next iteration keeps the working set and takes no LP step
  int wsChanges;          // members that entered or left the working set in the last update
  int wsUnchangedCount;   // iterations without a working-set change
  int degEqCount;         // degenerate rows and bounds of the LP solution
  int degIneqCount;
  int degBoundCount;
  int ndeg;
  int multipleLpCount;    // MultipleLPcnt and multiLpWish of the working-set stage
  int multiLpWish;
};

// The LP of the iteration (LP2 is assembled in the same arrays) and its
// results.  Lengths use H = numRows + n' + nEq and Y = numRows + nEq +
// numRowEntries; columns: n' variables, then a first and a second slack per
// equality row, then a slack per inequality row.
struct AsLpSubproblem {
  int elasticMode;            // 1 unless the problem is an LP
  int *lpBasisStatus;         // numLpCols + numRows
  int *lpBasisSaved;          // numLpCols + numRows
  int *lpColCount;            // max(H, numRows + 3n' + 3)
  int *lpColFill;             // max(H, 3n' + numRows)
  int *lpColStart;            // max(H + 1, numRows + 3n' + 4)
  int *lpEntryRow;            // max(Y, 3n' + numRowEntries)
  int *lpEntryCol;            // max(Y, 3n' + numRowEntries)
  double *lpCost;             // max(H, numRows + 3n' + 3): objective coefficients
  double *lpColLower;         // max(H, numRows + 3n' + 3)
  double *lpColUpper;         // max(H, numRows + 3n' + 3)
  double *lpEntryVal;         // max(Y, 3n' + numRowEntries): matrix values by columns
  double *lpRowLower;         // max(numRows, n')
  double *lpRowUpper;         // max(numRows, n')
  double *dLP;                // numLpCols + numRows + 1: primal solution, the step first
  double *lpRowDuals;         // numRows + 1
  double *lpReducedCosts;     // numRows + numLpCols + 1
  int lpPhase;                // 1 penalty LP, 2 feasibility LP
  int lpSolvesInLoop;         // LPs of the penalty loop since the set-up or a radius change
  int lpSolved;               // an LP was solved in this iteration
  int lpStatus;               // LpStatus of the last LP
  double lpObjective;
  int lpIterations;           // of the last LP
  int lpIterationsInIter;     // all LPs of the current iteration
  double *lpLinRows;          // numRows: r + A dLP, the linearized rows at the LP step
  double lpStepNorm2;         // ||dLP||_2 over the variables
  double lpStepNormInf;       // ||dLP||_inf over the variables
  double *lpSavedStep;        // n': the step of the last LP kept (the best one of a growing radius search)
  int linFeasible;            // the LP step satisfies the linearized rows
  int infeasUnreducible;      // the linearization cannot reduce the infeasibility
  double lpLinInfeas;         // l1 infeasibility of the linearized rows at the LP step
  double firstLpInfeas;
  double lastLpInfeas;
  double lastLpObjReduction;  // the model's objective decrease at the step of the last LP kept
  double lastLpNu;            // nu of the last LP kept
  double feasLpInfeas;
  double infeasAtLpStart;     // h(xCur) when the LP was set up
  double achievableReduction;
  double lpInfeasReduction;
  double lpObjReduction;
  double lpStepLinInfeas;     // handed on with the step
  int *lpBoxState;            // n'
  int trBoxCount;             // variables with lpBoxState not 0
  int trBoxChanges;           // lpBoxState entries that changed
  int boundsAtBox;            // variable bounds that the LP box reaches (bnd=TR)
};

// The trust radii (EQP, LP, integer), the LP-radius search and the radii an
// iteration used (the debug line prints them).
struct AsTrustRegion {
  double trustRadius;     // Delta, the radius of the EQP step
  double lpTrustRadius;   // Delta_LP, the infinity-norm radius of the LP step
  double lpRadiusRatio;
  int lpTrialCount;       // radii tried in this iteration
  int lpRadiusSearch;     // the LP-radius search of a bound-constrained problem is on
  int lpRadiusContinue;
  int lpRadiusDirection;  // -1 shrinking, +1 growing
  double lpRadiusChange;  // new LP radius over the one before the search
  double lpRadiusBestQ;   // best Cauchy value, its radius, change and step norms while growing
  double lpRadiusBestRadius;
  double lpRadiusBestChange;
  double lpRadiusBestNorm2;
  double lpRadiusBestNormInf;
  double DeltaI;          // MISQP: the integer trust radius, integral, at least 1 after an accepted step
  double normdI;          // MISQP: the largest |d_j| over integer and binary variables
  double iterLpTrustRadius;
  double iterDeltaEQP;
  double iterTrustRadius;
  double iterDeltaI;
};

// The EQP step with its multipliers, the normal step and the second-order
// correction (n' entries unless noted), and what the scan for newly violated
// rows along the EQP found.
struct AsEqpStep {
  double *eqpStep;         // n'
  double *eqpMultipliers;  // n' + numRows: rows, then variables
  int *eqpBoundHit;        // n'
  double *eqpRhs;          // 2n'
  double eqpReg;
  double eqpRegPrev;
  double boundHitTol;
  int directEqp;
  int eqpDirectFailed;
  double DeltaEQP;         // radius left to the EQP step: sqrt(Delta^2 - ||dN||^2)
  double alphaEQP;         // step length of the EQP part
  double eqpStepNorm;      // ||eqpStep||_2
  int eqpCgIterations;     // CG iterations of the last EQP step
  int eqpCgTermination;    // phase of the EQP's projected CG, 0 when the EQP was not solved by CG
  int eqpUsable;           // the EQP step may enter the combined step
  double *dN;              // normal step
  double dNNorm;           // ||dN||2
  double *dSOC;            // second-order correction
  double dSOCNorm;         // ||dSOC||2
  int socAllowed;          // a second-order correction may still be tried
  int innerPassCount;      // passes through the EQP stage in this iteration
  int newViolCount;
  double newViolMax;
  double newViolRatio;
  int patternChanges;      // rows whose linearized state changed between dN and the Cauchy point
};

// The Cauchy step along dLP, the model values and the segment searches.
struct AsCauchyStep {
  double *cauchyStep;         // n'
  double *modelGradient;      // n'
  double alphaLP;             // Cauchy step length along dLP
  double qZero;               // model values relative to f(xCur): at d = 0, at the Cauchy point, linear at dLP
  double qCauchy;
  double qLP;
  double qd;                  // model value at the end of a segment search
  double qLinTrial;           // linear model value of the last segment trial, and of the first
  double qLinFirstTrial;
  double cauchyStepNorm;      // alphaLP ||dLP||_inf
  double cauchySearchFactor;  // sufficient-decrease weight of the segment searches
  double cauchyStepCap;       // first trial length of the Cauchy search along dLP
  double segmentStart;        // alpha0: first trial length of the EQP segment searches
  double tauEQP;              // largest fraction of segmentDir keeping the Cauchy point in the bounds
  double *segmentDir;         // n'
  double *segRowBase;         // numRows
  double *segRowDir;          // numRows
  int segmentBoundsOn;        // the segment must stay in the bounds: tauEQP limits it, correctionStep takes the KKT
  int projSearchTrials;       // trials of the projected segment search
};

// The combined step d of an iteration, its trial point and the SQP
// backtracking (n' entries unless noted).
struct AsCombinedStep {
  double *activeSetStep;      // step of the last accepted iteration (at least n')
  double stepNorm;            // norm of the last step; a crossover starts it at the barrier's largest step component
  double stepNormInf;         // ||d||inf
  int stepType;               // AsStepType of d
  double *xTrial;             // xCur + d
  double *rTrial;             // numRows: row residuals at xTrial
  double fTrial;              // objective at xTrial
  double infeasTrial;         // l1 infeasibility of rTrial
  int trialPending;           // a trial point x + d waits to be evaluated
  int trialUsable;            // the last trial evaluation gave finite values
  int stepAccepted;           // the last trial step was accepted
  int smallStepFlag;          // the small-step rule passed the last trial point
  double backtrackAlpha;      // step length of the SQP backtracking
  int backtrackCount;         // shortenings of the SQP step in this iteration
  int backtrackCalls;         // calls of backtrackStep in this backtracking
  double backtrackAlphaPrev;  // previous trial of backtrackStep and its merit value
  double backtrackMeritPrev;
  int poorStepCorrection;     // the trial is the correction of an acceptable but poor step
  int poorStepType;           // stepType of that step
  double poorStepMerit;       // its merit value
};

// The l1 merit function, its model and the penalty parameter's rules (the
// value of nu itself lives in ActiveSetModes).
struct AsMerit {
  double nuStart;        // nu at the start of the iteration, restored when the iteration is abandoned
  double pred;           // predicted reduction of the merit model
  double ared;           // actual reduction of the merit function
  double rho;            // ared / pred
  double meritCur;       // fCur + nu l1Infeas
  double meritTrial;     // f + nu h at the trial point
  double meritSlope;     // merit directional derivative along dLP at the first trial
  int predLinFeasible;   // the linearized rows at the last modelled step were feasible
  double penaltyCap;
  int penaltyRaiseFlag;  // the termination test asks for a larger nu at once
  int penaltyHighCount;  // accepted steps in a row at which nu looked too large
  int penaltyCutCount;   // decreases of nu so far
  int steerActive;       // the steering loop may still raise nu
  int steerOutcome;      // SteerOutcome of the first LPs
  int noGainRaises;      // raises in a row that left the linearized infeasibility as it was
};

// The termination tests and the final multipliers, and how a crossover ended.
struct AsTermination {
  int multiplierSource;  // 0 the internal multipliers as they stood, 3 from the LP solution, 4 from the EQP multipliers
  double optErrParts[2];    // stationarity and complementarity parts of the optimality error
  double gradInfNormStart;  // gradInfNorm at the start point: the optimality scale of an unconstrained problem
  double *lpLambda;         // m' + n': the internal multipliers last derived from the LP solution
  int lpLambdaValid;
  int infeasStationary;     // the point looks like a stationary point of the infeasibility
  int gradRetryAllowed;     // the final multipliers may still be recomputed from refreshed gradients
  int lp2RetryAllowed;      // ... or from LP2, once per iteration
  int stationaryStart;      // the start point passed the termination test
  int crossoverFailed;      // the crossover gave back the barrier's point
  int crossoverSettled;     // a failed crossover's result is in place (the barrier's point, or a node's own)
};

// The AUG and KKT systems and the dense QR factor.  The matrices live in
// their workspaces (rows, cols and values, one triangle with row <= column,
// 1-based); the arrays are sized augMaxEntries and kktMaxEntries.
struct AsSystems {
  LinsolverWorkspace augSystem;
  LinsolverWorkspace kktSystem;
  DenseQRFactor qrFactor;  // used when the linear solver resolves to qr
  int asFactorKind;        // LinsolverKind of the active-set systems
  int augOrder;            // n' + workingSetSize (set before each assembly)
  int augEntries;
  int kktOrder;
  int kktEntries;
  double *systemRhs;       // maxSysOrder: right-hand side and solution of a system solve
  double *augRefineRhs;    // max(numRows + numLpCols + 1, 2n')
  double *augRefineResid;  // 2n': the refinement iterate
  double *augRefineBest;   // 2n': the best iterate of the refinement
  double qrRankTol;        // rank tolerance of the last dense factorization
  int64_t kktNegEigen;     // negative eigenvalues of the last KKT factorization
};

// SQP steps: whether the subproblem is a QP, and the QP's Hessian block: its
// diagonal shift (positive while the QP callbacks convexify it), its entries
// and how the QP's new-point callback moved the shift in the running QP.
struct AsSqp {
  int sqpMode;            // SQP steps are taken (algorithm 4, not an LP, not itself a QP sub-solver)
  int qpMode;             // the step subproblem is a QP (SQP)
  int qpModePrev;         // qpMode of the previous iteration
  int qpFallback;         // SLQP after a rejected SQP step: the problem object holds an older matrix
  int sqpHistory;         // 2 when the last accepted step was a QP step, else 1
  double qpHessShift;
  int qpHessEntries;
  int qpShiftRaiseCount;  // raises that followed a decay
  int qpShiftDecayed;     // the last new point decayed the shift
};

// The Hessian's missing diagonal and the quasi-Newton work vectors y, Bs and
// r and previous derivatives (quasi-Newton Hessian only).
struct AsHessian {
  int *hessDiagMissing;  // n' (SQP with hessopt 1, 6, 7): 1 without a diagonal Hessian entry
  double *qnWorkY;
  double *qnWorkBs;
  double *qnWorkR;
  double *qnPrevGrad;    // n' (quasi-Newton Hessian only)
  double *qnPrevJac;     // nnzJ' (quasi-Newton Hessian only)
};

// The mixed-integer SQP: the incumbent (x (n), its objective and c (m)) and
// the restarts.
struct AsMisqp {
  int misqpMode;
  double *misqpBestX;
  double misqpBestObj;
  double *misqpBestC;
  int misqpRelaxRestart;
  int misqpBetterXRestart;  // MISQP: the next iteration restarts from the incumbent
  int misqpHessRescaled;
  int misqpRestartTrial;    // the next iteration starts with the incumbent as its trial point
  int betterXRestartCount;  // MISQP restarts from a better incumbent, rescales and relaxation restarts
  int rescaleCount;
  int relaxRestartCount;
  double restartRefObj;     // MISQP: objective a relaxation restart must improve on
  double DeltaIPrev;        // MISQP: DeltaI before the last reset
};

// Counts of the run and the debug files.
struct AsStatistics {
  int lpCount;
  int qpCount;
  int crossoverIters;       // iterations of a crossover
  int crossoverMinorIters;  // minor iterations of a crossover (the barrier's stay in SolveStatistics)
  ASDebugFiles *fpdebug;    // the active-set debug files, null unless open
};

// The state of the active-set and SQP methods, one plain record per step.
struct ActiveSetState {
  ActiveSetModes modes;
  AsDimensions dims;
  AsRowMatrix rows;
  AsIterate iterate;
  AsWorkingSet workingSet;
  AsLpSubproblem lp;
  AsTrustRegion trust;
  AsEqpStep eqp;
  AsCauchyStep cauchy;
  AsCombinedStep step;
  AsMerit merit;
  AsTermination termination;
  AsSystems systems;
  AsSqp sqp;
  AsHessian hessian;
  AsMisqp misqp;
  AsStatistics stats;
  LpEngineState lpEngine;  // the LP engine's objects
};

// What the first LPs of the penalty steering showed (steerOutcome).
enum SteerOutcome {
  STEER_NONE = 0,                       // after a set-up or a radius change
  STEER_FIRST_LP_FEASIBLE = 1,          // the first LP is linearly feasible
  STEER_FEASIBILITY_LP_FEASIBLE = 2,    // the feasibility LP is linearly feasible
  STEER_FEASIBILITY_LP_NO_BETTER = 3,   // the feasibility LP did no better than the first
  STEER_FEASIBILITY_LP_INFEASIBLE = 4,  // the feasibility LP is not linearly feasible
  STEER_STOPPED = 5,                    // at the penalty cap or on an LP failure
};

// How the step d of an iteration was formed.
enum AsStepType : int {
  AS_STEP_FULL_EQP = 1,     // the full EQP step
  AS_STEP_LP_ONLY = 2,      // the Cauchy step alone
  AS_STEP_SOC = 3,          // a second-order correction added
  AS_STEP_PARTIAL_EQP = 4,  // part of the EQP step
  AS_STEP_QP_ONLY = 5,      // the QP step without its EQP part
  AS_STEP_QP_SHORTENED = 6, // the QP step shortened by backtracking
};
