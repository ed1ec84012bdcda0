// Sweeps of the allocation-failure hook over one solve: the k-th
// allocation fails for the k worth trying.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "core/memory.h"
#include "ondrix.h"
#include "options/option_table.h"
#include "test_support.h"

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

// A string option a nested context is given, with the act_lpsolver its
// copy needs (0: any) and a value (null: a fresh directory).
struct StringOptionCopy {
  int id;
  int lpsolver;
  const char *value;
};
// Every string option copied into nested contexts (the Tuner's own file is
// not).
inline const StringOptionCopy STRING_OPTION_COPIES[] = {
    {ODX_PARAM_BLASOPTIONLIB, 0, "lib test blas.so"},
    {ODX_PARAM_CPLEXLIB, 2, "libcplex.so"},
    {ODX_PARAM_VELTRALIB, 3, "libvltr.so"},
    {ODX_PARAM_OUTDIR, 0, nullptr},
};

// For each string option: run(option, value, withOption, k, &rc) solves
// with the k-th allocation failing and returns the countdown left.  The
// option must add allocations (its copies), and every allocation of the
// solve that fails must end it with -503, or with -501 where the solve ends
// so anyway (CPLEX refused): never with a solve that went on without the
// option.
template <class Run>
void expectStringOptionCopiesEndOnExhaustion(Run &&run) {
  TempDir dir;
  constexpr long COUNTING = 1000000000L;
  for (const StringOptionCopy &c : STRING_OPTION_COPIES) {
    const std::string name = findOptionById(c.id)->name;
    const std::string value = c.value != nullptr ? c.value : dir.path + "/";
    int finalRc = 0, rc = 0;
    const long used = COUNTING - run(c, value, true, COUNTING, &finalRc);
    EXPECT_GT(used, COUNTING - run(c, value, false, COUNTING, &rc)) << name << ": the option reaches no nested context";
    for (long k = 1; k <= used; k++) {
      ASSERT_EQ(run(c, value, true, k, &rc), 0) << name << " k=" << k;
      ASSERT_TRUE(rc == ODX_RC_OUT_OF_MEMORY || (rc == finalRc && rc == ODX_RC_LP_SOLVER_ERR))
          << name << " k=" << k << " rc=" << rc;
    }
  }
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (row.type != OPTION_STRING || row.id == ODX_PARAM_TUNER_OPTIONSFILE) continue;
    const auto listed = [&](const StringOptionCopy &c) { return c.id == row.id; };
    EXPECT_TRUE(std::any_of(std::begin(STRING_OPTION_COPIES), std::end(STRING_OPTION_COPIES), listed)) << row.name;
  }
}
