// The worker machinery the parallel drivers share (several algorithms at
// once, multistart, the Tuner).  Each thread of a driver's OpenMP team owns
// one sub-solver context for the whole run: it prepares it for every trial
// from the driver's context, solves, reports the trial's counts and outcome
// and frees it at the end.  The sub-solver evaluates through forwarding
// callbacks into the driver's context and logs into an optional per-trial
// file.
//
// Nothing here unwinds on a worker thread: worker-side allocations report
// failure by value, failures become codes and flags that the calling thread
// looks at after the region, and every write into the driver's context
// happens under a named critical section.
#pragma once

#include <stdio.h>

#include <atomic>

#include "core/context.h"
#include "core/memory.h"
#include "core/race_detector.h"
#include "core/stop_request.h"
#include "core/subsolver_link.h"
#include "driver/driver_families.h"

// The problem as the workers see it: a least-squares problem has its
// residuals as rows and one multiplier per variable.
struct ProblemDims {
  int leastSquares;
  int n;
  int m;
  int multipliers;
  double *values;     // the driver context's constraint (or residual) values
  double *jacValues;  // its Jacobian (or residual-Jacobian) values
};

// Fills dims from the loaded problem; returns dims->leastSquares.
int queryProblemDims(ODX_context *ctx, ProblemDims *dims);

struct MultiAlgRecord;
struct MultiStartRecord;
struct TunerRecord;

// The one argument record of a driver's region, shared by all its threads.
struct ParallelRunArgs {
  ODX_context *parent;
  MultiAlgRecord **multiAlgSlot;
  MultiAlgRecord *multiAlg;
  MultiStartRecord **multiStartSlot;
  MultiStartRecord *multiStart;
  TunerRecord **tunerSlot;
  TunerRecord *tuner;
  int evalStatus;  // as the driver's ODX_solve received them
  double *obj;
  ProblemDims dims;
  std::atomic<int> runTeamSize{0};
  // Once 1, every thread skips its remaining trials.
  std::atomic<int> stopAll{0};
  // The first failure caught on a worker (0: none); the calling thread
  // raises it after the region (raiseWorkerFailure).
  std::atomic<int> workerFailure{0};
  // 1 once a user's callback ended a trial with -504: the run ends with it.
  std::atomic<int> userTermination{0};
  // The calls the driver's thread works for: the team works for them too.
  const SolveChain *chain = nullptr;
  // Multistart: the outer team size, and the number of the latest start
  // point generated in the deterministic mode (under msstartpt).
  int outerTeamSize = 1;
  int nextSolveNumber = 1;
};

// The arguments of a run for the driver context, as its ODX_solve received
// them; the driver adds its record.
void beginRunArgs(ParallelRunArgs *args, ODX_context *ctx, int evalStatus, double *obj);

// Runs worker(args) on a team of teamSize threads (0: the default team)
// with the BLAS serial, then raises on the calling thread a failure caught
// on a worker.
void runWorkerTeam(ParallelRunArgs *args, int teamSize, void (*worker)(ParallelRunArgs *));

// Size of the per-trial file-name buffer, terminator included.
constexpr int TRIAL_LOG_NAME_SIZE = 100;

// State one worker thread owns for the run.
struct WorkerState {
  const DriverFamily *family;
  ParallelRunArgs *args;
  SubsolverLink *link;
  ODX_context *sub;
  TimerBlock *timers;  // multistart times its start-point evaluations here
  double *x;           // n entries, first the driver context's x
  double *lambda;      // the multiplier count
  double *values;      // m constraint (or residual) values
  int trialsSolved;
  bool ready;          // set-up succeeded: the worker may solve trials
  char trialLogName[TRIAL_LOG_NAME_SIZE];
};

// Stops the run from a worker: the forwarders refuse further evaluations,
// the parent is marked finished (returnCode set when code is not null) and
// no worker starts another trial.
void stopRunFromWorker(ParallelRunArgs *args, const int *code = nullptr);

// Worker start: the link, the timer block, the sub-solver with the
// family's forwarders and the work arrays.  On any failure w->ready is
// false and the run is marked failed (-600, stopAll).
void workerStart(ParallelRunArgs *args, const DriverFamily &family, WorkerState *w);
// Releases everything workerStart made; null-safe.
void workerEnd(WorkerState *w);

// Whether the worker skips its next trial (stopAll, or no sub-solver).
bool skipTrial(const WorkerState *w);

// The sub-solver's options for a trial: defaults, the driver context's
// non-default options, the time limits left to the family's run, and no
// multistart, data check or derivative check.  0, or -503 when memory ran
// out while copying them: the run then stops with -503 and the trial is
// not solved.
int prepareTrialOptions(WorkerState *w);

// The per-trial log of trial number `number` when the family's options ask
// for it; an unopenable file is reported once and ends per-trial logs for
// the run.
void openTrialLog(WorkerState *w, long number);
// Whether a trial banner goes into the open per-trial log.
bool trialBannerWanted(const WorkerState *w);
// Closes the per-trial log when one is open.
void closeTrialLog(WorkerState *w);

// The problem for a trial: loaded with its settings on the worker's first
// trial, restarted from x0 and lambda0 on later ones.  0 or the failing
// code; a failure stops the run with that code.
int prepareTrialProblem(WorkerState *w, const double *x0, const double *lambda0);

// A trial's solve as seen by its driver.
struct TrialOutcome {
  int rc;
  double obj;
  double absFeas, relFeas, absOpt, relOpt;
  double wallSeconds;
  bool stopped;  // the run was stopping: no errors read, no row printed
};

// Solves the prepared trial into the worker's arrays and reads its outcome
// (the errors as 1e20 once the run is stopping).
TrialOutcome solveTrial(WorkerState *w);

// Frees the sub-solver's per-solve state and closes the per-trial log.
void finishTrial(WorkerState *w);

// A user's callback returned -504 on a worker: the whole solve stops, and
// after the final copy (keepUserTermination) the run ends with -504.
void stopRunForUser(ParallelRunArgs *args);
void keepUserTermination(const ParallelRunArgs &args);

// Keeps the first failure caught on a worker and stops the run.
void recordWorkerFailure(ParallelRunArgs *args, int code);

// Runs one trial's body on a worker; a failure caught there is kept for
// the calling thread and stops the run.
template <class Body>
void runTrialOnWorker(ParallelRunArgs *args, Body &&body) {
  const int code = runOnWorker(static_cast<Body &&>(body));
  if (code != 0) recordWorkerFailure(args, code);
}
