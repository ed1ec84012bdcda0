/*
 * Scans evaluation results for NaN or infinite entries and turns the first one found into a
 * message and an error code.
 */
#include "problem/measures/undefined_values.h"

#include <math.h>

#include "core/log_writer.h"
#include "core/return_codes.h"

int firstUndefinedEntry(int count, const double *values) {
  for (int k = 0; k < count; k++)
    if (!isfinite(values[k])) return k;
  return -1;
}

void reportNoProgress(ODX_context *ctx) { printMessage(ctx, "       No further progress can be made.\n"); }

int checkFirstDerivatives(ODX_context *ctx, int n, const double *objGrad, int nnzJ, const double *jac) {
  int bad = firstUndefinedEntry(n, objGrad);
  if (bad >= 0) {
    printMessage(ctx, "\nERROR: Objective gradient element objGrad[%d] undefined at current point.\n", bad);
    reportNoProgress(ctx);
    return ODX_RC_EVAL_ERR;
  }
  // Reached only when the whole gradient is defined, so one call names at most one entry; the
  // index is a position among the nnzJ stored values.
  bad = firstUndefinedEntry(nnzJ, jac);
  if (bad >= 0) {
    printMessage(ctx, "\nERROR: Jacobian element jac[%d] undefined at current point.\n", bad);
    reportNoProgress(ctx);
    return ODX_RC_EVAL_ERR;
  }
  return 0;
}
