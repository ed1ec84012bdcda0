// Linear-system workspace, regularization and inertia control: the solver
// controls and factor lengths of the barrier systems, the factorization
// with its singularity retries and pivoting fallback, the regularization
// values and the inertia rule.
//
// Mechanism only: nothing here reads an algorithm's state.  The caller
// passes the few values its rules need (FactorRules) and owns the counters
// the rules advance (RetryState); it decides what a result means.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "core/linsolver_retry.h"
#include "linalg/linsolver_workspace.h"

struct ODX_context;

// The two barrier systems.
enum BarrierSystem : int {
  BARRIER_AUG = TARGET_BARRIER_AUG,
  BARRIER_KKT = TARGET_BARRIER_KKT,
};

// The solver kind of a barrier system for the resolved linsolver: hybrid
// puts the KKT on ma57 and the AUG on ma27 for n' + m' <= 9999, else ma57;
// every other value serves both systems.
int barrierSolverKind(int linsolver, int system, int numVars, int numCons);

// Solver controls of a barrier system by its kind (ws->kind): MA27, MA57 or
// PARDISO (which also starts PARDISO: pardisoinit, parameters, next phase
// 11, started flag).  linearProgram: the problem is a linear program (MA57
// then factors without pivoting).
void setBarrierSolverControls(ODX_context *ctx, LinsolverWorkspace *ws, int system, int linearProgram);
void setPardisoControls(ODX_context *ctx, LinsolverWorkspace *ws);

// What the initial factor lengths of a barrier system depend on.
struct BarrierSystemSizes {
  int64_t primalPlusRows;  // P + R: primal unknowns with slacks plus constraint rows
  int64_t augEntries;
  int64_t kktEntries;
  int direct;         // the resolved algorithm is Direct: the KKT system is factored
  int growthDivisor;  // every enlargement adds 1/divisor of the need
};

// Initial MA27/MA57 lengths of a barrier system and its growth divisor.
// Other kinds have no such lengths.
void sizeBarrierSolverArrays(LinsolverWorkspace *ws, int system, const BarrierSystemSizes &sizes);

// The growth rule on a workspace's factor lengths: a length shorter than
// the required F becomes F + F / (growth divisor), at least F + 1; a long
// enough one stays.
void growRealFactor(LinsolverWorkspace *ws, int64_t required);
void growIntFactor(LinsolverWorkspace *ws, int64_t required);

// After an MA57 factorization that asked for more factor space (INFO(1)
// 10, -3, 11 or -4): grows the length it asked for by the growth rule and
// records it with MA57ED; true when the factorization is to be called
// again, false for any other status.
bool growMa57FactorSpace(ODX_context *ctx, LinsolverWorkspace *ws);

// The values of the caller's rules that one factorization call (and the
// regularization of its assemblies) reads.
struct FactorRules {
  double mu;                 // barrier parameter; <= 0 when there is none
  double largerError;        // max(absolute feasibility error, absolute optimality error)
  int firstMinorIteration;   // 1 at the method's first minor iteration
  int feasibleMode;          // 1 while the method keeps its iterates feasible: working delta 0
  int hasSlacks;             // the problem has slacks (the KKT delta is bounded by mu)
  int unconstrained;         // the internal problem has no constraints
  int linearProgram;         // the internal problem is a linear program
  int64_t constraintRows;    // AUG: nothing to factor without constraint rows
  int64_t expectedNegative;  // KKT: the negative eigenvalues of a right inertia
  FILE *debugFile;           // the method's debug file, or null
};

// Fills the values of a barrier system; regularize != 0 computes the
// regularization first (barrierAugRegularization or
// barrierKktRegularization).  data is the caller's.
struct Assembly {
  void (*fill)(ODX_context *ctx, void *data, int regularize);
  void *data;
};

// One factorization call of a barrier system with analysis when pending,
// singularity retries through re-assembly, the MA57 pivoting fallback and
// the finish.  The AUG call assembles first (and returns at once without
// constraint rows or on qr); the KKT call finds its matrix assembled and
// stores the inertia.  The BLAS runs on one thread for the whole call.
// Nothing is returned: the caller reads INFO(1) (or the PARDISO error) and
// the inertia.
void factorBarrierSystem(ODX_context *ctx, LinsolverWorkspace *ws, int system, const FactorRules &rules,
                         RetryState *retry, const Assembly &assembly);

// The singularity test of the last factorization of ws.
bool factorizationSingular(const ODX_context *ctx, const LinsolverWorkspace *ws);

// Regularization values of the barrier systems, computed by the assembly
// when regularization is requested: they store the delta in ws->regValue
// (raising retry->pertH for the KKT as needed) and the working delta, and
// return the delta.
double barrierAugRegularization(const ODX_context *ctx, LinsolverWorkspace *ws, const FactorRules &rules,
                                RetryState *retry);
double barrierKktRegularization(const ODX_context *ctx, LinsolverWorkspace *ws, const FactorRules &rules,
                                RetryState *retry);

// The inertia test of the KKT system, whose right inertia has exactly the
// expected number of negative eigenvalues and no null pivot.  The caller
// picks its cure from the verdict.
enum InertiaVerdict : int {
  INERTIA_RIGHT = 0,
  INERTIA_TOO_NEGATIVE = 1,      // more negatives than expected: a non-convex Hessian block
  INERTIA_SINGULAR = 2,          // null pivots, negatives not too many: a rank-deficient block
  INERTIA_TOO_FEW_NEGATIVE = 3,  // fewer negatives, no null pivot (or no factors at all)
};
InertiaVerdict kktInertiaVerdict(const Inertia &inertia, int64_t expectedNegative);

// Frees every array of a workspace and ends its engine (which is also the
// PARDISO release, phase -1).  With keepEngine an MA27- or MA57-shaped
// system keeps its engine instance, whose analysis a later pattern that is
// the same reuses.
void freeLinsolverWorkspace(LinsolverWorkspace *ws, bool keepEngine = false);

// Makes ws use the pattern arrays (rows, cols, fill counters, bucket
// starts) of owner, which must outlive the borrowing, with values of its
// own; any arrays of its own are freed first.
void borrowPattern(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverWorkspace *owner);

// Drops a borrowed pattern (the pointers are cleared, nothing is freed).
void dropBorrowedPattern(LinsolverWorkspace *ws);

// Ends the engine of a system whose factors will not be used again, so
// that their memory is not held while other systems factor; the pattern
// arrays stay, and the next factorization analyses afresh.
void releaseLinsolverFactors(LinsolverWorkspace *ws);
