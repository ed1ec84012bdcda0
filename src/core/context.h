// ODX_context: the one record every solver instance is made of.  It is
// allocated zero-filled in one piece and made of plain, trivially copyable
// field groups in a fixed order; the checksum and the zeroing of ranges of
// groups depend on that.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <type_traits>

#include "core/driver_entries.h"
#include "core/fields/active_set_state.h"
#include "core/fields/barrier_state.h"
#include "core/fields/best_point.h"
#include "core/fields/blas_fields.h"
#include "core/fields/callback_table.h"
#include "core/fields/context_header.h"
#include "core/fields/deriv_check_state.h"
#include "core/fields/findiff_state.h"
#include "core/fields/initial_point_cache.h"
#include "core/fields/internal_problem_types.h"
#include "core/fields/lock_state.h"
#include "core/fields/mip_results.h"
#include "core/fields/option_fields.h"
#include "core/fields/problem_data.h"
#include "core/fields/quasi_newton_state.h"
#include "core/fields/recovery_point.h"
#include "core/fields/resolved_options.h"
#include "core/fields/run_handles.h"
#include "core/fields/shared_value.h"
#include "core/fields/solve_progress.h"
#include "core/fields/solve_statistics.h"
#include "core/fields/thread_fields.h"
#include "core/fields/tuner_table.h"
#include "core/timers.h"
#include "ondrix.h"

struct ODX_context {
  ContextHeader header;            // validity marker, role flags, API state flags
  OptionFields options;            // every user option
  ResolvedOptions resolved;        // the options in force for the running solve
  pthread_mutex_t contextMutex;    // left out of the checksum
  LockState lockState;             // who holds the mutex; left out of the checksum with it
  LateOptionFields lateOptions;    //   debug and option 999
  CallbackTable callbacks;         // the user's callbacks and user data
  RecoveryPoint recoveryPoint;     // the landing of the running public call
  RunHandles run;                  // log file, running drivers, random state
  ProblemData problem;             // the user's problem as loaded
  InternalProblem internal;        // the problem the algorithms see, with its presolve record
  InitialPointCache initialPoint;  // the start point and its evaluation
  FindiffRCState findiff;          // finite-difference work arrays
  int crossoverBarrierCode;        // the barrier's code when a crossover starts
  BestPoint best;
  DriverResults driverResults;     // parallel-driver and mixed-integer results
  TunerTable tunerTable;           // the Tuner's option lists
  SolveStatistics stats;           // per-solve counters
  TimerBlock *timers;              // allocated with the context
  const DriverEntries *driverEntries;  // installed by the driver floor at creation
  BlasFields blas;                 // the run-time BLAS route
  ThreadFields threads;            // thread set-up
  BarrierRestart barrierRestart;   // barrier re-runs; its release resets it
  SolveProgress progress;          // first of the fields a fresh solve resets
  QuasiNewtonState quasiNewton;    // quasi-Newton Hessian data
  int returnCode;                  // of the current or last solve
  int solveStatus;
  BarrierState barrier;            // the interior-point method
  ActiveSetState activeSet;        // the active-set and SQP methods
  DerivCheckState derivCheck;      //   after the active-set state
  int storedChecksum;              // ends the bytes the checksum sums
};

static_assert(std::is_trivially_copyable<ODX_context>::value,
              "the context record must stay plain data");

// Solve states kept in solveStatus besides the evaluation request codes.
constexpr int SOLVE_STATUS_IDLE = 0;
constexpr int SOLVE_STATUS_RUNNING = 4;
constexpr int SOLVE_STATUS_DONE = 5;

// Returns 0 for a good context, 1 (after its message) for a bad one.
int checkContext(ODX_context *ctx, int silentNull, const char *funcName);

int contextChecksum(const ODX_context *ctx);
void resetResolvedOptions(ODX_context *ctx);

// Token of the calling thread for LockState and RecoveryPoint; never 0.
uintptr_t thisThreadToken();

// The contexts whose locked call a thread works for, innermost first: the
// calls holding a lock on this thread, and for a thread of a parallel
// region those of the thread that started the region.  A worker of a solve
// that calls back into the solving context must be refused, not wait for a
// lock that its own solve holds until the worker is done.
struct SolveChain {
  const ODX_context *ctx;
  const SolveChain *outer;
};

// The chain of the calling thread (null: it works for none).
const SolveChain *solveChainOfThisThread();
// Whether the calling thread works for a locked call on ctx.
bool threadWorksFor(const ODX_context *ctx);
// Whether the calling thread runs the body of a parallel region that a
// locked call started (the team's first thread included).
bool inSolveRegion();

// Held by the body of every parallel region a locked call starts, with the
// chain its starting thread had: the team's threads then work for the same
// calls until the body ends.
class SolveChainScope {
 public:
  explicit SolveChainScope(const SolveChain *chain);
  ~SolveChainScope();
  SolveChainScope(const SolveChainScope &) = delete;
  SolveChainScope &operator=(const SolveChainScope &) = delete;

 private:
  const SolveChain *saved_;
  bool savedInRegion_;
};

// RAII holder of the context mutex for the public calls that change a
// context.  On a thread that works for a call already holding it (a
// callback calling back into the context it was called from, on the
// locking thread or on a worker thread of its solve) it does not lock: the
// caller sees acquired() false and refuses the call with -515.  A thread
// that works for no such call waits for the lock.
class ContextLock {
 public:
  explicit ContextLock(ODX_context *ctx);
  ~ContextLock();
  bool acquired() const { return acquired_; }
  // Unlocks before the end of the scope (ODX_free destroys the mutex).
  void release();
  ContextLock(const ContextLock &) = delete;
  ContextLock &operator=(const ContextLock &) = delete;

 private:
  ODX_context *ctx_;
  bool acquired_;
  SolveChain link_;  // this call's place in the thread's chain while it holds the lock
};

// Lets go of the lock that a call on this thread holds on ctx for the
// lifetime of the object, and takes it back at the end: a call that runs
// another locking call on its own context in between (the mixed-integer
// SQP method running the continuous solve) must not be refused by it.
class ContextLockPause {
 public:
  explicit ContextLockPause(ODX_context *ctx);
  ~ContextLockPause();
  ContextLockPause(const ContextLockPause &) = delete;
  ContextLockPause &operator=(const ContextLockPause &) = delete;

 private:
  ODX_context *ctx_;
  const SolveChain *link_;  // the holding call's link, null when nothing was let go
};
