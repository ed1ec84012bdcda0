// A guard around every algorithm run of the process: the barrier and the
// active-set entries are replaced by wrappers that copy the context's
// options and resolved options byte for byte before the run and compare
// after it.  Nested contexts (SQP's QP subsolves, mixed-integer node
// solves) run through the same driver, so their runs are guarded too.  The
// modes the algorithms switched are counted, so that a table of solves can
// show it reached the switches it is meant to exercise.
#pragma once

#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "activeset/iteration/active_set_solve.h"
#include "core/context.h"
#include "driver/single_alg_driver.h"

struct OptionGuardTally {
  int barrierRuns = 0;
  int activeSetRuns = 0;
  int feasibilityPhases = 0;  // barrier runs that entered the feasibility phase
  int muRuleFallbacks = 0;    // barrier runs that ended on the monotone mu rule from another
  int boundModeChanges = 0;   // barrier runs that ended honouring bounds they did not at the start
  int penaltyChanges = 0;     // active-set runs whose penalty parameter moved
  int crossovers = 0;         // active-set runs that continued a barrier run
  std::vector<std::string> changed;  // "barrier: options", ... for each run that wrote one
};

namespace option_guard {

inline std::mutex &lock() {
  static std::mutex m;
  return m;
}
inline OptionGuardTally &tally() {
  static OptionGuardTally t;
  return t;
}

struct Snapshot {
  unsigned char options[sizeof(OptionFields)];
  unsigned char resolved[sizeof(ResolvedOptions)];
  unsigned char late[sizeof(LateOptionFields)];
  explicit Snapshot(const ODX_context *ctx) {
    memcpy(options, &ctx->options, sizeof options);
    memcpy(resolved, &ctx->resolved, sizeof resolved);
    memcpy(late, &ctx->lateOptions, sizeof late);
  }
  void compare(const ODX_context *ctx, const char *algorithm, std::vector<std::string> *changed) const {
    if (memcmp(options, &ctx->options, sizeof options) != 0) changed->push_back(std::string(algorithm) + ": options");
    if (memcmp(resolved, &ctx->resolved, sizeof resolved) != 0)
      changed->push_back(std::string(algorithm) + ": resolved options");
    if (memcmp(late, &ctx->lateOptions, sizeof late) != 0)
      changed->push_back(std::string(algorithm) + ": late options");
  }
};

inline void guardedBarrier(ODX_context *ctx) {
  const Snapshot before(ctx);
  const BarrierModes start = ctx->barrier.modes;
  runBarrier(ctx);
  const BarrierModes &end = ctx->barrier.modes;
  std::lock_guard<std::mutex> hold(lock());
  OptionGuardTally &t = tally();
  t.barrierRuns++;
  if (ctx->barrierRestart.feasPhaseCount > 0) t.feasibilityPhases++;
  if (start.muRule != 1 && end.muRule == 1) t.muRuleFallbacks++;
  if (start.honorBnds != end.honorBnds) t.boundModeChanges++;
  before.compare(ctx, "barrier", &t.changed);
}

inline void guardedActiveSet(ODX_context *ctx) {
  const Snapshot before(ctx);
  const double nu = ctx->activeSet.modes.nu;
  const bool crossover = ctx->progress.crossoverActive != 0;
  activeSetSolve(ctx);
  std::lock_guard<std::mutex> hold(lock());
  OptionGuardTally &t = tally();
  t.activeSetRuns++;
  if (ctx->activeSet.modes.nu != nu) t.penaltyChanges++;
  if (crossover) t.crossovers++;
  before.compare(ctx, "active set", &t.changed);
}

// Installs the wrappers for its lifetime, with a fresh tally.
struct Installed {
  Installed() {
    tally() = OptionGuardTally{};
    setAlgorithmFakes(guardedBarrier, guardedActiveSet);
  }
  ~Installed() { setAlgorithmFakes(nullptr, nullptr); }
  Installed(const Installed &) = delete;
  Installed &operator=(const Installed &) = delete;
  OptionGuardTally result() const {
    std::lock_guard<std::mutex> hold(lock());
    return tally();
  }
};

}  // namespace option_guard
