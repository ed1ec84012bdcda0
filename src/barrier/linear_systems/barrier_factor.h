// The barrier method's use of the solver interface for its two systems:
// the layer each system gets, its controls and initial factor lengths,
// the factorization call with the singularity retries and the pivoting
// fallback, and the regularization (perturbation) values of the
// assemblies.
//
// The caller passes the few values its rules need (FactorRules) and owns
// the counters the rules advance (RetryState); it decides what a result
// means.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "core/fields/linsolver_retry.h"
#include "core/fields/option_fields.h"
#include "linalg/linear_systems/linsolver_control.h"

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

// Solver controls of a barrier system by its kind (ws->kind).
// linearProgram: the problem is a linear program (MA57 then factors
// without pivoting).
void setBarrierSolverControls(ODX_context *ctx, LinsolverWorkspace *ws, int system, int linearProgram);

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
// constraint rows or without sparse factors); the KKT call finds its
// matrix assembled and stores the inertia.  The BLAS runs on one thread for
// the whole call.  Nothing is returned: the caller reads linsolverStatus
// and the inertia.
void factorBarrierSystem(ODX_context *ctx, LinsolverWorkspace *ws, int system, const FactorRules &rules,
                         RetryState *retry, const Assembly &assembly);

// Regularization values of the barrier systems, computed by the assembly
// when regularization is requested: they store the delta in ws->regValue
// (raising retry->pertH for the KKT as needed) and the working delta, and
// return the delta.
double barrierAugRegularization(const OptionFields &o, LinsolverWorkspace *ws, const FactorRules &rules,
                                RetryState *retry);
double barrierKktRegularization(const OptionFields &o, LinsolverWorkspace *ws, const FactorRules &rules,
                                RetryState *retry);
