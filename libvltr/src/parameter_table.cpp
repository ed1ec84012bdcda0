/*
 * Describes the library's controls and attributes in one constant table and answers lookups and
 * defaults from it. A control's entry carries a slot in the problem's int or double array with a
 * default and a range, while an attribute's entry carries a function that computes the value from
 * the problem. Callers get an entry from findParam and use its slot or reader to reach the value.
 * setDefaultControls walks the same table to fill a problem's slots, so a control added to the
 * table gets its default without further code.
 */
#include "parameter_table.h"

#include <climits>

#include "problem_record.h"

namespace vltr {

namespace {

int readRows(const vltr_problem_s &p) { return p.data.nrows; }
int readCols(const vltr_problem_s &p) { return p.data.ncols; }
int readZero(const vltr_problem_s &) { return 0; }
int readIterations(const vltr_problem_s &p) { return p.result.iterations; }
int readLpStatus(const vltr_problem_s &p) { return p.result.status; }
int readQuadEntries(const vltr_problem_s &p) { return static_cast<int>(p.data.quad.size()); }
// Counts the closing NUL as well, so a problem named "diet" gives 5 and an unnamed one gives 1.
int readNameLength(const vltr_problem_s &p) { return static_cast<int>(p.name.size()) + 1; }
double readObjective(const vltr_problem_s &p) { return p.result.objective; }

// INT_MAX fits a double exactly, so a range check against it has no rounding at the edge.
constexpr double kIntMax = INT_MAX;

// A control: id, name, type, slot, default, minimum, maximum.
constexpr ParamEntry control(int id, const char *name, int type, int slot, double def, double lo, double hi) {
  return ParamEntry{id, name, type | kParamControl, slot, def, lo, hi, nullptr, nullptr};
}
// Slot -1 means that no control array holds the value. The zero range is never checked, because
// the setters refuse entries without kParamControl.
constexpr ParamEntry intAttribute(int id, const char *name, int (*reader)(const vltr_problem_s &)) {
  return ParamEntry{id, name, kParamInt, -1, 0, 0, 0, reader, nullptr};
}
constexpr ParamEntry dblAttribute(int id, const char *name, double (*reader)(const vltr_problem_s &)) {
  return ParamEntry{id, name, kParamDouble, -1, 0, 0, 0, nullptr, reader};
}

// Ids must be unique, and so must slots among controls of the same type, or two controls would
// share one stored value.
const ParamEntry kParams[] = {
    // Tolerances below 1e-12 are beneath what double precision pivots resolve.
    control(VLTR_FEASTOL, "feastol", kParamDouble, kFeasTol, 1e-6, 1e-12, 1e-1),
    control(VLTR_OPTIMALITYTOL, "optimalitytol", kParamDouble, kOptimalityTol, 1e-6, 1e-12, 1e-1),
    control(VLTR_LPITERLIMIT, "lpiterlimit", kParamInt, kLpIterLimit, kIntMax, 0, kIntMax),
    control(VLTR_PRESOLVE, "presolve", kParamInt, kPresolve, 1, 0, 1),
    control(VLTR_MAXTIME, "maxtime", kParamInt, kMaxTime, 0, -kIntMax, kIntMax),
    control(VLTR_LPALGORITHM, "lpalgorithm", kParamInt, kLpAlgorithm, kAlgorithmAutomatic, kAlgorithmAutomatic,
            kAlgorithmPrimal),
    control(VLTR_OUTPUTLOG, "outputlog", kParamInt, kOutputLog, 0, 0, 1),
    intAttribute(VLTR_ROWS, "rows", readRows),
    intAttribute(VLTR_MIPENTS, "mipents", readZero),
    intAttribute(VLTR_SETMEMBERS, "setmembers", readZero),
    intAttribute(VLTR_SIMPLEXITER, "simplexiter", readIterations),
    intAttribute(VLTR_LPSTATUS, "lpstatus", readLpStatus),
    intAttribute(VLTR_MIPSTATUS, "mipstatus", readZero),
    intAttribute(VLTR_COLS, "cols", readCols),
    intAttribute(VLTR_SPAREROWS, "sparerows", readZero),
    intAttribute(VLTR_ORIGINALMIPENTS, "originalmipents", readZero),
    intAttribute(VLTR_QELEMS, "qelems", readQuadEntries),
    intAttribute(VLTR_ORIGINALROWS, "originalrows", readRows),
    intAttribute(VLTR_NAMELENGTH, "namelength", readNameLength),
    intAttribute(VLTR_SETS, "sets", readZero),
    intAttribute(VLTR_ORIGINALCOLS, "originalcols", readCols),
    dblAttribute(VLTR_LPOBJVAL, "lpobjval", readObjective),
};

}  // namespace

const ParamEntry *paramTable(int *count) {
  *count = static_cast<int>(sizeof kParams / sizeof kParams[0]);
  return kParams;
}

const ParamEntry *findParam(int id) {
  // A linear scan in which the first match wins, so a repeated id would hide the later entry. The
  // pointer returned leads into the static table and stays valid for the whole run.
  for (const ParamEntry &entry : kParams)
    if (entry.id == id) return &entry;
  return nullptr;
}

void setDefaultControls(vltr_problem_s &prob) {
  for (const ParamEntry &entry : kParams) {
    // Attributes must be skipped: their slot is -1, which would write in front of the array.
    if (!(entry.flags & kParamControl)) continue;
    if (entry.flags & kParamInt)
      prob.controls.ints[entry.slot] = static_cast<int>(entry.defaultValue);
    else
      prob.controls.dbls[entry.slot] = entry.defaultValue;
  }
}

}  // namespace vltr
