// Barrier objective and row residuals at a primal point, the slack reset
// that moves slacks onto the gaps of their rows, and the test that lets the
// stay-feasible mode start.
#pragma once

#include "core/context.h"

// A point of the barrier problem (of the dimensions in ctx->barrier) with
// what is computed at it.  The caller owns every array: the current point
// or a trial point.
struct BarrierPoint {
  double *primal;       // numPrimal; resetSlacks changes its slacks
  const double *c;      // m' internal constraint values at the point
  double f;             // internal objective value at the point
  double mu;            // barrier parameter
  double *residual;     // numRows
  double *rowGap;       // numRows: gap of each inequality and pair row
  double barrierObj;      // objective with penalties and log terms
  double penaltyObj;      // the same without the log terms
  double residualSqSum;   // sum of squared residuals
  double compResidual;    // complementarity residual (MPEC)
  double compObjTerm;     // its objective term
  int violationCount;     // rows and bounds on or beyond their bound
};

// Forms the barrier objective, the residual of every row, the row gaps and
// the violation count; also the squared residuals.
void formfc(ODX_context *ctx, BarrierPoint *pt);

// The barrier objective without its log terms at primal with internal
// objective value f: f (weighted, or dropped in the feasibility phase,
// while relaxation variables exist), the relaxation penalty and, for an
// MPEC, the complementarity term.
struct PenaltyTerms {
  double value;
  double compResidual;  // MPEC only, else 0
  double compObjTerm;
};
PenaltyTerms penaltyObjective(const BarrierState &b, const InternalProblem &ip, const double *primal, double f);

// Which routine reports a non-positive slack.
enum SlackLogCaller { SLACK_LOG_FORMFC, SLACK_LOG_UPDATEFG };

// obj - mu * sum(log s) over the slacks of primal.  A non-positive slack
// gets no term and, with debug 1, a message naming the caller.
double subtractSlackLogs(ODX_context *ctx, SlackLogCaller caller, const double *primal, double mu, double obj);

// Moves slacks toward the gaps of their rows, updating barrierObj, the
// residuals, the gaps of range pairs and the squared residuals.  meritTest
// 0 at the initialization, 1 when a trial step retries it.  Nothing
// without slacks.
void resetSlacks(ODX_context *ctx, BarrierPoint *pt, int meritTest);

// The internal point and its constraint bounds for strictFeasibilityTest.
struct StrictFeasibilityInput {
  const double *primal;  // the barrier point (internal x and relaxation variables first)
  const double *xLower;  // n'
  const double *xUpper;
  const double *c;  // m'
  const double *cLower;
  const double *cUpper;
  double tol;
};

struct StrictFeasibilityResult {
  int strictlyFeasible;
  int evalAllowed;
};

// Whether the point lies strictly inside its variable bounds (unless the
// stay-feasible mode is already on) and more than tol inside every finite
// constraint bound.
StrictFeasibilityResult strictFeasibilityTest(const BarrierState &b, const InternalProblem &ip,
                                              const StrictFeasibilityInput &in);
