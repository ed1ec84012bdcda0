/*
 * Loads the control arrays of the active-set linear systems and clears their retry state. The
 * augmented system is always configured for a supported solver kind, the KKT system only under
 * SQP, with the same kind and pivot.
 */
#include "activeset/active_set_solver_setup.h"

#include "core/resolved_options.h"
#include "linalg/linsolver_workspace.h"
#include "linalg/solver_kits.h"

namespace {

constexpr int at(int i) { return i - 1; }

// Smallest pivot threshold (2^-52) MA27 is given.
constexpr double MIN_MA27_PIVOT = 2.220446049250313e-16;
constexpr int64_t MA57_AMD_ORDERING = 2;

void setControls(LinsolverWorkspace *ws, int kind, double pivot) {
  if (kind == LINSOLVER_MA57) {
    // Defaults come first, since loading them later would overwrite the settings below.
    MA57ID(ws);
    ws->icntl[at(1)] = ws->icntl[at(2)] = -1;
    ws->icntl[at(6)] = MA57_AMD_ORDERING;
    ws->icntl[at(8)] = 1;
    ws->icntl[at(15)] = ws->icntl[at(16)] = 0;
    ws->cntl[at(1)] = pivot;
  } else {
    MA27ID(ws);
    ws->icntl[at(1)] = ws->icntl[at(2)] = 0;
    // A pivot option of 0 becomes 2^-52, while 1e-8 passes unchanged; the MA57 branch applies no
    // floor.
    ws->cntl[at(1)] = pivot > MIN_MA27_PIVOT ? pivot : MIN_MA27_PIVOT;
  }
}

}  // namespace

void setActiveSetSolverControls(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const int kind = a.asFactorKind;
  // Other kinds leave both workspaces untouched.
  if (kind != LINSOLVER_MA27 && kind != LINSOLVER_MA57 && kind != LINSOLVER_INTERNAL) return;
  // The internal solver takes the MA27 controls, pivot floor included.
  const int hslKind = kind == LINSOLVER_MA57 ? LINSOLVER_MA57 : LINSOLVER_MA27;
  setControls(&a.augSystem, hslKind, ctx->options.pivot);
  if (ctx->resolved.algorithm == ALGORITHM_SQP) {
    setControls(&a.kktSystem, hslKind, ctx->options.pivot);
    a.kktSystem.cntl[at(1)] = a.augSystem.cntl[at(1)];
  }
}

void resetActiveSetRetries(ODX_context *ctx) {
  SolveProgress &p = ctx->progress;
  p.linsolverRetry.augRetries = 0;
  p.linsolverRetry.augRegularize = 0;
  p.linsolverRetry.kktRetries = 0;
  p.linsolverRetry.kktRegularize = 0;
  p.augRegularizeRequest = 0;
}
