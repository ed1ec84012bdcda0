/*
 * Runs the search as a state machine in which each step function does one stage on bb->current,
 * sets bb->state and returns 0 to go on. BBrun tests gap and time before every step, then
 * dispatches on the state. A positive result is a request for the caller, who calls again with the
 * same exchange arrays; the state and the in-progress flags make that call re-enter the
 * interrupted stage. ex.x carries the point from stage to stage, so rounding and trial branching
 * put it back before the node is split.
 */
#include "minlp/search/branch_and_bound.h"

#include <math.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/search/branching.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/search/mip_report.h"
#include "minlp/search/node_builders.h"

namespace {
// A relaxation that reports infeasibility this close to feasible is not
// believed: the node is branched at its midpoint instead of fathomed.
constexpr double UNTRUSTED_INFEASIBILITY = 1e-4;

// Node line types.
constexpr int LINE_PROCESSED = 0;
constexpr int LINE_PRUNED = 1;
constexpr int LINE_INTEGER = 2;
constexpr int LINE_CLOSING = 3;

bool isIntegerType(int type) { return type == ODX_VARTYPE_INTEGER || type == ODX_VARTYPE_BINARY; }

// Positive codes are requests, so they count neither as solved nor as infeasible. For example,
// -150 is solved, -205 is infeasible, and -400 is neither, which the callers treat as a failure.
bool isSolved(int r) { return r >= -199 && r <= 0; }
bool isInfeasible(int r) { return r >= -299 && r <= -200; }

// BBrun returns on BB_FINISHED even when code is 0; without the state change a final 0 would look
// like "go on".
int finish(MINLPbb *bb, int code) {
  bb->state = BB_FINISHED;
  return code;
}

// A node's own nested solver is freed.  The one shared by every node in the
// one-solver mode belongs to the root, which the tree frees once: any other
// node only lets go of it.
void releaseSolver(MINLPbb *bb, MINLPnode *node) {
  // No node is current when the tree was empty at the start, and the gap, time and selection steps
  // still come through here.
  if (node == nullptr) return;
  if (!MINLPreusesSolver(bb->drv)) {
    NODEfreeSolver(node);
    return;
  }
  if (NODEisRoot(node)) return;
  // Attaching empty pieces drops the node's references without freeing what they point to, and
  // clearing the reuse flag goes with it.
  const NodeSolverPieces none{};
  NODEattachSolver(&none, node);
  NODEsetReuse(node, 0);
}

void startTimers(const MINLPbb *bb, int second) { MINLPstartNodeTimers(bb->ctx, bb->debugFlag, second); }
void stopTimers(const MINLPbb *bb, int second, int r) { MINLPstopNodeTimers(bb->ctx, bb->debugFlag, second, r); }

// The nested solver is left attached here; selectNode releases it after publishing. The bound is
// set before it is propagated, since propagation works from the node's own value.
void fathom(MINLPbb *bb, int status, int r, double value) {
  MINLPnode *node = bb->current;
  NODEsetWorstBound(node);
  NODEpropagateBound(node);
  NODEfinish(status, node);
  BBprintNodeLine(bb->drv, -1, r, LINE_PRUNED, value);
  bb->state = BB_SELECT;
}

// One step of the current node's nested solve with its accounting.
int solveStep(MINLPbb *bb, int timer, const EvalExchange &ex, NodeSolveReport *report) {
  // The accounting after this call runs for requests as well as final results, so one relaxation
  // can pass through here several times. The result code is handed on so that the helpers can tell
  // the cases apart.
  const int r = NODEsolveRelaxation(bb->current, ex, report);
  MINLPafterSolve(r, bb->drv, bb->current, report->lpIters, *ex.obj, report->evalTime);
  stopTimers(bb, timer, r);
  return r;
}

void storeResult(MINLPnode *node, const double *x, double obj) {
  NODEstoreSolution(x, node, obj);
  NODEsetBound(node, obj);
  NODEpropagateBound(node);
}

// A node solve that failed: memory running out and the user's stop end the
// search; any other failure branches the node, at the midpoint of its
// integer bounds when midpoint is given, else at x as it stands.
int afterFailure(MINLPbb *bb, int r, int fractional, double obj, double *midpoint) {
  // This test comes first because nothing more may be built or branched after such a result.
  // Otherwise the node keeps its place in the search and is split without a proven result.
  if (MINLPendsSolve(r)) {
    releaseSolver(bb, bb->current);
    return finish(bb, r);
  }
  BBprintNodeLine(bb->drv, fractional, r, LINE_PROCESSED, obj);
  // Only the integer entries of x are overwritten; the branching step then reads its split point
  // from them.
  if (midpoint != nullptr) BBsetMidpoint(bb, bb->current, midpoint);
  bb->state = BB_BRANCH;
  return 0;
}

// The gap test at the top of every pass: 1 when the search is over.
bool gapClosed(MINLPbb *bb, double *x, double *lambda, double *obj, double *c) {
  MINLPdriver *drv = bb->drv;
  const OptionFields &opt = bb->ctx->options;
  if (!MINLPhasIncumbent(drv)) return false;
  // Either tolerance is enough. Written as a negated "less or equal", the test also keeps the
  // search going when a gap is not a number.
  if (!(MINLPabsGap(drv) <= opt.mip_integral_gap_abs || MINLPrelGap(drv) <= opt.mip_integral_gap_rel)) return false;
  MINLPpublish(drv, bb->current);
  releaseSolver(bb, bb->current);
  if (bb->debugFlag) fprintf(bb->debugFile, "Stopping because integrality gap is small enough.\n");
  // The closing line is added only when the node count is not a multiple of the print interval:
  // with an interval of 10 it appears at 23 nodes but not at 30.
  if (opt.mip_outlevel != 0 && MINLPgetNumNodes(drv) % opt.mip_outinterval != 0)
    BBprintNodeLine(drv, bb->fractional, 0, LINE_CLOSING, *obj);
  // The caller's arrays hold the last node's or trial's values until here; they are replaced by
  // the best point found.
  MINLPgetIncumbent(drv, obj, x, lambda, c);
  return true;
}

// Either clock can end the search. The test runs only between steps, so a nested step under way is
// not cut short by it.
bool outOfTime(const MINLPbb *bb) {
  const OptionFields &opt = bb->ctx->options;
  const TimerBlock *t = bb->ctx->timers;
  return readCpuTimer(t, CPU_TIMER_MIP) >= opt.mip_maxtime_cpu || readWallTimer(t, TIMER_MIP_TOTAL) >= opt.mip_maxtime_real;
}

int selectNode(MINLPbb *bb, double *x, double *lambda, double *obj, double *c) {
  MINLPdriver *drv = bb->drv;
  const OptionFields &opt = bb->ctx->options;
  const int r = MINLPpublish(drv, bb->current);
  // Released before the publish result is looked at, so an early return leaves no solver on the
  // node. It must follow the publish, which still takes the node.
  releaseSolver(bb, bb->current);
  if (r < 0) return finish(bb, r);
  // Zero or less means no limit. The test precedes the selection: with a limit of 50 and 50 nodes
  // counted, no further node is taken.
  if (opt.mip_maxnodes > 0 && MINLPgetNumNodes(drv) >= opt.mip_maxnodes)
    return finish(bb, MINLPhasIncumbent(drv) ? ODX_RC_MIP_NODE_LIMIT_FEAS : ODX_RC_MIP_NODE_LIMIT_INFEAS);
  bb->current = TREEselect(bb->current, bb->tree, MINLPincumbentValue(drv));
  if (bb->debugFlag) {
    fprintf(bb->debugFile, "Selected the next node for MINLP BB to be (%p).\n", (void *)bb->current);
    if (bb->current != nullptr) NODEdump(bb->debugFile, bb->current, "Next selected node");
  }
  if (bb->current == nullptr) {
    if (bb->debugFlag) fprintf(bb->debugFile, "No more nodes in the tree, all done.\n");
    const int found = MINLPgetIncumbent(drv, obj, x, lambda, c);
    return finish(bb, found ? ODX_RC_MIP_EXH_FEAS : ODX_RC_MIP_EXH_INFEAS);
  }
  // Counted per selection, so a node that strong branching put back on the active list counts
  // again when it is taken once more.
  MINLPaddNode(drv);
  bb->state = BB_RELAX_SETUP;
  return 0;
}

int setUpRelaxation(MINLPbb *bb) {
  MINLPdriver *drv = bb->drv;
  MINLPnode *node = bb->current;
  int r = MINLPcountSolve(drv, "BB MINLP-R");
  if (r < 0) return finish(bb, r);
  // In the one-solver mode the shared instance has to be on the node before the relaxation is
  // built; releaseSolver detaches it again later.
  if (MINLPreusesSolver(drv)) NODEattachSolver(&TREEgetSharedSolver(bb->tree), node);
  r = NODEinitAppRelaxation(bb->ctx, bb->cuts, bb->lowerBounds, bb->upperBounds, node);
  // The count still belongs to the previous node; -1 marks it unknown until checkIntegrality sets
  // it.
  bb->fractional = -1;
  // Contradictory bounds are found while building, so the node is fathomed without a solve. No
  // objective exists yet, hence 0.0 in its line.
  if (r == ODX_RC_INFEAS_CON_BOUNDS || r == ODX_RC_INFEAS_VAR_BOUNDS) {
    fathom(bb, NODE_INFEASIBLE, r, 0.0);
    return 0;
  }
  if (r < 0) {
    if (bb->debugFlag) printMessage(bb->ctx, "ERROR: NODEinitAppRelaxation failed.\n");
    return finish(bb, r);
  }
  // Started here and not in the solve step, because that step is entered again after every
  // request.
  startTimers(bb, TIMER_MIP_RELAXED);
  bb->state = BB_RELAX_SOLVE;
  return 0;
}

int solveRelaxation(MINLPbb *bb, const EvalExchange &ex) {
  MINLPdriver *drv = bb->drv;
  MINLPnode *node = bb->current;
  NodeSolveReport report{};
  const int r = solveStep(bb, TIMER_MIP_RELAXED, ex, &report);
  // The state stays BB_RELAX_SOLVE, so the next call continues this same solve.
  if (r > 0) return r;
  bb->relaxStatus = r;
  if (isInfeasible(r)) {
    // With code -205, an error of 5e-5 leads to a branch at the midpoint, while 3e-2 fathoms the
    // node.
    if (report.absFeasError < UNTRUSTED_INFEASIBILITY) return afterFailure(bb, r, -1, *ex.obj, ex.x);
    fathom(bb, NODE_INFEASIBLE, r, *ex.obj);
    return 0;
  }
  if (isSolved(r)) {
    storeResult(node, ex.x, *ex.obj);
    // Runs before the comparison with the incumbent, so the pseudo-costs also learn from nodes
    // that are pruned just below. It follows storeResult because it takes its data from the node.
    if (bb->pseudoCosts != nullptr) PSEUDOupdateFromNode(bb->ctx, node, bb->pseudoCosts);
    if (MINLPisBetter(drv, *ex.obj)) {
      bb->state = BB_INTEGRALITY;
    } else {
      // Not done through fathom, which would overwrite the bound just stored with the worst one.
      NODEfinish(NODE_BOUND_NOT_GOOD_ENOUGH, node);
      BBprintNodeLine(drv, -1, r, LINE_PRUNED, *ex.obj);
      bb->state = BB_SELECT;
    }
    return 0;
  }
  return afterFailure(bb, r, -1, *ex.obj, ex.x);
}

int checkIntegrality(MINLPbb *bb, const double *x, double obj) {
  ODX_context *ctx = bb->ctx;
  MINLPdriver *drv = bb->drv;
  MINLPnode *node = bb->current;
  bb->fractional = MINLPcountFractional(ctx, x);
  if (bb->fractional > 0) {
    BBprintNodeLine(drv, bb->fractional, bb->relaxStatus, LINE_PROCESSED, obj);
    bb->state = BB_ROUNDING;
    return 0;
  }
  bool limitHit = false;
  // The integral relaxation point supplies the values at which the integers are fixed, and the new
  // problem is built on the same node. When limitHit is set, r is already the search's final code.
  const int r = MINLPbuildFixedInt(drv, "BB MINLP(y_k)", x, node, &limitHit);
  if (limitHit) return finish(bb, r);
  if (r < 0) {
    releaseSolver(bb, node);
    NODEfinish(NODE_SOLVER_ERROR, node);
    if (bb->debugFlag) printMessage(ctx, "ERROR: NODEinitAppFixedInt failed.\n");
    return finish(bb, r);
  }
  startTimers(bb, TIMER_MIP_FIXED_INT);
  bb->state = BB_FIXED_SOLVE;
  return 0;
}

int solveFixedInt(MINLPbb *bb, const EvalExchange &ex) {
  MINLPdriver *drv = bb->drv;
  MINLPnode *node = bb->current;
  NodeSolveReport report{};
  const int r = solveStep(bb, TIMER_MIP_FIXED_INT, ex, &report);
  if (r > 0) return r;
  // Infeasibility with the integers fixed at one point says nothing about the node's other integer
  // points, so the node is branched and not fathomed. No midpoint is set: x stays as the solve
  // left it.
  if (isInfeasible(r)) return afterFailure(bb, r, -1, *ex.obj, nullptr);
  if (isSolved(r)) {
    storeResult(node, ex.x, *ex.obj);
    // The incumbent has to be updated before any of the exits below, which publish or end the
    // search on the strength of it.
    MINLPupdateIncumbent(drv, ex.x, ex.lambda, ex.c, *ex.obj,
                         {report.absFeasError, report.relFeasError, report.absOptError, report.relOptError});
    BBprintNodeLine(drv, bb->fractional, r, LINE_INTEGER, *ex.obj);
    // The root covers the whole problem, so an integer-feasible result there ends the search with
    // 0.
    if (NODEisRoot(node)) {
      MINLPpublish(drv, node);
      releaseSolver(bb, node);
      return finish(bb, 0);
    }
    NODEfinish(NODE_INTEGER_FEASIBLE, node);
    if (bb->ctx->options.mip_terminate == 1) {
      MINLPpublish(drv, node);
      releaseSolver(bb, node);
      return finish(bb, ODX_RC_MIP_TERM_FEAS);
    }
    // This state only leads on to selection, but the extra pass lets the gap test see the new
    // incumbent.
    bb->state = BB_BRANCHED;
    return 0;
  }
  return afterFailure(bb, r, bb->fractional, *ex.obj, nullptr);
}

// Tries to turn the fractional relaxation solution of the current node into
// an integer-feasible point before the node is branched on.  x goes back
// to the relaxation solution afterwards, so branching sees the node's own
// point.
int roundNode(MINLPbb *bb, const EvalExchange &ex) {
  MINLPdriver *drv = bb->drv;
  const OptionFields &opt = bb->ctx->options;
  if (opt.mip_rounding == 1) {
    bb->state = BB_BRANCH;
    return 0;
  }
  // The flag keeps a resumed call from starting the timer twice and from saving a trial point over
  // the relaxation point that ROUNDrestorePoint needs.
  if (!bb->roundingInProgress) {
    startWallTimer(bb->ctx->timers, TIMER_MIP_ROUNDING);
    ROUNDstart(ex.x, bb->rounding);
    bb->roundingInProgress = 1;
  }
  PointErrors errors{};
  const int r = ROUNDrun(bb->rounding, drv, bb->current, bb->cuts, ex, &errors);
  // The flag and the wall timer are left running, so the time the caller spends on the evaluation
  // counts as rounding time.
  if (MINLPisRequest(r)) return r;
  bb->roundingInProgress = 0;
  if (MINLPendsSolve(r)) {
    stopWallTimer(bb->ctx->timers, TIMER_MIP_ROUNDING);
    releaseSolver(bb, bb->current);
    return finish(bb, r);
  }
  if (r == 0) {
    // The comparison must precede the update: afterwards the objective would be measured against
    // itself. On early termination x keeps the rounded point, as the restore below is skipped.
    if (MINLPisBetter(drv, *ex.obj)) BBprintRoundingLine(drv, *ex.obj);
    MINLPupdateIncumbent(drv, ex.x, ex.lambda, ex.c, *ex.obj, errors);
    if (opt.mip_terminate == 1) {
      stopWallTimer(bb->ctx->timers, TIMER_MIP_ROUNDING);
      releaseSolver(bb, bb->current);
      return finish(bb, ODX_RC_MIP_TERM_FEAS);
    }
  }
  ROUNDrestorePoint(bb->rounding, ex.x);
  stopWallTimer(bb->ctx->timers, TIMER_MIP_ROUNDING);
  bb->state = BB_BRANCH;
  return 0;
}
// Rule 3 asks for trials outright, rule 2 only when pseudo-costs are initialised by them. With a
// strong level of 10, a node at level 11 is branched without trials.
bool usesStrongBranching(const MINLPbb *bb) {
  const OptionFields &opt = bb->ctx->options;
  const bool rule = opt.mip_branchrule == 3 || (opt.mip_branchrule == 2 && opt.mip_pseudoinit == 2);
  return rule && bb->strongBranch != nullptr && NODEgetLevel(bb->current) <= opt.mip_strong_level;
}

// Trial children of the current node before it is branched on; resumable
// through the trials' requests.  The node is then fathomed when the trials
// proved it infeasible, solved again when they tightened its bounds, and
// branched otherwise.
int strongBranch(MINLPbb *bb, const EvalExchange &ex) {
  MINLPstrongBranch *sb = bb->strongBranch;
  MINLPnode *node = bb->current;
  if (!bb->strongInProgress) {
    startWallTimer(bb->ctx->timers, TIMER_MIP_STRONG_BRANCH);
    // Zero means there is nothing to try; strongDone then skips the loop and the outcome is judged
    // directly.
    const int any = SBinit(bb->pseudoCosts, node, sb);
    bb->strongInProgress = any;
    bb->strongDone = any ? 0 : 1;
  }
  // Zero from SBstep asks for another step. A negative result leaves the loop: one that ends the
  // solve stops the search, and any other falls through to the outcome gathered so far.
  while (!bb->strongDone) {
    const int r = SBstep(sb, bb->drv, bb->pseudoCosts, node, bb->cuts, ex);
    if (MINLPisRequest(r)) return r;
    if (r < 0) {
      bb->strongInProgress = 0;
      bb->strongDone = 1;
      if (MINLPendsSolve(r)) {
        stopWallTimer(bb->ctx->timers, TIMER_MIP_STRONG_BRANCH);
        NODEfreeSolver(node);
        return finish(bb, r);
      }
    }
  }
  // The trials solve into the same arrays, so the node's point must be back before BRANCHselect
  // reads it.
  SBrestorePoint(sb, ex.x);
  if (SBnodeInfeasible(sb)) {
    fathom(bb, NODE_INFEASIBLE, ODX_RC_INFEASIBLE, *ex.obj);
  } else if (SBboundsTightened(sb)) {
    // The node goes back on the active list without being finished or split; when selected again,
    // its relaxation is solved under the tighter bounds.
    TREEaddActive(node, bb->tree);
    bb->state = BB_SELECT;
  } else {
    NODEfinish(NODE_BRANCHED, node);
    BRANCHselect(bb->drv, ex.x, node);
    bb->state = BB_BRANCHED;
  }
  // A flag left set would make the next node skip SBinit and continue with this node's trials.
  bb->strongInProgress = bb->strongDone = 0;
  stopWallTimer(bb->ctx->timers, TIMER_MIP_STRONG_BRANCH);
  return 0;
}
}  // namespace

// The tree, driver, pseudo-costs, cuts and bound arrays are borrowed and must outlive the record;
// BBfree releases only the rounding and strong-branching records and the block itself.
MINLPbb *BBcreate(ODX_context *ctx, int debugFlag, FILE *debugFile, MINLPdriver *drv, MINLPtree *tree,
                  MINLPpseudoCosts *pseudoCosts, MINLPlinearCons *cuts, const double *lowerBounds,
                  const double *upperBounds) {
  MINLPbb *bb = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&bb), sizeof(MINLPbb));
  bb->ctx = ctx;
  bb->drv = drv;
  bb->state = BB_NEW;
  bb->debugFlag = debugFlag;
  bb->debugFile = debugFile;
  bb->tree = tree;
  bb->pseudoCosts = pseudoCosts;
  bb->cuts = cuts;
  bb->lowerBounds = lowerBounds;
  bb->upperBounds = upperBounds;
  bb->fractional = -1;
  // A record half built when memory runs out is released on the way out.
  struct Release {
    MINLPbb *bb;
    ~Release() { BBfree(bb); }
  } release{bb};
  bb->rounding = ROUNDcreate(ctx, debugFlag, debugFile);
  const int rule = ctx->options.mip_branchrule;
  if (rule == 2 || rule == 3) bb->strongBranch = SBcreate(ctx, debugFlag, debugFile);
  // Disarms the guard, so ownership passes to the caller.
  release.bb = nullptr;
  return bb;
}

void BBfree(MINLPbb *bb) {
  if (bb == nullptr) return;
  ROUNDfree(bb->rounding);
  SBfree(bb->strongBranch);
  freeBlock(reinterpret_cast<void **>(&bb));
}

// Bounds are those in force along the node's path, not the global ones. [0, 5] gives 2.5 and
// children [0, 2] and [3, 5]; [2, 4] gives the integral 3, which BRANCHonVariable still splits
// into [2, 3] and [4, 4]. Continuous entries are left alone.
void BBsetMidpoint(const MINLPbb *bb, const MINLPnode *node, double *x) {
  const ProblemData &p = bb->ctx->problem;
  for (int i = 0; i < p.n; i++) {
    if (!isIntegerType(p.xType[i])) continue;
    const double lo = NODEpathLowerBound(node, bb->lowerBounds, i);
    const double up = NODEpathUpperBound(node, bb->upperBounds, i);
    x[i] = lo + (up - lo) * 0.5;
  }
}

int BBrun(MINLPbb *bb, const EvalExchange &ex) {
  MINLPdriver *drv = bb->drv;
  if (bb->state == BB_NEW) {
    // The first node is branched straight away and not solved here, so ex.x must already hold its
    // point on the first call.
    bb->current = TREEselect(nullptr, bb->tree, MINLPincumbentValue(drv));
    bb->roundingInProgress = 0;
    bb->strongInProgress = bb->strongDone = 0;
    bb->state = bb->current != nullptr ? BB_BRANCH : BB_SELECT;
  }
  for (;;) {
    // Also tested when a call resumes a request, so the search can end in the middle of a node's
    // solve.
    if (gapClosed(bb, ex.x, ex.lambda, ex.obj, ex.c)) return finish(bb, 0);
    if (outOfTime(bb)) {
      releaseSolver(bb, bb->current);
      return finish(bb, MINLPhasIncumbent(drv) ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS);
    }
    int r = 0;
    switch (bb->state) {
      case BB_SELECT: r = selectNode(bb, ex.x, ex.lambda, ex.obj, ex.c); break;
      case BB_RELAX_SETUP: r = setUpRelaxation(bb); break;
      case BB_RELAX_SOLVE: r = solveRelaxation(bb, ex); break;
      case BB_INTEGRALITY: r = checkIntegrality(bb, ex.x, *ex.obj); break;
      case BB_FIXED_SOLVE: r = solveFixedInt(bb, ex); break;
      case BB_ROUNDING: r = roundNode(bb, ex); break;
      case BB_BRANCH:
        if (usesStrongBranching(bb)) {
          r = strongBranch(bb, ex);
          break;
        }
        // Plain branching works on x alone and makes no request, so it completes in one pass.
        NODEfinish(NODE_BRANCHED, bb->current);
        BRANCHselect(drv, ex.x, bb->current);
        bb->state = BB_SELECT;
        break;
      case BB_BRANCHED: bb->state = BB_SELECT; break;
      default:
        // Not called again after a final result; a call anyway must not
        // loop.
        return ODX_RC_INTERNAL_ERROR;
    }
    // A nonzero r is either a request, with the state kept for resuming, or a final code. Zero
    // continues the loop unless the search has finished.
    if (r != 0 || bb->state == BB_FINISHED) return r;
  }
}
