// LockState: who holds a context's mutex.
// Owning floor: core.
#pragma once

#include "core/fields/shared_value.h"

// Which thread holds contextMutex and which one runs the output callback
// (thread tokens, 0 for none).  A call made on the thread that holds the
// lock, from any callback of the call that took it, is refused instead of
// deadlocking on the non-recursive mutex; a message printed from inside the
// output callback cannot be handed to that same callback.
struct LockState {
  SharedWord holder;
  SharedWord outputThread;
};
