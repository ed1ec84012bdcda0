// The record behind a VLTRprob handle: the problem data, its controls, the
// outcome of the last optimization, the basis and the last error text.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "name_text.h"
#include "parameter_table.h"
#include "quad_map.h"
#include "vltr.h"

namespace vltr {

struct IisRecord;

// One entry of the constraint matrix.
struct MatrixEntry {
  int col;
  int row;
  double value;
};

// A special ordered set: type '1' or '2', members with distinct weights.
struct SetRecord {
  char type = '1';
  std::vector<int> cols;
  std::vector<double> weights;
};

// Names of one kind (rows, columns or sets), "" for an unnamed one, with a
// lookup of the lowest index of each name that is rebuilt only after a
// rename or a deletion.
struct NameList {
  std::vector<NameText> names;
  std::unordered_map<std::string, int> lowest;
  // The lookup is built by the first search and kept up to date from then
  // on: a model that only sets names never pays for it.
  bool lookupValid = false;
  size_t longest = 0;
};

// Column-ordered LP data with a quadratic objective; the record of truth from
// which every optimization builds its simplex model.
struct ProblemData {
  int ncols = 0;
  int nrows = 0;
  std::vector<double> obj, colLower, colUpper;
  // Right-hand side of the objective row: the objective constant is -objRhs.
  double objRhs = 0.0;
  std::vector<char> rowType;
  std::vector<double> rhs, range;
  // Entries of column j are colStart[j] .. colStart[j+1]-1, sorted by row,
  // without duplicates.
  std::vector<int> colStart = std::vector<int>(1, 0);
  std::vector<int> rowIndex;
  std::vector<double> value;
  // Upper triangle of Q, keyed (i, j) with i <= j.
  QuadMap quad;
  // Entries of appended rows not yet merged into the column storage
  // (settleMatrix merges them), so that adding rows one at a time costs in
  // proportion to what is added.
  std::vector<MatrixEntry> pending;
  // Where a changed entry (chgcoef) stands in pending, keyed (row << 32) | col:
  // one entry per position, whose value is what the position's value in
  // the column storage needs added to become the new one.  Valid while every
  // pending entry is such a change (pending.size() == its size).
  std::unordered_map<int64_t, size_t> pendingChanges;
  // 1 minimize, -1 maximize.
  int objSense = 1;
  // Per column: type letter and limit of 'S', 'R' and 'P' columns (the
  // limits empty, all 0, until a column gets one: columnLimit and
  // holdColumnLimits).
  std::vector<char> colType;
  std::vector<double> colLimit;
  // Per row: the indicator column (-1 none) and its sense (+1 or -1).
  std::vector<int> indicatorCol;
  std::vector<int> indicatorComp;
  // Quadratic parts x'Qx of rows: row -> upper triangle keyed as quad.
  std::map<int, QuadMap> rowQuad;
  std::vector<SetRecord> sets;
  NameList rowNames, colNames, setNames;
};

// The limit of column j.
inline double columnLimit(const ProblemData &d, int j) { return d.colLimit.empty() ? 0.0 : d.colLimit[j]; }
// A limit for every column, before one is set.
inline void holdColumnLimits(ProblemData &d) { d.colLimit.resize(static_cast<size_t>(d.ncols), 0.0); }

// Merges the pending row entries into the column storage.
void settleMatrix(ProblemData &data);
// Gives the per-row and per-column vectors (types, names, indicators) of
// rows and columns beyond their current length their defaults.
void extendDefaults(ProblemData &data);
// Deletes the rows whose keep flag is 0; the others keep their order.
void removeRows(ProblemData &data, const std::vector<char> &keep);
// Global entities: non-continuous columns plus sets.
int globalEntities(const ProblemData &data);
// Longest name of any kind in units of 8 bytes, at least 1.
int nameLengthUnits(const ProblemData &data);

// Outcome of the last optimization; status VLTR_LP_UNSTARTED means none.
struct SolveResult {
  int status = VLTR_LP_UNSTARTED;
  int iterations = 0;
  double objective = 0.0;
  std::vector<double> x, slack, dual, dj;
  // Directions the simplex code reported: a primal ray (per column) of an
  // unbounded problem, a dual ray (per row) of an infeasible one.
  std::vector<double> primalRay, dualRay;
};

// Basis in the library's codes, with the primal values it came with (for
// superbasic columns); empty vectors mean no basis yet (the slack basis
// stands in).
struct BasisRecord {
  std::vector<int> col, row;
  std::vector<double> x;
};

struct ControlValues {
  int ints[kIntControlCount];
  double dbls[kDblControlCount];
  std::string strs[kStrControlCount];
};

// Outcome of the last MIP optimization.
struct MipResult {
  int status = VLTR_MIP_NOT_LOADED;
  bool hasSolution = false;
  double objective = 0.0;
  double bestBound = 0.0;
  int nodes = 0;
  int solutions = 0;
  std::vector<double> x, slack;
};

// One function added for an event; fn is the event's function type, cast.
struct CallbackEntry {
  void (*fn)();
  void *data;
  int priority;
};

enum CallbackEvent {
  kCbBariteration,
  kCbBarlog,
  kCbChgbranchobject,
  kCbCutlog,
  kCbDestroymt,
  kCbGapnotify,
  kCbGloballog,
  kCbInfnode,
  kCbIntsol,
  kCbLplog,
  kCbMessage,
  kCbMipthread,
  kCbNewnode,
  kCbNodecutoff,
  kCbOptnode,
  kCbPreintsol,
  kCbPrenode,
  kCbUsersolnotify,
  kCallbackEventCount
};

// Branching directives: per column (or set, as -1 - set), priority (lower
// first), preferred branch 'U', 'D' or 'N', and up and down pseudo costs.
struct Directive {
  int index;
  int priority;
  char branch;
  double upCost, downCost;
};

// What the caller marked on rows and columns for the branch and bound and
// the simplex code: directives, delayed rows, model cuts, rows and columns
// kept from presolve, and scaling exponents (empty: none given).
struct SearchMarks {
  std::vector<Directive> directives;
  std::vector<int> delayedRows, modelCuts, secureRows, secureCols;
  std::vector<int> rowScale, colScale;
};
struct CutPool;
struct NodeState;
struct UserSolution;

// Where the problem's messages go besides the callbacks.
struct MessageSettings {
  std::map<int, int> status;  // message number -> 0 suppressed (absent: shown)
  std::string logFileName;
  FILE *logFile = nullptr;
};

}  // namespace vltr

struct vslp_problem_s;

struct vltr_problem_s {
  std::string name;
  vltr::ProblemData data;
  vltr::ControlValues controls;
  vltr::SolveResult result;
  vltr::MipResult mip;
  vltr::BasisRecord basis;
  std::string lastError;
  std::vector<vltr::CallbackEntry> callbacks[vltr::kCallbackEventCount];
  vltr::MessageSettings messages;
  vltr::SearchMarks marks;
  // The LP algorithms (VLTR_LPALGORITHM values) VLTRtune tries, in order.
  std::vector<int> tunerAlgorithms{2, 3, 1};
  // Reason of a VLTRinterrupt of the running optimization, 0 none; set from
  // callbacks or other threads.
  std::atomic<int> interruptReason{0};
  // The cut pool of the last MIP optimization; the node a node function
  // works on (null outside node functions); user solutions to be tried.
  std::shared_ptr<vltr::CutPool> cutPool;
  vltr::NodeState *node = nullptr;
  std::shared_ptr<std::vector<vltr::UserSolution>> userSolutions;
  // Expires with the record: branching objects made for it check it.
  std::shared_ptr<char> alive = std::make_shared<char>(0);
  // The infeasible sets found since the last change (null before a search).
  std::shared_ptr<vltr::IisRecord> iis;
  // The SLP problems built on this one (they follow its deletions).
  std::vector<vslp_problem_s *> slpViews;

  vltr_problem_s() = default;
  vltr_problem_s(const vltr_problem_s &) = delete;
  vltr_problem_s &operator=(const vltr_problem_s &) = delete;
  ~vltr_problem_s() {
    if (messages.logFile) fclose(messages.logFile);
  }
};

namespace vltr {

// After a change of the data the last solution no longer holds; its basis
// stays as the start of the next optimization.
// Whether the record holds a basis of the problem's present size.
inline bool basisHeld(const vltr_problem_s &prob) {
  const ProblemData &d = prob.data;
  return d.ncols + d.nrows > 0 && prob.basis.col.size() == static_cast<size_t>(d.ncols) &&
         prob.basis.row.size() == static_cast<size_t>(d.nrows);
}

inline void markChanged(vltr_problem_s &prob) {
  prob.result = SolveResult();
  prob.mip = MipResult();
  prob.iis.reset();
}

}  // namespace vltr
