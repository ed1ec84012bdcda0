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

// The active-set tables: headings with the start point's row, then one row
// per table after every iteration, read from the active-set state.
struct ASDebugStart {
  int iteration;
  double objective;  // internal objective (the tables show the user's)
  double l1Infeas;
  double nu;
};
void printASDebugHeaders(ODX_context *ctx, ASDebugFiles *files, const ASDebugStart &start);
void printASDebugLine(ODX_context *ctx, ASDebugFiles *files);
