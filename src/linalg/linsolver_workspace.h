// LinsolverKind and LinsolverWorkspace: one sparse symmetric indefinite
// system (the barrier or active-set AUG or KKT matrix) with the data of the
// direct solver chosen for it.
#pragma once

#include <stdint.h>

// Value of the option linsolver and of each system's solver slot.
enum LinsolverKind : int {
  LINSOLVER_AUTO = 0,      // resolved by the single-solve driver
  LINSOLVER_INTERNAL = 1,  // resolved like auto
  LINSOLVER_HYBRID = 2,    // KKT on ma57, AUG on ma27 or ma57 by size
  LINSOLVER_QR = 3,        // dense QR of the Jacobian, no sparse factorization
  LINSOLVER_MA27 = 4,
  LINSOLVER_MA57 = 5,
  LINSOLVER_MKLPARDISO = 6,
  LINSOLVER_MA86 = 7,  // name only; never selected
  LINSOLVER_KLU = 8,   // name only; never selected
};

// The MA27BD target numbers: which workspace of the context a factorization
// enlarges.
enum LinsolverTarget : int {
  TARGET_BARRIER_AUG = 1,
  TARGET_BARRIER_KKT = 2,
  TARGET_ACTIVESET_AUG = 3,
  TARGET_ACTIVESET_KKT = 4,
};

struct MumpsEngine;

struct LinsolverWorkspace {
  int kind;        // LinsolverKind of this system
  int order;       // rows and columns
  int entryCount;  // stored entries: one triangle with the diagonal
  int *rows;       // 1-based, the larger index (PARDISO: sorted column indices)
  int *cols;       // 1-based, the smaller index (the bucket)
  int *fillCounters;     // order: entries placed so far per bucket
  int *bucketStarts;     // order + 1; PARDISO's compressed-row pointer
  double *values;        // entryCount, in pattern order
  int *sortedPositions;  // PARDISO only: bucket-local position of each sorted entry
  int *diagPositions;    // KKT only: position of each variable's diagonal
  int64_t icntl[30];     // integer controls (1-based numbering in comments)
  double cntl[5];        // real controls; CNTL(1) is the pivot threshold
  int64_t info[40];      // solver report; INFO(1) the status
  double rinfo[20];      // MA57 real report
  int64_t *keep;         // MA27 IKEEP / MA57 KEEP
  int64_t keepLength;
  int64_t *work;  // MA27 IW1 / MA57 IWORK
  int64_t workLength;
  int64_t *intFactor;  // MA27 IW / MA57 IFACT
  int64_t intFactorLength;
  double *realFactor;  // MA27 A / MA57 FACT
  int64_t realFactorLength;
  int64_t nsteps;  // MA27 step data
  int64_t maxfrt;
  // The sparse LDL^T engine instance behind all three call shapes; it holds
  // the solver memory that PARDISO keeps behind its handle.  Null until the
  // first analysis.
  MumpsEngine *engine;
  int iparm[64];  // PARDISO parameters, 0-based numbering
  int phase;
  int mtype;
  int maxfct;
  int mnum;
  int nrhs;
  int msglvl;
  int error;
  int pardisoStarted;   // 1 once pardisoinit ran; the per-solve release runs phase -1
  int analysisPending;  // 1 until the next factorization has analysed the pattern
  double regValue;      // the delta last applied (regAUG or regKKT)
  int64_t negEigenvalues;  // KKT only: count of the last factorization
  int factorRestart;       // MA57: factors complete, waiting for MA57ED to provide space
};

// The workspace an MA27BD target names.
LinsolverWorkspace *linsolverTarget(struct ODX_context *ctx, int target);
