// Irreducible infeasible sets: the infeasible subset read from the simplex
// code's Farkas ray, reduced by a deletion filter over warm dual re-solves;
// further sets by relaxing one member of each set found.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>

#include <coin/ClpSimplex.hpp>
#include <coin/CoinError.hpp>
#include <coin/CoinFinite.hpp>

#include "feasibility_relaxation.h"
#include "lp_mip/clp_engine.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/name_list.h"
#include "records/row_bounds.h"
#include "scratch_problem.h"
#include "strong_branch.h"

namespace vltr {

// A row side ('L' its upper limit, 'G' its lower one, 'E' both) or a column
// bound ('L', 'U') of a set, with its Farkas multiplier.
struct IisMember {
  // Zero-based index into the problem's rows or columns; which of the two follows from the list,
  // rows or bounds, that holds the member.
  int index;
  char side;
  // Stays 0 when the set comes from the fallback in infeasibleSubset, where no ray gave a value.
  double multiplier;
  // -1 until VLTRiisisolations has run on the set; then 1 when no other found set has the same
  // member with the same side, 0 when one does.
  signed char isolation;
};

struct IisSet {
  std::vector<IisMember> rows, bounds;
  // Both totals are filled by measure before a set enters the record, so a recorded set carries
  // its violation figures.
  double sumInfeas = 0.0;
  int numInfeas = 0;
};

// The state of a search between API calls, held by prob->iis. An empty sets list is a legal state:
// the first search may have ended feasible or stopped, and iisNext then starts with a plain
// search.
struct IisRecord {
  int mode = 1;
  bool hasInitial = false;
  IisSet initial;
  std::vector<IisSet> sets;
};

}  // namespace vltr

using namespace vltr;

namespace {

// Outcomes of a search.
constexpr int kFound = 0;
// As the end of one leaf in searchNext this becomes kNoFurther, since another leaf may still be
// infeasible.
constexpr int kFeasible = 1;
constexpr int kNoFurther = 2;
constexpr int kStopped = 3;
// Leaves (problems with one member of each found set relaxed) one
// VLTRiisnext tries before it stops.
constexpr int kMaxSearchLeaves = 1000;
// Ray entries below this fraction of the largest are rounding.
constexpr double kRayZero = 1e-9;

// A member's identity: row or bound, index, side.
struct MemberKey {
  bool row;
  int index;
  char side;
  // Orders by kind, index, then side, and agrees with operator== so that sorted vectors of keys
  // and the std::set containers recognise equal members.
  bool operator<(const MemberKey &o) const {
    return row != o.row ? row < o.row : index != o.index ? index < o.index : side < o.side;
  }
  bool operator==(const MemberKey &o) const { return row == o.row && index == o.index && side == o.side; }
};

// The problem as a simplex model without objective, in which each row limit
// and column bound is kept or relaxed.
struct IisWork {
  // Borrowed from the problem: its data must stay in place and unchanged while this work object is
  // in use.
  const ProblemData *d = nullptr;
  ClpSimplex model;
  std::vector<double> rowLo, rowUp, colLo, colUp;  // the problem's, in the model's terms
  std::vector<char> keepRowLo, keepRowUp, keepColLo, keepColUp;
};

// Expects a settled matrix. Dropping the linear and quadratic objective turns each solve into a
// pure feasibility question: optimal means the kept limits can be met together.
void setupWork(vltr_problem_s &prob, IisWork &w) {
  const ProblemData &d = prob.data;
  w.d = &d;
  loadRecordModel(w.model, prob);
  w.model.deleteQuadraticObjective();
  for (int j = 0; j < d.ncols; ++j) w.model.setObjectiveCoefficient(j, 0.0);
  // The limits are copied before anything is relaxed, because applyRow and applyCol overwrite them
  // in the model and need these values to put a limit back.
  w.rowLo.assign(w.model.rowLower(), w.model.rowLower() + d.nrows);
  w.rowUp.assign(w.model.rowUpper(), w.model.rowUpper() + d.nrows);
  w.colLo.assign(w.model.columnLower(), w.model.columnLower() + d.ncols);
  w.colUp.assign(w.model.columnUpper(), w.model.columnUpper() + d.ncols);
  w.keepRowLo.assign(d.nrows, 1);
  w.keepRowUp.assign(d.nrows, 1);
  w.keepColLo.assign(d.ncols, 1);
  w.keepColUp.assign(d.ncols, 1);
}

void applyRow(IisWork &w, int i) {
  w.model.setRowBounds(i, w.keepRowLo[i] ? w.rowLo[i] : -COIN_DBL_MAX, w.keepRowUp[i] ? w.rowUp[i] : COIN_DBL_MAX);
}
void applyCol(IisWork &w, int j) {
  w.model.setColumnBounds(j, w.keepColLo[j] ? w.colLo[j] : -COIN_DBL_MAX,
                          w.keepColUp[j] ? w.colUp[j] : COIN_DBL_MAX);
}

// Changes only the flags. The model keeps its old limits until applyAll, applyRow or applyCol
// runs.
void keepAll(IisWork &w, char keep) {
  std::fill(w.keepRowLo.begin(), w.keepRowLo.end(), keep);
  std::fill(w.keepRowUp.begin(), w.keepRowUp.end(), keep);
  std::fill(w.keepColLo.begin(), w.keepColLo.end(), keep);
  std::fill(w.keepColUp.begin(), w.keepColUp.end(), keep);
}

void applyAll(IisWork &w) {
  for (int i = 0; i < w.d->nrows; ++i) applyRow(w, i);
  for (int j = 0; j < w.d->ncols; ++j) applyCol(w, j);
}

// The letter 'L' means opposite sides for the two kinds: on a row it is the upper limit, on a
// column the lower bound. An 'E' row passes both tests, so its two sides are kept or relaxed
// together.
void keepMember(IisWork &w, const MemberKey &m, char keep) {
  if (m.row) {
    if (m.side != 'L') w.keepRowLo[m.index] = keep;
    if (m.side != 'G') w.keepRowUp[m.index] = keep;
    applyRow(w, m.index);
  } else {
    (m.side == 'L' ? w.keepColLo : w.keepColUp)[m.index] = keep;
    applyCol(w, m.index);
  }
}

// With a zero objective every reduced cost is 0, so whatever basis the last solve left is still
// dual feasible after limits change. That is why the many re-solves can use the dual simplex from
// where it stands.
int solveWork(IisWork &w) {
  w.model.dual();
  return lpStatusOfModel(w.model);
}

std::vector<MemberKey> membersOf(const IisSet &s) {
  std::vector<MemberKey> keys;
  for (const IisMember &m : s.rows) keys.push_back({true, m.index, m.side});
  for (const IisMember &m : s.bounds) keys.push_back({false, m.index, m.side});
  return keys;
}

// Reads a Farkas certificate from ray y of the model's present limits: a
// combination y'(Ax) whose largest value over the row limits is below its
// smallest over the column bounds.  The ray's sign is taken as the one that
// proves this.  Members are the rows with y != 0 and the bounds with
// (A'y)_j != 0.
bool certificate(const IisWork &w, const double *ray, IisSet *out) {
  // The limits are read from the model, not from the saved copies, so a relaxed limit appears as
  // infinite and cannot become a member. Example: x1 + x2 <= 1 with x1 >= 1 and x2 >= 1 and y = 1
  // gives at most 1 over the row and at least 2 over the bounds. The gap of 1 proves
  // infeasibility, with the row as 'L' and both bounds as 'L'.
  const ProblemData &d = *w.d;
  const ClpSimplex &m = w.model;
  double largest = 0;
  for (int i = 0; i < d.nrows; ++i) largest = std::max(largest, fabs(ray[i]));
  // A ray of zeros combines no rows and would also make the relative cutoff below meaningless.
  if (largest == 0) return false;
  // Each sign is tested in full, and out is written only for the one that passes; on failure the
  // caller's set is untouched.
  for (double sign : {1.0, -1.0}) {
    std::vector<double> y(d.nrows, 0.0);
    for (int i = 0; i < d.nrows; ++i)
      if (fabs(ray[i]) > kRayZero * largest) y[i] = sign * ray[i];
    IisSet set;
    bool valid = true;
    double rowsMost = 0, scale = 0;
    for (int i = 0; i < d.nrows && valid; ++i) {
      if (y[i] == 0) continue;
      const double lo = m.rowLower()[i], up = m.rowUpper()[i];
      // The term y * (row activity) is largest at the upper limit when y is positive and at the
      // lower limit when y is negative.
      const double limit = y[i] > 0 ? up : lo;
      // An infinite limit leaves the combination without a largest value, so this sign proves
      // nothing and both loops end.
      if (fabs(limit) >= COIN_DBL_MAX) valid = false;
      rowsMost += y[i] * limit;
      scale += fabs(y[i] * limit);
      // An equality row is entered as 'E' whatever the sign of y, so the deletion filter later
      // relaxes it as one member, not one side at a time.
      set.rows.push_back({i, lo == up ? 'E' : y[i] > 0 ? 'L' : 'G', y[i], -1});
    }
    double boundsLeast = 0;
    for (int j = 0; j < d.ncols && valid; ++j) {
      double dj = 0, size = 0;
      for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) {
        // dj is the column's coefficient in the combined row; size adds the same terms without
        // sign, to show how much cancelled.
        dj += d.value[k] * y[d.rowIndex[k]];
        size += fabs(d.value[k] * y[d.rowIndex[k]]);
      }
      // A sum that is tiny beside its own terms is cancellation error and counts as 0. For
      // example, terms of 1000 and -1000 give size 2000, so a leftover up to 2e-6 is ignored and
      // the column's bounds stay out of the set.
      if (fabs(dj) <= kRayZero * size + 1e-300) continue;
      // The term dj * x is smallest at the lower bound for positive dj and at the upper bound for
      // negative dj.
      const double bound = dj > 0 ? m.columnLower()[j] : m.columnUpper()[j];
      if (fabs(bound) >= COIN_DBL_MAX) valid = false;
      boundsLeast += dj * bound;
      scale += fabs(dj * bound);
      set.bounds.push_back({j, dj > 0 ? 'L' : 'U', dj, -1});
    }
    // The gap must exceed rounding in the sums, measured by the magnitudes added up in scale but
    // never by less than 1, so small problems still face an absolute tolerance of 1e-9.
    if (valid && boundsLeast - rowsMost > 1e-9 * std::max(1.0, scale)) {
      *out = set;
      return true;
    }
  }
  return false;
}

// After a solve that found the model infeasible: the certificate of its ray,
// or every limit it keeps when the ray proves nothing.
IisSet infeasibleSubset(IisWork &w) {
  IisSet set;
  // Clp hands over an array the caller must free, or null when it has no ray; delete[] accepts
  // both.
  double *ray = w.model.infeasibilityRay();
  const bool proved = ray && certificate(w, ray, &set);
  delete[] ray;
  if (proved) return set;
  set = IisSet();
  const ProblemData &d = *w.d;
  for (int i = 0; i < d.nrows; ++i) {
    // The fallback lists limits that are both kept and finite. An equality row gives one 'E'
    // member, while a row kept between 2 and 5 gives two, 'L' and 'G'.
    const bool lo = w.keepRowLo[i] && w.rowLo[i] > -COIN_DBL_MAX, up = w.keepRowUp[i] && w.rowUp[i] < COIN_DBL_MAX;
    if (lo && up && w.rowLo[i] == w.rowUp[i]) {
      set.rows.push_back({i, 'E', 0.0, -1});
      continue;
    }
    if (up) set.rows.push_back({i, 'L', 0.0, -1});
    if (lo) set.rows.push_back({i, 'G', 0.0, -1});
  }
  for (int j = 0; j < d.ncols; ++j) {
    if (w.keepColLo[j] && w.colLo[j] > -COIN_DBL_MAX) set.bounds.push_back({j, 'L', 0.0, -1});
    if (w.keepColUp[j] && w.colUp[j] < COIN_DBL_MAX) set.bounds.push_back({j, 'U', 0.0, -1});
  }
  return set;
}

// Reduces an infeasible subset to an irreducible one: each member in turn is
// relaxed and stays relaxed when the rest is still infeasible.  Gives
// kFound, or kStopped when a re-solve hit a limit.
int deletionFilter(IisWork &w, IisSet *set) {
  // Everything is relaxed first and only the members are put back, so the solves below judge the
  // subset alone, without help from the problem's other limits.
  keepAll(w, 0);
  std::vector<MemberKey> members = membersOf(*set);
  for (const MemberKey &m : members) keepMember(w, m, 1);
  applyAll(w);
  int status = solveWork(w);
  if (status != VLTR_LP_INFEAS) return status == VLTR_LP_OPTIMAL ? kFound : kStopped;
  std::vector<char> kept(members.size(), 1);
  // One pass is enough: a member needed now is needed in every smaller subset too. With x >= 2, x
  // <= 1 and x <= 0 in that order, relaxing the first makes the rest feasible, so it returns;
  // relaxing x <= 1 leaves a conflict, so it stays out; relaxing x <= 0 is feasible, so it
  // returns. The result is x >= 2 with x <= 0.
  for (size_t k = 0; k < members.size(); ++k) {
    keepMember(w, members[k], 0);
    status = solveWork(w);
    if (status == VLTR_LP_INFEAS) {
      kept[k] = 0;
    } else if (status == VLTR_LP_OPTIMAL) {
      keepMember(w, members[k], 1);
    } else {
      // Any other status says nothing about whether the member is needed, so the filter gives up
      // rather than guess.
      return kStopped;
    }
  }
  // The loop may end on a feasible solve whose member was then put back. Solving again restores
  // the infeasible state, from which the ray and the multipliers of the reduced set are read.
  status = solveWork(w);
  if (status != VLTR_LP_INFEAS) return kStopped;
  IisSet reduced = infeasibleSubset(w);
  *set = reduced;
  return kFound;
}

// Finds a set of the model with its present limits; with relaxed members
// left out of it.
int findSet(IisWork &w, int mode, IisSet *initial, IisSet *found) {
  // The caller must have applied the limits it wants. With mode 1 the filter leaves the keep flags
  // and model limits changed, so another search on the same work object must reset them first.
  const int status = solveWork(w);
  if (status == VLTR_LP_OPTIMAL) return kFeasible;
  if (status != VLTR_LP_INFEAS) return kStopped;
  *initial = infeasibleSubset(w);
  *found = *initial;
  return mode == 0 ? kFound : deletionFilter(w, found);
}

// The rows and columns of a set as a problem of their own: the member rows
// with the sides in the set, the columns they touch or bound, the set's
// bounds (other bounds free), no objective.  Unnamed rows and columns are
// named after their index in the problem.
ProblemData setProblem(const ProblemData &d, const IisSet &s) {
  ProblemData p;
  // Maps a column of the problem to its column here, -1 while unused. Columns are numbered in
  // order of first use, by the rows and then by the bounds.
  std::vector<int> colOf(d.ncols, -1);
  auto useColumn = [&](int j) {
    if (colOf[j] >= 0) return colOf[j];
    colOf[j] = p.ncols++;
    p.obj.push_back(0.0);
    p.colLower.push_back(-VLTR_INFINITY);
    p.colUpper.push_back(VLTR_INFINITY);
    p.colStart.push_back(0);
    const std::string &name = d.colNames.names[j];
    // The made-up names count from 1, so the column with index 4 becomes C5, while the index
    // fields elsewhere count from 0.
    p.colNames.names.push_back(name.empty() ? "C" + std::to_string(j + 1) : name);
    return colOf[j];
  };
  std::vector<MatrixEntry> entries;
  for (const IisMember &m : s.rows) {
    double lo = 0, up = 0;
    rowBounds(d.rowType[m.index], d.rhs[m.index], d.range[m.index], &lo, &up);
    const int row = p.nrows++;
    p.rowType.push_back(m.side == 'E' ? 'E' : m.side);
    // Side letters serve directly as row types. A row between 2 and 5 whose lower limit is in the
    // set becomes a 'G' row with right-hand side 2; for 'E' both limits are equal, so the upper
    // one will do.
    p.rhs.push_back(m.side == 'G' ? lo : up);
    p.range.push_back(0.0);
    const std::string &name = d.rowNames.names[m.index];
    p.rowNames.names.push_back(name.empty() ? "R" + std::to_string(m.index + 1) : name);
    // The matrix is stored by column, so finding one row's entries means scanning all of them; the
    // cost is the set's rows times the problem's nonzeros.
    for (int j = 0; j < d.ncols; ++j)
      for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k)
        if (d.rowIndex[k] == m.index) p.pending.push_back({useColumn(j), row, d.value[k]});
  }
  for (const IisMember &m : s.bounds) {
    // A bounded column that no member row touches is added here, so its bound is not lost.
    const int c = useColumn(m.index);
    if (m.side == 'L')
      p.colLower[c] = d.colLower[m.index];
    else
      p.colUpper[c] = d.colUpper[m.index];
  }
  // Replaces the starts pushed by useColumn with those of empty columns, one more than there are
  // columns. The coefficients wait in pending until settleMatrix at the end.
  p.colStart.assign(static_cast<size_t>(p.ncols) + 1, 0);
  std::vector<NameText> rowNames = p.rowNames.names, colNames = p.colNames.names;
  p.rowNames = NameList();
  p.colNames = NameList();
  extendDefaults(p);
  for (int i = 0; i < p.nrows; ++i) setName(p.rowNames, i, rowNames[i]);
  for (int j = 0; j < p.ncols; ++j) setName(p.colNames, j, colNames[j]);
  settleMatrix(p);
  return p;
}

int measure(vltr_problem_s &prob, IisSet &s, const char *fn) {
  return leastViolation(prob, setProblem(prob.data, s), fn, &s.sumInfeas, &s.numInfeas);
}

// Sets found so far, each with one member relaxed: a depth-first search for a
// relaxation (one member of each set) that leaves the problem infeasible.
struct NextSearch {
  // The work and record are borrowed. The record's sets must not grow during the search, since
  // searchNext holds pointers into them; iisNext appends only after it returns.
  IisWork *work;
  const IisRecord *record;
  // The members relaxed on the present path, pushed and popped by searchNext.
  std::vector<MemberKey> relaxed;
  // Sorted member lists of the leaves already solved.
  std::set<std::vector<MemberKey>> tried;
  int leaves = 0;
  IisSet initial, found;
};

bool hits(const IisSet &s, const std::vector<MemberKey> &relaxed) {
  for (const MemberKey &m : membersOf(s))
    if (std::find(relaxed.begin(), relaxed.end(), m) != relaxed.end()) return true;
  return false;
}

// Gives kFound, kNoFurther or kStopped.
int searchNext(NextSearch &s) {
  // Branches on the first set that has no relaxed member yet. Each level covers at least one more
  // set, so the depth is at most the number of sets found.
  const IisSet *unhit = nullptr;
  for (const IisSet &set : s.record->sets)
    if (!hits(set, s.relaxed)) {
      unhit = &set;
      break;
    }
  if (!unhit) {
    // The same members can be reached in different orders. With sets {a,b}, {b,c} and {a,c}, the
    // path a, b and the path b, a give the same problem, so the sorted copy stops the second
    // solve. The path itself must keep its order for pop_back.
    std::vector<MemberKey> key = s.relaxed;
    std::sort(key.begin(), key.end());
    if (!s.tried.insert(key).second) return kNoFurther;
    // Repeated leaves return above, so only leaves that need solving count towards the limit.
    if (++s.leaves > kMaxSearchLeaves) return kStopped;
    IisWork &w = *s.work;
    // The filter of an earlier leaf may have left most limits relaxed, so each leaf starts again
    // from the whole problem.
    keepAll(w, 1);
    for (const MemberKey &m : s.relaxed) {
      if (m.row) {
        if (m.side != 'L') w.keepRowLo[m.index] = 0;
        if (m.side != 'G') w.keepRowUp[m.index] = 0;
      } else {
        (m.side == 'L' ? w.keepColLo : w.keepColUp)[m.index] = 0;
      }
    }
    applyAll(w);
    // One member of each earlier set is out of reach here, so a set found in this leaf cannot
    // repeat or contain an earlier one.
    const int status = findSet(w, s.record->mode, &s.initial, &s.found);
    return status == kFeasible ? kNoFurther : status;
  }
  for (const MemberKey &m : membersOf(*unhit)) {
    s.relaxed.push_back(m);
    const int status = searchNext(s);
    s.relaxed.pop_back();
    // Both kFound and kStopped end the whole search at once; only kNoFurther lets the next member
    // be tried.
    if (status != kNoFurther) return status;
  }
  return kNoFurther;
}

int startChecks(vltr_problem_s *prob, const char *fn, int *status) {
  if (!status) return fail(prob, kErrArgument, "%s: status pointer is null", fn);
  if (int rc = refuseQuadraticRows(*prob, fn)) return rc;
  // The certificate and setProblem walk the column arrays directly, so entries still pending must
  // be merged before the search begins.
  settleMatrix(prob->data);
  return 0;
}

// The new record is built aside and replaces prob->iis only at the end, so an error while
// measuring leaves the previous search as it was.
int iisFirst(vltr_problem_s *prob, int mode, int *status, const char *fn) {
  if (int rc = startChecks(prob, fn, status)) return rc;
  if (mode != 0 && mode != 1) return fail(prob, kErrArgument, "%s: unknown mode %d (expected 0 or 1)", fn, mode);
  auto record = std::make_shared<IisRecord>();
  record->mode = mode;
  IisWork w;
  setupWork(*prob, w);
  IisSet initial, found;
  const int outcome = findSet(w, mode, &initial, &found);
  if (outcome == kFound) {
    if (int rc = measure(*prob, initial, fn)) return rc;
    if (int rc = measure(*prob, found, fn)) return rc;
    record->hasInitial = true;
    record->initial = initial;
    record->sets.push_back(found);
  }
  // Stored for the feasible and stopped outcomes as well, with no sets, which is what allows a
  // later iisNext.
  prob->iis = record;
  *status = outcome;
  return 0;
}

// Nothing of the tree search survives between calls: the model is rebuilt and the leaf count and
// tried list start empty, while the recorded sets steer the search away from what is known.
int iisNext(vltr_problem_s *prob, int *status, const char *fn) {
  if (int rc = startChecks(prob, fn, status)) return rc;
  if (!prob->iis) return fail(prob, kErrState, "%s: no search started (call VLTRiisfirst first)", fn);
  IisRecord &record = *prob->iis;
  IisWork w;
  setupWork(*prob, w);
  NextSearch search{&w, &record, {}, {}, 0, {}, {}};
  const int outcome = record.sets.empty() ? findSet(w, record.mode, &search.initial, &search.found)
                                          : searchNext(search);
  if (outcome == kFound) {
    if (int rc = measure(*prob, search.found, fn)) return rc;
    // Reached only when the first search recorded no set; otherwise the initial subset of iisFirst
    // is kept and that of the leaf is dropped.
    if (!record.hasInitial) {
      if (int rc = measure(*prob, search.initial, fn)) return rc;
      record.hasInitial = true;
      record.initial = search.initial;
    }
    record.sets.push_back(search.found);
  }
  *status = outcome;
  return 0;
}

// Set num: 0 the initial subset, 1.. the sets found.
const IisSet *setNumbered(vltr_problem_s *prob, const char *fn, int num) {
  // The pointer returned refers into the record and is good only until the record is replaced,
  // cleared or given another set. On failure the error is already on prob, so callers just return
  // the code.
  const IisRecord *r = prob->iis.get();
  const int count = r ? static_cast<int>(r->sets.size()) : 0;
  if (r && num == 0 && r->hasInitial) return &r->initial;
  if (num >= 1 && num <= count) return &r->sets[num - 1];
  fail(prob, kErrArgument, "%s: there is no set %d (%d sets found)", fn, num, count);
  return nullptr;
}

void writeCsvLines(FILE *f, const ProblemData &d, const std::vector<IisMember> &members, bool rows) {
  for (const IisMember &m : members) {
    const std::string &name = (rows ? d.rowNames : d.colNames).names[m.index];
    // Seventeen significant digits let a double be read back exactly.
    fprintf(f, "%s,%d,%s,%c,%.17g,%d\n", rows ? "row" : "bound", m.index, name.c_str(), m.side, m.multiplier,
            m.isolation);
  }
}

}  // namespace

extern "C" {

int VLTRiisfirst(VLTRprob prob, int mode, int *status) {
  return problemCall(prob, "VLTRiisfirst", [&] { return iisFirst(prob, mode, status, "VLTRiisfirst"); });
}

int VLTRiisnext(VLTRprob prob, int *status) {
  return problemCall(prob, "VLTRiisnext", [&] { return iisNext(prob, status, "VLTRiisnext"); });
}

// Continues a search already begun, in its own mode, or starts one in mode 1. Returning 0 does not
// mean that every set was found: a stopped search ends the loop the same way.
int VLTRiisall(VLTRprob prob) {
  const char *fn = "VLTRiisall";
  return problemCall(prob, fn, [&] {
    int status = kFound;
    if (!prob->iis)
      if (int rc = iisFirst(prob, 1, &status, fn)) return rc;
    // A negative control means no limit. The limit is tested only before iisNext, so a search
    // started here may record one set even when it is 0; with 3, two more calls can follow the
    // first set.
    const int most = prob->controls.ints[kMaxIis];
    while (status == kFound && (most < 0 || static_cast<int>(prob->iis->sets.size()) < most))
      if (int rc = iisNext(prob, &status, fn)) return rc;
    return 0;
  });
}

int VLTRiisclear(VLTRprob prob) {
  return problemCall(prob, "VLTRiisclear", [&] {
    prob->iis.reset();
    return 0;
  });
}

int VLTRiisisolations(VLTRprob prob, int num) {
  const char *fn = "VLTRiisisolations";
  return problemCall(prob, fn, [&] {
    const IisSet *target = setNumbered(prob, fn, num);
    if (!target) return kErrArgument;
    IisRecord &r = *prob->iis;
    IisSet &set = num == 0 ? r.initial : r.sets[num - 1];
    std::set<MemberKey> elsewhere;
    // Set num is at position num - 1 and is skipped, since it would match itself. For num 0
    // nothing is skipped and the initial subset is compared with all sets found. The marks
    // describe the sets known now and are not updated when more are found.
    for (size_t k = 0; k < r.sets.size(); ++k)
      if (static_cast<int>(k) + 1 != num)
        for (const MemberKey &m : membersOf(r.sets[k])) elsewhere.insert(m);
    for (IisMember &m : set.rows) m.isolation = elsewhere.count({true, m.index, m.side}) ? 0 : 1;
    for (IisMember &m : set.bounds) m.isolation = elsewhere.count({false, m.index, m.side}) ? 0 : 1;
    return 0;
  });
}

int VLTRiiswrite(VLTRprob prob, int num, const char *filename, int type, const char *typeflags) {
  const char *fn = "VLTRiiswrite";
  return problemCall(prob, fn, [&] {
    const IisSet *set = setNumbered(prob, fn, num);
    if (!set) return kErrArgument;
    if (!filename || !filename[0]) return fail(prob, kErrArgument, "%s: no file name", fn);
    if (type != 0 && type != 1) return fail(prob, kErrArgument, "%s: unknown type %d (expected 0 or 1)", fn, type);
    if (typeflags && typeflags[0])
      return fail(prob, kErrArgument, "%s: unknown flag '%c' (no flags are taken)", fn, typeflags[0]);
    if (type == 0) {
      vltr_problem_s scratch;
      makeScratch(*prob, scratch);
      scratch.data = setProblem(prob->data, *set);
      scratch.name = "iis" + std::to_string(num);
      // The failure is recorded on the scratch problem, which the caller never sees, so its
      // message is copied over.
      if (int rc = VLTRwriteprob(&scratch, filename, "l")) {
        prob->lastError = scratch.lastError;
        return rc;
      }
      return 0;
    }
    FILE *f = fopen(filename, "w");
    if (!f) return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%.400s\": %s", fn, filename, strerror(errno));
    fprintf(f, "kind,index,name,side,multiplier,isolation\n");
    writeCsvLines(f, prob->data, set->rows, true);
    writeCsvLines(f, prob->data, set->bounds, false);
    // Buffered output may reach the disk only on closing, so a full disk can first show up here.
    if (fclose(f) != 0) return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%.400s\"", fn, filename);
    return 0;
  });
}

int VLTRiisstatus(VLTRprob prob, int *count, int rowsizes[], int colsizes[], double suminfeas[], int numinfeas[]) {
  const char *fn = "VLTRiisstatus";
  return problemCall(prob, fn, [&] {
    if (!count) return fail(prob, kErrArgument, "%s: count pointer is null", fn);
    const IisRecord *r = prob->iis.get();
    const int found = r ? static_cast<int>(r->sets.size()) : 0;
    // With no arrays given, the call is a query for the number of sets, not counting the initial
    // subset. Arrays for everything therefore need one element more than this answer.
    if (!rowsizes && !colsizes && !suminfeas && !numinfeas) {
      *count = found;
      return 0;
    }
    if (*count < 0) return fail(prob, kErrArgument, "%s: negative count (%d)", fn, *count);
    // On entry count is the room in the arrays, and element 0 is the initial subset. With two sets
    // found, a count of 5 fills 3 elements and a count of 2 fills the initial subset and set 1.
    const int filled = std::min(*count, found + 1);
    for (int k = 0; k < filled; ++k) {
      static const IisSet none;
      // Without a record found is 0, so k never passes 0 and r is not followed; the empty set then
      // reports zeros.
      const IisSet &s = k == 0 ? (r && r->hasInitial ? r->initial : none) : r->sets[k - 1];
      if (rowsizes) rowsizes[k] = static_cast<int>(s.rows.size());
      if (colsizes) colsizes[k] = static_cast<int>(s.bounds.size());
      if (suminfeas) suminfeas[k] = s.sumInfeas;
      if (numinfeas) numinfeas[k] = s.numInfeas;
    }
    *count = filled;
    return 0;
  });
}

int VLTRgetiisdata(VLTRprob prob, int num, int *nrows, int *ncols, int miisrow[], int miiscol[],
                   char constrainttype[], char colbndtype[], double duals[], double rdcs[], char isolationrows[],
                   char isolationcols[]) {
  const char *fn = "VLTRgetiisdata";
  return problemCall(prob, fn, [&] {
    // The counts are required because they alone tell the caller how many elements each array
    // needs. A first call with null arrays gets them, a second fetches the members; array sizes
    // are not checked.
    if (!nrows || !ncols) return fail(prob, kErrArgument, "%s: count pointers nrows and ncols are needed", fn);
    const IisSet *s = setNumbered(prob, fn, num);
    if (!s) return kErrArgument;
    *nrows = static_cast<int>(s->rows.size());
    *ncols = static_cast<int>(s->bounds.size());
    for (size_t k = 0; k < s->rows.size(); ++k) {
      const IisMember &m = s->rows[k];
      if (miisrow) miisrow[k] = m.index;
      if (constrainttype) constrainttype[k] = m.side;
      if (duals) duals[k] = m.multiplier;
      if (isolationrows) isolationrows[k] = static_cast<char>(m.isolation);
    }
    for (size_t k = 0; k < s->bounds.size(); ++k) {
      const IisMember &m = s->bounds[k];
      if (miiscol) miiscol[k] = m.index;
      if (colbndtype) colbndtype[k] = m.side;
      if (rdcs) rdcs[k] = m.multiplier;
      if (isolationcols) isolationcols[k] = static_cast<char>(m.isolation);
    }
    return 0;
  });
}

}  // extern "C"
