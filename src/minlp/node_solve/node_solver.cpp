/*
 * Builds, configures and tears down the nested solver instance for one MIP node's continuous
 * subproblem. NODEcreateSolver attaches a descriptor, a solver context and work arrays to the
 * node, or, when the node's reuse flag is 1, only refreshes the options of the context it already
 * has. The descriptor carries the dimensions of both problems and the output settings, and
 * nodeForwardPuts receives it back with the nested solver's text. The node owns what is built, and
 * NODEfreeSolver releases it, after ending a hand-off that may still be using the context and
 * arrays. NODEreset and NODEfree go through the same release.
 */
#include "minlp/node_solve/node_solver.h"

#include <math.h>

#include <initializer_list>

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "minlp/basics/mip_services.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_handoff.h"
#include "options/nondefault_options.h"
#include "options/option_validation.h"

namespace {
// Below this size a root subproblem gets crossover iterations, so that
// its solution comes with a basis.
constexpr int SMALL_ROOT_SIZE = 3000;
constexpr int MIN_CROSSOVER_ITERS = 5;
constexpr int MPEC_MAXIT = 1000;
constexpr int STRONG_BRANCH_LP_MAXIT = 10;
constexpr int ACTIVE_SET = 3;

template <class T>
void allocateCell(ODX_context *ctx, T **&cell) {
  resizeBlock(ctx, reinterpret_cast<void **>(&cell), sizeof(T *));
}

NODEsubproblem *createDescriptor(ODX_context *ctx, int nSub, int mSub, int nnzJSub, int nnzHSub, int rootSolve,
                                 MINLPnode *node) {
  NODEsubproblem *d = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&d), sizeof(NODEsubproblem));
  // Attached before the cells are allocated, so from here on NODEfreeSolver can reach the
  // descriptor through the node.
  node->subproblem = d;
  allocateCell(ctx, d->ownerCell);
  allocateCell(ctx, d->masterCutsCell);
  allocateCell(ctx, d->cutsCell);
  const ProblemData &p = ctx->problem;
  d->isNLP = node->isNLP;
  d->isFeasibility = node->isFeasibility;
  d->isFeasPump = node->isFeasPump;
  d->isMPEC = node->isMPEC;
  // These four are the MIP problem's own dimensions, by which the hand-off copies points and
  // answers; the Sub fields below are the nested problem's.
  d->n = p.n;
  d->m = p.m;
  d->nnzJ = p.nnzJ;
  d->nnzH = p.nnzH;
  d->nSub = nSub;
  d->mSub = mSub;
  d->nnzJSub = nnzJSub;
  d->nnzHSub = nnzHSub;
  d->rootSolve = rootSolve;
  d->mipDebug = node->mipDebug;
  d->outsub = node->outsub;
  d->debugLog = node->debugLog;
  d->outlevel = ctx->options.mip_outlevel;
  *d->ownerCell = node;
  return d;
}

// The options every build sets, on new and reused instances alike.
void setNodeOptions(ODX_context *ctx, int nSub, int mSub, int rootSolve, const MINLPnode *node, ODX_context *sub) {
  const OptionFields &mo = ctx->options;
  OptionFields &so = sub->options;
  const bool root = node->parent == nullptr;
  if (node->linearProblem) so.bar_maxcrossit = mo.bar_maxcrossit > MIN_CROSSOVER_ITERS ? mo.bar_maxcrossit : MIN_CROSSOVER_ITERS;
  if (root && nSub + mSub < SMALL_ROOT_SIZE)
    so.bar_maxcrossit = mo.bar_maxcrossit > MIN_CROSSOVER_ITERS ? mo.bar_maxcrossit : MIN_CROSSOVER_ITERS;
  if (node->isMPEC) {
    so.bar_penaltycons = 1;
    so.ms_enable = 1;
    so.ms_maxsolves = 1;
    so.ms_terminate = 2;
    so.maxit = MPEC_MAXIT;
  }
  // Comes after the MPEC block because both write maxit and the strong-branching limit has to win:
  // a nonlinear MPEC node with mip_strong_maxit 20 ends with maxit 20, not 1000. A limit of zero
  // or less counts as 1.
  if (node->isStrongBranch) {
    const int s = mo.mip_strong_maxit > 0 ? mo.mip_strong_maxit : 1;
    // For a linear node the strong-branching limit goes to simplex_maxit and maxit gets a fixed
    // 10; for a nonlinear node the limit is maxit itself.
    if (node->linearProblem) {
      so.simplex_maxit = s;
      so.maxit = STRONG_BRANCH_LP_MAXIT;
    } else {
      so.simplex_maxit = 0;
      so.maxit = s;
    }
  } else {
    so.simplex_maxit = 0;
  }
  so.bar_refinement = 1;
  so.datacheck = 0;
  so.derivcheck = 0;
  // Presolve is off just for linear nodes outside the feasibility pump.
  so.presolve = node->linearProblem && !node->isFeasPump ? 0 : 1;

  if (root && node->isNLP == 1)
    so.algorithm = mo.mip_rootalg;
  else if (node->isNLP == 0)
    so.algorithm = mo.mip_lpalg;
  else
    so.algorithm = mo.mip_nodealg;
  // Overrides whichever algorithm was chosen above, the root's included.
  if (node->reuseSolver == 1) so.algorithm = ACTIVE_SET;

  const bool show = rootSolve == 1 && mo.mip_outlevel >= 3;
  // With mip_outsub 0 the nested solver is silenced, except for a root solve at mip_outlevel 3 or
  // more, whose text nodeForwardPuts may pass on to the MIP's output.
  if (mo.mip_outsub == 0) {
    if (!show) so.outlev = 0;
    sub->lateOptions.debug = 0;
  }
  // The condition groups as (mip_outsub == 2 || show), so either one clears the flag.
  sub->header.quietSetup = mo.mip_outsub == 2 || show ? 0 : 1;

  // Once the MIP's budget is spent the nested limits are 0, not negative:
  // a negative limit would not stop the nested solve.
  const double cpuLeft = fmax(0.0, mo.mip_maxtime_cpu - readCpuTimer(ctx->timers, CPU_TIMER_MIP));
  const double wallLeft = fmax(0.0, mo.mip_maxtime_real - readWallTimer(ctx->timers, TIMER_MIP_TOTAL));
  // Each nested limit is the smaller of the user's own limit and what the MIP has left: with 100 s
  // for the MIP, 70 s used and maxtime_real 50, the node gets 30 s.
  so.maxtime_cpu = fmin(mo.maxtime_cpu, cpuLeft);
  so.ms_maxtime_cpu = fmin(mo.ms_maxtime_cpu, cpuLeft);
  so.maxtime_real = fmin(mo.maxtime_real, wallLeft);
  so.ms_maxtime_real = fmin(mo.ms_maxtime_real, wallLeft);

  sub->header.nodeKindFlag = root ? 1 : 0;
  if (node->isFeasPump) {
    so.honorbnds = 1;
    so.presolve = 1;
  }
}

void allocateBuffers(ODX_context *ctx, int nSub, int mSub, int nnzJSub, int nnzHSub, MINLPnode *node) {
  const ProblemData &p = ctx->problem;
  resizeDoubles(ctx, &node->xSub, (uint64_t)nSub);
  // Multipliers take one entry per constraint plus one per variable; widening each count before
  // adding keeps the sum from overflowing int.
  resizeDoubles(ctx, &node->lambdaSub, (uint64_t)mSub + (uint64_t)nSub);
  if (mSub > 0) resizeDoubles(ctx, &node->cSub, (uint64_t)mSub);
  resizeDoubles(ctx, &node->objGradSub, (uint64_t)nSub);
  if (nnzJSub > 0) resizeDoubles(ctx, &node->jacSub, (uint64_t)nnzJSub);
  if (nnzHSub > 0) resizeDoubles(ctx, &node->hessSub, (uint64_t)nnzHSub);
  resizeDoubles(ctx, &node->hessVecSub, (uint64_t)nSub);
  resizeDoubles(ctx, &node->xOrig, (uint64_t)p.n);
  resizeDoubles(ctx, &node->lambdaOrig, (uint64_t)p.m + (uint64_t)p.n);
}
}  // namespace

// Returns 1 when the node is ready to solve and 0 when a callback cannot be registered. With
// reuseSolver 1 the node must already have its solver; the dimension arguments then serve only the
// small-root test, and the descriptor, callbacks and buffers stay as the earlier build left them.
int NODEcreateSolver(ODX_context *ctx, int nSub, int mSub, int nnzJSub, int nnzHSub, int rootSolve, MINLPnode *node) {
  if (node->reuseSolver != 1) {
    // Releases an earlier build first, since the pointers to it are overwritten below.
    NODEfreeSolver(node);
    NODEsubproblem *d = createDescriptor(ctx, nSub, mSub, nnzJSub, nnzHSub, rootSolve, node);
    ODX_context *sub = ctx->driverResults.mipServices->createSubsolver(nodeForwardPuts, d, SUBSOLVER_NODE);
    // A context is not made only when its memory cannot be had: the MIP
    // solve ends as at any other exhaustion.
    if (sub == nullptr) unwindOutOfMemory(ctx);
    node->solver = sub;
    // The node owns the instance: the unwinding's release frees it.
    if (copyNondefaultOptions(ctx, sub) == ODX_RC_OUT_OF_MEMORY) unwindOutOfMemory(ctx);
    copyParallelOptions(ctx, sub);
  }
  ODX_context *sub = node->solver;
  setNodeOptions(ctx, nSub, mSub, rootSolve, node, sub);

  printMessage(sub, "\n");
  printStarLine(sub, 73);
  printMessage(sub, "**  Beginning solve of a continuous subproblem\n");
  printStarLine(sub, 73);
  printMessage(sub, "\n");
  if (node->reuseSolver == 1) return 1;

  // An LP master is evaluated from its cut sets alone, and in reverse
  // communication a relay whose user callback is missing hands its request
  // to the MIP solve's caller: both get all three relays.
  const CallbackTable &cb = ctx->callbacks;
  const bool all = node->isNLP == 0 || checkCallbacks(ctx) == 0;
  // A refused registration returns with the instance and descriptor still on the node and the
  // buffers not yet sized; NODEfreeSolver is what releases them.
  if ((all || cb.funcCallback != nullptr) && ODX_set_func_callback(sub, nodeForwardFunc) != 0) return 0;
  if ((all || cb.gradCallback != nullptr) && ODX_set_grad_callback(sub, nodeForwardGrad) != 0) return 0;
  if ((all || cb.hessCallback != nullptr) && ODX_set_hess_callback(sub, nodeForwardHess) != 0) return 0;
  allocateBuffers(ctx, nSub, mSub, nnzJSub, nnzHSub, node);
  return 1;
}

int nodeForwardPuts(const char *text, void *descriptor) {
  const NODEsubproblem *d = static_cast<const NODEsubproblem *>(descriptor);
  if (d == nullptr) return 0;
  // The text goes through "%s" so that percent signs in it are not read as conversions.
  if (d->outlevel == 3 && d->rootSolve == 1 && d->parent != nullptr) printMessage(d->parent, "%s", text);
  if (d->mipDebug != 0 && d->debugLog != nullptr && d->outsub != 0) {
    fputs(text, d->debugLog);
    // Flushed after each piece, so the log is current even if the process dies during the solve.
    fflush(d->debugLog);
  }
  return 0;
}

// Accepts null, and tests the solver and the descriptor separately, so either may be missing.
void NODEfreeSolver(MINLPnode *node) {
  if (node == nullptr) return;
  // A nested solve suspended at a request ends before its instance goes.
  NODEendHandoff(node->subproblem);
  if (node->solver != nullptr) {
    node->solver->driverEntries->freeContext(&node->solver);
    node->solver = nullptr;
  }
  if (node->subproblem != nullptr) {
    NODEsubproblem *d = node->subproblem;
    // Frees the cells themselves, not what they point at: ownerCell holds this very node. They go
    // before the descriptor because their addresses are stored in it.
    freeBlock(reinterpret_cast<void **>(&d->ownerCell));
    freeBlock(reinterpret_cast<void **>(&d->masterCutsCell));
    freeBlock(reinterpret_cast<void **>(&d->cutsCell));
    freeBlock(reinterpret_cast<void **>(&node->subproblem));
  }
  for (double **slot : {&node->xSub, &node->lambdaSub, &node->cSub, &node->objGradSub, &node->jacSub, &node->hessSub,
                        &node->hessVecSub, &node->xOrig, &node->lambdaOrig})
    freeDoubles(slot);
}

void NODEreset(MINLPnode *node, int freeSolver) {
  // Must precede NODEclear, as the release finds the solver, descriptor and buffers through the
  // node's fields.
  if (freeSolver) NODEfreeSolver(node);
  NODEclear(node);
}

void NODEfree(MINLPnode *node, int freeSolver) {
  if (node == nullptr) return;
  NODEreset(node, freeSolver);
  // Clears at most the local copy of the pointer; the caller's own still holds the old address and
  // must not be used again.
  freeBlock(reinterpret_cast<void **>(&node));
}
