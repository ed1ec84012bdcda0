// Pieces the three solver kits share: starting the engine of a workspace
// and turning engine reports into the kits' statuses.
#pragma once

#include <stdint.h>

#include "linalg/linsolver_workspace.h"
#include "linalg/mumps_kit.h"

struct ODX_context;

// The workspace's engine, created on first use.  Null when it cannot start
// (the report says why).
MumpsEngine *workspaceEngine(ODX_context *ctx, LinsolverWorkspace *ws, EngineReport *report);

// Memory exhaustion in the MA27 and MA57 kits: log, record -503 and unwind
// to the recovery point, as the allocator does.
[[noreturn]] void unwindEngineOutOfMemory(ODX_context *ctx);

// INFO(1) of the MA27 and MA57 kits for a failed engine report (status not
// ENGINE_OK); unwinds for memory exhaustion.
int64_t hslFailureStatus(ODX_context *ctx, const EngineReport &report);

// Negative eigenvalues as the kits report them: negative and null pivots.
inline int64_t reportedNegativeEigenvalues(const EngineReport &r) { return r.negativePivots + r.nullPivots; }
