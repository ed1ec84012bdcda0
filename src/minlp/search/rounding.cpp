#include "minlp/search/rounding.h"

#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/search/node_builders.h"
#include "problem/measures/error_measures.h"

namespace {
enum RoundState {
  ROUND_EVAL_RELAXED = 0,
  ROUND_EVAL_DERIVATIVES = 1,
  ROUND_COMPUTE = 2,
  ROUND_JUDGE = 3,
  ROUND_SOLVE_FIXED = 4,
  ROUND_DONE = 5,
};
constexpr double INF = 1e20;
// A rounded point this close to feasible is accepted as it is.
constexpr double ACCEPT_FEAS_TOL = 1e-8;
// With mip_rounding 3 the fixed-integer problem is solved only up to this
// error of the rounded point.
constexpr double SOMETIMES_FEAS_TOL = 1e-4;
// A fractional value this close to an integer goes there whatever the
// scores say.
constexpr double NEAR_INTEGER = 0.01;
// A row counts as nearly active within this fraction of its bound (an
// absolute 0.01 for bounds below 1 in magnitude).
constexpr double NEAR_BOUND = 0.01;

double nearTol(double bound) { return fabs(bound) < 1.0 ? NEAR_BOUND : NEAR_BOUND * fabs(bound); }

int giveUp(MINLProunding *r) {
  r->state = ROUND_DONE;
  return -1;
}

// Scores s_j: the pull of the nearly active rows on variable j, each row
// weighed by its Jacobian row's norm.
void computeScores(const ProblemData &p, const double *c, const double *jac, double *rowNorms, double *scores) {
  for (int i = 0; i < p.m; i++) rowNorms[i] = 0.0;
  for (int e = 0; e < p.nnzJ; e++) rowNorms[p.jacIndexCons[e]] += jac[e] * jac[e];
  for (int i = 0; i < p.m; i++) rowNorms[i] = sqrt(rowNorms[i]);
  for (int j = 0; j < p.n; j++) scores[j] = 0.0;
  for (int e = 0; e < p.nnzJ; e++) {
    const int i = p.jacIndexCons[e], j = p.jacIndexVars[e];
    const double a = rowNorms[i] != 0.0 ? jac[e] / rowNorms[i] : jac[e];
    if (p.cLoBnds[i] > -INF && c[i] - p.cLoBnds[i] <= nearTol(p.cLoBnds[i])) scores[j] += a;
    if (p.cUpBnds[i] < INF && p.cUpBnds[i] - c[i] <= nearTol(p.cUpBnds[i])) scores[j] -= a;
  }
}

double roundFractional(double u, double score) {
  const double fl = floor(u), ce = ceil(u);
  const double down = u - fl, up = ce - u;
  if (up > down && down < NEAR_INTEGER) return fl;
  if (up <= down && up < NEAR_INTEGER) return ce;
  if (score > 0.0) return ce;
  if (score < 0.0) return fl;
  return up >= down ? fl : ce;
}

// x := the saved point with every integer variable rounded and clipped.
void computeRoundedPoint(MINLProunding *r, const double *c, const double *jac, double *x) {
  ODX_context *ctx = r->ctx;
  const ProblemData &p = ctx->problem;
  MINLProundIntegers(ctx, r->savedPoint, r->fixings);
  computeScores(p, c, jac, r->rowNorms, r->scores);
  memcpy(x, r->savedPoint, sizeof(double) * p.n);
  for (int j = 0; j < p.n; j++) {
    if (!MINLPisIntegerType(p.xType[j])) continue;
    const double v = r->fixings[j];
    double value = MINLPisFractional(v) ? roundFractional(r->savedPoint[j], r->scores[j]) : v;
    if (value < p.xLoBnds[j]) value = p.xLoBnds[j];
    if (value > p.xUpBnds[j]) value = p.xUpBnds[j];
    x[j] = value;
  }
}

// Asks for f and c at x with a fresh evaluation flag, so that a failure of
// this evaluation is seen, not one of an earlier one.
int requestFunctions(ODX_context *ctx) {
  ctx->progress.evalSucceeded = 1;
  return ODX_EVALFC;
}
}  // namespace

MINLProunding *ROUNDcreate(ODX_context *ctx, int debugFlag, FILE *debugFile) {
  MINLProunding *r = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&r), sizeof(MINLProunding));
  // A record half built when memory runs out is released on the way out.
  struct Release {
    MINLProunding *r;
    ~Release() { ROUNDfree(r); }
  } release{r};
  r->ctx = ctx;
  r->debugFlag = debugFlag;
  r->debugFile = debugFile;
  const ProblemData &p = ctx->problem;
  resizeDoubles(ctx, &r->savedPoint, (uint64_t)p.n);
  resizeDoubles(ctx, &r->fixings, (uint64_t)p.n);
  resizeDoubles(ctx, &r->scores, (uint64_t)p.n);
  if (p.m > 0) resizeDoubles(ctx, &r->rowNorms, (uint64_t)p.m);
  r->state = ROUND_DONE;
  release.r = nullptr;
  return r;
}

void ROUNDfree(MINLProunding *r) {
  if (r == nullptr) return;
  freeDoubles(&r->savedPoint);
  freeDoubles(&r->fixings);
  freeDoubles(&r->scores);
  freeDoubles(&r->rowNorms);
  freeBlock(reinterpret_cast<void **>(&r));
}

void ROUNDstart(const double *x, MINLProunding *r) {
  memcpy(r->savedPoint, x, sizeof(double) * r->ctx->problem.n);
  r->numFractional = MINLPcountFractional(r->ctx, x);
  r->state = ROUND_EVAL_RELAXED;
}

void ROUNDrestorePoint(const MINLProunding *r, double *x) {
  memcpy(x, r->savedPoint, sizeof(double) * r->ctx->problem.n);
}

int ROUNDrun(MINLProunding *r, MINLPdriver *drv, MINLPnode *node, MINLPlinearCons *cuts, const EvalExchange &ex,
             PointErrors *errors) {
  ODX_context *ctx = r->ctx;
  const ProblemData &p = ctx->problem;
  const int rounding = ctx->options.mip_rounding;
  if (rounding == 1) return -1;
  for (;;) {
    switch (r->state) {
      case ROUND_EVAL_RELAXED:
        r->state = ROUND_EVAL_DERIVATIVES;
        return requestFunctions(ctx);
      case ROUND_EVAL_DERIVATIVES:
        r->state = ROUND_COMPUTE;
        return ODX_EVALGA;
      case ROUND_COMPUTE:
        computeRoundedPoint(r, ex.c, ex.jac, ex.x);
        // Bounds that are not integral can clip an integer variable to a
        // fractional value: such a point is no candidate.
        if (MINLPcountFractional(ctx, ex.x) > 0) return giveUp(r);
        r->state = ROUND_JUDGE;
        return requestFunctions(ctx);
      case ROUND_JUDGE: {
        // After a failed evaluation c is stale: nothing to judge.
        if (ex.evalStatus != 0 || ctx->progress.evalSucceeded == 0) return giveUp(r);
        double varErr, conErr;
        const double e =
            computeFeasError(p.n, p.m, ex.x, p.xLoBnds, p.xUpBnds, ex.c, p.cLoBnds, p.cUpBnds, &varErr, &conErr);
        if (r->debugFlag)
          fprintf(r->debugFile, "Rounding heuristic computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                  *ex.obj, e);
        if (e <= ACCEPT_FEAS_TOL && rounding >= 2) {
          *errors = {e, 0.0, INF, INF};
          return 0;
        }
        if (rounding == 2 || (rounding == 3 && !(e <= SOMETIMES_FEAS_TOL))) return giveUp(r);
        if (MINLPcountSolve(drv, "BB rounding MINLP(y_k)") < 0) return giveUp(r);
        MINLProundIntegers(ctx, ex.x, r->fixings);
        const int built =
            NODEinitAppFixedInt(ctx, cuts, MINLPgetLowerBounds(drv), MINLPgetUpperBounds(drv), r->fixings, node);
        if (built < 0) {
          giveUp(r);
          return MINLPendsSolve(built) ? built : -1;
        }
        r->state = ROUND_SOLVE_FIXED;
        break;
      }
      case ROUND_SOLVE_FIXED: {
        NodeSolveReport report{};
        const int res = MINLPsolveOnNode(drv, node, ex, &report);
        if (MINLPisRequest(res)) return res;
        r->state = ROUND_DONE;
        if (MINLPendsSolve(res)) return res;
        if (res < -199) return -1;
        *errors = {report.absFeasError, report.relFeasError, report.absOptError, report.relOptError};
        return 0;
      }
      default: return -1;
    }
  }
}
