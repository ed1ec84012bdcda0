// The developer debug tables of the interior-point method: headings and
// start rows once at the start, then one row per table after each
// iteration line.  The barrier gathers the values; these only lay them out.
#pragma once

#include "core/context.h"
#include "output/debug_files.h"

// The start rows' values.  Objectives are internal (scaled, minimizing);
// the tables show the problem objective in the user's scale and sign.
struct IPDebugStart {
  int iteration;
  double objective;
  double feasError;    // absolute feasibility error of the problem
  double mu;
  double trustRadius;
  double nu;           // merit penalty
  double barrierObj;
  double maxResidual;  // largest |barrier residual|, 0 without rows
  double penErr;
};

// One step's values, by the column each fills.
struct IPDebugRow {
  int stepKind;  // 1 and 4 accepted, 2 rejected, anything else an error
  double objective;
  // Summary.
  double primFeas, dualFeas, comp;
  double minComp, maxComp, aveComp;
  double maxLambda, minIneqLambda;
  double minSlack, maxSlack;
  int cgIters;
  double mu;
  int muCutsFlag;     // "*": mu was forced down twice or more
  int feasPhaseFlag;  // "F": in the feasibility phase
  int watchdogFlag;   // "W": the watchdog is active
  // Step.
  double trustRadius, stepNorm;
  int normalStepComputed;
  double normalNorm, tangentialNorm;
  int socComputed;
  double socNorm;
  double alphaS, alphaLS;
  int backtracks;
  double pertH, regKKT, regAUG;
  // Barrier subproblem.
  double barrierObj, barrierFeas, barrierDual, barrierComp;
  double piObj, piCon, nuLow, nu;
  double aRed, aCred, pRed, pCred;
  double penErr;
  // Normal subproblem.
  double cauchyNorm, doglegNorm, newtonNorm;
  double cred, cNorm, linResidualNorm;
  int normalKind;
  // Tangential subproblem.
  int cgTermination;
};

void printIPDebugHeaders(ODX_context *ctx, IPDebugFiles *files, const IPDebugStart &start);
void printIPDebugLine(ODX_context *ctx, IPDebugFiles *files, const IPDebugRow &row);

// Four-character codes: how the normal step was chosen ("UNKN" when none
// was computed), and how projected CG ended.
const char *normalStepTypeCode(int kind, int computed);
const char *cgTerminationCode(int code);

// The active-set tables: headings with the start point's rows, then one
// row per table after every iteration.  The method gathers the values;
// these only lay them out.
struct ASDebugStart {
  int iteration;
  double objective;  // internal objective (the tables show the user's)
  double feasError;  // absolute feasibility error of the problem
  double nu;         // merit penalty
  int misqpMode;     // the step table takes its mixed-integer SQP form
};

// One iteration's values, by the column each fills.
struct ASDebugRow {
  int accepted;      // "Acc" and the iteration, else "Rej" under blanks
  int misqpMode;
  double objective;  // internal objective
  // Summary.
  double primFeas, dualFeas, comp;
  int cgIters;         // CG iterations of the iteration's EQP (the EQP table's too)
  double ared, pred;
  double stepNorm;     // ||d||
  double lambdaNorm;
  double nu;
  int testStatus;      // one digit from the termination test
  // Step.
  double lpTrustRadius, alphaLP, lpStepNorm, normalNorm;
  double eqpTrustRadius, alphaEQP, eqpStepNorm;
  double trustRadius, socNorm, tauPLP;
  int stepType;        // how d was formed, 1 to 6
  int directEqp;       // the EQP was solved by factorization, not CG
  int flagged;         // " F"
  double intTrustRadius, intStepNorm;  // mixed-integer SQP: DeltaI, ||dI||
  int betterXRestart, hessianRescaled, relaxRestart;  // mixed-integer SQP actions
  // LP subproblem.
  double lpObjective, lpInfeas;
  int lpCount, qpCount, lpIterations, lpStatus;
  // EQP subproblem.
  double eqpObjective, cgTolerance;
  int eqpCount;
  int cgReference;     // relCG = cgIters / cgReference, 0 without a reference
  int eqpStatus;
  double tauEQP;
  int cgTermination;
  int newViolCount;
  double newViolMax, newViolRatio;
  // Active set.
  int workingSetSize, wsEqCount, wsIneqCount, wsBoundCount;
  int trBoxCount, wsChanges, trBoxChanges;
  int degCount, degEqCount, degIneqCount, degBoundCount;
  int boundsAtBox;
};

void printASDebugHeaders(ODX_context *ctx, ASDebugFiles *files, const ASDebugStart &start);
void printASDebugLine(ODX_context *ctx, ASDebugFiles *files, const ASDebugRow &row);

// Five-character code of the active-set step type, by how the EQP step
// was solved (factorization or CG).
const char *asStepTypeCode(int stepType, int directEqp);
