/*
 * Drives a mixed-integer solve as a resumable state machine. MINLPrun evaluates the start point,
 * gathers linear structure and cuts, solves the root relaxation, may run a heuristic, then hands
 * control to branch and bound or the hybrid method; the mixed-integer SQP choice skips the root
 * and the tree. A positive return asks the caller to evaluate and call again with the same
 * exchange, and the driver's state field says where to resume. The root, the heuristic and the
 * fixed-integer solve pass integer points to one incumbent, kept in the driver beside the tree,
 * whose root bound supplies the gaps.
 */
#include "minlp/search/minlp_driver.h"

#include <math.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"
#include "minlp/search/heuristic.h"
#include "minlp/basics/knapsack_cuts.h"
#include "minlp/search/branch_and_bound.h"
#include "minlp/search/hybrid_qg.h"
#include "minlp/search/mip_report.h"
#include "minlp/search/misqp.h"
#include "minlp/search/node_builders.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_solver.h"
#include "options/option_validation.h"
#include "problem/measures/error_measures.h"

namespace {
// Stands for infinity in objectives, gaps and error measures that are not known yet.
constexpr double INF = 1e20;
// A start point this close to feasible may be the first incumbent.
constexpr double START_INCUMBENT_FEAS_TOL = 1e-8;


// Result classes of a nested solve.
bool isSolved(int r) { return r >= -199 && r <= 0; }
// Codes from -399 to -300 belong to none of these three classes, so the root solve treats them as
// plain failures that end the search.
bool isInfeasible(int r) { return r >= -299 && r <= -200; }
bool isLimit(int r) { return r >= -499 && r <= -400; }

// Both this and finishState make the end final: a further MINLPrun call lands in the terminal case
// and gets ODX_RC_INTERNAL_ERROR instead of resuming.
int failState(MINLPdriver *drv, int code) {
  drv->state = MINLP_FAILED;
  return code;
}

int finishState(MINLPdriver *drv, int code) {
  drv->state = MINLP_FINISHED;
  return code;
}

// With reuse on, the root's solver is the one shared through the tree, so it must not be freed
// here on its own.
void releaseRootSolver(MINLPdriver *drv) {
  if (!drv->reuseSolver) NODEfreeSolver(TREEgetRoot(drv->tree));
}

// The constant terms of the linear rows at the start point: c - J x.
void storeRowConstants(MINLPdriver *drv, const double *x, const double *c, const double *jac) {
  ODX_context *ctx = drv->ctx;
  const ProblemData &p = ctx->problem;
  if (p.m <= 0) return;
  // A reference to the context's own pointer, so that the resize below updates the context and not
  // a local copy.
  double *&rowConst = ctx->internal.presolve.rowConst;
  // The presolve leaves the array out when it is switched off.
  resizeDoubles(ctx, &rowConst, (uint64_t)p.m);
  ScratchBlock<double> jx(ctx, (uint64_t)p.m);
  cooMatVec(ctx, 0, p.n, p.m, p.nnzJ, jac, p.jacIndexCons, p.jacIndexVars, x, jx.get());
  // A linear row is c(x) = Jx + k, so k follows from a single point. For the row 2x + 3 at x = 4,
  // c is 11, Jx is 8 and the constant is 3. Nonlinear rows have no such constant and get 0. The
  // result holds only if c and jac were both evaluated at this x.
  for (int i = 0; i < p.m; i++) rowConst[i] = p.cType[i] == ODX_CONTYPE_LINEAR ? c[i] - jx.get()[i] : 0.0;
}

// The structure step after the start point was evaluated.
void structureStep(MINLPdriver *drv, const double *x, const double *c, const double *jac) {
  ODX_context *ctx = drv->ctx;
  storeRowConstants(drv, x, c, jac);
  drv->gubs = GUBcreate(ctx, jac);
  printMessage(ctx, "Ondrix detected %d GUB constraints\n", GUBgetNumber(drv->gubs));
  if (drv->debugFlag) GUBdump(drv->debugFile, drv->gubs, "GUBs in the application");
  // The cut store exists even when knapsack cuts are switched off, because the root, the heuristic
  // and the methods all take it as an argument.
  drv->cuts = CUTScreate(ctx->problem.n, ctx);
  if (ctx->options.mip_knapsack != 0) {
    int examined, covers;
    CUTSaddKnapsack(ctx, jac, drv->debugFlag, drv->cuts, &examined, &covers);
    printMessage(ctx, "Ondrix derived %d knapsack covers after examining %d constraints\n", covers, examined);
    if (drv->debugFlag) CUTSdump(drv->debugFile, drv->cuts, "Cuts after knapsack");
  }
  drv->state = MINLP_ROOT_SETUP;
}

// Creates the tree, tries the start point as incumbent and prepares the root relaxation without
// solving it. The tree must come first, since the steps below fetch the root from it.
int rootSetup(MINLPdriver *drv, const double *x, const double *lambda, const double *c, double obj) {
  ODX_context *ctx = drv->ctx;
  const ProblemData &p = ctx->problem;
  const OptionFields &opt = ctx->options;
  drv->tree = TREEcreate(ctx, opt.mip_selectrule, drv->debugFlag, drv->debugFile, p.objGoal, opt.mip_outsub,
                         drv->reuseSolver, drv->linear);
  if (MINLPcountFractional(ctx, x) == 0) {
    double varErr, conErr;
    const double feas =
        computeFeasError(p.n, p.m, x, p.xLoBnds, p.xUpBnds, c, p.cLoBnds, p.cUpBnds, &varErr, &conErr);
    // No optimality error has been measured at the start point, hence INF for both. The
    // feasibility error is passed as an absolute value with relative part 0, which makes the
    // stored scale 1.
    if (feas <= START_INCUMBENT_FEAS_TOL) MINLPupdateIncumbent(drv, x, lambda, c, obj, {feas, 0.0, INF, INF});
  }
  // For other branch rules the pointer stays null, and rootSolve tests it before initializing the
  // pseudo costs.
  if (opt.mip_branchrule == 2 || opt.mip_branchrule == 3) drv->pseudoCosts = PSEUDOcreate(ctx);
  int r = MINLPcountSolve(drv, "Root MINLP-R");
  // Running into the solve limit is a regular end, so it finishes the driver; a relaxation that
  // cannot be built marks it failed.
  if (r < 0) return finishState(drv, r);
  MINLPnode *root = TREEgetRoot(drv->tree);
  r = NODEinitAppRelaxation(ctx, drv->cuts, drv->lowerBounds, drv->upperBounds, root);
  if (r < 0) {
    if (drv->debugFlag) printMessage(ctx, "ERROR: NODEinitAppRelaxation failed at root.\n");
    return failState(drv, r);
  }
  if (drv->reuseSolver) TREEsetSharedSolver(root, drv->tree);
  MINLPaddNode(drv);
  printMessage(ctx, "Ondrix solving root node relaxation\n");
  // These timers run on across evaluation requests until solveAtRoot sees a final result.
  MINLPstartNodeTimers(drv->ctx, drv->debugFlag, TIMER_MIP_ROOT);
  drv->state = MINLP_ROOT_SOLVE;
  return 0;
}

// One step of the root's nested solve with its accounting; timerSlot is
// the debug timer of the kind of subproblem.
int solveAtRoot(MINLPdriver *drv, int timerSlot, const EvalExchange &ex, NodeSolveReport *report) {
  // May be called many times for one solve. The timer stop ignores positive results, so the node
  // timers cover the whole solve, including the time the caller spends on evaluations.
  const int r = MINLPsolveOnNode(drv, TREEgetRoot(drv->tree), ex, report);
  MINLPstopNodeTimers(drv->ctx, drv->debugFlag, timerSlot, r);
  return r;
}

int rootSolve(MINLPdriver *drv, const EvalExchange &ex) {
  ODX_context *ctx = drv->ctx;
  MINLPnode *root = TREEgetRoot(drv->tree);
  NodeSolveReport report{};
  const int r = solveAtRoot(drv, TIMER_MIP_ROOT, ex, &report);
  // The state is left alone, so the next MINLPrun call comes straight back here with the evaluated
  // values.
  if (r > 0) return r;
  // Neither outcome proves that the problem has no solution: a limit stops early, and on a
  // nonconvex problem a local solver may miss feasible points. The root therefore stays active and
  // the search goes on without a solution or bound from this solve.
  if (isLimit(r) || (isInfeasible(r) && !drv->convex)) {
    TREEaddActive(root, drv->tree);
    drv->state = MINLP_HEURISTIC;
    return 0;
  }
  // A convex infeasible root, or any other failure, ends the search.
  if (!isSolved(r)) {
    releaseRootSolver(drv);
    return finishState(drv, r);
  }
  // The solution and bound are stored before the root joins the active nodes; createMethod later
  // reads both back for the root's line.
  NODEstoreSolution(ex.x, root, *ex.obj);
  NODEsetBound(root, *ex.obj);
  TREEaddActive(root, drv->tree);
  if (drv->pseudoCosts != nullptr) PSEUDOinit(ex.objGrad, drv->pseudoCosts);
  // An integral relaxation needs no tree: it is enough to fix the integers and solve once more.
  // Otherwise the search continues with the heuristic stage.
  drv->state = MINLPcountFractional(ctx, ex.x) > 0 ? MINLP_HEURISTIC : MINLP_FIXED_SETUP;
  return 0;
}

// Relies on ex.x still holding the root's relaxed solution, in which rootSolve found no fractional
// integer variable, so the rounding gives each one a definite value.
int fixedSetup(MINLPdriver *drv, const double *x) {
  ODX_context *ctx = drv->ctx;
  MINLPnode *root = TREEgetRoot(drv->tree);
  if (drv->reuseSolver) NODEsetReuse(root, 1);
  bool limitHit = false;
  const int r = MINLPbuildFixedInt(drv, "Root MINLP(y_k)", x, root, &limitHit);
  if (r < 0) {
    // The solve limit is an expected end and is not logged as an error; the flag tells it apart
    // from a failed build, as both give a negative code.
    if (!limitHit && drv->debugFlag) printMessage(ctx, "ERROR: NODEinitAppFixedInt failed at root.\n");
    return finishState(drv, r);
  }
  MINLPstartNodeTimers(drv->ctx, drv->debugFlag, TIMER_MIP_FIXED_INT);
  drv->state = MINLP_FIXED_SOLVE;
  return 0;
}

// Ends the driver on every final result. Success makes the point the incumbent, subject to the
// improvement test, and returns 0; any other code is passed on as the result of the whole solve.
int fixedSolve(MINLPdriver *drv, const EvalExchange &ex) {
  ODX_context *ctx = drv->ctx;
  MINLPnode *root = TREEgetRoot(drv->tree);
  NodeSolveReport report{};
  const int r = solveAtRoot(drv, TIMER_MIP_FIXED_INT, ex, &report);
  if (r > 0) return r;
  if (isSolved(r)) {
    MINLPupdateIncumbent(drv, ex.x, ex.lambda, ex.c, *ex.obj,
                         {report.absFeasError, report.relFeasError, report.absOptError, report.relOptError});
    const int level = ctx->options.mip_outlevel;
    MINLPprintHeader(ctx, level);
    MINLPprintRootLine(drv, level, 0, NODEgetBound(root));
    releaseRootSolver(drv);
    return finishState(drv, 0);
  }
  releaseRootSolver(drv);
  return finishState(drv, r);
}

// The heuristic runs for mip_heuristic 2, and for 3 on binaries alone.
bool heuristicRuns(const MINLPdriver *drv) {
  const int choice = drv->ctx->options.mip_heuristic;
  return choice == 2 || (choice == 3 && drv->numIntVars == 0 && drv->numBinVars > 0);
}

// Stops the wall timer started when the heuristic was created, so each path out of the stage,
// early ends included, has to come through here once.
void endHeuristic(MINLPdriver *drv) {
  HEURfree(drv->heuristic);
  drv->heuristic = nullptr;
  drv->heuristicCreated = 0;
  stopWallTimer(drv->ctx->timers, TIMER_MIP_HEURISTIC);
}

// The heuristic stage: 0 when it is over (the state moves on to the
// method), a request, or the code that ends the solve.
int heuristicStage(MINLPdriver *drv, const EvalExchange &ex) {
  ODX_context *ctx = drv->ctx;
  const OptionFields &opt = ctx->options;
  if (!heuristicRuns(drv)) {
    drv->state = MINLP_METHOD_CREATE;
    return 0;
  }
  // The stage is re-entered after each evaluation request. The flag keeps the timer and the
  // heuristic's progress from being started anew.
  if (!drv->heuristicCreated) {
    startWallTimer(ctx->timers, TIMER_MIP_HEURISTIC);
    drv->heuristic = HEURcreate(ctx, drv->debugFlag, drv->debugFile, opt.mip_outlevel, ctx->problem.objGoal,
                                opt.mip_outsub, drv->reuseSolver, drv->linear, drv->numIntVars, drv->numBinVars);
    drv->heuristicCreated = 1;
  }
  MINLPheuristic *h = drv->heuristic;
  // Normally the loop stops at the first incumbent, which may already come from the start point.
  // With mip_heuristic_terminate 2 it keeps looking for better points until the iteration limit.
  while ((!drv->incumbentExists || opt.mip_heuristic_terminate == 2) &&
         HEURgetIteration(h) <= opt.mip_heuristic_maxit) {
    PointErrors errors{};
    const int r = HEURsearch(h, drv, HEURgetNode(h), drv->cuts, ex, &errors);
    // The driver stays in MINLP_HEURISTIC and the heuristic is kept, so the next call resumes the
    // same search step.
    if (MINLPisRequest(r)) return r;
    if (MINLPendsSolve(r)) {
      endHeuristic(drv);
      return finishState(drv, r);
    }
    // This code gives up the heuristic alone; the method is still created and run after the loop.
    if (r == -2) {
      printMessage(ctx, "Ondrix heuristic failed; terminating heuristic.\n");
      break;
    }
    if (r == 0) {
      MINLPupdateIncumbent(drv, ex.x, ex.lambda, ex.c, *ex.obj, errors);
      // With mip_terminate 1 a feasible point is all that is wanted, so the solve ends here, even
      // if the point did not replace a better incumbent.
      if (opt.mip_terminate == 1) {
        MINLPprintHeader(ctx, opt.mip_outlevel);
        MINLPprintRootLine(drv, opt.mip_outlevel, MINLPcountFractional(ctx, ex.x), *ex.obj);
        endHeuristic(drv);
        return finishState(drv, ODX_RC_MIP_TERM_FEAS);
      }
    }
    // Checked after a completed search step, not while a request is pending. The code returned
    // tells whether an incumbent is at hand.
    if (readCpuTimer(ctx->timers, CPU_TIMER_MIP) >= opt.mip_maxtime_cpu ||
        readWallTimer(ctx->timers, TIMER_MIP_TOTAL) >= opt.mip_maxtime_real) {
      endHeuristic(drv);
      return finishState(drv, drv->incumbentExists ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS);
    }
  }
  if (HEURgetIteration(h) > opt.mip_heuristic_maxit)
    printMessage(ctx, "Ondrix heuristic terminating at iteration limit.\n");
  if (opt.mip_heuristic_terminate == 2 && drv->incumbentExists)
    printMessage(ctx, "Ondrix heuristic found an integer feasible point.\n");
  endHeuristic(drv);
  drv->state = MINLP_METHOD_CREATE;
  return 0;
}

// Creates the method and writes the root's line.
int createMethod(MINLPdriver *drv, double *x, double *obj) {
  // Requires the tree with a root added as active. Any mip_method other than 2 gets branch and
  // bound here, as 3 was sent to createMisqp before.
  ODX_context *ctx = drv->ctx;
  const OptionFields &opt = ctx->options;
  if (opt.mip_method == 2) {
    printMessage(ctx, "Ondrix MIP using Hybrid QG method\n");
    drv->hqg = HQGcreate(ctx, drv->debugFlag, drv->debugFile, drv, drv->tree, drv->pseudoCosts, drv->cuts,
                         drv->lowerBounds, drv->upperBounds);
  } else {
    printMessage(ctx, "Ondrix MIP using Branch and Bound method\n");
    drv->bb = BBcreate(ctx, drv->debugFlag, drv->debugFile, drv, drv->tree, drv->pseudoCosts, drv->cuts,
                       drv->lowerBounds, drv->upperBounds);
  }
  MINLPnode *root = TREEgetRoot(drv->tree);
  MINLPprintHeader(ctx, opt.mip_outlevel);
  *obj = NODEgetBound(root);
  // Overwrites the caller's x, and the line above its objective, with the root's values, since the
  // heuristic may have left another point there.
  NODEgetRelaxedX(root, x);
  MINLPprintRootLine(drv, opt.mip_outlevel, MINLPcountFractional(ctx, x), *obj);
  drv->state = MINLP_METHOD_RUN;
  return 0;
}

int unknownState(MINLPdriver *drv) {
  printMessage(drv->ctx, "*** Reached unknown state %d  <MINLPrun>.\n", drv->state);
  return failState(drv, ODX_RC_INTERNAL_ERROR);
}

// The mixed-integer SQP method has no tree: only its header is printed,
// and not for a multistart run, whose trials print their own.
void createMisqp(MINLPdriver *drv) {
  ODX_context *ctx = drv->ctx;
  printMessage(ctx, "Ondrix MIP using mixed-integer SQP (MISQP) method\n");
  drv->misqp = MISQPcreate(ctx);
  if (ctx->options.ms_enable == 0) MINLPprintHeader(ctx, ctx->options.mip_outlevel);
  drv->state = MINLP_METHOD_RUN;
}

}  // namespace

// Allocates the driver, registers it in the context and copies what the search needs from the
// problem. The counters and pointers that are not assigned below depend on the block coming back
// zeroed.
MINLPdriver *MINLPcreate(ODX_context *ctx, int linear, int convex) {
  MINLPdriver *drv = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&drv), sizeof(MINLPdriver));
  ctx->driverResults.mipDriver = drv;
  drv->ctx = ctx;
  ctx->progress.evalSucceeded = 1;
  const ProblemData &p = ctx->problem;
  const OptionFields &opt = ctx->options;
  drv->linear = linear;
  drv->convex = convex;
  // One solver is kept across nodes only for linear problems solved by branch and bound with
  // mip_lpalg 3.
  drv->reuseSolver = linear && opt.mip_lpalg == 3 && opt.mip_method == 1 ? 1 : 0;
  // The worst possible value for the goal, so that reports made before any incumbent exists show
  // no false progress.
  drv->incumbentObj = p.objGoal == ODX_OBJGOAL_MAXIMIZE ? -INF : INF;
  resizeDoubles(ctx, &drv->incumbentX, (uint64_t)p.n);
  resizeDoubles(ctx, &drv->incumbentLambda, (uint64_t)p.n + (uint64_t)p.m);
  resizeDoubles(ctx, &drv->incumbentC, (uint64_t)p.m);
  resizeDoubles(ctx, &drv->lowerBounds, (uint64_t)p.n);
  resizeDoubles(ctx, &drv->upperBounds, (uint64_t)p.n);
  // The driver works on its own copies of the bounds, which are handed to the node builders and
  // methods and so must live as long as they do.
  memcpy(drv->lowerBounds, p.xLoBnds, sizeof(double) * p.n);
  memcpy(drv->upperBounds, p.xUpBnds, sizeof(double) * p.n);
  // Binaries are not counted as integers; heuristicRuns relies on the two counts being separate.
  for (int i = 0; i < p.n; i++) {
    if (p.xType[i] == ODX_VARTYPE_INTEGER) drv->numIntVars++;
    if (p.xType[i] == ODX_VARTYPE_BINARY) drv->numBinVars++;
  }
  // Set after the load, these two were never validated: the node log
  // divides by the one, and the other decides whether a debug log is
  // opened and written.
  validateOption(ctx, ODX_PARAM_MIP_OUTINTERVAL);
  validateOption(ctx, ODX_PARAM_MIP_DEBUG);
  drv->debugFlag = opt.mip_debug;
  if (drv->debugFlag > 0) {
    drv->debugFile = openOutputFile(ctx, "odbg_mip.log", 1, -1);
    if (drv->debugFile == nullptr) {
      printMessage(ctx, "*** Could not open 'odbg_mip.log' for output.\n");
      // The log writers test debugFlag and not the file pointer, so clearing the flag is what
      // prevents writes through a null file.
      drv->debugFlag = 0;
    }
  }
  drv->state = MINLP_CREATED;
  return drv;
}

void MINLPfree(MINLPdriver *drv) {
  if (drv == nullptr) return;
  ODX_context *ctx = drv->ctx;
  // Publishes the final counts, gaps and incumbent while the tree still exists, as the bound is
  // read from its root. The null node suppresses the user's callback.
  MINLPpublish(drv, nullptr);
  HEURfree(drv->heuristic);
  BBfree(drv->bb);
  HQGfree(drv->hqg);
  PSEUDOfree(drv->pseudoCosts);
  TREEfree(drv->tree);
  GUBfree(drv->gubs);
  MISQPfree(drv->misqp);
  freeDoubles(&drv->incumbentX);
  freeDoubles(&drv->incumbentLambda);
  freeDoubles(&drv->incumbentC);
  freeDoubles(&drv->lowerBounds);
  freeDoubles(&drv->upperBounds);
  freeDoubles(&drv->fixings);
  CUTSfree(drv->cuts);
  // Closed after the heuristic, the methods and the tree are gone, because they were all given
  // this file at creation.
  if (drv->debugFlag && drv->debugFile != nullptr) fclose(drv->debugFile);
  // Another driver may have been registered in the meantime; its entry must stay.
  if (ctx->driverResults.mipDriver == drv) ctx->driverResults.mipDriver = nullptr;
  freeBlock(reinterpret_cast<void **>(&drv));
}

// Copies the search's standing into the context's results. Without a tree it does nothing, so the
// mixed-integer SQP method's own results are not overwritten. A negative return comes from the
// user's callback.
int MINLPpublish(MINLPdriver *drv, MINLPnode *node) {
  if (drv == nullptr || drv->tree == nullptr) return 0;
  ODX_context *ctx = drv->ctx;
  DriverResults &res = ctx->driverResults;
  ctx->stats.mipNodes = drv->numNodes;
  ctx->stats.mipSolves = drv->numSolves;
  res.mipAbsGap = MINLPabsGap(drv);
  res.mipRelGap = MINLPrelGap(drv);
  if (drv->incumbentExists) {
    res.mipIncumbentFound = 1;
    // The result array is optional, and the found flag is set even where there is no room for the
    // point.
    if (res.mipIncumbentX != nullptr) memcpy(res.mipIncumbentX, drv->incumbentX, sizeof(double) * ctx->problem.n);
  } else {
    res.mipIncumbentFound = 0;
  }
  res.mipIncumbentObj = drv->incumbentObj;
  res.mipRelaxBound = NODEgetBound(TREEgetRoot(drv->tree));
  if (node != nullptr && ctx->callbacks.mipNodeCallback != nullptr) {
    const int r = mipCallNodeCallback(ctx, node, ctx->callbacks.userParams);
    if (r < 0) return r;
  }
  return 0;
}

int MINLPisBetter(const MINLPdriver *drv, double f) {
  if (!drv->incumbentExists) return 1;
  const DriverResults &res = drv->ctx->driverResults;
  const double tol =
      fmax(res.mipOpttolAbs, res.mipOpttol * fmax(1.0, fmax(fabs(f), fabs(drv->incumbentObj))));
  switch (drv->ctx->problem.objGoal) {
    case ODX_OBJGOAL_MINIMIZE: return f <= drv->incumbentObj - tol ? 1 : 0;
    case ODX_OBJGOAL_MAXIMIZE: return f >= drv->incumbentObj + tol ? 1 : 0;
    default: return 0;
  }
}

void MINLPupdateIncumbent(MINLPdriver *drv, const double *x, const double *lambda, const double *c, double f,
                          const PointErrors &errors) {
  if (!MINLPisBetter(drv, f)) return;
  ODX_context *ctx = drv->ctx;
  const ProblemData &p = ctx->problem;
  drv->incumbentExists = 1;
  drv->incumbentObj = f;
  memcpy(drv->incumbentX, x, sizeof(double) * p.n);
  // Without multipliers the stored ones stay as they were, and may then belong to an earlier
  // incumbent.
  if (lambda != nullptr) memcpy(drv->incumbentLambda, lambda, sizeof(double) * (p.n + p.m));
  memcpy(drv->incumbentC, c, sizeof(double) * p.m);
  // The context keeps absolute errors and scales; the relative error is
  // the absolute one over max(1, scale).
  SolveProgress &s = ctx->progress;
  s.absFeasError = errors.feasAbs;
  // Recovers the scale from the two errors: 1e-3 absolute and 1e-5 relative give 100. A zero
  // relative error, or one not below the absolute error, gives 1, which also avoids a division by
  // zero.
  s.feasScale = errors.feasRel > 0.0 && errors.feasAbs > errors.feasRel ? errors.feasAbs / errors.feasRel : 1.0;
  s.absOptError = errors.optAbs;
  s.optScale = errors.optRel > 0.0 && errors.optAbs > errors.optRel ? errors.optAbs / errors.optRel : 1.0;
  if (drv->debugFlag) fprintf(drv->debugFile, "Making this integer feasible point the new incumbent.\n");
}

// Returns 0 and leaves the outputs untouched when there is no incumbent. The objective is
// required; each array may be null.
int MINLPgetIncumbent(const MINLPdriver *drv, double *objOut, double *x, double *lambda, double *c) {
  if (!drv->incumbentExists) return 0;
  const ProblemData &p = drv->ctx->problem;
  *objOut = drv->incumbentObj;
  if (x != nullptr) memcpy(x, drv->incumbentX, sizeof(double) * p.n);
  if (lambda != nullptr) memcpy(lambda, drv->incumbentLambda, sizeof(double) * (p.n + p.m));
  if (c != nullptr) memcpy(c, drv->incumbentC, sizeof(double) * p.m);
  return 1;
}

double MINLPincumbentValue(const MINLPdriver *drv) {
  if (drv->incumbentExists) return drv->incumbentObj;
  return drv->ctx->problem.objGoal == ODX_OBJGOAL_MAXIMIZE ? -INF : INF;
}

// The sign is chosen so that the gap is positive while the bound is still better than the
// incumbent: minimizing with incumbent 12 and bound 10 gives 2, and so does maximizing with
// incumbent 10 and bound 12.
double MINLPabsGap(const MINLPdriver *drv) {
  if (drv == nullptr || !drv->incumbentExists || drv->tree == nullptr) return INF;
  const double bound = NODEgetBound(TREEgetRoot(drv->tree));
  return drv->ctx->problem.objGoal == ODX_OBJGOAL_MAXIMIZE ? bound - drv->incumbentObj : drv->incumbentObj - bound;
}

double MINLPrelGap(const MINLPdriver *drv) {
  if (drv == nullptr || !drv->incumbentExists) return INF;
  // Dividing by at least 1 keeps the value bounded near a zero objective. A gap of 2 at incumbent
  // 12 gives about 0.167, while at incumbent 0.5 it stays 2.
  return MINLPabsGap(drv) / fmax(1.0, fabs(drv->incumbentObj));
}

// Must be called before a new subproblem is built, as it both checks the limit and counts. A limit
// of 3 lets three solves through and refuses the fourth without counting it; zero or less means no
// limit.
int MINLPcountSolve(MINLPdriver *drv, const char *label) {
  const int limit = drv->ctx->options.mip_maxsolves;
  if (limit <= 0 || drv->numSolves < limit) {
    drv->numSolves++;
    if (drv->debugFlag) {
      fprintf(drv->debugFile, "\n[%5d] Initializing new Ondrix to solve %s\n", drv->numSolves, label);
      fflush(drv->debugFile);
    }
    return 0;
  }
  if (drv->debugFlag) fprintf(drv->debugFile, "Maximum number of NLP solves reached.\n");
  return drv->incumbentExists ? ODX_RC_MIP_SOLVE_LIMIT_FEAS : ODX_RC_MIP_SOLVE_LIMIT_INFEAS;
}

void MINLPafterSolve(int status, MINLPdriver *drv, const MINLPnode *node, int lpIters, double objective,
                     float evalTime) {
  // Requests are skipped so that iterations and evaluation time are added once per solve, when its
  // totals are final.
  if (MINLPisRequest(status)) return;
  ODX_context *ctx = drv->ctx;
  ctx->timers->wallTotal[TIMER_EVAL_ALL] += evalTime;
  drv->lpIters += lpIters;
  ctx->driverResults.mipLastNodeObj = objective;
  if (!drv->debugFlag) return;
  fprintf(drv->debugFile, "Ondrix finished with status %d\n", status);
  fprintf(drv->debugFile, "  Final objective = %24.16e\n", objective);
  NODEprintSolveStats(node, drv->debugFile);
  fprintf(drv->debugFile, "\n");
  fflush(drv->debugFile);
}

void MINLPstartNodeTimers(ODX_context *ctx, int debug, int second) {
  if (!debug) return;
  startWallTimer(ctx->timers, TIMER_MIP_NODES);
  startWallTimer(ctx->timers, second);
}

// Must get the same debug flag and second timer as the start call. A positive r is a pending
// request, on which the timers keep running.
void MINLPstopNodeTimers(ODX_context *ctx, int debug, int second, int r) {
  if (r > 0 || !debug) return;
  stopWallTimer(ctx->timers, TIMER_MIP_NODES);
  stopWallTimer(ctx->timers, second);
}

int MINLPsolveOnNode(MINLPdriver *drv, MINLPnode *node, const EvalExchange &ex, NodeSolveReport *report) {
  const int r = NODEsolveRelaxation(node, ex, report);
  MINLPafterSolve(r, drv, node, report->lpIters, *ex.obj, report->evalTime);
  return r;
}

// Rounds x into the driver's fixings and builds the node's subproblem from them. The solve is
// counted before the build, so a failed build still uses up one of the allowed solves. The array
// is reused by the next call.
int MINLPbuildFixedInt(MINLPdriver *drv, const char *label, const double *x, MINLPnode *node, bool *limitHit) {
  ODX_context *ctx = drv->ctx;
  resizeDoubles(ctx, &drv->fixings, (uint64_t)ctx->problem.n);
  MINLProundIntegers(ctx, x, drv->fixings);
  const int r = MINLPcountSolve(drv, label);
  *limitHit = r < 0;
  if (r < 0) return r;
  const int built = NODEinitAppFixedInt(ctx, drv->cuts, drv->lowerBounds, drv->upperBounds, drv->fixings, node);
  return built < 0 ? built : 0;
}

// With a tolerance of 1e-6, an integer variable at 2.9999999 is fixed at 3 and one at 2.4 is
// marked MINLP_FRACTIONAL. The 0 written for a continuous variable is a filler and not a value to
// fix it at.
void MINLProundIntegers(const ODX_context *ctx, const double *x, double *fixings) {
  const ProblemData &p = ctx->problem;
  for (int i = 0; i < p.n; i++) {
    if (!MINLPisIntegerType(p.xType[i])) {
      fixings[i] = 0;
      continue;
    }
    double value;
    fixings[i] = roundIfIntegral(&value, ctx->options.mip_integer_tol, x[i]) ? value : MINLP_FRACTIONAL;
  }
}

// Uses the same test and tolerance as MINLProundIntegers, so a count of 0 guarantees that rounding
// the same point leaves no MINLP_FRACTIONAL mark.
int MINLPcountFractional(const ODX_context *ctx, const double *x) {
  const ProblemData &p = ctx->problem;
  int count = 0;
  for (int i = 0; i < p.n; i++) {
    double value;
    if (MINLPisIntegerType(p.xType[i]) && !roundIfIntegral(&value, ctx->options.mip_integer_tol, x[i])) count++;
  }
  return count;
}

int MINLPrun(MINLPdriver *drv, const EvalExchange &ex) {
  ODX_context *ctx = drv->ctx;
  const OptionFields &opt = ctx->options;
  const bool nlpMethod = opt.mip_method == 1 || opt.mip_method == 2;
  // Steps that need no evaluation follow one another inside this loop; only a request or an end
  // code leaves it. A stage that returns 0 has already set the next state.
  for (;;) {
    switch (drv->state) {
      case MINLP_CREATED:
        // The state is advanced before the request is returned, since the next call must find
        // itself waiting for the values.
        drv->state = MINLP_WAIT_FUNCTIONS;
        if (opt.mip_method != 3) return ODX_EVALFC;
        // The mixed-integer SQP method asks for nothing here and takes the values already in the
        // exchange.
        drv->state = MINLP_WAIT_DERIVATIVES;
        break;
      case MINLP_WAIT_FUNCTIONS:
        // A failed evaluation at the start ends the solve: the row constants, cuts and root all
        // build on these values, and there is no earlier point to fall back on.
        if (nlpMethod && (ex.evalStatus != 0 || ctx->progress.evalSucceeded == 0)) {
          printMessage(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
          printMessage(ctx, "       Please choose an initial point where all functions are defined.\n");
          return failState(drv, ODX_RC_EVAL_ERR);
        }
        drv->state = MINLP_WAIT_DERIVATIVES;
        if (nlpMethod) return ODX_EVALGA;
        structureStep(drv, ex.x, ex.c, ex.jac);
        break;
      case MINLP_WAIT_DERIVATIVES:
        if (nlpMethod && ex.evalStatus != 0) {
          printMessage(ctx, "ERROR: Could not evaluate first derivatives at the initial point.\n");
          printMessage(ctx, "       Please choose an initial point where all first derivatives are defined.\n");
          return failState(drv, ODX_RC_EVAL_ERR);
        }
        structureStep(drv, ex.x, ex.c, ex.jac);
        break;
      case MINLP_ROOT_SETUP: {
        // The SQP method works without a tree, so the root, the fixed-integer solve and the
        // heuristic stage are passed over.
        if (opt.mip_method == 3) {
          drv->state = MINLP_METHOD_CREATE;
          break;
        }
        const int r = rootSetup(drv, ex.x, ex.lambda, ex.c, *ex.obj);
        if (r < 0) return r;
        break;
      }
      case MINLP_ROOT_SOLVE: {
        const int r = rootSolve(drv, ex);
        if (r != 0) return r;
        break;
      }
      case MINLP_FIXED_SETUP: {
        const int r = fixedSetup(drv, ex.x);
        if (r < 0) return r;
        break;
      }
      case MINLP_FIXED_SOLVE:
        // Returns directly because each outcome is either a request or the end of the solve.
        return fixedSolve(drv, ex);
      case MINLP_HEURISTIC: {
        const int r = heuristicStage(drv, ex);
        if (r != 0) return r;
        break;
      }
      case MINLP_METHOD_CREATE: {
        if (opt.mip_method == 3) {
          createMisqp(drv);
          break;
        }
        const int r = createMethod(drv, ex.x, ex.obj);
        if (r < 0) return r;
        break;
      }
      case MINLP_METHOD_RUN: {
        if (drv->hqg != nullptr || drv->misqp == nullptr) {
          const int r = drv->hqg != nullptr ? HQGrun(drv->hqg, ex) : BBrun(drv->bb, ex);
          // Results of 0 or below are final, so the tree is dumped once at the end and not at each
          // request.
          if (r <= 0 && drv->debugFlag) TREEdump(drv->debugFile, drv->tree, "Finished optimizing");
          return r;
        }
        const int r = MISQPrun(drv->misqp, ex);
        // This method reports its incumbent through the context's results, so the driver's flag is
        // refreshed from there after every step.
        drv->incumbentExists = ctx->driverResults.mipIncumbentFound;
        return r;
      }
      case MINLP_FINISHED:
      case MINLP_FAILED:
        printMessage(ctx, "*** ERROR Cannot call MINLPrun when state is %d\n", drv->state);
        return failState(drv, ODX_RC_INTERNAL_ERROR);
      default: return unknownState(drv);
    }
  }
}
