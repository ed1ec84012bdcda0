/*
 * One constant table describes the controls and attributes, and the functions after it search the
 * table or use it to fill a problem's control values. A control entry names a slot in one of the
 * arrays of prob.controls, while an attribute entry holds a reader that takes the value from the
 * problem record when called. The builder functions set the fields a kind does not use to null or
 * zero, so flags must be looked at before any other field is trusted.
 */
#include "parameter_table.h"

#include <algorithm>
#include <climits>

#include "problem_record.h"

namespace vltr {

namespace {

int readRows(const vltr_problem_s &p) { return p.data.nrows; }
int readCols(const vltr_problem_s &p) { return p.data.ncols; }
int readZero(const vltr_problem_s &) { return 0; }
int readEntities(const vltr_problem_s &p) { return globalEntities(p.data); }
// A column counts once for each set that lists it: sets of 3 and 2 members give 5 even when they
// share a column.
int readSetMembers(const vltr_problem_s &p) {
  size_t members = 0;
  for (const SetRecord &set : p.data.sets) members += set.cols.size();
  return static_cast<int>(members);
}
int readSets(const vltr_problem_s &p) { return static_cast<int>(p.data.sets.size()); }
int readMipStatus(const vltr_problem_s &p) { return p.mip.status; }
int readMipNodes(const vltr_problem_s &p) { return p.mip.nodes; }
int readMipSolutions(const vltr_problem_s &p) { return p.mip.solutions; }
int readNameUnits(const vltr_problem_s &p) { return nameLengthUnits(p.data); }
double readMipObjective(const vltr_problem_s &p) { return p.mip.objective; }
double readMipBound(const vltr_problem_s &p) { return p.mip.bestBound; }
// The pointer leads into the problem's own string, so it goes stale when the name changes or the
// problem is destroyed.
const char *readProbName(const vltr_problem_s &p) { return p.name.c_str(); }
int readIterations(const vltr_problem_s &p) { return p.result.iterations; }
int readLpStatus(const vltr_problem_s &p) { return p.result.status; }
int readQuadEntries(const vltr_problem_s &p) { return static_cast<int>(p.data.quad.size()); }
// Room for the terminating NUL is included: "lp" gives 3 and an empty name 1.
int readNameLength(const vltr_problem_s &p) { return static_cast<int>(p.name.size()) + 1; }
double readObjective(const vltr_problem_s &p) { return p.result.objective; }

// A double holds INT_MAX exactly, so a default built from it casts back to the same int.
constexpr double kIntMax = INT_MAX;

// A control: id, name, type, slot, default, minimum, maximum.
constexpr ParamEntry control(int id, const char *name, int type, int slot, double def, double lo, double hi) {
  // The control bit is added to the type bit: an integer control gets 1 | 32 = 33, a double one 2
  // | 32 = 34.
  return ParamEntry{id, name, type | kParamControl, slot, def, lo, hi, nullptr, nullptr, nullptr, nullptr};
}
constexpr ParamEntry strControl(int id, const char *name, int slot, const char *def) {
  // A string has neither type bit, which leaves 32 alone; the zero limits carry no meaning.
  return ParamEntry{id, name, kParamControl, slot, 0, 0, 0, nullptr, nullptr, def, nullptr};
}
constexpr ParamEntry intAttribute(int id, const char *name, int (*reader)(const vltr_problem_s &)) {
  // Slot -1 marks that no stored control value belongs to the entry, so it must not be used as an
  // array index.
  return ParamEntry{id, name, kParamInt, -1, 0, 0, 0, reader, nullptr, nullptr, nullptr};
}
constexpr ParamEntry dblAttribute(int id, const char *name, double (*reader)(const vltr_problem_s &)) {
  return ParamEntry{id, name, kParamDouble, -1, 0, 0, 0, nullptr, reader, nullptr, nullptr};
}
constexpr ParamEntry strAttribute(int id, const char *name, const char *(*reader)(const vltr_problem_s &)) {
  // Flags of 0 say both things at once: no type bit means a string, no control bit an attribute.
  return ParamEntry{id, name, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, reader};
}

// ControlValues gives its numbers no initial values, so a new integer or double slot needs an
// entry here to receive a default. The "original" counts share their readers with the current ones
// and therefore report the same numbers.
const ParamEntry kParams[] = {
    strControl(VLTR_MPSRHSNAME, "mpsrhsname", kMpsRhsName, "RHS"),
    // Tolerances below 1e-12 are beneath what double precision pivots resolve.
    control(VLTR_FEASTOL, "feastol", kParamDouble, kFeasTol, 1e-6, 1e-12, 1e-1),
    control(VLTR_OPTIMALITYTOL, "optimalitytol", kParamDouble, kOptimalityTol, 1e-6, 1e-12, 1e-1),
    control(VLTR_MIPRELGAP, "miprelgap", kParamDouble, kMipRelGap, 1e-4, 0, 1),
    control(VLTR_LPITERLIMIT, "lpiterlimit", kParamInt, kLpIterLimit, kIntMax, 0, kIntMax),
    control(VLTR_PRESOLVE, "presolve", kParamInt, kPresolve, 1, 0, 1),
    control(VLTR_MAXTIME, "maxtime", kParamInt, kMaxTime, 0, -kIntMax, kIntMax),
    control(VLTR_LPALGORITHM, "lpalgorithm", kParamInt, kLpAlgorithm, kAlgorithmAutomatic, kAlgorithmAutomatic,
            kAlgorithmPrimal),
    control(VLTR_OUTPUTLOG, "outputlog", kParamInt, kOutputLog, 0, 0, 1),
    control(VLTR_MAXMIPNODES, "maxmipnodes", kParamInt, kMaxMipNodes, kIntMax, 0, kIntMax),
    control(VLTR_MAXIIS, "maxiis", kParamInt, kMaxIis, -1, -1, kIntMax),
    intAttribute(VLTR_ROWS, "rows", readRows),
    intAttribute(VLTR_MIPENTS, "mipents", readEntities),
    intAttribute(VLTR_SETMEMBERS, "setmembers", readSetMembers),
    intAttribute(VLTR_SIMPLEXITER, "simplexiter", readIterations),
    intAttribute(VLTR_LPSTATUS, "lpstatus", readLpStatus),
    intAttribute(VLTR_MIPSTATUS, "mipstatus", readMipStatus),
    intAttribute(VLTR_COLS, "cols", readCols),
    intAttribute(VLTR_SPAREROWS, "sparerows", readZero),
    intAttribute(VLTR_NAMELENGTHUNITS, "namelengthunits", readNameUnits),
    intAttribute(VLTR_ORIGINALMIPENTS, "originalmipents", readEntities),
    intAttribute(VLTR_QELEMS, "qelems", readQuadEntries),
    intAttribute(VLTR_MIPNODES, "mipnodes", readMipNodes),
    intAttribute(VLTR_MIPSOLS, "mipsols", readMipSolutions),
    intAttribute(VLTR_ORIGINALROWS, "originalrows", readRows),
    intAttribute(VLTR_NAMELENGTH, "namelength", readNameLength),
    intAttribute(VLTR_SETS, "sets", readSets),
    intAttribute(VLTR_ORIGINALCOLS, "originalcols", readCols),
    dblAttribute(VLTR_LPOBJVAL, "lpobjval", readObjective),
    dblAttribute(VLTR_MIPBESTBOUND, "mipbestbound", readMipBound),
    dblAttribute(VLTR_MIPOBJVAL, "mipobjval", readMipObjective),
    strAttribute(VLTR_PROBNAME, "probname", readProbName),
};

}  // namespace

// The table is static and constant: the pointer stays valid while the program runs and the caller
// does not free it.
const ParamEntry *paramTable(int *count) {
  *count = static_cast<int>(sizeof kParams / sizeof kParams[0]);
  return kParams;
}

// A linear scan that returns the first match, so a second entry with the same id would never be
// found.
const ParamEntry *findParam(int id) {
  for (const ParamEntry &entry : kParams)
    if (entry.id == id) return &entry;
  return nullptr;
}

// The entry must be a control, because the slot of an attribute is -1 and would index before the
// array. The string case is what remains when neither type bit is set, and it needs a defaultText
// that is not null.
void setDefaultControl(vltr_problem_s &prob, const ParamEntry &entry) {
  if (entry.flags & kParamInt)
    prob.controls.ints[entry.slot] = static_cast<int>(entry.defaultValue);
  else if (entry.flags & kParamDouble)
    prob.controls.dbls[entry.slot] = entry.defaultValue;
  else
    prob.controls.strs[entry.slot] = entry.defaultText;
}

void setDefaultControls(vltr_problem_s &prob) {
  // Attributes are skipped here, which keeps their slot of -1 away from the arrays.
  for (const ParamEntry &entry : kParams)
    if (entry.flags & kParamControl) setDefaultControl(prob, entry);
}

}  // namespace vltr
