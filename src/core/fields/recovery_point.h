// RecoveryPoint: marks that a public call running on some thread has armed
// this context's landing for unwinding failures (see memory.h).
// Owning floor: core.
#pragma once

#include "core/fields/shared_value.h"

struct RecoveryPoint {
  SharedInt armedDepth;    // nested arming calls on this context
  SharedWord ownerThread;  // thread that armed the outermost call
};
