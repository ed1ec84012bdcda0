/*
 * Scans values front to back for the first non-finite one, and prints the closing line of its
 * message.
 */
#include "activeset/undefined_values.h"

#include <math.h>

#include "core/log_writer.h"

int firstUndefinedEntry(int count, const double *values) {
  for (int k = 0; k < count; k++)
    if (!isfinite(values[k])) return k;
  return -1;
}

void reportNoProgress(ODX_context *ctx) {
  if (ctx->options.outlev > 0) printMessage(ctx, "       No further progress can be made.\n");
}
