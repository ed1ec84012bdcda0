// The problem-definition dump is not built yet.
#include "core/log_writer.h"
#include "problem/problem_dump.h"

void printProblemDefinition(ODX_context *ctx) {
  printMessage(ctx, "--- Debug: the problem definition dump is not available in this build.\n");
}
