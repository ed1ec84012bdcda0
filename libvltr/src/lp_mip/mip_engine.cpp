#include "mip_engine.h"

#include <malloc.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <coin/CbcEventHandler.hpp>
#include <coin/CbcModel.hpp>
#include <coin/CbcSOS.hpp>
#include <coin/ClpSimplex.hpp>
#include <coin/CoinError.hpp>
#include <coin/CoinTime.hpp>
#include <coin/CoinPackedMatrix.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include "clp_engine.h"
#include "environment/callback_calls.h"
#include "environment/messages.h"
#include "records/argument_checks.h"
#include "records/error_text.h"
#include "records/matrix_assembly.h"
#include "records/row_bounds.h"
#include "search_hooks.h"
#include "search_marks.h"
#include "search_setup.h"

namespace vltr {

namespace {

// Cbc's own integrality tolerance: a bound this close to an integer admits it.
constexpr double kIntegralityTolerance = 1e-6;
// The relative difference at which a preprocessed incumbent's objective and
// that of its point in the problem's own columns no longer agree.
constexpr double kObjectiveMatch = 1e-9;

double toCoin(double v) {
  if (v >= VLTR_INFINITY) return COIN_DBL_MAX;
  if (v <= -VLTR_INFINITY) return -COIN_DBL_MAX;
  return v;
}

// The branch-and-bound model of a problem: the problem's columns and rows
// first, then a binary per 'S' or 'R' column with its two linking rows, and
// the second half of every two-sided indicator row.
struct MipModel {
  int ncols = 0, nrows = 0;
  std::vector<MatrixEntry> entries;
  std::vector<double> colLower, colUpper, obj, rowLower, rowUpper;
  std::vector<int> integers;
  // An integer column whose bounds hold no integer: the problem is infeasible.
  int columnWithoutInteger = -1;
};

int addColumn(MipModel &m, double lower, double upper, bool integer) {
  m.colLower.push_back(lower);
  m.colUpper.push_back(upper);
  m.obj.push_back(0.0);
  if (integer) m.integers.push_back(m.ncols);
  return m.ncols++;
}

int addRow(MipModel &m, double lower, double upper) {
  m.rowLower.push_back(lower);
  m.rowUpper.push_back(upper);
  return m.nrows++;
}

bool isBinaryColumn(const ProblemData &d, int j) {
  return d.colType[j] == 'B' || (d.colType[j] == 'I' && d.colLower[j] >= 0.0 && d.colUpper[j] <= 1.0);
}

// Activity limits of each indicator row over the column bounds; a semi-
// continuous column may also be 0.
struct ActivityLimits {
  std::vector<double> low, high;
};

ActivityLimits activityLimits(const ProblemData &d) {
  ActivityLimits a{std::vector<double>(d.nrows, 0.0), std::vector<double>(d.nrows, 0.0)};
  for (int j = 0; j < d.ncols; ++j) {
    double lo = d.colLower[j], up = d.colUpper[j];
    if (d.colType[j] == 'S' || d.colType[j] == 'R') {
      lo = std::min(lo, 0.0);
      up = std::max(up, 0.0);
    }
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) {
      const int i = d.rowIndex[k];
      if (d.indicatorComp[i] == 0) continue;
      const double v = d.value[k];
      const double small = v > 0 ? lo : up, large = v > 0 ? up : lo;
      a.low[i] += (small <= -VLTR_INFINITY || small >= VLTR_INFINITY) ? -VLTR_INFINITY * 10 : v * small;
      a.high[i] += (large <= -VLTR_INFINITY || large >= VLTR_INFINITY) ? VLTR_INFINITY * 10 : v * large;
    }
  }
  return a;
}

// Builds the model; returns 0 or the code of a refusal recorded on prob.
int buildModel(vltr_problem_s &prob, const char *fn, MipModel &m) {
  const ProblemData &d = prob.data;
  for (int j = 0; j < d.ncols; ++j) {
    const char type = d.colType[j];
    if (type == 'P')
      return fail(&prob, VLTR_ERR_UNSUPPORTED, "%s: column %d is partially integer ('P'), which this library does not solve",
                  fn, j);
    if ((type == 'S' || type == 'R') && d.colUpper[j] >= VLTR_INFINITY)
      return fail(&prob, VLTR_ERR_UNSUPPORTED, "%s: semi-continuous column %d ('%c') needs a finite upper bound", fn, j,
                  type);
    double lo = d.colLower[j], up = d.colUpper[j];
    if (type == 'B') {
      lo = std::max(lo, 0.0);
      up = std::min(up, 1.0);
    }
    // The search takes an integer column's bounds as given and may end at a
    // value outside them: it gets the integers they hold.
    if (type == 'I' || type == 'B') {
      if (lo > -VLTR_INFINITY) lo = ceil(lo - kIntegralityTolerance);
      if (up < VLTR_INFINITY) up = floor(up + kIntegralityTolerance);
      if (lo > up && m.columnWithoutInteger < 0) m.columnWithoutInteger = j;
    }
    addColumn(m, toCoin(lo), toCoin(up), type == 'I' || type == 'B' || type == 'R');
    m.obj[j] = d.objSense * d.obj[j];
  }
  for (int i = 0; i < d.nrows; ++i) {
    double lo = 0, up = 0;
    rowBounds(d.rowType[i], d.rhs[i], d.range[i], &lo, &up);
    addRow(m, toCoin(lo), toCoin(up));
  }
  m.entries = matrixEntries(d);
  // Indicator rows: a big-M term on the indicator column, from the row's
  // finite activity limits, relaxes each side while the column is off.
  const ActivityLimits limits = activityLimits(d);
  for (int i = 0; i < d.nrows; ++i) {
    const int comp = d.indicatorComp[i];
    if (comp == 0) continue;
    const int b = d.indicatorCol[i];
    if (!isBinaryColumn(d, b))
      return fail(&prob, VLTR_ERR_UNSUPPORTED, "%s: indicator column %d of row %d is not binary", fn, b, i);
    double lo = 0, up = 0;
    rowBounds(d.rowType[i], d.rhs[i], d.range[i], &lo, &up);
    const bool hasUp = up < VLTR_INFINITY, hasLo = lo > -VLTR_INFINITY;
    if ((hasUp && limits.high[i] >= VLTR_INFINITY) || (hasLo && limits.low[i] <= -VLTR_INFINITY))
      return fail(&prob, VLTR_ERR_UNSUPPORTED,
                  "%s: indicator row %d has no finite activity limit (its columns need finite bounds)", fn, i);
    int upperRow = i, lowerRow = i;
    if (hasUp && hasLo) {
      lowerRow = addRow(m, 0, 0);
      for (int j = 0; j < d.ncols; ++j)
        for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k)
          if (d.rowIndex[k] == i) m.entries.push_back({j, lowerRow, d.value[k]});
      m.rowUpper[i] = COIN_DBL_MAX;
    }
    if (hasUp) {
      const double bigM = limits.high[i] - up;
      m.rowUpper[upperRow] = up;
      if (bigM > 0) {
        m.entries.push_back({b, upperRow, comp * bigM});
        if (comp > 0) m.rowUpper[upperRow] = up + bigM;
      }
      if (upperRow != lowerRow) m.rowLower[upperRow] = -COIN_DBL_MAX;
    }
    if (hasLo) {
      const double bigM = lo - limits.low[i];
      m.rowLower[lowerRow] = lo;
      if (bigM > 0) {
        m.entries.push_back({b, lowerRow, -comp * bigM});
        if (comp > 0) m.rowLower[lowerRow] = lo - bigM;
      }
      if (upperRow != lowerRow) m.rowUpper[lowerRow] = COIN_DBL_MAX;
    }
  }
  // Semi-continuous columns: x = 0 or limit <= x <= upper, by a binary z
  // with limit z <= x <= upper z.
  for (int j = 0; j < d.ncols; ++j) {
    if (d.colType[j] != 'S' && d.colType[j] != 'R') continue;
    const int z = addColumn(m, 0.0, 1.0, true);
    const int upperRow = addRow(m, -COIN_DBL_MAX, 0.0), lowerRow = addRow(m, 0.0, COIN_DBL_MAX);
    m.entries.push_back({j, upperRow, 1.0});
    m.entries.push_back({z, upperRow, -d.colUpper[j]});
    m.entries.push_back({j, lowerRow, 1.0});
    m.entries.push_back({z, lowerRow, -columnLimit(d, j)});
  }
  return 0;
}

// The engine's LP code has left a column of no entries at the bound its
// cost does not prefer, marked fixed from an earlier node: a search with a
// chgbranchobject function ended at -126 for an optimum of -135.  The
// preprocessing removes such columns; a search without it fixes each at the
// bound its cost prefers, which every solution worth having takes.  Set
// members are left as they are: a set ties them to its other members.
void fixEmptyColumns(MipModel &m, const ProblemData &d) {
  std::vector<char> used(static_cast<size_t>(m.ncols), 0);
  for (const MatrixEntry &e : m.entries)
    if (e.value != 0.0) used[static_cast<size_t>(e.col)] = 1;
  for (const SetRecord &set : d.sets)
    for (int j : set.cols) used[static_cast<size_t>(j)] = 1;
  for (int j = 0; j < m.ncols; ++j) {
    if (used[static_cast<size_t>(j)] || m.obj[j] == 0.0) continue;
    const double best = m.obj[j] > 0.0 ? m.colLower[j] : m.colUpper[j];
    if (fabs(best) >= COIN_DBL_MAX) continue;
    m.colLower[j] = m.colUpper[j] = best;
  }
}

// Cbc copies the LP factorization at every node and frees it again.  glibc
// raises its trim and mmap thresholds only once it has seen a large mapped
// block freed; until then (as in a Python interpreter's heap) every node
// hands the top of the heap back to the system and takes it again, which
// made a small search ten times slower there than in a C++ program.  The
// values are glibc's own ceilings for its dynamic thresholds.
void keepHeapAcrossNodes() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
}

void storeIncumbent(vltr_problem_s &prob, const double *x);

// Gives the event functions the incumbents, node ends and candidates of the
// search, and stops it after an interrupt or at a function's request.
class SearchEvents : public CbcEventHandler {
 public:
  SearchEvents(vltr_problem_s *prob, SearchHooks *hooks, const CbcModel *search)
      : prob_(prob), hooks_(hooks), search_(search) {}
  CbcEventHandler *clone() const override { return new SearchEvents(*this); }

  CbcAction event(CbcEvent which) override { return event(which, nullptr); }

  CbcAction event(CbcEvent which, void *) override {
    if (interrupted()) return stop;
    // The heuristics' own small searches, over problems of their own, pass
    // the handler on: only an interrupt reaches them.
    if (model_ != search_) return noAction;
    switch (which) {
      case node:
        if (!prob_->callbacks[kCbGloballog].empty() && fireGloballog(*prob_) != 0) return stop;
        if (!hooks_->afterNode()) return stop;
        break;
      case solution:
      case heuristicSolution:
        if (!prob_->callbacks[kCbIntsol].empty()) {
          // The functions read the new incumbent's objective and solution.
          if (model_->bestSolution()) storeIncumbent(*prob_, model_->bestSolution());
          fireIntsol(*prob_);
        }
        if (!hooks_->afterIncumbent()) return stop;
        break;
      case beforeSolution2:
        if (!prob_->callbacks[kCbPreintsol].empty()) return candidate(0);
        break;
      default:
        break;
    }
    return interrupted() ? stop : noAction;
  }

 private:
  bool interrupted() const { return prob_->interruptReason.load() != 0; }

  CbcAction candidate(int soltype) {
    const ProblemData &d = prob_->data;
    const double constant = -d.objRhs;
    const double cutoff = model_->getCutoff();
    double own = cutoff >= COIN_DBL_MAX ? d.objSense * VLTR_INFINITY : d.objSense * cutoff + constant;
    const double before = own;
    int reject = 0;
    firePreintsol(*prob_, soltype, &reject, &own);
    if (own != before && own < VLTR_INFINITY && own > -VLTR_INFINITY) model_->setCutoff(d.objSense * (own - constant));
    if (interrupted()) return stop;
    return reject ? killSolution : noAction;
  }

  vltr_problem_s *prob_;
  SearchHooks *hooks_;
  const CbcModel *search_;
};

int mipStatusOf(const CbcModel &model, bool hasSolution, bool stopped) {
  // A search stopped early proves nothing, whatever Cbc's flags say.
  if (stopped) return hasSolution ? VLTR_MIP_SOLUTION : VLTR_MIP_NO_SOL_FOUND;
  if (model.isContinuousUnbounded()) return VLTR_MIP_UNBOUNDED;
  if (model.isProvenInfeasible() || model.isInitialSolveProvenPrimalInfeasible()) return VLTR_MIP_INFEAS;
  if (model.isProvenOptimal()) return hasSolution ? VLTR_MIP_OPTIMAL : VLTR_MIP_INFEAS;
  if (hasSolution) return VLTR_MIP_SOLUTION;
  if (model.isInitialSolveAbandoned()) return VLTR_MIP_LP_NOT_OPTIMAL;
  return VLTR_MIP_NO_SOL_FOUND;
}

void storeIncumbent(vltr_problem_s &prob, const double *x) {
  const ProblemData &d = prob.data;
  MipResult &r = prob.mip;
  r.hasSolution = true;
  r.x.assign(x, x + d.ncols);
  std::vector<double> activity(static_cast<size_t>(d.nrows), 0.0);
  for (int j = 0; j < d.ncols; ++j)
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) activity[d.rowIndex[k]] += d.value[k] * r.x[j];
  r.slack.resize(static_cast<size_t>(d.nrows));
  for (int i = 0; i < d.nrows; ++i) r.slack[i] = d.rhs[i] - activity[i];
  r.objective = objectiveAt(d, r.x);
}

// A problem without global entities: the LP (or QP) optimum stands for the MIP's.
int solveWithoutEntities(vltr_problem_s &prob, const char *fn, int algorithm) {
  if (int rc = runOptimization(prob, algorithm, fn)) return rc;
  MipResult &r = prob.mip;
  const SolveResult &lp = prob.result;
  switch (lp.status) {
    case VLTR_LP_OPTIMAL:
      r.status = VLTR_MIP_OPTIMAL;
      r.hasSolution = true;
      r.x = lp.x;
      r.slack = lp.slack;
      r.objective = r.bestBound = lp.objective;
      r.solutions = 1;
      break;
    case VLTR_LP_INFEAS: r.status = VLTR_MIP_INFEAS; break;
    case VLTR_LP_UNBOUNDED: r.status = VLTR_MIP_UNBOUNDED; break;
    default: r.status = VLTR_MIP_LP_NOT_OPTIMAL; break;
  }
  return 0;
}

void reportMipResult(vltr_problem_s &prob) {
  const MipResult &r = prob.mip;
  emitMessage(prob, kMsgMipResult, VLTR_MSG_INFO, "MIP status %d, objective %.12g, best bound %.12g, %d nodes",
              r.status, r.objective, r.bestBound, r.nodes);
}

// Whether Cbc's preprocessing may run: no function, directive or set of the
// caller sees the search's columns, rows, nodes' LPs or incumbents, which
// preprocessing renumbers and changes.  Functions that see only node
// counts, node numbers and messages may be set (solutions they add during
// the search are mapped onto the preprocessed columns).
bool preprocessingAllowed(const vltr_problem_s &prob) {
  static constexpr CallbackEvent kSeeTheSearch[] = {kCbChgbranchobject, kCbCutlog,  kCbGapnotify,
                                                    kCbInfnode,         kCbIntsol,  kCbOptnode,
                                                    kCbPreintsol,       kCbPrenode, kCbUsersolnotify};
  for (CallbackEvent event : kSeeTheSearch)
    if (!prob.callbacks[event].empty()) return false;
  if (!prob.marks.directives.empty() || !prob.data.sets.empty()) return false;
  return !prob.userSolutions || prob.userSolutions->empty();
}

void storeInfeasible(vltr_problem_s &prob) {
  MipResult &r = prob.mip;
  r.status = VLTR_MIP_INFEAS;
  r.bestBound = prob.data.objSense * VLTR_INFINITY;
  reportMipResult(prob);
}

// What a solved LP relaxation says before any search: VLTR_MIP_UNBOUNDED
// when it is unbounded (so is the problem wherever it has an integer point,
// and the search would only follow the ray, its heuristics taking points at
// the engine's infinity for incumbents); VLTR_MIP_INFEAS when the engine's
// verdict of unboundedness, or of infeasibility with a column that makes it
// doubtful, comes from rows that cannot be met; else 0, for the search.
int relaxationVerdict(OsiSolverInterface &solver) {
  OsiClpSolverInterface *clp = dynamic_cast<OsiClpSolverInterface *>(&solver);
  if (!clp) return 0;
  ClpSimplex &lp = *clp->getModelPtr();
  // As quiet as the solver's own solves.
  const int logLevel = lp.logLevel();
  lp.setLogLevel(0);
  settleUnscaledOptimum(lp);
  lp.setLogLevel(logLevel);
  if (solver.isProvenOptimal()) return 0;
  const bool unbounded = solver.isProvenDualInfeasible() && !solver.isProvenPrimalInfeasible();
  if (!unbounded && !(solver.isProvenPrimalInfeasible() && unboundedEmptyColumn(lp) >= 0)) return 0;
  return meetRows(lp, nullptr) ? VLTR_MIP_UNBOUNDED : VLTR_MIP_INFEAS;
}

void storeUnbounded(vltr_problem_s &prob) {
  MipResult &r = prob.mip;
  r.status = VLTR_MIP_UNBOUNDED;
  r.bestBound = -prob.data.objSense * VLTR_INFINITY;
  reportMipResult(prob);
}

// A handler that prints nothing, whatever level it is given: the pump's
// small searches preprocess copies of the node solver, which share its
// handler, and the preprocessing raises the handler's level as it goes.
class SilentHandler : public CoinMessageHandler {
 public:
  SilentHandler() { setLogLevel(0); }
  int print() override { return 0; }
  CoinMessageHandler *clone() const override { return new SilentHandler(*this); }
};

// Sets a search's time limit to what is left of VLTR_MAXTIME, in wall time
// from the start of the optimization.
void limitSearchTime(CbcModel &model, const vltr_problem_s &prob, double started) {
  if (prob.controls.ints[kMaxTime] == 0) return;
  model.setUseElapsedTime(true);
  const double left = abs(prob.controls.ints[kMaxTime]) - (CoinGetTimeOfDay() - started);
  model.setMaximumSeconds(std::max(left, 1e-3));
}

// The nodes a search for any integer point may take.
constexpr int kPointSearchNodes = 10000;

// Whether relaxation, a solved LP relaxation of the problem, has an integer
// point (1) or none (0), by a branch and bound of its rows alone (no
// objective, cuts or heuristics; sets left out, so that "none" holds with
// them); -1 when that search settles neither within its nodes and the time
// left.
int integerPointExists(const OsiSolverInterface &relaxation, const vltr_problem_s &prob, double started) {
  SilentHandler quiet;
  std::unique_ptr<OsiSolverInterface> rows(relaxation.clone());
  for (int j = 0; j < rows->getNumCols(); ++j) rows->setObjCoeff(j, 0.0);
  rows->passInMessageHandler(&quiet);
  // Solved afresh: the relaxation's own verdict is no longer the LP's.
  rows->initialSolve();
  CbcModel search(*rows);
  search.passInMessageHandler(&quiet);
  search.setLogLevel(0);
  search.solver()->passInMessageHandler(&quiet);
  search.setMaximumNodes(kPointSearchNodes);
  search.setMaximumSolutions(1);
  limitSearchTime(search, prob, started);
  search.branchAndBound();
  if (search.bestSolution()) return 1;
  return search.isProvenInfeasible() ? 0 : -1;
}

// Whether x, a preprocessed search's solution mapped back to the problem's
// own columns, meets the problem's rows and bounds and has the objective
// the search found.  The way back can move the objective (the engine warns
// of it): the preprocessed search then proved nothing of the problem.
bool mappedBackHolds(const vltr_problem_s &prob, const std::vector<double> &x, double searchedObjective) {
  const double mapped = objectiveAt(prob.data, x);
  return solutionHolds(prob.data, x, solutionTolerance(prob)) &&
         fabs(mapped - searchedObjective) <= kObjectiveMatch * std::max(1.0, fabs(mapped));
}

// Whether found, the objective of a point of the problem in Cbc's
// minimizing sense, is within the search's gaps of the problem's LP
// relaxation, whose optimum goes to *bound.  A problem whose objective is
// zero everywhere needs no solve.
bool relaxationProves(OsiClpSolverInterface &relaxation, const vltr_problem_s &prob, double found, double *bound) {
  const double *cost = relaxation.getObjCoefficients();
  if (std::all_of(cost, cost + relaxation.getNumCols(), [](double c) { return c == 0.0; })) {
    *bound = found;
    return true;
  }
  SilentHandler quiet;
  relaxation.passInMessageHandler(&quiet);
  relaxation.initialSolve();
  if (!relaxation.isProvenOptimal()) return false;
  *bound = relaxation.getObjValue();
  const double gap = prob.controls.dbls[kMipRelGap] * std::max(fabs(found), fabs(*bound));
  return found - *bound <= gap + kObjectiveMatch * std::max(1.0, fabs(found));
}

// One branch-and-bound search of the model, preprocessed when asked.  Sets
// *searchAgain (and stores nothing) when the preprocessing's outcome cannot
// be taken for the problem's: it gave up, it left no integer column and the
// relaxation does not prove its point optimal, or the search's incumbent,
// mapped back, fails the problem's own rows or bounds or its objective.
int runSearch(vltr_problem_s &prob, const MipModel &m, bool preprocess, double started, const char *fn,
              bool *searchAgain) {
  const ProblemData &d = prob.data;
  try {
    std::vector<int> rows(m.entries.size()), cols(m.entries.size());
    std::vector<double> values(m.entries.size());
    for (size_t k = 0; k < m.entries.size(); ++k) {
      rows[k] = m.entries[k].row;
      cols[k] = m.entries[k].col;
      values[k] = m.entries[k].value;
    }
    CoinPackedMatrix matrix(true, rows.data(), cols.data(), values.data(), static_cast<CoinBigIndex>(values.size()));
    matrix.setDimensions(m.nrows, m.ncols);
    auto load = [&](OsiClpSolverInterface &s) {
      s.messageHandler()->setLogLevel(0);
      s.loadProblem(matrix, m.colLower.data(), m.colUpper.data(), m.obj.data(), m.rowLower.data(),
                    m.rowUpper.data());
      for (int j : m.integers) s.setInteger(j);
      s.setDblParam(OsiPrimalTolerance, prob.controls.dbls[kFeasTol]);
      s.setDblParam(OsiDualTolerance, prob.controls.dbls[kOptimalityTol]);
    };
    OsiClpSolverInterface solver;
    load(solver);

    RoutedMessageHandler messages(&prob);
    SilentHandler quietNodes;
    const bool shown = messagesShown(prob);
    Preprocessing preprocessing;
    OsiSolverInterface *searched = &solver;
    std::vector<int> columnMap;
    bool settled = false;
    if (preprocess) {
      searched = preprocessing.run(solver, shown ? static_cast<CoinMessageHandler *>(&messages) : &quietNodes);
      // The preprocessing gives up alike on an infeasible problem and on an
      // unbounded relaxation, and it has called feasible problems
      // infeasible: the search as it is, whose root looks at the
      // relaxation, decides.
      if (!searched) {
        *searchAgain = true;
        return 0;
      }
      columnMap.assign(preprocessing.originalColumns(), preprocessing.originalColumns() + searched->getNumCols());
      // A problem the preprocessing settles on its own, by leaving no
      // integer column, keeps its point only when the relaxation proves it
      // optimal: on small problems with general integers and equality rows
      // its reductions have fixed columns away from the optimum.
      settled = searched->getNumIntegers() == 0;
    }
    CbcModel model(*searched);
    // Cbc hands its handler on to the node solves, where a routed handler
    // costs time on every node: it is passed only when messages are shown,
    // and the node solves get a silent one of their own (a level set on the
    // shared handler would silence the search's log too).
    if (shown) model.passInMessageHandler(&messages);
    model.setLogLevel(shown ? 1 : 0);
    model.solver()->passInMessageHandler(&quietNodes);
    SearchHooks hooks(prob, model);
    if (preprocess) hooks.mapColumns(columnMap);
    SearchEvents events(&prob, &hooks, &model);
    model.passInEventHandler(&events);
    model.setMaximumNodes(prob.controls.ints[kMaxMipNodes]);
    limitSearchTime(model, prob, started);
    model.setAllowableFractionGap(prob.controls.dbls[kMipRelGap]);
    model.findIntegers(true);
    std::vector<CbcObject *> sets;
    for (size_t s = 0; s < d.sets.size(); ++s) {
      const SetRecord &set = d.sets[s];
      if (set.cols.empty()) continue;
      sets.push_back(new CbcSOS(&model, static_cast<int>(set.cols.size()), set.cols.data(), set.weights.data(),
                                static_cast<int>(s), set.type == '2' ? 2 : 1));
    }
    if (!sets.empty()) model.addObjects(static_cast<int>(sets.size()), sets.data());
    for (CbcObject *object : sets) delete object;
    applyDirectives(model, prob);
    // The caller's branching objects decide every integer branching, from
    // the root's own LP on: Cbc adds no cuts, heuristics or branching rules.
    const bool callerBranches = !prob.callbacks[kCbChgbranchobject].empty();
    // The node functions' cuts and verdicts may restrict the problem: every
    // incumbent then comes from a node they had their say on, never from a
    // heuristic's point.
    const bool nodeFunctions =
        !prob.callbacks[kCbPrenode].empty() || !prob.callbacks[kCbOptnode].empty() || !prob.callbacks[kCbCutlog].empty();
    if (!callerBranches) {
      // An objective of integer columns with integer costs moves in steps
      // of their common divisor: nodes that cannot gain a step are pruned.
      model.analyzeObjective();
      addCutGenerators(model);
    }
    model.initialSolve();
    switch (relaxationVerdict(*model.solver())) {
      case VLTR_MIP_UNBOUNDED:
        // So is the problem where it has an integer point.
        if (integerPointExists(*model.solver(), prob, started) == 0)
          storeInfeasible(prob);
        else
          storeUnbounded(prob);
        return 0;
      case VLTR_MIP_INFEAS: storeInfeasible(prob); return 0;
      default: break;
    }
    if (!callerBranches) {
      // A root pass of cuts goes on while it moves the bound by a small
      // fraction of the continuous optimum.
      setRootCutDrop(model, model.solver()->getObjValue());
      setSearchBranching(model);
      keepNodeWorkRegions(model);
      if (!nodeFunctions) addHeuristics(model);
    }
    hooks.start();
    model.branchAndBound();

    const double *best = model.bestSolution();
    std::vector<double> x;
    if (best && preprocess) {
      model.solver()->setColSolution(best);
      preprocessing.restore(*model.solver());
      x.assign(solver.getColSolution(), solver.getColSolution() + d.ncols);
      if (!mappedBackHolds(prob, x, d.objSense * model.getObjValue() - d.objRhs)) {
        *searchAgain = true;
        return 0;
      }
    } else if (best) {
      x.assign(best, best + d.ncols);
    }
    double settledBound = 0;
    if (settled) {
      OsiClpSolverInterface relaxation;
      load(relaxation);
      if (!best || !relaxationProves(relaxation, prob, model.getObjValue(), &settledBound)) {
        *searchAgain = true;
        return 0;
      }
    }
    MipResult &r = prob.mip;
    if (best) storeIncumbent(prob, x.data());
    r.status = mipStatusOf(model, best != nullptr, prob.interruptReason.load() != 0);
    r.nodes = model.getNodeCount();
    // A search of a problem without integer columns finds its point as the
    // LP's solution, which Cbc does not count.
    r.solutions = std::max(model.getSolutionCount(), best ? 1 : 0);
    // The preprocessed problem's objective and the problem's agree at the
    // incumbent up to rounding: the incumbent's difference is kept.
    const double shift = best ? r.objective - (d.objSense * model.getObjValue() - d.objRhs) : 0.0;
    const double bound = settled ? settledBound : model.getBestPossibleObjValue();
    // Cbc's own infinities (1e50 among them) are the library's; a proven
    // infeasible problem has the infinite bound whatever Cbc kept.
    r.bestBound = fabs(bound) >= VLTR_INFINITY ? d.objSense * (bound > 0 ? 1 : -1) * VLTR_INFINITY
                                               : d.objSense * bound - d.objRhs + shift;
    if (r.status == VLTR_MIP_INFEAS) r.bestBound = d.objSense * VLTR_INFINITY;
    reportMipResult(prob);
    return 0;
  } catch (const CoinError &e) {
    prob.mip = MipResult();
    return fail(&prob, kErrInternal, "%s: the branch-and-bound code failed in %s: %s", fn, e.methodName().c_str(),
                e.message().c_str());
  }
}

}  // namespace

int runMipOptimization(vltr_problem_s &prob, int algorithm, const char *fn) {
  settleMatrix(prob.data);
  const ProblemData &d = prob.data;
  prob.mip = MipResult();
  if (int rc = requireSoundData(&prob, fn, d, false)) return rc;
  if (!d.rowQuad.empty())
    return fail(&prob, VLTR_ERR_UNSUPPORTED, "%s: row %d has a quadratic part, which MIP optimization does not take",
                fn, d.rowQuad.begin()->first);
  const bool hasIndicators =
      std::any_of(d.indicatorComp.begin(), d.indicatorComp.end(), [](int comp) { return comp != 0; });
  if (globalEntities(d) == 0 && !hasIndicators) return solveWithoutEntities(prob, fn, algorithm);
  if (!d.quad.empty())
    return fail(&prob, VLTR_ERR_UNSUPPORTED,
                "%s: the objective is quadratic and the problem has global entities (MIQP is not solved here)", fn);
  MipModel m;
  if (int rc = buildModel(prob, fn, m)) return rc;
  if (m.columnWithoutInteger >= 0) {
    storeInfeasible(prob);
    return 0;
  }
  keepHeapAcrossNodes();
  const double started = CoinGetTimeOfDay();
  bool preprocess = preprocessingAllowed(prob);
  for (;;) {
    if (!preprocess) fixEmptyColumns(m, d);
    bool searchAgain = false;
    if (int rc = runSearch(prob, m, preprocess, started, fn, &searchAgain)) return rc;
    if (!searchAgain) return 0;
    // The preprocessing's outcome could not be taken for the problem's: it
    // is searched as it is.
    preprocess = false;
  }
}

}  // namespace vltr
