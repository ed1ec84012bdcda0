// The problem definition written to the log for presolve debugging.
#pragma once

#include "core/context.h"

void printProblemDefinition(ODX_context *ctx);
