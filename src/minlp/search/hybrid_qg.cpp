#include "minlp/search/hybrid_qg.h"

#include <math.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/search/branching.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/search/mip_report.h"
#include "minlp/search/node_builders.h"
#include "problem/measures/undefined_values.h"

namespace {
constexpr double INF = 1e20;

bool isSolved(int r) { return r >= -199 && r <= 0; }
bool isInfeasible(int r) { return r >= -299 && r <= -200; }

int finish(MINLPhqg *hqg, int code) {
  hqg->state = HQG_FINISHED;
  return code;
}

void debugLine(const MINLPhqg *hqg, const char *text) {
  if (hqg->debug && hqg->file != nullptr) fputs(text, hqg->file);
}

// Which of the method's subproblem outcomes (1 to 4) failed, and how.
void debugFailure(const MINLPhqg *hqg, int which, int code) {
  if (hqg->debug && hqg->file != nullptr) fprintf(hqg->file, "%d. NODEsolveRelaxation returned rc=%d\n", which, code);
}

void dump(const MINLPhqg *hqg, const char *title) {
  if (hqg->debug) CUTSdump(hqg->file, hqg->master, title);
}

// A request for the problem's evaluation at x: the flag starts fresh, so
// that a failure of this evaluation is seen and not an earlier one's.
int request(MINLPhqg *hqg, int state, int code) {
  hqg->ctx->progress.evalSucceeded = 1;
  hqg->state = state;
  return code;
}

// The values just requested are stale when the evaluation failed, in
// either mode: by the caller's status or by the evaluation flag.
bool evaluationFailed(const MINLPhqg *hqg, int evalStatus) {
  return evalStatus != 0 || hqg->ctx->progress.evalSucceeded == 0;
}

// A cut through a NaN or an infinite value would spoil the master: such
// values count as a failed evaluation, whoever computed them (a callback,
// or the caller answering a request).
bool functionsFailed(const MINLPhqg *hqg, const EvalExchange &ex) {
  return evaluationFailed(hqg, ex.evalStatus) || firstUndefinedEntry(1, ex.obj) >= 0 ||
         firstUndefinedEntry(hqg->ctx->problem.m, ex.c) >= 0;
}

bool derivativesFailed(const MINLPhqg *hqg, const EvalExchange &ex) {
  const ProblemData &p = hqg->ctx->problem;
  return evaluationFailed(hqg, ex.evalStatus) || firstUndefinedEntry(p.n, ex.objGrad) >= 0 ||
         firstUndefinedEntry(p.nnzJ, ex.jac) >= 0;
}

void startTimers(const MINLPhqg *hqg, int second) { MINLPstartNodeTimers(hqg->ctx, hqg->debug, second); }
void stopTimers(const MINLPhqg *hqg, int second, int r) { MINLPstopNodeTimers(hqg->ctx, hqg->debug, second, r); }

// A bound at or beyond the infinite value stays infinite when shifted.
double shifted(double bound, double by) {
  if (bound <= -INF) return -INF;
  if (bound >= INF) return INF;
  return bound + by;
}

bool withinInfinity(double v) { return v > -INF && v < INF; }

// A linearization at a point far out (an integer near a bound of 1e19,
// say) has coefficients and bounds of the size of its square, past the
// infinite value: the LP loader refuses such rows and no LP could use
// them.  Such a row is divided by its largest coefficient, which keeps
// what it says; a bound still past the infinite value (or undefined) is
// then no bound.  Returns false for a row left without bounds: it carries
// nothing and is not added.  lo and up are -INF and INF where the row has
// no bound.
bool fitRow(int count, double *values, double *lo, double *up) {
  double largest = 0.0;
  for (int k = 0; k < count; k++) largest = fmax(largest, fabs(values[k]));
  const bool loOut = *lo != -INF && !withinInfinity(*lo), upOut = *up != INF && !withinInfinity(*up);
  if ((loOut || upOut || largest >= INF) && largest > 1.0) {
    for (int k = 0; k < count; k++) values[k] /= largest;
    if (*lo != -INF) *lo /= largest;
    if (*up != INF) *up /= largest;
  }
  if (!withinInfinity(*lo)) *lo = -INF;
  if (!withinInfinity(*up)) *up = INF;
  return *lo != -INF || *up != INF;
}

// Appends rows whose entries come grouped by row (first[r] to first[r + 1]
// for row r) after fitting each; rows left without bounds are dropped.
void appendRows(int rows, double *lo, double *up, const int *first, int *rowIdx, int *colIdx, double *values,
                MINLPlinearCons *master) {
  int kept = 0, entries = 0;
  for (int r = 0; r < rows; r++) {
    const int count = first[r + 1] - first[r];
    double *rowValues = values + first[r];
    if (!fitRow(count, rowValues, &lo[r], &up[r])) continue;
    lo[kept] = lo[r];
    up[kept] = up[r];
    for (int k = 0; k < count; k++) {
      rowIdx[entries] = kept;
      values[entries] = rowValues[k];
      colIdx[entries++] = colIdx[first[r] + k];
    }
    kept++;
  }
  CUTSaddRows(kept, lo, up, entries, rowIdx, colIdx, values, master);
}

// The row g x - eta between d = g x0 - f and infinity (maximize) or minus
// infinity and d (minimize): eta stays at or below (or above) the
// linearization of the objective at x0.
void addObjectiveRow(const MINLPhqg *hqg, const double *x, double f, const double *g, MINLPlinearCons *master) {
  const ProblemData &p = hqg->ctx->problem;
  ScratchBlock<int> rows(hqg->ctx, (uint64_t)p.n + 1), cols(hqg->ctx, (uint64_t)p.n + 1);
  ScratchBlock<double> values(hqg->ctx, (uint64_t)p.n + 1);
  int count = 0;
  double d = -f;
  for (int j = 0; j < p.n; j++) {
    if (g[j] == 0.0) continue;
    rows.get()[count] = 0;
    cols.get()[count] = j;
    values.get()[count++] = g[j];
    d += g[j] * x[j];
  }
  rows.get()[count] = 0;
  cols.get()[count] = p.n;
  values.get()[count++] = -1.0;
  const bool maximize = p.objGoal == ODX_OBJGOAL_MAXIMIZE;
  double lo = maximize ? d : -INF, up = maximize ? INF : d;
  const int first[2] = {0, count};
  appendRows(1, &lo, &up, first, rows.get(), cols.get(), values.get(), master);
}

// Rows over constraints selected by `take`, each with its Jacobian entries
// (pattern order) and its bounds shifted by `shift` (i), appended in one
// call in constraint order.
template <class Take, class Shift>
void addConstraintRows(ODX_context *ctx, const double *jac, MINLPlinearCons *master, Take &&take, Shift &&shift) {
  const ProblemData &p = ctx->problem;
  ScratchBlock<int> slot(ctx, (uint64_t)p.m), first(ctx, (uint64_t)p.m + 1);
  int rows = 0;
  for (int i = 0; i < p.m; i++) slot.get()[i] = take(i) ? rows++ : -1;
  if (rows == 0) return;
  // Entries grouped by row: counted, then placed in pattern order.
  memset(first.get(), 0, sizeof(int) * ((size_t)rows + 1));
  for (int e = 0; e < p.nnzJ; e++) {
    const int s = slot.get()[p.jacIndexCons[e]];
    if (s >= 0) first.get()[s + 1]++;
  }
  for (int r = 0; r < rows; r++) first.get()[r + 1] += first.get()[r];
  const int entries = first.get()[rows];
  ScratchBlock<int> rowIdx(ctx, (uint64_t)entries), colIdx(ctx, (uint64_t)entries), next(ctx, (uint64_t)rows);
  ScratchBlock<double> values(ctx, (uint64_t)entries), lo(ctx, (uint64_t)rows), up(ctx, (uint64_t)rows);
  memcpy(next.get(), first.get(), sizeof(int) * (size_t)rows);
  for (int e = 0; e < p.nnzJ; e++) {
    const int s = slot.get()[p.jacIndexCons[e]];
    if (s < 0) continue;
    const int k = next.get()[s]++;
    rowIdx.get()[k] = s;
    colIdx.get()[k] = p.jacIndexVars[e];
    values.get()[k] = jac[e];
  }
  for (int i = 0; i < p.m; i++) {
    const int s = slot.get()[i];
    if (s < 0) continue;
    const double by = shift(i);
    lo.get()[s] = shifted(p.cLoBnds[i], by);
    up.get()[s] = shifted(p.cUpBnds[i], by);
  }
  appendRows(rows, lo.get(), up.get(), first.get(), rowIdx.get(), colIdx.get(), values.get(), master);
}

// The initial master: the objective row (linear objective) at x, where
// f and g were evaluated, and every linear constraint with its constant
// term moved into its bounds.
void buildMaster(MINLPhqg *hqg, const double *x, double f, const double *g, const double *jac) {
  ODX_context *ctx = hqg->ctx;
  const ProblemData &p = ctx->problem;
  if (p.objType == ODX_OBJTYPE_LINEAR) addObjectiveRow(hqg, x, f, g, hqg->master);
  const double *k = ctx->internal.presolve.rowConst;
  addConstraintRows(
      ctx, jac, hqg->master, [&](int i) { return p.cType[i] == ODX_CONTYPE_LINEAR; },
      [&](int i) { return k != nullptr ? -k[i] : 0.0; });
  int linearRows = 0, linearEntries = 0;
  for (int i = 0; i < p.m; i++) linearRows += p.cType[i] == ODX_CONTYPE_LINEAR ? 1 : 0;
  for (int e = 0; e < p.nnzJ; e++) linearEntries += p.cType[p.jacIndexCons[e]] == ODX_CONTYPE_LINEAR ? 1 : 0;
  hqg->numNonlinear = p.m - linearRows;
  hqg->nnzNonlinear = p.nnzJ - linearEntries;
  hqg->masterBuilt = 1;
  dump(hqg, "TBD here is the initial HQG master LP");
}

void releaseSolver(MINLPhqg *hqg) {
  if (hqg->node != nullptr) NODEfreeSolver(hqg->node);
}

// An incumbent better than the root's bound by more than the tolerances
// shows that the bound is none: the cuts of a non-convex problem have cut
// off better points.
bool gapNegative(const MINLPhqg *hqg) {
  const MINLPdriver *drv = hqg->drv;
  const OptionFields &opt = hqg->ctx->options;
  return MINLPhasIncumbent(drv) && MINLPabsGap(drv) < -opt.mip_integral_gap_abs &&
         MINLPrelGap(drv) < -opt.mip_integral_gap_rel;
}

// The last node line of a search that ends on a node mip_outinterval
// passes over.
void closingLine(MINLPhqg *hqg, double obj) {
  const OptionFields &opt = hqg->ctx->options;
  if (opt.mip_outlevel != 0 && MINLPgetNumNodes(hqg->drv) % opt.mip_outinterval != 0)
    HQGprintLine(hqg, hqg->iinf, 0, HQG_LINE_CLOSING, obj);
}

// The gap test at the top of a pass: true when the search is over.  A
// negative gap proves nothing: the search goes on to its end (an exhausted
// tree or a limit) with the incumbent.
bool gapClosed(MINLPhqg *hqg, double *x, double *lambda, double *obj, double *c) {
  MINLPdriver *drv = hqg->drv;
  const OptionFields &opt = hqg->ctx->options;
  if (!MINLPhasIncumbent(drv) || gapNegative(hqg)) return false;
  if (!(MINLPabsGap(drv) <= opt.mip_integral_gap_abs || MINLPrelGap(drv) <= opt.mip_integral_gap_rel)) return false;
  MINLPpublish(drv, hqg->node);
  releaseSolver(hqg);
  debugLine(hqg, "Stopping because integrality gap is small enough.\n");
  closingLine(hqg, *obj);
  MINLPgetIncumbent(drv, obj, x, lambda, c);
  return true;
}

// A search that ends with a negative gap closes its log with a node line
// and the warning, whatever mip_outinterval let through before.
int endOfSearch(MINLPhqg *hqg, int r, double obj) {
  if (hqg->state == HQG_FINISHED && r < 0 && gapNegative(hqg)) closingLine(hqg, obj);
  return r;
}

bool outOfTime(const MINLPhqg *hqg) {
  const OptionFields &opt = hqg->ctx->options;
  const TimerBlock *t = hqg->ctx->timers;
  return readCpuTimer(t, CPU_TIMER_MIP) >= opt.mip_maxtime_cpu || readWallTimer(t, TIMER_MIP_TOTAL) >= opt.mip_maxtime_real;
}

// The node is out of the search: no solution can be had in it.
void markInfeasible(MINLPhqg *hqg, int r) {
  NODEsetWorstBound(hqg->node);
  NODEpropagateBound(hqg->node);
  NODEfinish(NODE_INFEASIBLE, hqg->node);
  HQGprintLine(hqg, -1, r, HQG_LINE_MASTER_INFEASIBLE, 0.0);
  hqg->state = HQG_SELECT;
}

// A subproblem that failed otherwise than by infeasibility: the node is
// branched, the search goes on.
void branchAfterFailure(MINLPhqg *hqg, int r, double obj, int which) {
  NODEfinish(NODE_BRANCHED, hqg->node);
  HQGprintLine(hqg, -1, r, HQG_LINE_PROCESSED, obj);
  debugFailure(hqg, which, r);
  hqg->state = HQG_BRANCH;
}

int start(MINLPhqg *hqg, double *x, double *obj, const double *objGrad, const double *jac) {
  MINLPnode *root = TREEgetRoot(hqg->tree);
  hqg->master = CUTScreate(hqg->ctx->problem.n + 1, hqg->ctx);
  // Without a stored root solution obj would be no objective value at x:
  // the values at x are asked for first and the master built from them.
  if (!NODEgetRelaxedX(root, x)) return request(hqg, HQG_ROOT_FUNCTIONS, ODX_EVALFC);
  *obj = NODEgetRelaxedObj(root);
  buildMaster(hqg, x, *obj, objGrad, jac);
  if (MINLPisLinear(hqg->drv)) {
    hqg->state = HQG_SELECT;
    return 0;
  }
  return request(hqg, HQG_ROOT_FUNCTIONS, ODX_EVALFC);
}

int selectNode(MINLPhqg *hqg, double *x, double *lambda, double *obj, double *c) {
  MINLPdriver *drv = hqg->drv;
  const OptionFields &opt = hqg->ctx->options;
  if (MINLPgetNumNodes(drv) == 1) hqg->node = TREEgetRoot(hqg->tree);
  const int r = MINLPpublish(drv, hqg->node);
  releaseSolver(hqg);
  if (r < 0) return finish(hqg, r);
  if (opt.mip_maxnodes > 0 && MINLPgetNumNodes(drv) >= opt.mip_maxnodes)
    return finish(hqg, MINLPhasIncumbent(drv) ? ODX_RC_MIP_NODE_LIMIT_FEAS : ODX_RC_MIP_NODE_LIMIT_INFEAS);
  hqg->node = TREEselect(hqg->node, hqg->tree, MINLPincumbentValue(drv));
  if (hqg->node == nullptr) {
    debugLine(hqg, "No more nodes in the tree, all done.\n");
    return finish(hqg, MINLPgetIncumbent(drv, obj, x, lambda, c) ? ODX_RC_MIP_EXH_FEAS : ODX_RC_MIP_EXH_INFEAS);
  }
  if (hqg->debug && hqg->file != nullptr) {
    fprintf(hqg->file, "Selected the next node for MINLP HQG to be (%p).\n", static_cast<void *>(hqg->node));
    NODEdump(hqg->file, hqg->node, "Next selected node");
  }
  MINLPaddNode(drv);
  hqg->state = HQG_MASTER_SETUP;
  return 0;
}

int setUpMaster(MINLPhqg *hqg) {
  int r = MINLPcountSolve(hqg->drv, "HQG Master-R");
  if (r < 0) return finish(hqg, r);
  r = NODEinitHQGRelaxation(hqg->ctx, hqg->master, hqg->cuts, hqg->lower, hqg->upper, hqg->node);
  hqg->iinf = -1;
  if (r == ODX_RC_INFEAS_CON_BOUNDS || r == ODX_RC_INFEAS_VAR_BOUNDS) {
    markInfeasible(hqg, r);
    return 0;
  }
  if (r < 0) {
    debugLine(hqg, "ERROR: NODEinitHQGRelaxation failed.\n");
    return finish(hqg, r);
  }
  startTimers(hqg, TIMER_MIP_HQG_MASTER);
  hqg->state = HQG_MASTER_SOLVE;
  return 0;
}

// One step of the node's nested solve with its accounting and timer.
int solveStep(MINLPhqg *hqg, int timer, const EvalExchange &ex, NodeSolveReport *report) {
  const int r = MINLPsolveOnNode(hqg->drv, hqg->node, ex, report);
  stopTimers(hqg, timer, r);
  return r;
}

int solveMaster(MINLPhqg *hqg, const EvalExchange &ex) {
  NodeSolveReport report{};
  const int r = solveStep(hqg, TIMER_MIP_HQG_MASTER, ex, &report);
  if (r > 0) return r;
  hqg->masterStatus = r;
  if (isInfeasible(r)) {
    markInfeasible(hqg, r);
    return 0;
  }
  if (isSolved(r)) {
    NODEsetBound(hqg->node, *ex.obj);
    NODEpropagateBound(hqg->node);
    if (MINLPisBetter(hqg->drv, *ex.obj)) {
      hqg->state = HQG_INTEGRALITY;
      return 0;
    }
    debugLine(hqg, "Does not beat incumbent, fathoming the node.\n");
    NODEfinish(NODE_BOUND_NOT_GOOD_ENOUGH, hqg->node);
    HQGprintLine(hqg, -1, r, HQG_LINE_FATHOMED, *ex.obj);
    hqg->state = HQG_SELECT;
    return 0;
  }
  if (MINLPendsSolve(r)) {
    releaseSolver(hqg);
    return finish(hqg, r);
  }
  branchAfterFailure(hqg, r, *ex.obj, 1);
  return 0;
}

// The lines of the subproblems that follow an integral master carry its
// integer infeasibility 0: they are shown whatever mip_outinterval says.
int checkIntegrality(MINLPhqg *hqg, const double *x, double obj) {
  hqg->iinf = MINLPcountFractional(hqg->ctx, x);
  if (hqg->iinf > 0) {
    HQGprintLine(hqg, hqg->iinf, hqg->masterStatus, HQG_LINE_PROCESSED, obj);
    hqg->state = HQG_ROUNDING;
    return 0;
  }
  bool limitHit = false;
  const int r = MINLPbuildFixedInt(hqg->drv, "HQG MINLP(y_k)", x, hqg->node, &limitHit);
  if (limitHit) return finish(hqg, r);
  if (r < 0) {
    NODEfinish(NODE_SOLVER_ERROR, hqg->node);
    debugLine(hqg, "ERROR: NODEinitAppFixedInt failed.\n");
    return finish(hqg, r);
  }
  startTimers(hqg, TIMER_MIP_FIXED_INT);
  hqg->state = HQG_FIXED_SOLVE;
  return 0;
}

// The feasibility NLP at the integers the fixed-integer NLP could not
// satisfy (the driver's fixings of that build).
int setUpFeasibility(MINLPhqg *hqg) {
  MINLPdriver *drv = hqg->drv;
  int r = MINLPcountSolve(drv, "HQG MINLP-F(y_k)");
  if (r < 0) return finish(hqg, r);
  r = NODEinitFeasFixedInt(hqg->ctx, hqg->cuts, hqg->lower, hqg->upper, drv->fixings, hqg->node);
  if (r < 0) {
    releaseSolver(hqg);
    debugLine(hqg, "ERROR: NODEinitFeasFixedInt failed.\n");
    return finish(hqg, r);
  }
  startTimers(hqg, TIMER_MIP_HQG_FEAS);
  hqg->state = HQG_FEAS_SOLVE;
  return 0;
}

int solveFixedInt(MINLPhqg *hqg, const EvalExchange &ex) {
  NodeSolveReport report{};
  const int r = solveStep(hqg, TIMER_MIP_FIXED_INT, ex, &report);
  if (r > 0) return r;
  if (isInfeasible(r)) {
    HQGprintLine(hqg, hqg->iinf, r, HQG_LINE_NLP_INFEASIBLE, *ex.obj);
    return setUpFeasibility(hqg);
  }
  if (isSolved(r)) {
    // Only a strict improvement sends a node with the same integers back:
    // with zero optimality tolerances an equal value counts as better, and
    // the node would come back for ever.
    hqg->beatsIncumbent =
        MINLPisBetter(hqg->drv, *ex.obj) &&
        (!MINLPhasIncumbent(hqg->drv) || *ex.obj != MINLPincumbentValue(hqg->drv));
    MINLPupdateIncumbent(hqg->drv, ex.x, ex.lambda, ex.c, *ex.obj,
                         {report.absFeasError, report.relFeasError, report.absOptError, report.relOptError});
    return request(hqg, HQG_FIXED_FUNCTIONS, ODX_EVALFC);
  }
  if (MINLPendsSolve(r)) {
    releaseSolver(hqg);
    return finish(hqg, r);
  }
  branchAfterFailure(hqg, r, *ex.obj, 2);
  return 0;
}

// The node goes back into the tree, to be solved again with the cuts just
// added, remembering the integers of x.
void requeue(MINLPhqg *hqg, const double *x) {
  NODEstoreIntegers(x, hqg->ctx, hqg->node);
  TREEaddActive(hqg->node, hqg->tree);
}

int cutAtFixedInt(MINLPhqg *hqg, const double *x, const double *lambda, const double *c, double obj,
                  const double *objGrad, const double *jac) {
  HQGaddCuts(hqg->ctx, hqg, 0, x, lambda, c, obj, objGrad, jac, hqg->master);
  if (hqg->beatsIncumbent == 1 || NODEsameIntegers(x, hqg->ctx, hqg->node) != 1) {
    HQGprintLine(hqg, hqg->iinf, 0, HQG_LINE_RESOLVE, obj);
    requeue(hqg, x);
  } else {
    debugLine(hqg, "Integers fixed does not beat incumbent, fathoming the node.\n");
    NODEfinish(NODE_INTEGER_FEASIBLE, hqg->node);
    HQGprintLine(hqg, hqg->iinf, 0, HQG_LINE_FATHOMED, obj);
  }
  dump(hqg, "TBD updated HQG master with MINLP-R");
  if (hqg->ctx->options.mip_terminate == 1) return finish(hqg, ODX_RC_MIP_TERM_FEAS);
  hqg->state = HQG_SELECT;
  return 0;
}

int solveFeasibility(MINLPhqg *hqg, const EvalExchange &ex) {
  NodeSolveReport report{};
  const int r = solveStep(hqg, TIMER_MIP_HQG_FEAS, ex, &report);
  if (r > 0) return r;
  if (isSolved(r)) return request(hqg, HQG_FEAS_FUNCTIONS, ODX_EVALFC);
  if (MINLPendsSolve(r)) {
    releaseSolver(hqg);
    return finish(hqg, r);
  }
  branchAfterFailure(hqg, r, *ex.obj, isInfeasible(r) ? 3 : 4);
  return 0;
}

// A node whose feasibility round ends with the integers it already
// remembered would come back to the same master solution: it is branched
// instead, so its subtree is still searched.
void cutAtFeasibility(MINLPhqg *hqg, const double *x, const double *c, double obj, const double *objGrad,
                      const double *jac) {
  HQGprintLine(hqg, hqg->iinf, 0, HQG_LINE_RESOLVE, obj);
  HQGaddCuts(hqg->ctx, hqg, 1, x, nullptr, c, obj, objGrad, jac, hqg->master);
  dump(hqg, "TBD updated HQG master with MINLP-FR");
  if (NODEsameIntegers(x, hqg->ctx, hqg->node) == 1) {
    hqg->state = HQG_BRANCH;
    return;
  }
  requeue(hqg, x);
  hqg->state = HQG_SELECT;
}

int roundNode(MINLPhqg *hqg, const EvalExchange &ex) {
  MINLPdriver *drv = hqg->drv;
  const OptionFields &opt = hqg->ctx->options;
  if (opt.mip_rounding == 1) {
    hqg->state = HQG_BRANCH;
    return 0;
  }
  if (!hqg->roundingStarted) {
    startWallTimer(hqg->ctx->timers, TIMER_MIP_ROUNDING);
    ROUNDstart(ex.x, hqg->rounding);
    hqg->roundingStarted = 1;
  }
  PointErrors errors{};
  const int r = ROUNDrun(hqg->rounding, drv, hqg->node, hqg->cuts, ex, &errors);
  if (MINLPisRequest(r)) return r;
  hqg->roundingStarted = 0;
  if (MINLPendsSolve(r)) {
    stopWallTimer(hqg->ctx->timers, TIMER_MIP_ROUNDING);
    releaseSolver(hqg);
    return finish(hqg, r);
  }
  if (r == 0) {
    if (MINLPisBetter(drv, *ex.obj)) BBprintRoundingLine(drv, *ex.obj);
    MINLPupdateIncumbent(drv, ex.x, ex.lambda, ex.c, *ex.obj, errors);
    if (opt.mip_terminate == 1) {
      stopWallTimer(hqg->ctx->timers, TIMER_MIP_ROUNDING);
      releaseSolver(hqg);
      return finish(hqg, ODX_RC_MIP_TERM_FEAS);
    }
  }
  ROUNDrestorePoint(hqg->rounding, ex.x);
  stopWallTimer(hqg->ctx->timers, TIMER_MIP_ROUNDING);
  hqg->state = HQG_BRANCH;
  return 0;
}

// The root states: the problem's values at the root point, then its
// derivatives, which give the root's cuts.
int rootStep(MINLPhqg *hqg, const EvalExchange &ex) {
  if (hqg->state == HQG_ROOT_FUNCTIONS) {
    if (functionsFailed(hqg, ex)) {
      printMessage(hqg->ctx, "*** Error evaluating FC.\n");
      return finish(hqg, ODX_RC_EVAL_ERR);
    }
    return request(hqg, HQG_ROOT_GRADIENTS, ODX_EVALGA);
  }
  if (derivativesFailed(hqg, ex)) {
    printMessage(hqg->ctx, "*** Error evaluating GA.\n");
    return finish(hqg, ODX_RC_EVAL_ERR);
  }
  if (!hqg->masterBuilt) buildMaster(hqg, ex.x, *ex.obj, ex.objGrad, ex.jac);
  if (!MINLPisLinear(hqg->drv)) {
    HQGaddCuts(hqg->ctx, hqg, 0, ex.x, ex.lambda, ex.c, *ex.obj, ex.objGrad, ex.jac, hqg->master);
    dump(hqg, "TBD updated HQG master with MINLP-R 0");
  }
  hqg->state = HQG_SELECT;
  return 0;
}
}  // namespace

MINLPhqg *HQGcreate(ODX_context *ctx, int debug, FILE *file, MINLPdriver *drv, MINLPtree *tree,
                    MINLPpseudoCosts *pseudoCosts, MINLPlinearCons *cuts, const double *lower, const double *upper) {
  MINLPhqg *hqg = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&hqg), sizeof(MINLPhqg));
  hqg->ctx = ctx;
  hqg->drv = drv;
  hqg->state = HQG_START;
  hqg->debug = debug;
  hqg->file = file;
  hqg->tree = tree;
  hqg->cuts = cuts;
  hqg->pseudoCosts = pseudoCosts;
  hqg->lower = lower;
  hqg->upper = upper;
  hqg->iinf = -1;
  // A record half built when memory runs out is released on the way out.
  struct Release {
    MINLPhqg *hqg;
    ~Release() { HQGfree(hqg); }
  } release{hqg};
  hqg->rounding = ROUNDcreate(ctx, debug, file);
  release.hqg = nullptr;
  return hqg;
}

void HQGfree(MINLPhqg *hqg) {
  if (hqg == nullptr) return;
  ROUNDfree(hqg->rounding);
  CUTSfree(hqg->master);
  freeBlock(reinterpret_cast<void **>(&hqg));
}

void HQGaddCuts(ODX_context *ctx, const MINLPhqg *hqg, int feasibility, const double *x, const double *lambda,
                const double *c, double f, const double *objGrad, const double *jac, MINLPlinearCons *master) {
  const ProblemData &p = ctx->problem;
  if (!feasibility && p.objType != ODX_OBJTYPE_LINEAR) addObjectiveRow(hqg, x, f, objGrad, master);
  if (hqg->numNonlinear <= 0) return;
  // The cut of row i: its linearization at x, J_i y between the bounds
  // shifted by J_i x - c_i.
  ScratchBlock<double> jx(ctx, (uint64_t)p.m);
  for (int e = 0; e < p.nnzJ; e++) jx.get()[p.jacIndexCons[e]] += jac[e] * x[p.jacIndexVars[e]];
  auto take = [&](int i) {
    if (p.cType[i] == ODX_CONTYPE_LINEAR) return false;
    if (feasibility) return c[i] < p.cLoBnds[i] || c[i] > p.cUpBnds[i];
    return lambda != nullptr && lambda[i] != 0.0;
  };
  addConstraintRows(ctx, jac, master, take, [&](int i) { return jx.get()[i] - c[i]; });
}

void HQGprintLine(MINLPhqg *hqg, int iinf, int status, int type, double value) {
  HQGprintNodeLine(hqg->drv, iinf, status, type, value);
}

void HQGprintTimes(const ODX_context *ctx, FILE *file, double total) {
  if (file == nullptr) return;
  const TimerBlock *t = ctx->timers;
  const struct {
    const char *label;
    int timer;
  } lines[] = {
      {"  HQG master subproblems            =", TIMER_MIP_HQG_MASTER},
      {"  HQG fixed int subproblems         =", TIMER_MIP_FIXED_INT},
      {"  HQG feasibility subproblems       =", TIMER_MIP_HQG_FEAS},
  };
  for (const auto &line : lines) MIPprintTimeShare(file, line.label, t->wallTotal[line.timer], total);
}

int HQGrun(MINLPhqg *hqg, const EvalExchange &caller) {
  MINLPdriver *drv = hqg->drv;
  // The caller's status answers one step; the steps after it see 0.
  EvalExchange ex = caller;
  if (hqg->state == HQG_START) {
    const int r = start(hqg, ex.x, ex.obj, ex.objGrad, ex.jac);
    if (r != 0) return r;
  } else if (hqg->state == HQG_ROOT_FUNCTIONS || hqg->state == HQG_ROOT_GRADIENTS) {
    const int r = rootStep(hqg, ex);
    if (r != 0) return r;
    ex.evalStatus = 0;
  }
  for (;;) {
    const bool waiting = hqg->state == HQG_FIXED_FUNCTIONS || hqg->state == HQG_FIXED_GRADIENTS;
    if (!waiting && hqg->state != HQG_FINISHED && gapClosed(hqg, ex.x, ex.lambda, ex.obj, ex.c))
      return finish(hqg, 0);
    if (hqg->state != HQG_FINISHED && outOfTime(hqg)) {
      releaseSolver(hqg);
      return endOfSearch(hqg, finish(hqg, MINLPhasIncumbent(drv) ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS),
                         *ex.obj);
    }
    int r = 0;
    switch (hqg->state) {
      case HQG_SELECT: r = selectNode(hqg, ex.x, ex.lambda, ex.obj, ex.c); break;
      case HQG_MASTER_SETUP: r = setUpMaster(hqg); break;
      case HQG_MASTER_SOLVE: r = solveMaster(hqg, ex); break;
      case HQG_INTEGRALITY: r = checkIntegrality(hqg, ex.x, *ex.obj); break;
      case HQG_FIXED_SOLVE: r = solveFixedInt(hqg, ex); break;
      case HQG_FIXED_FUNCTIONS:
      case HQG_FEAS_FUNCTIONS:
        // Cuts from a failed evaluation would be built from stale values:
        // none are added and the node is branched instead.
        if (functionsFailed(hqg, ex)) {
          hqg->state = HQG_BRANCH;
          break;
        }
        r = request(hqg, hqg->state + 1, ODX_EVALGA);
        break;
      case HQG_FIXED_GRADIENTS:
        if (derivativesFailed(hqg, ex)) {
          hqg->state = HQG_BRANCH;
          break;
        }
        r = cutAtFixedInt(hqg, ex.x, ex.lambda, ex.c, *ex.obj, ex.objGrad, ex.jac);
        break;
      case HQG_FEAS_SOLVE: r = solveFeasibility(hqg, ex); break;
      case HQG_FEAS_GRADIENTS:
        if (derivativesFailed(hqg, ex)) {
          hqg->state = HQG_BRANCH;
          break;
        }
        cutAtFeasibility(hqg, ex.x, ex.c, *ex.obj, ex.objGrad, ex.jac);
        break;
      case HQG_ROUNDING: r = roundNode(hqg, ex); break;
      case HQG_BRANCH:
        NODEfinish(NODE_BRANCHED, hqg->node);
        BRANCHselect(drv, ex.x, hqg->node);
        hqg->state = HQG_BRANCHED;
        break;
      case HQG_BRANCHED: hqg->state = HQG_SELECT; break;
      default:
        // Not called again after a final result; a call anyway must not
        // loop.
        return ODX_RC_INTERNAL_ERROR;
    }
    if (r != 0 || hqg->state == HQG_FINISHED) return endOfSearch(hqg, r, *ex.obj);
    // The caller's status answered the step just taken; the next one
    // starts afresh.
    ex.evalStatus = 0;
  }
}
