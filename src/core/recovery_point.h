// RecoveryPoint: marks that a public call running on some thread has armed
// this context's landing for unwinding failures (see memory.h).
#pragma once
#include <stdint.h>

struct RecoveryPoint {
  int armedDepth;        // nested arming calls on this context
  uintptr_t ownerThread; // thread that armed the outermost call
};
