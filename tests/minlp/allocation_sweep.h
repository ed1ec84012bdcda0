// Sweeps of the allocation-failure hook over one solve: the k-th
// allocation fails for the k worth trying.
#pragma once

#include <gtest/gtest.h>

#include "core/memory.h"

// The allocations one run of `solve` makes (the hook counting, none
// failing).
template <class Solve>
long countAllocations(Solve &&solve) {
  constexpr long PLENTY = 1000000000L;
  setAllocationFailureCountdown(PLENTY);
  solve();
  const long used = PLENTY - allocationFailureCountdown();
  setAllocationFailureCountdown(0);
  return used;
}

// Runs attempt(k) for every k up to `dense`, every `stride`-th after it and
// the last `tail` ones of `total`: the set-up paths are tried one by one,
// the long middle of a solve by samples (under the sanitizers every run
// costs a whole solve).
template <class Attempt>
void sweepAllocations(long total, long dense, long stride, long tail, Attempt &&attempt) {
  for (long k = 1; k <= total; k++) {
    if (k > dense && k <= total - tail && (k - dense) % stride != 0) continue;
    attempt(k);
  }
}
