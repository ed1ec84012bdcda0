// Linear-system workspace, regularization and inertia control: the solver
// controls and workspace sizes of the barrier systems, the growth of the
// factor arrays, the factorization with its singularity retries and
// pivoting fallback, the regularization values and the inertia rule.
#pragma once

#include <stdint.h>

#include "linalg/linsolver_workspace.h"

struct ODX_context;

// The two barrier systems (their values are their MA27BD targets).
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
// 11, started flag).
void setBarrierSolverControls(ODX_context *ctx, LinsolverWorkspace *ws, int system);
void setPardisoControls(ODX_context *ctx, LinsolverWorkspace *ws);

// Initial lengths and allocation of the MA27/MA57 arrays of a barrier
// system; primalPlusRows is P + R, augEntries and kktEntries the entry
// counts of the two systems.  Other kinds have no such arrays.
void sizeBarrierSolverArrays(ODX_context *ctx, LinsolverWorkspace *ws, int system, int64_t primalPlusRows,
                             int64_t augEntries, int64_t kktEntries);

// The growth rule: a factor array shorter than the required length F is
// replaced by one of F + F / (growth divisor); a long enough one stays.
int64_t grownLength(const ODX_context *ctx, int64_t required);
void growRealFactor(ODX_context *ctx, LinsolverWorkspace *ws, int64_t required);
void growIntFactor(ODX_context *ctx, LinsolverWorkspace *ws, int64_t required);

// Fills the values of a barrier system; regularize != 0 computes the
// regularization first.
using AssembleFn = void (*)(ODX_context *ctx, int regularize);

// One factorization call of a barrier system with analysis when pending,
// singularity retries through re-assembly, the MA57 pivoting fallback and
// the finish.  The AUG call assembles first (and returns at once without
// constraint rows or on qr); the KKT call finds its matrix assembled and
// stores the negative-eigenvalue count (expectedNegative is the limit MA57
// is given; the order + 1 for a linear program).  Nothing is returned: the
// callers read INFO(1) (or the PARDISO error) and the count.
void factorBarrierSystem(ODX_context *ctx, int system, int64_t expectedNegative, AssembleFn assemble);

// The singularity test of the last factorization of ws.
bool factorizationSingular(const ODX_context *ctx, const LinsolverWorkspace *ws);

// Regularization values of the barrier systems, computed by the assembly
// when regularization is requested: they store regAUG / regKKT (raising
// pertH for the KKT as needed) and the working delta, and return the delta.
double barrierAugRegularization(ODX_context *ctx);
double barrierKktRegularization(ODX_context *ctx);

// The inertia rule: a KKT factorization is wrong when it reports more
// negative eigenvalues than the expected number of constraint rows.
bool kktInertiaTooNegative(const LinsolverWorkspace *kkt, int64_t expectedNegative);

// Per-solve release: PARDISO phase -1 for each started instance and the
// end of every engine instance of the four systems.
void releaseSolverEngines(ODX_context *ctx);
// Frees every array of a workspace (and its engine).
void freeLinsolverWorkspace(LinsolverWorkspace *ws);
