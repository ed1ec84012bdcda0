// Repair of infeasible problems through their feasibility relaxation: the
// least weighted violation first, then (optionally) the original objective
// within a slack of that least violation; the problem keeps the widened
// limits.
#include "feasibility_relaxation.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "lp_mip/clp_engine.h"
#include "lp_mip/mip_engine.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/row_bounds.h"
#include "scratch_problem.h"

namespace vltr {

namespace {

// Violations below this are rounding, not repairs.
constexpr double kViolationZero = 1e-9;

// Names the limit that was relaxed, which decides whether Violation::index is a row (first two) or
// a column (last two) of the original problem.
enum LimitKind { kRowUpper, kRowLower, kColLower, kColUpper };

struct Violation {
  LimitKind kind;
  int index;
  int column;      // its column in the relaxation
  double penalty;  // linear price, or quadratic weight for penalty 'n'
};

// The original rows and columns keep their indices in data; violation columns and the rows made
// from relaxed bounds come after them. The code that reads x back relies on this order.
struct Relaxation {
  ProblemData data;
  std::vector<Violation> violations;
};

// An empty vector stands for an array the caller did not give, so absent applies to every k: 0 for
// a preference (limit not relaxed), VLTR_INFINITY for a maximum.
double entry(const std::vector<double> &v, int k, double absent) { return v.empty() ? absent : v[k]; }

// Appends a violation column with one entry (row, coef) to r.
void addViolation(Relaxation &r, LimitKind kind, int index, int row, double coef, double pref, double scale,
                  double maxViolation, char penalty) {
  ProblemData &d = r.data;
  const int col = d.ncols++;
  // A higher preference makes a violation cheaper. For a limit of 99 and preference 2 the price is
  // 50 with penalty 's' and 0.5 with 'c'. The division needs pref > 0, which buildRelaxation tests
  // before each call.
  const double price = penalty == 's' ? (1.0 + fabs(scale)) / pref : 1.0 / pref;
  d.obj.push_back(penalty == 'n' ? 0.0 : price);
  if (penalty == 'n') d.quad[{col, col}] = 2.0 / pref;  // 0.5 * Q: violation^2 / pref
  d.colLower.push_back(0.0);
  d.colUpper.push_back(maxViolation >= VLTR_INFINITY ? VLTR_INFINITY : maxViolation);
  // Repeating the last start makes the new column empty in the stored matrix; its single entry
  // waits in pending until settleMatrix runs.
  d.colStart.push_back(d.colStart.back());
  d.pending.push_back({col, row, coef});
  r.violations.push_back({kind, index, col, price});
}

// Returns the index of the new row, which has no coefficients yet: the caller queues them in
// pending under that index.
int appendRow(ProblemData &d, char type, double rhs) {
  d.rowType.push_back(type);
  d.rhs.push_back(rhs);
  d.range.push_back(0.0);
  return d.nrows++;
}

// The relaxation of data: its rows, columns and objective (replaced by the
// penalties), with the relaxed limits' violation columns; a relaxed bound
// becomes a row of its own.
Relaxation buildRelaxation(const ProblemData &data, const RelaxationWeights &w) {
  Relaxation r{data, {}};
  ProblemData &d = r.data;
  settleMatrix(d);
  // The objective must consist of the penalties alone, minimized and without a constant, because
  // repair takes the optimal value as the least weighted violation when it computes the phase 2
  // budget.
  std::fill(d.obj.begin(), d.obj.end(), 0.0);
  d.quad.clear();
  d.objRhs = 0.0;
  d.objSense = 1;
  // The loops run over the original counts, since d.ncols and d.nrows grow while violation columns
  // and bound rows are added.
  const int ncols = data.ncols, nrows = data.nrows;
  for (int i = 0; i < nrows; ++i) {
    double lo = 0, up = 0;
    rowBounds(data.rowType[i], data.rhs[i], data.range[i], &lo, &up);
    const double upPref = entry(w.rowUpperPref, i, 0.0), loPref = entry(w.rowLowerPref, i, 0.0);
    // An infinite limit cannot be violated, and a preference of 0 keeps the limit hard. The
    // coefficient -1 lets the activity exceed the limit by the violation: with limit 10 and
    // activity 12, a violation of 2 gives 12 - 2 = 10. An equality row can get both this column
    // and the one for its lower side.
    if (up < VLTR_INFINITY && upPref > 0)
      addViolation(r, kRowUpper, i, i, -1.0, upPref, up, entry(w.rowUpperMax, i, VLTR_INFINITY), w.penalty);
    if (lo > -VLTR_INFINITY && loPref > 0)
      addViolation(r, kRowLower, i, i, 1.0, loPref, lo, entry(w.rowLowerMax, i, VLTR_INFINITY), w.penalty);
  }
  for (int j = 0; j < ncols; ++j) {
    const double lo = data.colLower[j], up = data.colUpper[j];
    const double loPref = entry(w.colLowerPref, j, 0.0), upPref = entry(w.colUpperPref, j, 0.0);
    if (lo > -VLTR_INFINITY && loPref > 0) {
      // A column bound has no room for a second variable, so the bound becomes the row x +
      // violation >= lo and the column itself is freed below. With lo = 5 and x = 3 the violation
      // must be at least 2. Bounds that are not relaxed stay on the column.
      const int row = appendRow(d, 'G', lo);
      d.pending.push_back({j, row, 1.0});
      d.colLower[j] = -VLTR_INFINITY;
      addViolation(r, kColLower, j, row, 1.0, loPref, lo, entry(w.colLowerMax, j, VLTR_INFINITY), w.penalty);
    }
    if (up < VLTR_INFINITY && upPref > 0) {
      const int row = appendRow(d, 'L', up);
      d.pending.push_back({j, row, 1.0});
      d.colUpper[j] = VLTR_INFINITY;
      addViolation(r, kColUpper, j, row, -1.0, upPref, up, entry(w.colUpperMax, j, VLTR_INFINITY), w.penalty);
    }
  }
  d.rowNames = NameList();
  d.colNames = NameList();
  // This has to follow the last append, because addViolation and appendRow extend only some of the
  // arrays kept per column and per row.
  extendDefaults(d);
  settleMatrix(d);
  return r;
}

// Outcomes of a repair.
constexpr int kRepaired = 0;
// Arises when limits that were not relaxed, or the maximum violations, already contradict each
// other.
constexpr int kRelaxationInfeasible = 1;
// Penalties are positive and violations start at zero, so the phase 1 objective is bounded below;
// an unbounded relaxation comes from the original objective in phase 2.
constexpr int kRelaxationUnbounded = 2;
constexpr int kRelaxationStopped = 3;

// x covers all columns of the relaxation, so a violation is read at Violation::column, not at
// Violation::index.
struct Solved {
  int outcome;
  double objective;
  std::vector<double> x;
};

// Optimizes a working record: by branch and bound when asked and it has
// global entities, else as an LP or QP by algorithm.
int solveScratch(vltr_problem_s &scratch, bool integral, int algorithm, const char *fn, Solved *out) {
  // The return value reports only a failed run; how the solve ended goes to out->outcome. Branch
  // and bound ignores the algorithm argument and picks its own.
  if (integral && globalEntities(scratch.data) > 0) {
    if (int rc = runMipOptimization(scratch, kAlgorithmAutomatic, fn)) return rc;
    const MipResult &m = scratch.mip;
    // A solution not proved optimal counts as repaired too, so the violation that phase 1 hands on
    // may then be larger than the true least one.
    out->outcome = m.status == VLTR_MIP_OPTIMAL || m.status == VLTR_MIP_SOLUTION ? kRepaired
                   : m.status == VLTR_MIP_INFEAS                                 ? kRelaxationInfeasible
                   : m.status == VLTR_MIP_UNBOUNDED                              ? kRelaxationUnbounded
                                                                                 : kRelaxationStopped;
    out->objective = m.objective;
    out->x = m.x;
    return 0;
  }
  // Without integrality, entities and sets are dropped from the scratch record itself. Phase 2
  // passes the same flag, so both phases solve the same continuous relaxation.
  std::fill(scratch.data.colType.begin(), scratch.data.colType.end(), 'C');
  scratch.data.sets.clear();
  if (int rc = runOptimization(scratch, algorithm, fn)) return rc;
  const SolveResult &s = scratch.result;
  out->outcome = s.status == VLTR_LP_OPTIMAL     ? kRepaired
                 : s.status == VLTR_LP_INFEAS    ? kRelaxationInfeasible
                 : s.status == VLTR_LP_UNBOUNDED ? kRelaxationUnbounded
                                                 : kRelaxationStopped;
  out->objective = s.objective;
  out->x = s.x;
  return 0;
}

// Errors of the engines are recorded on the scratch record, which dies with the caller's scope, so
// the text is moved to the user's problem first.
int passFailure(vltr_problem_s &prob, const vltr_problem_s &scratch, int rc) {
  prob.lastError = scratch.lastError;
  return rc;
}

// Widens the limits of d by the violations found in x.
void widen(ProblemData &d, const Relaxation &r, const std::vector<double> &x) {
  // Row violations are gathered before any row is changed, because one row can have both an upper
  // and a lower one and the new rhs and range depend on the pair. Column bounds are independent
  // and move at once.
  std::vector<double> upBy(d.nrows, 0.0), downBy(d.nrows, 0.0);
  for (const Violation &v : r.violations) {
    const double amount = x[v.column];
    if (amount <= kViolationZero) continue;
    switch (v.kind) {
      case kRowUpper: upBy[v.index] = amount; break;
      case kRowLower: downBy[v.index] = amount; break;
      case kColLower: d.colLower[v.index] -= amount; break;
      case kColUpper: d.colUpper[v.index] += amount; break;
    }
  }
  for (int i = 0; i < d.nrows; ++i) {
    if (upBy[i] == 0.0 && downBy[i] == 0.0) continue;
    switch (d.rowType[i]) {
      case 'L': d.rhs[i] += upBy[i]; break;
      case 'G': d.rhs[i] -= downBy[i]; break;
      case 'E':
        // A range row covers [rhs - range, rhs]. An equality at 5 violated upward by 2 becomes rhs
        // 7 with range 2, that is [5, 7]; violated downward by 3 it keeps rhs 5 and gets range 3,
        // that is [2, 5].
        d.rowType[i] = 'R';
        d.rhs[i] += upBy[i];
        d.range[i] = upBy[i] + downBy[i];
        break;
      case 'R':
        d.rhs[i] += upBy[i];
        // The range grows by both amounts because raising rhs alone would lift the lower end as
        // well: [6, 10] widened upward by 1 is rhs 11 with range 5, so the lower end stays at 6.
        d.range[i] += upBy[i] + downBy[i];
        break;
      default: break;
    }
  }
}

struct RepairRequest {
  RelaxationWeights weights;
  char phase2;  // 'o' optimize the original objective too, 'f' phase 1 only
  // Relative slack on the least violation, not an absolute amount; 0 allows phase 2 no more than
  // phase 1 needed.
  double delta;
  bool integral;
};

// Solves the relaxation on a scratch record and touches the limits of prob only after a repair was
// found. A nonzero return is an error; an unsuccessful repair returns 0 and is told by *status.
int repair(vltr_problem_s &prob, const RepairRequest &req, const char *fn, int *status) {
  if (int rc = requireNumber(&prob, fn, "delta", req.delta, 0)) return rc;
  if (req.delta < 0) return fail(&prob, kErrArgument, "%s: negative delta (%g)", fn, req.delta);
  if (!prob.data.rowQuad.empty())
    return fail(&prob, VLTR_ERR_UNSUPPORTED, "%s: row %d has a quadratic part", fn, prob.data.rowQuad.begin()->first);
  settleMatrix(prob.data);
  const ProblemData &d = prob.data;
  Relaxation r = buildRelaxation(d, req.weights);
  vltr_problem_s scratch;
  makeScratch(prob, scratch);
  scratch.data = r.data;
  Solved solved;
  if (int rc = solveScratch(scratch, req.integral, kAlgorithmAutomatic, fn, &solved))
    return passFailure(prob, scratch, rc);
  if (solved.outcome == kRepaired && req.phase2 == 'o') {
    // Phase 2: the original objective over the relaxation, the violation
    // kept within (1 + delta) times its least value.
    ProblemData &s = scratch.data;
    // Taken before the second solve overwrites solved. A least violation of 4 with delta 0.1 gives
    // a budget of 4.4.
    const double budget = (1.0 + req.delta) * solved.objective;
    if (req.weights.penalty == 'n') {
      // With quadratic penalties a shared budget would need a quadratic row, so each violation
      // gets its own cap. With delta 0.5, a violation of 2 may grow to 3, while one of exactly 0
      // stays at 0.
      for (const Violation &v : r.violations) s.colUpper[v.column] = (1.0 + req.delta) * solved.x[v.column];
    } else {
      const int row = appendRow(s, 'L', budget);
      for (const Violation &v : r.violations) s.pending.push_back({v.column, row, v.penalty});
      extendDefaults(s);
      // The phase 1 basis is one row short after the budget row was added. Making the new row
      // basic restores the count, so the second solve can start from that basis.
      if (scratch.basis.row.size() + 1 == static_cast<size_t>(s.nrows))
        scratch.basis.row.push_back(VLTR_BASIS_BASIC);
    }
    // Violation columns cost nothing in phase 2; only the budget row or the caps hold them back.
    // Any constant of the original objective stays out, which does no harm as only the outcome and
    // x are used afterwards.
    for (int j = 0; j < s.ncols; ++j) s.obj[j] = j < d.ncols ? d.obj[j] : 0.0;
    s.quad = d.quad;
    s.objSense = d.objSense;
    markChanged(scratch);
    // The primal code from the phase-1 optimum (feasible here) moves only
    // where the objective gains, so the violation grows only to pay for that.
    if (int rc = solveScratch(scratch, req.integral, kAlgorithmPrimal, fn, &solved))
      return passFailure(prob, scratch, rc);
  }
  *status = solved.outcome;
  // Without a solution there is nothing to widen by, so the limits stay as they were and prob is
  // not solved.
  if (solved.outcome != kRepaired) return 0;
  widen(prob.data, r, solved.x);
  markChanged(prob);
  // The last solve runs on the user's own problem with its widened limits, so its results are kept
  // there, also when phase 2 was not asked for.
  if (req.integral && globalEntities(prob.data) > 0) return runMipOptimization(prob, kAlgorithmAutomatic, fn);
  return runOptimization(prob, kAlgorithmAutomatic, fn);
}

int checkPreferences(vltr_problem_s *prob, const char *fn, const char *name, const double *values, int count) {
  // A null array passes unchecked, since the caller may leave it out. Maximum violations are
  // checked here as well as preferences.
  for (int k = 0; values && k < count; ++k) {
    if (int rc = requireNumber(prob, fn, name, values[k], k)) return rc;
    if (values[k] < 0) return fail(prob, kErrArgument, "%s: %s[%d] is negative (%g)", fn, name, k, values[k]);
  }
  return 0;
}

// Null becomes an empty vector, which entry later reads as "not given".
std::vector<double> copied(const double *values, int count) {
  return values ? std::vector<double>(values, values + count) : std::vector<double>();
}

int checkPhase2(vltr_problem_s *prob, const char *fn, char phase2) {
  if (phase2 != 'o' && phase2 != 'f')
    return fail(prob, kErrArgument, "%s: phase 2 flag '%c' is neither 'o' nor 'f'", fn, phase2);
  return 0;
}

// Weighted repairs: per-row and per-column preferences and maximum violations.
int weightedRepair(vltr_problem_s *prob, const char *fn, int *status, const double *const pref[4],
                   const double *const most[4], char phase2, double delta, const char *optflags) {
  const ProblemData &d = prob->data;
  // Both name lists and the pref and most arrays share one order: row upper, row lower, column
  // lower, column upper. The count below and the copies into w depend on it.
  const char *prefNames[4] = {"lrp_array", "grp_array", "lbp_array", "ubp_array"};
  const char *maxNames[4] = {"lrb_array", "grb_array", "lbb_array", "ubb_array"};
  if (!status) return fail(prob, kErrArgument, "%s: status pointer is null", fn);
  for (int k = 0; k < 4; ++k) {
    const int count = k < 2 ? d.nrows : d.ncols;
    if (int rc = checkPreferences(prob, fn, prefNames[k], pref[k], count)) return rc;
    if (int rc = checkPreferences(prob, fn, maxNames[k], most[k], count)) return rc;
  }
  if (int rc = checkPhase2(prob, fn, phase2)) return rc;
  RepairRequest req{{}, phase2, delta, false};
  // A null string counts as empty. When several of 'c', 's' and 'n' are given, the last one wins.
  for (const char *f = optflags ? optflags : ""; *f; ++f) {
    if (*f == 'c' || *f == 's' || *f == 'n')
      req.weights.penalty = *f;
    else if (*f == 'g')
      req.integral = true;
    else
      return fail(prob, kErrArgument, "%s: unknown flag '%c' in \"%.32s\" (expected 'c', 's', 'n' or 'g')", fn, *f,
                  optflags);
  }
  RelaxationWeights &w = req.weights;
  w.rowUpperPref = copied(pref[0], d.nrows);
  w.rowLowerPref = copied(pref[1], d.nrows);
  w.colLowerPref = copied(pref[2], d.ncols);
  w.colUpperPref = copied(pref[3], d.ncols);
  w.rowUpperMax = copied(most[0], d.nrows);
  w.rowLowerMax = copied(most[1], d.nrows);
  w.colLowerMax = copied(most[2], d.ncols);
  w.colUpperMax = copied(most[3], d.ncols);
  return repair(*prob, req, fn, status);
}

}  // namespace

// Measures how far data is from feasible, as a continuous problem, with every finite limit relaxed
// at preference 1 and no maximum. prob only lends its controls and receives the error text; data
// is not changed.
int leastViolation(vltr_problem_s &prob, const ProblemData &data, const char *fn, double *sum, int *count) {
  RelaxationWeights w;
  w.rowUpperPref.assign(data.nrows, 1.0);
  w.rowLowerPref.assign(data.nrows, 1.0);
  w.colLowerPref.assign(data.ncols, 1.0);
  w.colUpperPref.assign(data.ncols, 1.0);
  Relaxation r = buildRelaxation(data, w);
  vltr_problem_s scratch;
  makeScratch(prob, scratch);
  scratch.data = r.data;
  Solved solved;
  if (int rc = solveScratch(scratch, false, kAlgorithmAutomatic, fn, &solved)) return passFailure(prob, scratch, rc);
  *sum = 0.0;
  *count = 0;
  if (solved.outcome != kRepaired) return 0;
  for (const Violation &v : r.violations) {
    const double amount = solved.x[v.column];
    *sum += amount;
    // The sum takes in every amount, while the count skips those within the feasibility tolerance.
    if (amount > prob.controls.dbls[kFeasTol]) ++*count;
  }
  return 0;
}

}  // namespace vltr

using namespace vltr;

extern "C" {

int VLTRrepairinfeas(VLTRprob prob, int *status, char pflags, char oflags, char gflags, double lrp, double grp,
                     double lbp, double ubp, double delta) {
  const char *fn = "VLTRrepairinfeas";
  return problemCall(prob, fn, [&] {
    if (!status) return fail(prob, kErrArgument, "%s: status pointer is null", fn);
    if (pflags != 'c' && pflags != 's' && pflags != 'n')
      return fail(prob, kErrArgument, "%s: penalty flag '%c' is none of 'c', 's', 'n'", fn, pflags);
    if (int rc = checkPhase2(prob, fn, oflags)) return rc;
    if (gflags != 'g' && gflags != 'n')
      return fail(prob, kErrArgument, "%s: integrality flag '%c' is neither 'g' nor 'n'", fn, gflags);
    const double prefs[4] = {lrp, grp, lbp, ubp};
    const char *names[4] = {"lrp", "grp", "lbp", "ubp"};
    // Each scalar is checked as an array of length one, so an error message shows index 0.
    for (int k = 0; k < 4; ++k)
      if (int rc = checkPreferences(prob, fn, names[k], &prefs[k], 1)) return rc;
    const ProblemData &d = prob->data;
    RepairRequest req{{}, oflags, delta, gflags == 'g'};
    req.weights.penalty = pflags;
    // One preference serves all limits of a kind, and 0 keeps that whole kind hard. The maximum
    // vectors stay empty, which leaves the violations unlimited.
    req.weights.rowUpperPref.assign(d.nrows, lrp);
    req.weights.rowLowerPref.assign(d.nrows, grp);
    req.weights.colLowerPref.assign(d.ncols, lbp);
    req.weights.colUpperPref.assign(d.ncols, ubp);
    return repair(*prob, req, fn, status);
  });
}

int VLTRrepairweightedinfeas(VLTRprob prob, int *status, const double lrp_array[], const double grp_array[],
                             const double lbp_array[], const double ubp_array[], char phase2, double delta,
                             const char *optflags) {
  const char *fn = "VLTRrepairweightedinfeas";
  return problemCall(prob, fn, [&] {
    const double *pref[4] = {lrp_array, grp_array, lbp_array, ubp_array};
    // Null maxima put no cap on any violation, the one difference from
    // VLTRrepairweightedinfeasbounds.
    const double *most[4] = {nullptr, nullptr, nullptr, nullptr};
    return weightedRepair(prob, fn, status, pref, most, phase2, delta, optflags);
  });
}

int VLTRrepairweightedinfeasbounds(VLTRprob prob, int *status, const double lrp_array[], const double grp_array[],
                                   const double lbp_array[], const double ubp_array[], const double lrb_array[],
                                   const double grb_array[], const double lbb_array[], const double ubb_array[],
                                   char phase2, double delta, const char *optflags) {
  const char *fn = "VLTRrepairweightedinfeasbounds";
  return problemCall(prob, fn, [&] {
    const double *pref[4] = {lrp_array, grp_array, lbp_array, ubp_array};
    const double *most[4] = {lrb_array, grb_array, lbb_array, ubb_array};
    return weightedRepair(prob, fn, status, pref, most, phase2, delta, optflags);
  });
}

}  // extern "C"
