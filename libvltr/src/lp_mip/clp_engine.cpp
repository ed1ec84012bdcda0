#include "clp_engine.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

#include <coin/ClpEventHandler.hpp>
#include <coin/ClpSimplex.hpp>
#include <coin/ClpSolve.hpp>
#include <coin/CoinError.hpp>
#include <coin/CoinFinite.hpp>

#include "convexity_check.h"
#include "qp_optimality.h"
#include "environment/callback_calls.h"
#include "environment/messages.h"
#include "records/argument_checks.h"
#include "records/error_text.h"
#include "records/row_bounds.h"

namespace vltr {

namespace {

// Clp's return codes of a solve.
constexpr int kClpOptimal = 0;
constexpr int kClpPrimalInfeasible = 1;
constexpr int kClpDualInfeasible = 2;
constexpr int kClpStopped = 3;
constexpr int kClpErrors = 4;
constexpr int kClpEventStop = 5;
// The secondary status of a solve that the engine's check of a problem
// without matrix entries settled.
constexpr int kClpEmptyProblemChecked = 6;
// Clp's secondary statuses of an optimum of the scaled problem that leaves
// the problem itself with primal (2), dual (3) or both infeasibilities (4).
constexpr int kScaledOptimumFirst = 2;
constexpr int kScaledOptimumLast = 4;
// A vertex with a column this large, where double precision leaves no
// digit below the units.
constexpr double kFarVertex = 1.0e15;
// The primal and dual tolerances Clp's own solver runs with.
constexpr double kEngineTolerance = 1e-7;

// Stops the simplex code after an interrupt or at the request of an lplog
// function; gives the lplog functions each iteration.
class IterationEvents : public ClpEventHandler {
 public:
  explicit IterationEvents(vltr_problem_s *prob) : prob_(prob) {}
  ClpEventHandler *clone() const override { return new IterationEvents(*this); }
  int event(Event which) override {
    if (which != endOfIteration) return -1;
    if (prob_->interruptReason.load() != 0) return kClpEventStop;
    if (!prob_->callbacks[kCbLplog].empty() && fireLplog(*prob_) != 0) return kClpEventStop;
    return prob_->interruptReason.load() != 0 ? kClpEventStop : -1;
  }

 private:
  vltr_problem_s *prob_;
};

double toClp(double v) {
  if (v >= VLTR_INFINITY) return COIN_DBL_MAX;
  if (v <= -VLTR_INFINITY) return -COIN_DBL_MAX;
  return v;
}

// A basis code for a variable with bounds [lo, up]; a nonbasic code that
// names an infinite bound takes the other bound, or free when both are.
ClpSimplex::Status toClpStatus(int code, double lo, double up) {
  const bool hasLo = lo > -VLTR_INFINITY, hasUp = up < VLTR_INFINITY;
  switch (code) {
    case VLTR_BASIS_BASIC: return ClpSimplex::basic;
    case VLTR_BASIS_LOWER:
      return hasLo ? ClpSimplex::atLowerBound : hasUp ? ClpSimplex::atUpperBound : ClpSimplex::isFree;
    case VLTR_BASIS_UPPER:
      return hasUp ? ClpSimplex::atUpperBound : hasLo ? ClpSimplex::atLowerBound : ClpSimplex::isFree;
    default: return (hasLo || hasUp) ? ClpSimplex::superBasic : ClpSimplex::isFree;
  }
}

int fromClpStatus(ClpSimplex::Status status) {
  switch (status) {
    case ClpSimplex::basic: return VLTR_BASIS_BASIC;
    case ClpSimplex::atUpperBound: return VLTR_BASIS_UPPER;
    case ClpSimplex::atLowerBound:
    case ClpSimplex::isFixed: return VLTR_BASIS_LOWER;
    default: return VLTR_BASIS_SUPERBASIC;
  }
}

int lpStatusFromClp(int clpStatus) {
  switch (clpStatus) {
    case kClpOptimal: return VLTR_LP_OPTIMAL;
    case kClpPrimalInfeasible: return VLTR_LP_INFEAS;
    case kClpDualInfeasible: return VLTR_LP_UNBOUNDED;
    case kClpStopped:
    case kClpEventStop: return VLTR_LP_UNFINISHED;
    default: return VLTR_LP_UNSOLVED;
  }
}

struct RowLimits {
  std::vector<double> lower, upper;
};

RowLimits rowLimits(const ProblemData &d) {
  RowLimits r{std::vector<double>(d.nrows), std::vector<double>(d.nrows)};
  for (int i = 0; i < d.nrows; ++i) rowBounds(d.rowType[i], d.rhs[i], d.range[i], &r.lower[i], &r.upper[i]);
  return r;
}

void loadModel(ClpSimplex &model, const ProblemData &d, const RowLimits &rows) {
  std::vector<double> cl(d.ncols), cu(d.ncols), rl(d.nrows), ru(d.nrows);
  for (int j = 0; j < d.ncols; ++j) {
    cl[j] = toClp(d.colLower[j]);
    cu[j] = toClp(d.colUpper[j]);
  }
  for (int i = 0; i < d.nrows; ++i) {
    rl[i] = toClp(rows.lower[i]);
    ru[i] = toClp(rows.upper[i]);
  }
  // The simplex code minimizes: a maximized objective goes in negated.
  std::vector<double> obj(d.obj);
  if (d.objSense < 0)
    for (double &c : obj) c = -c;
  model.loadProblem(d.ncols, d.nrows, d.colStart.data(), d.rowIndex.data(), d.value.data(), cl.data(), cu.data(),
                    obj.data(), rl.data(), ru.data());
  if (d.quad.empty()) return;
  // Clp takes one triangle of the symmetric Q, by columns.
  std::vector<CoinBigIndex> start(static_cast<size_t>(d.ncols) + 1, 0);
  std::vector<int> column;
  std::vector<double> element;
  column.reserve(d.quad.size());
  element.reserve(d.quad.size());
  for (const auto &entry : d.quad) {
    start[static_cast<size_t>(entry.first.first) + 1]++;
    column.push_back(entry.first.second);
    element.push_back(d.objSense * entry.second);
  }
  for (int j = 0; j < d.ncols; ++j) start[j + 1] += start[j];
  model.loadQuadraticObjective(d.ncols, start.data(), column.data(), element.data());
}

// Starts the model from the record's basis and primal values.
void startFromBasis(ClpSimplex &model, const vltr_problem_s &prob, const RowLimits &rows) {
  const ProblemData &d = prob.data;
  const BasisRecord &b = prob.basis;
  std::vector<unsigned char> status(static_cast<size_t>(d.ncols) + d.nrows);
  for (int j = 0; j < d.ncols; ++j) status[j] = toClpStatus(b.col[j], d.colLower[j], d.colUpper[j]);
  for (int i = 0; i < d.nrows; ++i) status[d.ncols + i] = toClpStatus(b.row[i], rows.lower[i], rows.upper[i]);
  model.copyinStatus(status.data());
  double *x = model.primalColumnSolution();
  for (int j = 0; j < d.ncols; ++j) {
    double v = b.x.size() == static_cast<size_t>(d.ncols) ? b.x[j] : 0.0;
    if (status[j] == ClpSimplex::atLowerBound) v = d.colLower[j];
    if (status[j] == ClpSimplex::atUpperBound) v = d.colUpper[j];
    x[j] = v;
  }
}

}  // namespace

double objectiveAt(const ProblemData &d, const std::vector<double> &x) {
  double linear = -d.objRhs, quadratic = 0.0;
  for (int j = 0; j < d.ncols; ++j) linear += d.obj[j] * x[j];
  for (const auto &entry : d.quad) {
    const int i = entry.first.first, j = entry.first.second;
    quadratic += (i == j ? 1.0 : 2.0) * entry.second * x[i] * x[j];
  }
  return linear + 0.5 * quadratic;
}

namespace {

void storeOutcome(vltr_problem_s &prob, const ClpSimplex &model, int status, int iterations) {
  const ProblemData &d = prob.data;
  SolveResult &r = prob.result;
  r.status = status;
  r.iterations = iterations;
  r.x.assign(model.primalColumnSolution(), model.primalColumnSolution() + d.ncols);
  r.dj.assign(model.dualColumnSolution(), model.dualColumnSolution() + d.ncols);
  r.dual.assign(model.dualRowSolution(), model.dualRowSolution() + d.nrows);
  // Multipliers of the negated objective of a maximization, turned back.
  if (d.objSense < 0) {
    for (double &v : r.dj) v = -v;
    for (double &v : r.dual) v = -v;
  }
  // The QP codes leave their own reduced costs; the record's are the
  // reduced gradient c + Qx - A'y at the point they return.
  if (!d.quad.empty()) r.dj = reducedGradient(d, r.x, r.dual);
  r.slack.resize(d.nrows);
  const double *activity = model.primalRowSolution();
  for (int i = 0; i < d.nrows; ++i) r.slack[i] = d.rhs[i] - activity[i];
  r.objective = objectiveAt(d, r.x);
  BasisRecord &b = prob.basis;
  b.col.resize(d.ncols);
  b.row.resize(d.nrows);
  for (int j = 0; j < d.ncols; ++j) b.col[j] = fromClpStatus(model.getColumnStatus(j));
  for (int i = 0; i < d.nrows; ++i) b.row[i] = fromClpStatus(model.getRowStatus(i));
  b.x = r.x;
}

// The ray of an infeasible or unbounded outcome (a direction: the negated
// objective of a maximization leaves it as it is).
void storeRays(vltr_problem_s &prob, ClpSimplex &model) {
  const ProblemData &d = prob.data;
  SolveResult &r = prob.result;
  if (r.status == VLTR_LP_INFEAS) {
    std::unique_ptr<double[]> ray(model.infeasibilityRay());
    if (ray) r.dualRay.assign(ray.get(), ray.get() + d.nrows);
  } else if (r.status == VLTR_LP_UNBOUNDED) {
    std::unique_ptr<double[]> ray(model.unboundedRay());
    if (ray) r.primalRay.assign(ray.get(), ray.get() + d.ncols);
  }
}

// The outcome of a solve that was not run: zero solution, no iterations.
void storeNoSolve(vltr_problem_s &prob, int status) {
  const ProblemData &d = prob.data;
  SolveResult &r = prob.result;
  r.status = status;
  r.iterations = 0;
  r.x.assign(d.ncols, 0.0);
  r.dj.assign(d.ncols, 0.0);
  r.dual.assign(d.nrows, 0.0);
  r.slack.assign(d.rhs.begin(), d.rhs.end());
  r.objective = objectiveAt(d, r.x);
}

void applyControls(ClpSimplex &model, const vltr_problem_s &prob) {
  const ControlValues &c = prob.controls;
  model.setLogLevel(messagesShown(prob) ? 1 : 0);
  model.setMaximumIterations(c.ints[kLpIterLimit]);
  if (c.ints[kMaxTime] != 0) model.setMaximumWallSeconds(abs(c.ints[kMaxTime]));
  // The tolerances are the caller's, held at most at the engine's own: its
  // pivoting rules are tuned to those, and a looser feasibility tolerance
  // doubles the simplex iterations of large transportation LPs.
  model.setPrimalTolerance(std::min(c.dbls[kFeasTol], kEngineTolerance));
  model.setDualTolerance(std::min(c.dbls[kOptimalityTol], kEngineTolerance));
  // The perturbation of Clp's own solver: the engine's default (100, left
  // to its choice) leaves degenerate LPs such as assignments unperturbed,
  // which costs the dual simplex code twenty times the iterations.
  model.setPerturbation(50);
}

}  // namespace

int unboundedEmptyColumn(const ClpSimplex &model) {
  const int *length = model.matrix()->getVectorLengths();
  const double *cost = model.objective();
  const double *lower = model.columnLower(), *upper = model.columnUpper();
  const double sense = model.optimizationDirection();
  for (int j = 0; j < model.numberColumns(); ++j) {
    if (length[j] != 0) continue;
    const double c = sense * cost[j];
    if ((c < 0 && upper[j] >= COIN_DBL_MAX) || (c > 0 && lower[j] <= -COIN_DBL_MAX)) return j;
  }
  return -1;
}

namespace {

// Puts from's basis and primal point into to, a model of the same problem.
void takePoint(const ClpSimplex &from, ClpSimplex &to) {
  const int ncols = to.numberColumns(), nrows = to.numberRows();
  std::copy(from.statusArray(), from.statusArray() + ncols + nrows, to.statusArray());
  std::copy(from.primalColumnSolution(), from.primalColumnSolution() + ncols, to.primalColumnSolution());
  std::copy(from.primalRowSolution(), from.primalRowSolution() + nrows, to.primalRowSolution());
}

}  // namespace

int settleUnscaledOptimum(ClpSimplex &model) {
  const int secondary = model.secondaryStatus();
  if (model.status() != kClpOptimal || secondary < kScaledOptimumFirst || secondary > kScaledOptimumLast) return 0;
  // Unscaled: scaled, the primal code can find itself optimal there too.
  const int scaling = model.scalingFlag();
  model.scaling(0);
  model.primal();
  int iterations = model.numberIterations();
  // An optimum at a vertex this far out is beyond what the engine can
  // check, and unbounded LPs have ended there; from the slack basis the
  // primal code has found their rays.  It has also called such LPs
  // infeasible: only a ray is taken, else the optimum stays.
  const double *x = model.primalColumnSolution();
  if (model.status() == kClpOptimal &&
      std::any_of(x, x + model.numberColumns(), [](double v) { return fabs(v) >= kFarVertex; })) {
    const ClpSimplex vertex(model);
    model.allSlackBasis(true);
    model.primal();
    iterations += model.numberIterations();
    if (model.status() != kClpDualInfeasible) {
      takePoint(vertex, model);
      std::copy(vertex.dualRowSolution(), vertex.dualRowSolution() + model.numberRows(), model.dualRowSolution());
      std::copy(vertex.dualColumnSolution(), vertex.dualColumnSolution() + model.numberColumns(),
                model.dualColumnSolution());
      model.setObjectiveValue(vertex.objectiveValue());
      model.setProblemStatus(kClpOptimal);
      model.setSecondaryStatus(vertex.secondaryStatus());
    }
  }
  model.scaling(scaling);
  return iterations;
}

bool meetRows(ClpSimplex &model, int *iterations) {
  ClpSimplex rows(model);
  rows.setLogLevel(0);
  std::fill(rows.objective(), rows.objective() + rows.numberColumns(), 0.0);
  rows.primal();
  if (iterations) *iterations += rows.numberIterations();
  if (rows.status() != kClpOptimal) return false;
  takePoint(rows, model);
  return true;
}

namespace {

// The shape of an LP that the automatic choice solves by the primal code.
constexpr int kWideColumns = 50000;
constexpr double kWideRatio = 20.0;

// Runs the simplex code; returns the iterations it took.  *rayColumn is
// the column whose direction makes the LP unbounded where the engine gives
// no ray, else -1.
int solveModel(ClpSimplex &model, int algorithm, bool warm, bool presolve, int *rayColumn) {
  *rayColumn = -1;
  if (!warm && presolve) {
    ClpSolve options;
    options.setPresolveType(ClpSolve::presolveOn);
    options.setSolveType(algorithm == kAlgorithmDual     ? ClpSolve::useDual
                         : algorithm == kAlgorithmPrimal ? ClpSolve::usePrimal
                                                         : ClpSolve::automatic);
    // A wide LP (many more columns than rows, such as an assignment or a
    // transportation LP) goes to the primal code with its own start but
    // without sifting: the engine's automatic choice sifts there, which
    // takes it up to eight times as long on degenerate assignments.
    const int columns = model.numberColumns(), rows = model.numberRows();
    if (algorithm == kAlgorithmAutomatic && columns >= kWideColumns &&
        static_cast<double>(columns) >= kWideRatio * rows) {
      options.setSolveType(ClpSolve::usePrimalorSprint);
      options.setSpecialOption(1, 6);
    }
    // No signal handler of ours: the caller's process owns SIGINT.
    options.setSpecialOption(2, 1);
    model.initialSolve(options);
  } else if (algorithm == kAlgorithmPrimal) {
    model.primal();
  } else {
    model.dual();
  }
  int iterations = model.numberIterations();
  // The engine settles a problem without matrix entries by a check of its
  // own, which ends "with errors" where a row cannot be met and a column is
  // unbounded too: the problem is infeasible.
  if (model.status() == kClpErrors && model.secondaryStatus() == kClpEmptyProblemChecked) {
    model.setProblemStatus(kClpPrimalInfeasible);
  }
  // The primal code has stopped "with errors" after a few iterations on
  // infeasible LPs with an equality row of no entries and a nonzero right
  // hand side; the other code, from the slack basis, settles them.
  if (model.status() == kClpErrors) {
    model.allSlackBasis(true);
    if (algorithm == kAlgorithmDual) {
      model.primal();
    } else {
      model.dual();
    }
    iterations += model.numberIterations();
  }
  iterations += settleUnscaledOptimum(model);
  // The dual code's verdict of dual infeasibility is confirmed by the primal
  // code, which tells an unbounded problem from one that is also infeasible.
  if (algorithm == kAlgorithmAutomatic && model.status() == kClpDualInfeasible) {
    model.primal();
    iterations += model.numberIterations();
  }
  // The engine declares an LP with a column of no entries whose cost
  // improves toward an infinite bound primal infeasible, whether or not its
  // rows can be met; its dual code has also called such an LP optimal, the
  // column left at 0 with its cost for a reduced cost.  Where the rows can
  // be met, the LP is unbounded along the column, from a point that meets
  // them.
  if (model.status() == kClpPrimalInfeasible || model.status() == kClpOptimal) {
    *rayColumn = unboundedEmptyColumn(model);
    if (*rayColumn >= 0 && meetRows(model, &iterations)) {
      model.setProblemStatus(kClpDualInfeasible);
    } else {
      *rayColumn = -1;
    }
  }
  return iterations;
}

}  // namespace

namespace {

// One simplex model of the record with the handlers of the solve.
struct SolveModel {
  explicit SolveModel(vltr_problem_s &prob) : messages(&prob), events(&prob) {
    model.passInMessageHandler(&messages);
    model.passInEventHandler(&events);
    applyControls(model, prob);
  }
  RoutedMessageHandler messages;
  IterationEvents events;
  ClpSimplex model;
};

bool stoppedEarly(const ClpSimplex &model) {
  return model.status() == kClpStopped || model.status() == kClpEventStop;
}

// The first-order violations of prob.result, reported as a message.
KktViolation measured(vltr_problem_s &prob, const RowLimits &rows, const char *code) {
  const KktViolation v =
      kktViolation(prob.data, rows.lower, rows.upper, prob.result, prob.controls.dbls[kFeasTol]);
  emitMessage(prob, kMsgLpResult, VLTR_MSG_INFO,
              "QP by the %s: objective %.12g, primal violation %.3g, reduced gradient violation %.3g", code,
              prob.result.objective, v.primal, v.dual);
  return v;
}

// Barrier tolerances: the interior point code stops at its tolerances in
// the complementarity as well, so it is run well inside the caller's for
// the point to meet theirs at the bounds it approaches; the simplex code
// that polishes its point works in the scaled problem and is held a little
// inside the caller's too.
constexpr double kBarrierTighten = 1e-3;
constexpr double kPolishTighten = 1e-2;
constexpr double kSmallestTolerance = 1e-12;
// A point this far out is the interior point code's divergence; its
// direction is checked to this tolerance (it is normalized to 1).
constexpr double kDivergedPoint = 1e8;
constexpr double kDirectionTolerance = 1e-6;

void tightenTolerances(ClpSimplex &model, const vltr_problem_s &prob, double factor) {
  model.setPrimalTolerance(std::max(kSmallestTolerance, factor * prob.controls.dbls[kFeasTol]));
  model.setDualTolerance(std::max(kSmallestTolerance, factor * prob.controls.dbls[kOptimalityTol]));
}

// The attempts of a QP solve: the first whose optimum meets the optimality
// conditions ends them; otherwise the optimum closest to them is kept.
class QpAttempts {
 public:
  QpAttempts(vltr_problem_s &prob, const RowLimits &rows) : prob_(prob), rows_(rows) {}
  // Stores the model's outcome; true when the solve is over (stopped by
  // the caller, or an optimum that meets the conditions).
  bool settled(const ClpSimplex &model, const char *code) {
    iterations_ += model.numberIterations();
    storeOutcome(prob_, model, lpStatusFromClp(model.status()), iterations_);
    lastFeasible_ = false;
    if (stoppedEarly(model)) return true;
    if (prob_.result.status != VLTR_LP_OPTIMAL) return false;
    const KktViolation v = measured(prob_, rows_, code);
    lastFeasible_ = v.primal <= prob_.controls.dbls[kFeasTol];
    if (lastFeasible_ && v.dual <= prob_.controls.dbls[kOptimalityTol]) return true;
    // A point off the rows or bounds is no optimum, whatever the code said.
    if (!lastFeasible_) return false;
    const double worst = std::max(v.primal / prob_.controls.dbls[kFeasTol], v.dual / prob_.controls.dbls[kOptimalityTol]);
    if (!haveBest_ || worst < bestWorst_) {
      haveBest_ = true;
      bestWorst_ = worst;
      bestResult_ = prob_.result;
      bestBasis_ = prob_.basis;
    }
    return false;
  }
  // After the last attempt: when some code found a feasible point short of
  // the conditions, the closest one is reported, unfinished; otherwise the
  // last outcome stands.
  void close() {
    // A feasible point short of stationarity does not contradict an
    // unbounded verdict.
    if (!haveBest_ || prob_.result.status == VLTR_LP_UNBOUNDED) return;
    prob_.result = bestResult_;
    prob_.basis = bestBasis_;
    prob_.result.iterations = iterations_;
    prob_.result.status = VLTR_LP_UNFINISHED;
    emitMessage(prob_, kMsgLpResult, VLTR_MSG_WARNING,
                "QP solution does not meet the optimality conditions to the tolerances; reported unfinished");
  }
  int iterations() const { return iterations_; }
  // Whether the last outcome was an optimum inside the rows and bounds.
  bool lastFeasible() const { return lastFeasible_; }

 private:
  vltr_problem_s &prob_;
  const RowLimits &rows_;
  int iterations_ = 0;
  bool lastFeasible_ = false;
  bool haveBest_ = false;
  double bestWorst_ = 0.0;
  SolveResult bestResult_;
  BasisRecord bestBasis_;
};

// A convex QP: the interior point code (presolved when the control asks),
// its point polished by the QP simplex code when it falls short of the
// optimality conditions, and the QP simplex code from the start when neither
// meets them.  A warm start tries the QP simplex code from the record's
// basis first.  Returns the iterations of all the attempts.
int solveQp(vltr_problem_s &prob, const RowLimits &rows, bool warm) {
  const ProblemData &d = prob.data;
  QpAttempts attempts(prob, rows);
  if (warm) {
    SolveModel m(prob);
    loadModel(m.model, d, rows);
    startFromBasis(m.model, prob, rows);
    m.model.primal();
    if (attempts.settled(m.model, "simplex code from the basis")) return attempts.iterations();
  }
  {
    SolveModel m(prob);
    tightenTolerances(m.model, prob, kBarrierTighten);
    loadModel(m.model, d, rows);
    ClpSolve options;
    options.setSolveType(ClpSolve::useBarrierNoCross);
    options.setPresolveType(prob.controls.ints[kPresolve] != 0 ? ClpSolve::presolveOn : ClpSolve::presolveOff);
    options.setSpecialOption(2, 1);
    m.model.initialSolve(options);
    if (attempts.settled(m.model, "interior point code")) return attempts.iterations();
    // An interior point code that ran far out has found the direction of an
    // unbounded QP when that direction checks out as one (the QP simplex
    // code can cycle without end on such a QP).
    const double *x = m.model.primalColumnSolution();
    double largest = 0.0;
    for (int j = 0; j < d.ncols; ++j) largest = std::max(largest, fabs(x[j]));
    std::vector<double> ray;
    if (largest >= kDivergedPoint &&
        unboundedAlong(d, rows.lower, rows.upper, std::vector<double>(x, x + d.ncols), kDirectionTolerance, &ray)) {
      prob.result.status = VLTR_LP_UNBOUNDED;
      prob.result.primalRay = ray;
      return attempts.iterations();
    }
    if (attempts.lastFeasible()) {
      // The simplex code from the interior point, when that is feasible
      // (an interior point code that diverged on an unbounded or an
      // infeasible QP can still say optimal).
      tightenTolerances(m.model, prob, kPolishTighten);
      m.model.primal(1);
      if (attempts.settled(m.model, "simplex code from the interior point")) return attempts.iterations();
      m.model.primal();
      if (attempts.settled(m.model, "simplex code, continued")) return attempts.iterations();
    }
  }
  SolveModel m(prob);
  loadModel(m.model, d, rows);
  m.model.primal();
  if (!attempts.settled(m.model, "simplex code")) attempts.close();
  return attempts.iterations();
}

}  // namespace

int runOptimization(vltr_problem_s &prob, int algorithm, const char *function) {
  settleMatrix(prob.data);
  const ProblemData &d = prob.data;
  prob.result = SolveResult();
  // The loaders refuse these values already; the engine, which asserts on
  // them, is kept from them whatever route they took into the record.
  if (int rc = requireSoundData(&prob, function, d, false)) return rc;
  if (!quadraticIsConvex(d)) {
    storeNoSolve(prob, VLTR_LP_NONCONVEX);
    return 0;
  }
  const bool qp = !d.quad.empty();
  const bool warm = prob.basis.col.size() == static_cast<size_t>(d.ncols) &&
                    prob.basis.row.size() == static_cast<size_t>(d.nrows);
  try {
    const RowLimits rows = rowLimits(d);
    int iterations = 0;
    if (qp) {
      iterations = solveQp(prob, rows, warm);
      // The ray of the last code that ran is not kept: a QP reports none.
    } else {
      SolveModel m(prob);
      loadModel(m.model, d, rows);
      if (warm) startFromBasis(m.model, prob, rows);
      int rayColumn = -1;
      iterations = solveModel(m.model, algorithm, warm, prob.controls.ints[kPresolve] != 0, &rayColumn);
      storeOutcome(prob, m.model, lpStatusFromClp(m.model.status()), iterations);
      if (rayColumn >= 0) {
        // The column's own direction, in the problem's sense.
        const double c = m.model.optimizationDirection() * m.model.objective()[rayColumn];
        prob.result.primalRay.assign(d.ncols, 0.0);
        prob.result.primalRay[rayColumn] = c < 0 ? 1.0 : -1.0;
      } else {
        storeRays(prob, m.model);
      }
    }
    emitMessage(prob, kMsgLpResult, VLTR_MSG_INFO, "LP status %d, objective %.12g, %d simplex iterations",
                prob.result.status, prob.result.objective, iterations);
    return 0;
  } catch (const CoinError &e) {
    storeNoSolve(prob, VLTR_LP_UNSOLVED);
    return fail(&prob, kErrInternal, "%s: the simplex code failed in %s: %s", function, e.methodName().c_str(),
                e.message().c_str());
  }
}

}  // namespace vltr

namespace vltr {

void loadRecordModel(ClpSimplex &model, const vltr_problem_s &prob) {
  applyControls(model, prob);
  model.setLogLevel(0);
  const RowLimits rows = rowLimits(prob.data);
  loadModel(model, prob.data, rows);
  if (basisHeld(prob)) startFromBasis(model, prob, rows);
}

int lpStatusOfModel(const ClpSimplex &model) { return lpStatusFromClp(model.status()); }

}  // namespace vltr
