#include "minlp/search/heuristic.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "linalg/kernels/orderings.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/search/node_builders.h"
#include "problem/measures/error_measures.h"

namespace {
constexpr double INF = 1e20;
// A rounded point within this error goes straight to the fixed-integer NLP;
// a pump or MPEC solution this close to integral is rounded and fixed.
constexpr double HEUR_FEAS_TOL = 1e-4;
constexpr double HEUR_INTEGRALITY_TOL = 1e-4;
// The perturbation moves int(FLIP_SPREAD * r) + FLIP_BASE variables.
constexpr int FLIP_SPREAD = 20;
constexpr int FLIP_BASE = 10;
// The restart moves a variable whose distance plus max(rho, 0) exceeds
// RESTART_THRESHOLD, rho uniform in [RESTART_LOW, RESTART_LOW + 1].
constexpr double RESTART_THRESHOLD = 0.5;
constexpr double RESTART_LOW = -0.3;

double clampInto(double v, double lo, double up) {
  if (v < lo) v = lo;
  if (v > up) v = up;
  return v;
}

bool sameIntegers(const ProblemData &p, const double *a, const double *b) {
  for (int j = 0; j < p.n; j++)
    if (MINLPisIntegerType(p.xType[j]) && nearlyEqual(a[j], b[j], DBL_EPSILON) == 0) return false;
  return true;
}

// How far the subproblem's solution is from integral: the pump's distance
// sum, or for MPEC the largest distance of a binary from {0, 1}.
double integralityMeasure(const MINLPheuristic *h, const double *x, double obj) {
  if (h->ctx->options.mip_heuristic == 2) return fabs(obj);
  const ProblemData &p = h->ctx->problem;
  double worst = 0.0;
  for (int j = 0; j < p.n; j++)
    if (p.xType[j] == ODX_VARTYPE_BINARY) worst = fmax(worst, fmin(fabs(x[j]), fabs(1.0 - x[j])));
  return worst;
}

int finish(MINLPheuristic *h) {
  h->state = HEUR_FINISHED;
  return -2;
}

int nextIteration(MINLPheuristic *h) {
  h->state = HEUR_ROUND;
  return -1;
}

const double *rememberedPoint(const MINLPheuristic *h, int back) {
  const int slot = ((h->nextSlot - 1 - back) % HEUR_MEMORY + HEUR_MEMORY) % HEUR_MEMORY;
  return h->previous + (size_t)slot * h->ctx->problem.n;
}

// The iterations back (1 the previous one) of the remembered rounded point
// with the integers of rounded, 0 for none.
int repeatedIteration(const MINLPheuristic *h) {
  const ProblemData &p = h->ctx->problem;
  for (int back = 0; back < h->numPrevious; back++)
    if (sameIntegers(p, h->rounded, rememberedPoint(h, back))) return back + 1;
  return 0;
}

void rememberRounded(MINLPheuristic *h) {
  const int n = h->ctx->problem.n;
  memcpy(h->previous + (size_t)h->nextSlot * n, h->rounded, sizeof(double) * n);
  h->nextSlot = (h->nextSlot + 1) % HEUR_MEMORY;
  if (h->numPrevious < HEUR_MEMORY) h->numPrevious++;
}

void roundStep(MINLPheuristic *h, double *x) {
  const ProblemData &p = h->ctx->problem;
  h->iteration++;
  HEURroundPoint(h, h->rounded);
  // Rounding to the point of the previous iteration stalls; to one of the
  // iterations before, it closes a cycle that the stall's flips lead round.
  const int back = repeatedIteration(h);
  if (back == 1)
    HEURperturb(h);
  else if (back > 1)
    HEURrestart(h);
  rememberRounded(h);
  memcpy(x, h->rounded, sizeof(double) * p.n);
}

// The heuristic's subproblem around the rounded point; 0 or -2.
int buildSubproblem(MINLPheuristic *h, MINLPdriver *drv, MINLPnode *node, MINLPlinearCons *cuts) {
  ODX_context *ctx = h->ctx;
  if (MINLPcountSolve(drv, "Heuristic Subproblem") < 0) return finish(h);
  const double *lower = MINLPgetLowerBounds(drv), *upper = MINLPgetUpperBounds(drv);
  int built;
  if (ctx->options.mip_heuristic == 2)
    built = NODEinitFeasPump(ctx, cuts, lower, upper, h->rounded, node);
  else if (ctx->options.mip_heuristic == 3 && h->numIntegers == 0 && h->numBinaries > 0)
    built = NODEinitMPEC(ctx, cuts, lower, upper, node);
  else
    built = -1;
  if (MINLPendsSolve(built)) return built;
  if (built < 0) return finish(h);
  h->state = HEUR_SOLVE_SUBPROBLEM;
  return 0;
}

int buildFixed(MINLPheuristic *h, MINLPdriver *drv, MINLPnode *node, MINLPlinearCons *cuts, const double *x) {
  ODX_context *ctx = h->ctx;
  if (MINLPcountSolve(drv, "Heuristic Fixed Int") < 0) return finish(h);
  MINLProundIntegers(ctx, x, h->fixings);
  NODEsetReuse(node, 0);
  const int built =
      NODEinitAppFixedInt(ctx, cuts, MINLPgetLowerBounds(drv), MINLPgetUpperBounds(drv), h->fixings, node);
  if (MINLPendsSolve(built)) return built;
  if (built < 0) return finish(h);
  h->state = HEUR_SOLVE_FIXED;
  return 0;
}
}  // namespace

MINLPheuristic *HEURcreate(ODX_context *ctx, int debug, FILE *file, int outlevel, int goal, int outsub, int,
                           int linear, int numIntegers, int numBinaries) {
  MINLPheuristic *h = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&h), sizeof(MINLPheuristic));
  // A record half built when memory runs out is released on the way out.
  struct Release {
    MINLPheuristic *h;
    ~Release() { HEURfree(h); }
  } release{h};
  h->ctx = ctx;
  const uint64_t n = (uint64_t)ctx->problem.n;
  resizeDoubles(ctx, &h->start, n);
  resizeDoubles(ctx, &h->rounded, n);
  resizeDoubles(ctx, &h->previous, HEUR_MEMORY * n);
  resizeDoubles(ctx, &h->fixings, n);
  resizeDoubles(ctx, &h->distances, n);
  resizeInts(ctx, &h->order, n);
  h->numIntegers = numIntegers;
  h->numBinaries = numBinaries;
  h->outlevel = outlevel;
  h->debug = debug;
  h->file = file;
  h->state = HEUR_NEW;
  // The pump and MPEC subproblems are built afresh on this node each time:
  // it never shares the search's solver.
  h->node = NODEcreate(ctx, -1, debug, file, linear);
  NODEinitChild(h->node, nullptr, goal, outsub);
  release.h = nullptr;
  return h;
}

void HEURfree(MINLPheuristic *h) {
  if (h == nullptr) return;
  NODEfree(h->node, 1);
  freeDoubles(&h->start);
  freeDoubles(&h->rounded);
  freeDoubles(&h->previous);
  freeDoubles(&h->fixings);
  freeDoubles(&h->distances);
  freeInts(&h->order);
  freeBlock(reinterpret_cast<void **>(&h));
}

void HEURroundPoint(const MINLPheuristic *h, double *destination) {
  const ODX_context *ctx = h->ctx;
  const ProblemData &p = ctx->problem;
  const double tol = ctx->options.mip_integer_tol;
  memcpy(destination, h->start, sizeof(double) * p.n);
  for (int j = 0; j < p.n; j++) {
    if (!MINLPisIntegerType(p.xType[j])) continue;
    const double v = h->start[j], fl = floor(v), ce = ceil(v);
    double r;
    if (v - fl <= tol)
      r = fl;
    else if (ce - v <= tol)
      r = ce;
    else
      r = v - fl <= ce - v ? fl : ce;
    destination[j] = clampInto(r, p.xLoBnds[j], p.xUpBnds[j]);
  }
}

namespace {
// Raises the rounded value of j by one below its upper bound, else lowers
// it by one above its lower bound, and clamps it; whether it moved.
bool moveOne(MINLPheuristic *h, int j) {
  const ProblemData &p = h->ctx->problem;
  double &v = h->rounded[j];
  bool moved = false;
  if (v < p.xUpBnds[j]) {
    v += 1.0;
    moved = true;
  } else if (v > p.xLoBnds[j]) {
    v -= 1.0;
    moved = true;
  }
  v = clampInto(v, p.xLoBnds[j], p.xUpBnds[j]);
  return moved;
}
}  // namespace

int HEURperturb(MINLPheuristic *h) {
  const ProblemData &p = h->ctx->problem;
  if (p.n <= 0) return 0;
  for (int j = 0; j < p.n; j++) {
    h->distances[j] = fabs(h->start[j] - h->rounded[j]);
    h->order[j] = j;
  }
  quickSortDoubles(h->distances, h->order, 0, p.n - 1);
  int seed = h->iteration;
  const int limit = (int)(FLIP_SPREAD * nextRandom(&seed)) + FLIP_BASE;
  int changes = 0;
  for (int t = p.n - 1; t >= 0 && changes < limit; t--) {
    const int j = h->order[t];
    if (MINLPisIntegerType(p.xType[j]) && moveOne(h, j)) changes++;
  }
  return changes;
}

int HEURrestart(MINLPheuristic *h) {
  const ProblemData &p = h->ctx->problem;
  int seed = h->iteration;
  int changes = 0;
  for (int j = 0; j < p.n; j++) {
    if (!MINLPisIntegerType(p.xType[j])) continue;
    const double rho = RESTART_LOW + nextRandom(&seed);
    if (fabs(h->start[j] - h->rounded[j]) + fmax(rho, 0.0) > RESTART_THRESHOLD && moveOne(h, j)) changes++;
  }
  return changes;
}

int HEURsearch(MINLPheuristic *h, MINLPdriver *drv, MINLPnode *node, MINLPlinearCons *cuts, const EvalExchange &ex,
               PointErrors *errors) {
  ODX_context *ctx = h->ctx;
  const ProblemData &p = ctx->problem;
  for (;;) {
    switch (h->state) {
      case HEUR_NEW:
        memcpy(h->start, ex.x, sizeof(double) * p.n);
        h->state = HEUR_ROUND;
        printMessage(ctx, "Ondrix searching for integer feasible point using heuristic\n");
        break;
      case HEUR_ROUND:
        roundStep(h, ex.x);
        h->state = HEUR_ROUNDED_EVALUATED;
        // A fresh flag: a failure of this evaluation is seen, not an
        // earlier one's.
        ctx->progress.evalSucceeded = 1;
        return ODX_EVALFC;
      case HEUR_ROUNDED_EVALUATED: {
        // After a failed evaluation c is stale: nothing to judge.
        if (ex.evalStatus != 0 || ctx->progress.evalSucceeded == 0) return nextIteration(h);
        double varErr, conErr;
        const double e =
            computeFeasError(p.n, p.m, ex.x, p.xLoBnds, p.xUpBnds, ex.c, p.cLoBnds, p.cUpBnds, &varErr, &conErr);
        if (h->debug == 1)
          fprintf(h->file, "Rounding heuristic solution computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                  *ex.obj, e);
        // Bounds that are not integral can clamp an integer variable to a
        // fractional value: such a point is pulled by the subproblem
        // instead of being fixed.
        if (!(e <= HEUR_FEAS_TOL) || MINLPcountFractional(ctx, ex.x) > 0) {
          h->state = HEUR_BUILD_SUBPROBLEM;
          break;
        }
        *errors = {e, 0.0, INF, INF};
        NODEfreeSolver(node);
        h->state = HEUR_BUILD_FIXED;
        break;
      }
      case HEUR_BUILD_SUBPROBLEM:
        if (const int built = buildSubproblem(h, drv, node, cuts); built < 0) return built;
        break;
      case HEUR_SOLVE_SUBPROBLEM: {
        NodeSolveReport report{};
        const int r = MINLPsolveOnNode(drv, node, ex, &report);
        if (MINLPisRequest(r)) return r;
        if (MINLPendsSolve(r)) {
          NODEfreeSolver(node);
          h->state = HEUR_FINISHED;
          return r;
        }
        memcpy(h->start, ex.x, sizeof(double) * p.n);
        h->iinf = MINLPcountFractional(ctx, ex.x);
        const double measure = integralityMeasure(h, ex.x, *ex.obj);
        const bool solved = r >= -199 && r <= 0;
        NODEfreeSolver(node);
        if (solved && measure <= HEUR_INTEGRALITY_TOL) {
          HEURroundPoint(h, ex.x);
          if (MINLPcountFractional(ctx, ex.x) > 0) return nextIteration(h);
          h->state = HEUR_BUILD_FIXED;
          break;
        }
        if (h->outlevel > 0) {
          if (solved)
            printMessage(ctx, "   iter = %6d: Iinf = %6d, FeasError = %11.3e\n", h->iteration, h->iinf,
                         fmax(report.absFeasError, measure));
          else
            printMessage(ctx, "   iter = %6d: Iinf = %6d, Infeasible\n", h->iteration, h->iinf);
        }
        return nextIteration(h);
      }
      case HEUR_BUILD_FIXED:
        if (const int built = buildFixed(h, drv, node, cuts, ex.x); built < 0) return built;
        break;
      case HEUR_SOLVE_FIXED: {
        NodeSolveReport report{};
        const int r = MINLPsolveOnNode(drv, node, ex, &report);
        if (MINLPisRequest(r)) return r;
        NODEfreeSolver(node);
        if (MINLPendsSolve(r)) {
          h->state = HEUR_FINISHED;
          return r;
        }
        // A feasible point at a time or evaluation limit counts as found.
        const bool feasibleAtLimit = r <= -400 && r >= -402;
        if (r <= -200 && r >= -499 && !feasibleAtLimit) return nextIteration(h);
        if (r < -499) return finish(h);
        *errors = {report.absFeasError, report.relFeasError, report.absOptError, report.relOptError};
        if (h->outlevel > 0)
          printMessage(ctx, "*  iter = %6d: Iinf = %6d, FeasError = %11.3e, Obj = %11.3e\n", h->iteration, h->iinf,
                       report.absFeasError, *ex.obj);
        if (ctx->options.mip_heuristic_terminate == 1) {
          if (h->iteration == 1)
            printMessage(ctx, "Ondrix found integer feasible point in 1 heuristic iteration\n");
          else
            printMessage(ctx, "Ondrix found integer feasible point in %d heuristic iterations\n", h->iteration);
          h->state = HEUR_FINISHED;
        } else {
          h->state = HEUR_ROUND;
        }
        return 0;
      }
      default: return -1;
    }
  }
}
