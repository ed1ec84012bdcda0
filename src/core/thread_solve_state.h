// The calling thread's solve chain and region flag as a whole, exchanged
// when a nested solve suspended on a stack of its own gives the thread
// back: each side keeps its own.
#pragma once

#include "core/context.h"

struct ThreadSolveState {
  const SolveChain *chain;
  bool inRegion;
};

// Puts next in force on the calling thread; returns the state it replaced.
ThreadSolveState exchangeThreadSolveState(ThreadSolveState next);
