// ondrix_newpoint.log: the iterates written when newpoint is saveone or saveall.
#include <stdio.h>

#include "core/log_writer.h"
#include "core/problem_data.h"
#include "core/release.h"

namespace {
// The value of the newpoint option that keeps every iterate.
constexpr int NEWPOINT_SAVEALL = 2;
// Upper limit on the characters taken from the release string.
constexpr int RELEASE_LENGTH = 14;
}  // namespace

// Writes the current iterate, taken from the user-level problem data. The file is opened and
// closed within each call, so no handle outlives it.
void writeNewPoint(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  const int iters = ctx->stats.iters;
  const bool saveAll = ctx->options.newpoint == NEWPOINT_SAVEALL;

  FILE *file = openOutputFile(ctx, "ondrix_newpoint.log", 0, saveAll ? 1 : 0);
  if (file == nullptr) {
    // Warning only at iteration 0 keeps a failing open from repeating the message at later
    // iterates.
    if (iters == 0) printMessage(ctx, "WARNING: Could not open '%s' for writing\n", "ondrix_newpoint.log");
    return;
  }

  if (saveAll && iters == 0) {
    fprintf(file, "%.*s, n=%d, m=%d\n", RELEASE_LENGTH, RELEASE_STRING, p.n, p.m);
  }
  fprintf(file, "Iter=%d, obj=%19.11e\n", iters, p.obj);
  for (int i = 0; i < p.n; i++) {
    if (const char *name = variableName(p, i))
      fprintf(file, "%15s=%19.11e\n", name, p.x[i]);
    else
      fprintf(file, "X[%d]=%19.11e\n", i, p.x[i]);
  }
  // One running index covers all n + m multipliers: n = 3 and m = 2 give L[0] to L[4].
  for (int i = 0; i < p.n + p.m; i++) fprintf(file, "L[%d]=%19.11e\n", i, p.lambda[i]);
  fclose(file);
}
