// The problem definition written to the log for presolve debugging.
#pragma once

#include "context/context.h"

void printProblemDefinition(ODX_context *ctx);
