// ActiveSetState: state of the active-set and SQP methods.
//
// Rows: one per equality constraint (in constraint order), then one per
// other constraint in constraint order (two consecutive rows for a range
// constraint: the lower side, then the upper side), then one per
// complementarity pair.  Every row residual is positive when the row is
// satisfied: an inequality row reads a^T d >= -r, an equality row
// a^T d = -r.  Index arrays are 1-based where noted; every array is owned
// by the context through the memory helpers.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "linalg/dense_qr.h"
#include "linalg/linsolver_workspace.h"
#include "lpengine/lp_engine_state.h"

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

struct ActiveSetState {
  ActiveSetModes modes;
  double stepNorm;  // norm of the last step; a crossover starts it at the barrier's largest step component
  double *multipliers;  // the last numCompPairs entries belong to the complementarity pairs
  int numMultipliers;
  double *activeSetStep;  // step of the last accepted iteration (at least n')
  // Quasi-Newton work vectors y, Bs and r (at least n').
  double *qnWorkY;
  double *qnWorkBs;
  double *qnWorkR;
  int misqpMode;
  // Best mixed-integer point: x (n), its objective and c (m).
  double *misqpBestX;
  double misqpBestObj;
  double *misqpBestC;
  // The AUG and KKT matrices live in their workspaces (rows, cols and
  // values, one triangle with row <= column, 1-based); the arrays are sized
  // augMaxEntries and kktMaxEntries.
  LinsolverWorkspace augSystem;
  LinsolverWorkspace kktSystem;
  DenseQRFactor qrFactor;  // used when the linear solver resolves to qr

  // Dimensions.
  int numEqRows;            // nEq: the leading equality rows
  int numRows;              // m' + nRange + nCompl
  int numIneqRows;          // nIneq + nRange + nCompl
  int numRangeJacEntries;   // Jacobian entries of range constraints
  int numRowEntries;        // entries of the row matrix A
  int numRowEntriesStep;    // the same value, for the step routines
  int numLpCols;            // n' for an LP, else n' + numRows + nEq
  int numLpColsBuild;       // the same value, for the LP builders
  int numLpRows;            // numRows
  int numLpEntries;
  int augOrder;             // n' + workingSetSize (set before each assembly)
  int augEntries;
  int kktOrder;
  int kktEntries;
  int wsJacEntries;         // entries of the working-set matrix
  int augMaxEntries;        // numRowEntries + 3n'
  int kktMaxEntries;        // numRowEntries + nnzH' + hessDiagAdded + 2n'
  int wsMaxEntries;         // numRowEntries + n'
  int maxSysOrder;          // 2n' + numRows: the largest AUG or KKT order
  int64_t maxSysOrder64;
  int hessDiagAdded;        // variables without a diagonal Hessian entry (SQP with hessopt 1, 6, 7)
  int asFactorKind;         // LinsolverKind of the active-set systems
  int workingSetSize;
  int wsEqCount;
  int wsIneqCount;
  int wsBoundCount;

  // Mode flags.
  int elasticMode;      // 1 unless the problem is an LP
  int sqpMode;          // SQP steps are taken (algorithm 4, not an LP, not itself a QP sub-solver)
  int skipLpStep;       // the next iteration keeps the working set and takes no LP step
  int directEqp;
  int eqpDirectFailed;
  int lpGradientEvaluated;  // an LP's derivatives are constant: evaluated once
  int lpHessianEvaluated;   // an LP's Hessian is evaluated once

  // Work arrays (lengths in comments; H = numRows + n' + nEq,
  // Y = numRows + nEq + numRowEntries).
  int *varBoundState;   // n': -1 lower bound in the working set, +1 upper, 0 neither; +-2 either sign
  int *rowWorkingPos;   // numRows: 1-based working-set position, 0 outside
  int *conRowIndex;     // m': 1-based first row of each constraint
  int *rowMatRow;       // numRowEntries: 1-based row of each entry of A
  int *rowMatCol;       // numRowEntries: 1-based variable
  double *rowMatVal;    // numRowEntries
  double *rowResidual;  // numRows: residual at the current point
  double *rowAbsNorm;   // numRows: sum of |A| by row
  int *varEntryCount;   // n': entries of A per variable
  int *varEntryStart;   // n' + 1: 1-based start of each variable's entries
  int *rowEntryCount;   // numRows: entries per constraint row
  int *eqpBoundHit;     // n'
  int *hessDiagMissing;  // n' (SQP with hessopt 1, 6, 7): 1 without a diagonal Hessian entry
  int *lpBasisStatus;   // numLpCols + numRows
  int *lpBasisSaved;    // numLpCols + numRows
  int *lpColCount;      // max(H, numRows + 3n' + 3)
  int *lpColFill;       // max(H, 3n' + numRows)
  int *lpColStart;      // max(H + 1, numRows + 3n' + 4)
  int *lpEntryRow;      // max(Y, 3n' + numRowEntries)
  int *lpEntryCol;      // max(Y, 3n' + numRowEntries)
  int *wsRows;          // wsMaxEntries: 1-based working-set position
  int *wsCols;          // wsMaxEntries: 1-based variable
  double *wsVals;       // wsMaxEntries
  double *xCur;         // n'
  double *xPrev;        // n'
  double *eqpStep;      // n'
  double *eqpMultipliers;  // n' + numRows: rows, then variables
  double *wsMultipliers;   // max(numRows, n')
  double *asLambda;        // n' + numRows: multipliers of the Hessian products, rows then variables
  double *augRefineRhs;    // max(numRows + numLpCols + 1, 2n')
  double *augRefineResid;  // 2n': the refinement iterate
  double *augRefineBest;   // 2n': the best iterate of the refinement
  int *varFill;            // max(numRows, n'): fill counters while building A
  int *varGradFlag;        // n'
  int *lpBoxState;         // n'
  double *objGradCur;      // n': objective gradient at the last gradient evaluation
  double *modelGradient;   // n'
  double *cauchyStep;      // n'
  double *segmentDir;      // n'
  double *eqpRhs;          // 2n'
  double *segRowBase;      // numRows
  double *segRowDir;       // numRows
  double *systemRhs;       // maxSysOrder: right-hand side and solution of a system solve
  double *qnPrevGrad;      // n' (quasi-Newton Hessian only)
  double *qnPrevJac;       // nnzJ' (quasi-Newton Hessian only)

  // Scalars.
  double trustRadius;    // Delta, the radius of the EQP step
  double lpTrustRadius;  // Delta_LP, the infinity-norm radius of the LP step
  double lpRadiusRatio;
  double xNorm;
  double l1Infeas;
  double fCur;
  double boundHitTol;
  double penaltyCap;
  double multEstimate;  // largest |least-squares multiplier|
  double eqpReg;
  double eqpRegPrev;
  double gradInfNorm;      // max |objGradCur|
  double gradInfNormPrev;
  double qrRankTol;        // rank tolerance of the last dense factorization
  int64_t kktNegEigen;     // negative eigenvalues of the last KKT factorization
  ASDebugFiles *fpdebug;   // the active-set debug files, null unless open

  // The LP of the iteration (LP2 is assembled in the same arrays), with
  // its results.  Lengths use H and Y as above.
  double *lpCost;          // max(H, numRows + 3n' + 3): objective coefficients
  double *lpColLower;      // max(H, numRows + 3n' + 3)
  double *lpColUpper;      // max(H, numRows + 3n' + 3)
  double *lpEntryVal;      // max(Y, 3n' + numRowEntries): matrix values by columns
  double *lpRowLower;      // max(numRows, n')
  double *lpRowUpper;      // max(numRows, n')
  double *dLP;             // numLpCols + numRows + 1: primal solution, the step first
  double *lpRowDuals;      // numRows + 1
  double *lpReducedCosts;  // numRows + numLpCols + 1
  int lpPhase;             // 1 penalty LP, 2 feasibility LP
  int lpSolvesInLoop;      // LPs of the penalty loop since the set-up or a radius change
  int lpTrialCount;        // radii tried in this iteration
  int stepAccepted;        // the last trial step was accepted
  int qpMode;              // the step subproblem is a QP (SQP)
  int qpFallback;          // SLQP after a rejected SQP step: the problem object holds an older matrix

  // Step acceptance
  double nuStart;       // nu at the start of the iteration, restored when the iteration is abandoned
  double pred;          // predicted reduction of the merit model
  double ared;          // actual reduction of the merit function
  double rho;           // ared / pred
  double meritCur;      // fCur + nu l1Infeas
  double meritTrial;    // f + nu h at the trial point
  int smallStepFlag;    // the small-step rule passed the last trial point
  int predLinFeasible;  // the linearized rows at the last modelled step were feasible
  int penaltyRaiseFlag;   // the termination test asks for a larger nu at once
  int penaltyHighCount;   // accepted steps in a row at which nu looked too large
  int penaltyCutCount;    // decreases of nu so far
  int sqpHistory;         // 2 when the last accepted step was a QP step, else 1
  double DeltaI;          // MISQP: the integer trust radius, integral, at least 1 after an accepted step
  double normdI;          // MISQP: the largest |d_j| over integer and binary variables

  // Cauchy and EQP steps
  double *lpLinRows;      // numRows: r + A dLP, the linearized rows at the LP step
  double lpStepNorm2;     // ||dLP||_2 over the variables
  double lpStepNormInf;   // ||dLP||_inf over the variables
  int lpRadiusSearch;     // the LP-radius search of a bound-constrained problem is on
  int lpRadiusContinue;
  int segmentBoundsOn;    // the segment must stay in the bounds: tauEQP limits it, correctionStep takes the KKT
  int wsChanges;          // members that entered or left the working set in the last update
  int trBoxCount;         // variables with lpBoxState not 0
  int trBoxChanges;       // lpBoxState entries that changed
  int degEqCount;         // degenerate rows and bounds of the LP solution
  int degIneqCount;
  int degBoundCount;
  int ndeg;
  int wsUnchangedCount;   // iterations without a working-set change
  int projSearchTrials;   // trials of the projected segment search
  int eqpCgIterations;    // CG iterations of the last EQP step
  int backtrackCalls;     // calls of backtrackStep in this backtracking
  double alphaLP;         // Cauchy step length along dLP
  double qZero;           // model values relative to f(xCur): at d = 0, at the Cauchy point, linear at dLP
  double qCauchy;
  double qLP;
  double qd;              // model value at the end of a segment search
  double qLinTrial;       // linear model value of the last segment trial, and of the first
  double qLinFirstTrial;
  double cauchyStepNorm;  // alphaLP ||dLP||_inf
  double cauchySearchFactor;  // sufficient-decrease weight of the segment searches
  double cauchyStepCap;   // first trial length of the Cauchy search along dLP
  double segmentStart;    // alpha0: first trial length of the EQP segment searches
  double tauEQP;          // largest fraction of segmentDir keeping the Cauchy point in the bounds
  double eqpStepNorm;     // ||eqpStep||_2
  double backtrackAlphaPrev;  // previous trial of backtrackStep and its merit value
  double backtrackMeritPrev;

  // LP subproblem (the LP arrays above; columns: n' variables, then a
  // first and a second slack per equality row, then a slack per
  // inequality row): the penalty steering and the LP-radius search.
  double *lpSavedStep;      // n': the step of the last LP kept (the best one of a growing radius search)
  int steerActive;          // the steering loop may still raise nu
  int steerOutcome;         // SteerOutcome of the first LPs
  int linFeasible;          // the LP step satisfies the linearized rows
  int infeasUnreducible;    // the linearization cannot reduce the infeasibility
  double lpLinInfeas;       // l1 infeasibility of the linearized rows at the LP step
  double firstLpInfeas;
  double lastLpInfeas;
  double lastLpObjReduction; // the model's objective decrease at the step of the last LP kept
  double lastLpNu;          // nu of the last LP kept
  int noGainRaises;         // raises in a row that left the linearized infeasibility as it was
  double feasLpInfeas;
  double infeasAtLpStart;   // h(xCur) when the LP was set up
  double achievableReduction;
  double lpInfeasReduction;
  double lpObjReduction;
  double lpStepLinInfeas;   // handed on with the step
  int lpRadiusDirection;    // -1 shrinking, +1 growing
  double lpRadiusChange;    // new LP radius over the one before the search
  double lpRadiusBestQ;     // best Cauchy value, its radius, change and step norms while growing
  double lpRadiusBestRadius;
  double lpRadiusBestChange;
  double lpRadiusBestNorm2;
  double lpRadiusBestNormInf;
  int multipleLpCount;      // MultipleLPcnt and multiLpWish of the working-set stage
  int multiLpWish;
  int misqpRelaxRestart;

  // Termination
  int multiplierSource;     // 0 the internal multipliers as they stood, 3 from the LP solution, 4 from the EQP multipliers
  double optErrParts[2];    // stationarity and complementarity parts of the optimality error
  double gradInfNormStart;  // gradInfNorm at the start point: the optimality scale of an unconstrained problem
  double *lpLambda;         // m' + n': the internal multipliers last derived from the LP solution
  int lpLambdaValid;
  int infeasStationary;     // the point looks like a stationary point of the infeasibility
  int gradRetryAllowed;     // the final multipliers may still be recomputed from refreshed gradients
  int lp2RetryAllowed;      // ... or from LP2, once per iteration
  int crossoverIters;       // iterations of a crossover
  int crossoverFailed;      // the crossover gave back the barrier's point
  int betterXRestartCount;  // MISQP restarts from a better incumbent, rescales and relaxation restarts
  int rescaleCount;
  int relaxRestartCount;
  double restartRefObj;     // MISQP: objective a relaxation restart must improve on
  double DeltaIPrev;        // MISQP: DeltaI before the last reset
  int misqpBetterXRestart;  // MISQP: the next iteration restarts from the incumbent
  int misqpHessRescaled;

  // Main iteration: the step vectors (n' entries unless noted; the
  // combined step d is activeSetStep, its 2-norm stepNorm) and the flags
  // that carry one iteration's state.
  double *dN;            // normal step
  double *dSOC;          // second-order correction
  double *xTrial;        // xCur + d
  double *rTrial;        // numRows: row residuals at xTrial
  double fTrial;         // objective at xTrial
  double infeasTrial;    // l1 infeasibility of rTrial
  double DeltaEQP;       // radius left to the EQP step: sqrt(Delta^2 - ||dN||^2)
  double alphaEQP;       // step length of the EQP part
  double stepNormInf;    // ||d||inf
  double dNNorm;         // ||dN||2
  double dSOCNorm;       // ||dSOC||2
  double backtrackAlpha; // step length of the SQP backtracking
  double meritSlope;     // merit directional derivative along dLP at the first trial
  int trialPending;      // a trial point x + d waits to be evaluated
  int trialUsable;       // the last trial evaluation gave finite values
  int eqpUsable;         // the EQP step may enter the combined step
  int socAllowed;        // a second-order correction may still be tried
  int poorStepCorrection;  // the trial is the correction of an acceptable but poor step
  int poorStepType;        // stepType of that step
  double poorStepMerit;    // its merit value
  int stepType;          // AsStepType of d
  int backtrackCount;    // shortenings of the SQP step in this iteration
  int innerPassCount;    // passes through the EQP stage in this iteration
  int qpModePrev;        // qpMode of the previous iteration
  int stationaryStart;   // the start point passed the termination test
  // The radii an iteration used (the debug line prints them) and what the
  // scan for newly violated rows along the EQP found.
  double iterLpTrustRadius;
  double iterDeltaEQP;
  double iterTrustRadius;
  double iterDeltaI;
  int newViolCount;
  double newViolMax;
  double newViolRatio;
  int patternChanges;     // rows whose linearized state changed between dN and the Cauchy point
  // The QP's Hessian block: its diagonal shift (positive while the QP
  // callbacks convexify it) and its entries.
  double qpHessShift;
  int qpHessEntries;
  int misqpRestartTrial;  // the next iteration starts with the incumbent as its trial point
  int crossoverSettled;     // a failed crossover's result is in place (the barrier's point, or a node's own)
  int crossoverMinorIters;  // minor iterations of a crossover (the barrier's stay in SolveStatistics)

  LpEngineState lpEngine;       // the LP engine's objects
  int lpSolved;                 // an LP was solved in this iteration
  int lpStatus;                 // LpStatus of the last LP
  double lpObjective;
  int lpIterations;             // of the last LP
  int lpIterationsInIter;       // all LPs of the current iteration
  int lpCount;
  int qpCount;

  // Debug tables
  int eqpCgTermination;  // phase of the EQP's projected CG, 0 when the EQP was not solved by CG
  int boundsAtBox;       // variable bounds that the LP box reaches (bnd=TR)

  // SQP subproblem: how the QP's new-point callback moved qpHessShift in
  // the running QP.
  int qpShiftRaiseCount;  // raises that followed a decay
  int qpShiftDecayed;     // the last new point decayed the shift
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
