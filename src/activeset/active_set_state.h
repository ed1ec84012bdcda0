// ActiveSetState: state of the active-set and SQP methods.
#pragma once

#include "activeset/vltr_library.h"
#include "linalg/dense_qr.h"
#include "linalg/linsolver_workspace.h"

// Clp's model handle (its flat interface's record of the ClpSimplex model
// and a message handler); opaque outside the Clp wrappers.
struct ClpModelHandle;

struct ActiveSetState {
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
  LinsolverWorkspace augSystem;
  LinsolverWorkspace kktSystem;
  DenseQRFactor qrFactor;  // used when the linear solver resolves to qr

  // LP engine
  ClpModelHandle *clpModel;     // main LP
  ClpModelHandle *clpModelLP2;  // the final multipliers' LP
  void *cplexEntry;             // CPLEX slots: never filled on this platform
  void *cplexEnv;
  void *cplexProb;
  VeltraLibrary veltra;         // filled once per context
  VltrProblem veltraProb;       // main LP
  VltrProblem veltraProbLP2;
  int *veltraIndex;             // 0, 1, 2, ...: max(numLpCols, numLpRows)
  char *veltraRowSense;         // numLpRows
  char *veltraBoundType;        // n'
  int lpReload;                 // the next LP is loaded whole (mode 0)
  int lpSolved;                 // an LP was solved in this iteration
  int lpUnbounded;              // an LP problem found unbounded
  int lpStatus;                 // LpStatus of the last LP
  double lpObjective;
  int lpIterations;             // of the last LP
  int lpIterationsInIter;       // all LPs of the current iteration
  int lpCount;
  int qpCount;
};
