// LinsolverKind and LinsolverWorkspace: one sparse symmetric indefinite
// system (the barrier or active-set AUG or KKT matrix) with the data of the
// direct solver chosen for it.
// Owning floor: linalg.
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

// The numbers that name the four systems (barrier and active-set AUG and
// KKT).
enum LinsolverTarget : int {
  TARGET_BARRIER_AUG = 1,
  TARGET_BARRIER_KKT = 2,
  TARGET_ACTIVESET_AUG = 3,
  TARGET_ACTIVESET_KKT = 4,
};

struct MumpsEngine;

// The inertia of the last factorization as three counts, which add up to
// the order when the factorization succeeded (all 0 when it did not).
struct Inertia {
  int64_t positive;
  int64_t negative;
  int64_t zero;  // null pivots: rank deficiency
};

struct LinsolverWorkspace {
  int kind;        // LinsolverKind of this system
  int order;       // rows and columns
  int entryCount;  // stored entries: one triangle with the diagonal
  int *rows;       // 1-based, the larger index (PARDISO: sorted column indices)
  int *cols;       // 1-based, the smaller index (the bucket)
  int *fillCounters;     // order: entries placed so far per bucket (barrier: during a placement or assembly only)
  int *bucketStarts;     // order + 1; PARDISO's compressed-row pointer
  double *values;        // entryCount, in pattern order
  // 1: values stay as factored until the next factorization (each change
  // is an assembly followed by one), so the factors may read them in place.
  int valuesStay;
  int *sortedPositions;  // PARDISO only: bucket-local position of each sorted entry
  int *diagPositions;    // KKT only: position of each variable's diagonal
  int64_t icntl[30];     // integer controls (1-based numbering in comments)
  double cntl[5];        // real controls; CNTL(1) is the pivot threshold
  int64_t info[40];      // solver report; INFO(1) the status
  double rinfo[20];      // MA57 real report
  // Lengths of the MA27/MA57 keep, work and factor arrays (IKEEP/KEEP,
  // IW1/IWORK, IW/IFACT, A/FACT).  The engine keeps the factors itself, so
  // the arrays are never allocated: the lengths alone drive the growth rule
  // and the forecasts the callers read.
  int64_t keepLength;
  int64_t workLength;
  int64_t intFactorLength;
  int64_t realFactorLength;
  int growthDivisor;       // every enlargement adds 1/divisor of the need (<= 0: 4)
  int64_t negPivotLimit;   // MA57: the count of negative pivots a factorization may exceed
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
  int inexact;          // PARDISO: 1 when its controls were set for the inexact mode
  int analysisPending;  // 1 until the next factorization has analysed the pattern
  double regValue;      // the delta last applied (regAUG or regKKT)
  Inertia inertia;         // KKT only: counts of the last factorization
  int factorRestart;       // MA57: factors complete, waiting for MA57ED to provide space
  // 1: rows, cols, fillCounters and bucketStarts are another system's
  // (whose pattern this one is assembled in); they are dropped, not freed.
  int patternBorrowed;
  int minRefinement;  // refinement passes the layer makes at least (MA57 KKT: 2)
  int dissectionTrial;  // 1: the engine's minimum-degree analyses are checked against nested dissection
};
