/*
 * Passes the pivot option and the pardiso settings to the sparse active-set workspaces, and clears
 * the counters of their factorization retries.
 */
#include "activeset/basics/active_set_solver_setup.h"

#include "core/resolved_options.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "problem/problem_data/linalg_options.h"

void setActiveSetSolverControls(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  // Other factor kinds leave both workspaces untouched.
  if (!hslLayerSelected(a.systems.asFactorKind)) return;
  // The active-set systems factor with pivoting and refine as asked.
  const LinsolverSetup setup{ctx->options.pivot, 0, 0, pardisoSettings(ctx), 0};
  a.systems.augSystem.kind = hslLayerKind(a.systems.asFactorKind);
  linsolverSetControls(&a.systems.augSystem, setup);
  if (ctx->resolved.algorithm == ALGORITHM_SQP) {
    // Both systems share one kind and one setup.
    a.systems.kktSystem.kind = a.systems.augSystem.kind;
    linsolverSetControls(&a.systems.kktSystem, setup);
  }
}

// Clears retries and regularization together, so neither carries over.
void resetActiveSetRetries(SolveProgress &p) {
  p.linsolverRetry.augRetries = 0;
  p.linsolverRetry.augRegularize = 0;
  p.linsolverRetry.kktRetries = 0;
  p.linsolverRetry.kktRegularize = 0;
  p.augRegularizeRequest = 0;
}
