// The library's controls and attributes: one table gives each its id, name,
// type and (for a control) where its value lives, default and legal range.
#pragma once

struct vltr_problem_s;

namespace vltr {

// Type flags of a parameter: bit 0 integer, bit 1 double, neither a string;
// bit 5 marks a control (settable), its absence an attribute.
constexpr int kParamInt = 1;
constexpr int kParamDouble = 2;
constexpr int kParamControl = 32;

// Slots of the control values held by each problem.
enum IntControlSlot { kLpIterLimit, kPresolve, kMaxTime, kLpAlgorithm, kOutputLog, kMaxMipNodes, kMaxIis, kIntControlCount };
enum DblControlSlot { kFeasTol, kOptimalityTol, kMipRelGap, kDblControlCount };
enum StrControlSlot { kMpsRhsName, kStrControlCount };

// Values of the control VLTR_LPALGORITHM.
constexpr int kAlgorithmAutomatic = 1;
constexpr int kAlgorithmDual = 2;
constexpr int kAlgorithmPrimal = 3;

struct ParamEntry {
  int id;
  const char *name;
  int flags;
  // Controls: the slot of the value and its default and legal range.
  int slot;
  double defaultValue, minValue, maxValue;
  // Attributes: the reader of the value.
  int (*readInt)(const vltr_problem_s &);
  double (*readDouble)(const vltr_problem_s &);
  // String controls: the default; string attributes: the reader.
  const char *defaultText;
  const char *(*readText)(const vltr_problem_s &);
};

// The table, in id order within each kind.
const ParamEntry *paramTable(int *count);
// The entry of id, or null when the library has no such parameter.
const ParamEntry *findParam(int id);
// Sets every control of a new problem to its default.
void setDefaultControls(vltr_problem_s &prob);
// Sets one control to its default.
void setDefaultControl(vltr_problem_s &prob, const ParamEntry &entry);

}  // namespace vltr
