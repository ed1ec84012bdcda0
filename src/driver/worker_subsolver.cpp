#include "driver/worker_subsolver.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "core/critical_sections.h"
#include "driver/context_lifecycle.h"
#include "driver/forwarding_callbacks.h"
#include "driver/solve_state.h"
#include "linalg/blas/blas_threads.h"
#include "options/nondefault_options.h"
#include "problem/problem_data/problem_loading.h"

namespace {
constexpr double ERRORS_OF_A_STOPPED_TRIAL = 1e20;  // no errors are read from a trial cut short
constexpr int NEWPOINT_USER = 3;                     // newpoint option: the user's newpt callback

// Worker-side blocks come from calloc, not from the memory helpers: an
// exhausted heap must not unwind on a worker thread.
template <class T>
T *allocateOnWorker(int count) {
  return static_cast<T *>(allocateUnguarded((size_t)(count > 0 ? count : 1) * sizeof(T)));
}

// Installs the forwarders of the callbacks the driver context has; 0, or
// nonzero when a setter failed.
int installForwarders(ODX_context *parent, const DriverFamily &family, ODX_context *sub) {
  const CallbackTable &cb = parent->callbacks;
  const ForwarderSet &f = forwarderSet(family.id);
  const bool serial = parent->options.par_concurrent_evals == 0;
  auto funcStep = [&] { return cb.funcCallback ? ODX_set_func_callback(sub, serial ? f.funcSerial : f.func) : 0; };
  auto gradStep = [&] { return cb.gradCallback ? ODX_set_grad_callback(sub, serial ? f.gradSerial : f.grad) : 0; };
  auto hessStep = [&] { return cb.hessCallback ? ODX_set_hess_callback(sub, serial ? f.hessSerial : f.hess) : 0; };
  auto resStep = [&] {
    return cb.lsqResCallback ? ODX_lsq_set_res_callback(sub, serial ? f.lsqResSerial : f.lsqRes) : 0;
  };
  auto jacStep = [&] {
    return cb.lsqJacCallback ? ODX_lsq_set_jac_callback(sub, serial ? f.lsqJacSerial : f.lsqJac) : 0;
  };
  auto newptStep = [&] {
    return cb.newptCallback && parent->options.newpoint == NEWPOINT_USER ? ODX_set_newpt_callback(sub, f.newpoint)
                                                                         : 0;
  };
  int rc = funcStep();
  if (family.id == FAMILY_MULTISTART) {
    rc |= resStep();
    rc |= jacStep();
    rc |= gradStep();
    rc |= hessStep();
  } else {
    rc |= gradStep();
    rc |= hessStep();
    rc |= resStep();
    rc |= jacStep();
  }
  rc |= newptStep();
  return rc;
}

// A per-pair array of the driver context that covers its first `covered`
// pairs only (pairs added after it was set have none).  The setters read
// one entry per pair, so the copy is padded, and the sub-solver is then
// told how many pairs the user's array covered.
struct PairValues {
  const double *values;
  double *padded = nullptr;
  bool outOfMemory = false;
  PairValues(const double *given, int covered, int pairs) : values(given) {
    if (given == nullptr || covered >= pairs) return;
    padded = static_cast<double *>(allocateUnguarded((size_t)pairs * sizeof(double)));
    outOfMemory = padded == nullptr;
    if (outOfMemory) return;
    // Stand-ins only: the covered length keeps them unread.
    for (int k = 0; k < pairs; k++) padded[k] = k < covered ? given[k] : 1.0;
    values = padded;
  }
  ~PairValues() { free(padded); }
};

// The driver context's per-problem settings, in order while each succeeds.
int copyProblemSettings(ODX_context *parent, ODX_context *sub) {
  const ProblemData &p = parent->problem;
  ProblemData &q = sub->problem;
  int rc = 0;
  if (p.numCompCons > 0) rc = ODX_addcompcons(sub, p.numCompCons, p.compIndexList1, p.compIndexList2);
  if (rc == 0 && p.findiffRelStepSizes != nullptr) rc = ODX_set_findiff_relstepsizes(sub, p.findiffRelStepSizes);
  if (rc == 0 && p.feastolsSet) {
    const PairValues cc(p.ccFeasTols, p.ccFeasTolsLength, p.numCompCons);
    if (cc.outOfMemory) return ODX_RC_OUT_OF_MEMORY;
    rc = ODX_set_feastols(sub, p.cFeasTols, p.xFeasTols, cc.values);
    if (rc == 0 && cc.values != nullptr) q.ccFeasTolsLength = p.ccFeasTolsLength;
  }
  if (rc == 0 && p.varScalingsSet) rc = ODX_set_var_scalings(sub, p.varScaleFactors, p.varScaleCenters);
  if (rc == 0 && p.conScalingsSet) {
    const PairValues cc(p.ccScaleFactors, p.ccScaleFactorsLength, p.numCompCons);
    if (cc.outOfMemory) return ODX_RC_OUT_OF_MEMORY;
    rc = ODX_set_con_scalings(sub, p.conScaleFactors, cc.values);
    if (rc == 0 && cc.values != nullptr) q.ccScaleFactorsLength = p.ccScaleFactorsLength;
  }
  if (rc == 0 && p.objScalingSet) rc = ODX_set_obj_scaling(sub, p.objScaling);
  if (rc == 0 && p.linearVarsSet) rc = ODX_set_linearvars(sub, p.linearVars);
  if (rc == 0 && p.namesSet) rc = ODX_set_names(sub, p.objName, p.varNames, p.conNames);
  // The bounds the user asked to keep hold in every trial too.
  if (rc == 0 && p.honorBndsSet) rc = ODX_set_honorbnds(sub, p.honorBnds);
  return rc;
}

// A mixed-integer problem reaches multistart's trials as one.
int loadProblem(ODX_context *parent, ODX_context *sub, const DriverFamily &family, bool leastSquares,
                const double *x0, const double *lambda0) {
  const ProblemData &p = parent->problem;
  if (parent->header.isMipProblem == 1 && family.id == FAMILY_MULTISTART)
    return ODX_mip_init_problem(sub, p.n, p.objGoal, p.objType, p.objFnType, p.xType, p.xLoBnds, p.xUpBnds, p.m,
                                p.cType, p.cFnType, p.cLoBnds, p.cUpBnds, p.nnzJ, p.jacIndexVars, p.jacIndexCons,
                                p.nnzH, p.hessIndexRows, p.hessIndexCols, x0, lambda0);
  if (leastSquares)
    return initLsqProblemData(sub, p.n, p.xLoBnds, p.xUpBnds, p.lsq.numRes, p.lsq.resNnzJ, p.lsq.resJacIndexVars,
                              p.lsq.resJacIndexRes, x0, lambda0);
  return ODX_init_problem(sub, p.n, p.objGoal, p.objType, p.xLoBnds, p.xUpBnds, p.m, p.cType, p.cLoBnds, p.cUpBnds,
                          p.nnzJ, p.jacIndexVars, p.jacIndexCons, p.nnzH, p.hessIndexRows, p.hessIndexCols, x0,
                          lambda0);
}

double secondsSince(const struct timeval &start) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return (double)(now.tv_sec - start.tv_sec) + 1e-6 * (double)(now.tv_usec - start.tv_usec);
}
}  // namespace

int queryProblemDims(ODX_context *ctx, ProblemDims *dims) {
  ProblemData &p = ctx->problem;
  dims->n = p.n;
  if (ctx->header.isLeastSquares == 1 && p.lsq.numRes > 0) {
    dims->leastSquares = 1;
    dims->m = p.lsq.numRes;
    dims->multipliers = p.n;
    dims->values = p.lsq.res;
    dims->jacValues = p.lsq.resJac;
  } else {
    dims->leastSquares = 0;
    dims->m = p.m;
    dims->multipliers = p.n + p.m;
    dims->values = p.c;
    dims->jacValues = p.jac;
  }
  return dims->leastSquares;
}

void beginRunArgs(ParallelRunArgs *args, ODX_context *ctx, int evalStatus, double *obj) {
  args->parent = ctx;
  args->evalStatus = evalStatus;
  args->obj = obj;
  queryProblemDims(ctx, &args->dims);
}

namespace {
// What every thread of a driver's team runs: it sees what the driver's
// thread wrote before the region, and works for the calls that thread
// works for (a callback on it calling into the driver's context is
// refused instead of waiting for the driver's lock).
void runTeamMember(ParallelRunArgs *args, void (*worker)(ParallelRunArgs *)) {
  raceAcquire(args);
  {
    SolveChainScope works(args->chain);
    worker(args);
  }
  raceRelease(args);
}
}  // namespace

void runWorkerTeam(ParallelRunArgs *args, int teamSize, void (*worker)(ParallelRunArgs *)) {
  {
    BlasSingleThread serialBlas;
    args->chain = solveChainOfThisThread();
    raceRelease(args);
    if (teamSize > 0) {
#pragma omp parallel num_threads(teamSize)
      runTeamMember(args, worker);
    } else {
#pragma omp parallel
      runTeamMember(args, worker);
    }
    raceAcquire(args);
  }
  raiseWorkerFailure(args->parent, args->workerFailure);
}

void stopRunForUser(ParallelRunArgs *args) {
  const int code = ODX_RC_USER_TERMINATION;
  args->userTermination = 1;
  stopRunFromWorker(args, &code);
}

void keepUserTermination(const ParallelRunArgs &args) {
  if (args.userTermination != 0) args.parent->returnCode = ODX_RC_USER_TERMINATION;
}

void recordWorkerFailure(ParallelRunArgs *args, int code) {
  int none = 0;
  args->workerFailure.compare_exchange_strong(none, code);
  args->stopAll = 1;
  requestRunStop(args->parent);
}

void workerStart(ParallelRunArgs *args, const DriverFamily &family, WorkerState *w) {
  ODX_context *parent = args->parent;
  const ProblemDims &dims = args->dims;
  *w = WorkerState{};
  w->family = &family;
  w->args = args;
  w->link = allocateOnWorker<SubsolverLink>(1);
  w->timers = allocateOnWorker<TimerBlock>(1);
  if (w->link != nullptr) {
    w->link->parent = parent;
    w->sub = createSubsolverContext(forwarderSet(family.id).puts, w->link, family.subsolverKind);
  }
  w->x = allocateOnWorker<double>(dims.n);
  w->lambda = allocateOnWorker<double>(dims.multipliers);
  w->values = allocateOnWorker<double>(dims.m);
  // Every block above, the sub-solver included, fails only for want of
  // memory: the run ends as any other that ran out of it.
  if (w->sub == nullptr || w->timers == nullptr || w->x == nullptr || w->lambda == nullptr || w->values == nullptr) {
    recordWorkerFailure(args, ODX_RC_OUT_OF_MEMORY);
    return;
  }
  if (installForwarders(parent, family, w->sub) == 0) {
    if (dims.n > 0) memcpy(w->x, parent->problem.x, (size_t)dims.n * sizeof(double));
    w->ready = true;
    return;
  }
  ODX_CRITICAL(parentstate) { parent->returnCode = ODX_RC_INTERNAL_ERROR; }
  args->stopAll = 1;
}

void workerEnd(WorkerState *w) {
  free(w->x);
  free(w->lambda);
  free(w->values);
  if (w->sub != nullptr) ODX_free(&w->sub);
  free(w->timers);
  // Closed whenever open: a run that gave up per-trial logs after an open
  // failure must not leave another worker's file open.
  if (w->link != nullptr) closeTrialLog(w);
  free(w->link);
  *w = WorkerState{};
}

bool skipTrial(const WorkerState *w) { return !w->ready || w->args->stopAll != 0; }

int prepareTrialOptions(WorkerState *w) {
  ODX_context *parent = w->args->parent, *sub = w->sub;
  const DriverFamily &family = *w->family;
  const OptionFields &o = parent->options;
  ODX_reset_params_to_defaults(sub);
  if (copyNondefaultOptions(parent, sub) == ODX_RC_OUT_OF_MEMORY) {
    // A trial without one of the driver context's options would solve
    // another problem than the one asked for.
    recordWorkerFailure(w->args, ODX_RC_OUT_OF_MEMORY);
    return ODX_RC_OUT_OF_MEMORY;
  }
  const double cpuLeft = o.*family.cpuLimit - readCpuTimer(parent->timers, family.cpuSlot);
  const double wallLeft = o.*family.wallLimit - readWallTimer(parent->timers, family.wallSlot);
  ODX_set_double_param(sub, ODX_PARAM_MAXTIME_CPU, fmax(0.0, fmin(o.maxtime_cpu, cpuLeft)));
  ODX_set_double_param(sub, ODX_PARAM_MAXTIME_REAL, fmax(0.0, fmin(o.maxtime_real, wallLeft)));
  ODX_set_int_param(sub, ODX_PARAM_MS_ENABLE, 0);
  ODX_set_int_param(sub, ODX_PARAM_DATACHECK, 0);
  ODX_set_int_param(sub, ODX_PARAM_DERIVCHECK, 0);
  // A presolve the parent's set-up switched off stays off in its trials.
  if (parent->header.presolveOff != 0) ODX_set_int_param(sub, ODX_PARAM_PRESOLVE, 0);
  // The trials of the mixed-integer SQP method's solve list the algorithm
  // that solve runs.
  if (parent->header.misqpSolveAlgorithm != 0)
    ODX_set_int_param(sub, ODX_PARAM_ALGORITHM, parent->header.misqpSolveAlgorithm);
  // The Serial forwarders hold `evals` themselves; a sub-solver holding it
  // around its own evaluations would wait on itself.
  ODX_set_int_param(sub, ODX_PARAM_PAR_CONCURRENT_EVALS, 1);
  // Without a forwarded newpt callback a sub-solver asked to call one would
  // fail every trial.
  if (o.newpoint == NEWPOINT_USER && sub->callbacks.newptCallback == nullptr)
    ODX_set_int_param(sub, ODX_PARAM_NEWPOINT, 0);
  return 0;
}

int prepareTrialProblem(WorkerState *w, const double *x0, const double *lambda0) {
  ODX_context *parent = w->args->parent, *sub = w->sub;
  int rc;
  if (w->trialsSolved == 0) {
    rc = loadProblem(parent, sub, *w->family, w->args->dims.leastSquares == 1, x0, lambda0);
    if (rc == 0) {
      // The driver has set up the threads for the whole run.
      sub->threads.threadSetupDone = 1;
      rc = copyProblemSettings(parent, sub);
    }
  } else {
    rc = ODX_restart(sub, x0, lambda0);
  }
  if (rc >= 0) return rc;
  if (rc == ODX_RC_OUT_OF_MEMORY) {
    // Not a fault of the problem: the driver's context stays usable.
    recordWorkerFailure(w->args, rc);
    return rc;
  }
  w->args->stopAll = 1;
  requestRunStop(parent);
  ODX_CRITICAL(parentstate) {
    parent->header.errorLatched = 1;
    parent->solveStatus = SOLVE_STATUS_DONE;
    parent->returnCode = rc;
  }
  return rc;
}

TrialOutcome solveTrial(WorkerState *w) {
  ODX_context *sub = w->sub;
  ParallelRunArgs *args = w->args;
  TrialOutcome o{};
  struct timeval start;
  gettimeofday(&start, nullptr);
  // Each start point of a mixed-integer problem is a mixed-integer solve,
  // timed by its own clock.
  const bool mip = sub->header.isMipProblem == 1;
  w->link->refusedFunctionEvals = 0;
  if (mip)
    o.rc = ODX_mip_solve(sub, w->x, w->lambda, args->evalStatus, &o.obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                         w->link);
  else
    o.rc = ODX_solve(sub, w->x, w->lambda, args->evalStatus, &o.obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                     w->link);
  o.wallSeconds = mip ? readWallTimer(sub->timers, TIMER_MIP_TOTAL) : secondsSince(start);
  w->trialsSolved++;
  // The trial's count is of the evaluations the user's function served.
  if (!mip) sub->stats.fcEvals -= __atomic_load_n(&w->link->refusedFunctionEvals, __ATOMIC_RELAXED);
  o.stopped = runStopRequested(args->parent);
  if (o.rc == ODX_RC_OUT_OF_MEMORY) {
    // A result cut short by a worker's exhaustion is no result: the run ends
    // with -503 whatever the other trials found.
    recordWorkerFailure(args, o.rc);
  } else if (o.rc == ODX_RC_USER_TERMINATION && !o.stopped) {
    // The user's callback asked to stop, not the run's stop.
    stopRunForUser(args);
  }
  if (o.stopped) {
    o.absFeas = o.relFeas = o.absOpt = o.relOpt = ERRORS_OF_A_STOPPED_TRIAL;
    return o;
  }
  o.absFeas = ODX_get_abs_feas_error(sub);
  o.relFeas = ODX_get_rel_feas_error(sub);
  o.absOpt = ODX_get_abs_opt_error(sub);
  o.relOpt = ODX_get_rel_opt_error(sub);
  const ProblemData &p = sub->problem;
  const double *values = args->dims.leastSquares == 1 ? p.lsq.res : p.c;
  if (args->dims.m > 0 && values != nullptr) memcpy(w->values, values, (size_t)args->dims.m * sizeof(double));
  return o;
}

void finishTrial(WorkerState *w) {
  closeTrialLog(w);
  freeSolveState(w->sub);
  // A trial that failed at its start point latches the sub-solver, which
  // would then refuse the next trial's options and restart; that failure
  // was the trial's result, and the next trial starts afresh.
  w->sub->header.errorLatched = 0;
}

void stopRunFromWorker(ParallelRunArgs *args, const int *code) {
  ODX_context *ctx = args->parent;
  requestRunStop(ctx);
  ODX_CRITICAL(parentstate) {
    if (code != nullptr) ctx->returnCode = *code;
    ctx->solveStatus = SOLVE_STATUS_DONE;
  }
  args->stopAll = 1;
}
