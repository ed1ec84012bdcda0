// Controls and attributes by id.
#include "api_guard.h"
#include "parameter_table.h"

using namespace vltr;

namespace {

// An entry with neither kParamInt nor kParamDouble is called a string, so a new type flag needs
// its own test here or it is reported under the wrong kind.
const char *kindName(int flags) {
  if (flags & kParamInt) return (flags & kParamControl) ? "an integer control" : "an integer attribute";
  if (flags & kParamDouble) return (flags & kParamControl) ? "a double control" : "a double attribute";
  return (flags & kParamControl) ? "a string control" : "a string attribute";
}

// The entry of id when it is of the wanted kind (type and control flag),
// else a failure text naming what the id is.
const ParamEntry *lookup(vltr_problem_s *prob, const char *function, int id, int wanted, int *code) {
  // Every getter and setter here comes through this lookup, so unknown ids and ids of another kind
  // fail with the same texts. On failure *code holds the value to return and the result is null;
  // on success *code is left alone.
  const ParamEntry *entry = findParam(id);
  if (!entry) {
    *code = fail(prob, kErrArgument, "%s: unknown id %d", function, id);
    return nullptr;
  }
  const int kindMask = kParamInt | kParamDouble | kParamControl;
  // The masked flags must equal wanted exactly, not merely contain it. An attribute getter passes
  // kParamInt alone, so a control flagged kParamInt | kParamControl is refused there.
  if ((entry->flags & kindMask) != wanted) {
    *code = fail(prob, kErrArgument, "%s: id %d (%s) is %s", function, id, entry->name, kindName(entry->flags));
    return nullptr;
  }
  return entry;
}

// Reads the value of id, looked up as the wanted kind, through read.
template <typename T, typename Read>
int readParam(vltr_problem_s *prob, const char *function, int id, int wanted, T *value, Read read) {
  return problemCall(prob, function, [&] {
    int code = 0;
    const ParamEntry *entry = lookup(prob, function, id, wanted, &code);
    if (!entry) return code;
    // The pointer is tested after the lookup, so a call with both a bad id and a null pointer
    // reports the id.
    if (!value) return fail(prob, kErrArgument, "%s: null result pointer", function);
    *value = read(*entry);
    return 0;
  });
}

// Sets the control id, looked up as the wanted kind, within its legal range.
template <typename Store>
int writeControl(vltr_problem_s *prob, const char *function, int id, int wanted, double value, Store store) {
  return problemCall(prob, function, [&] {
    int code = 0;
    const ParamEntry *entry = lookup(prob, function, id, wanted, &code);
    if (!entry) return code;
    // Both ends of the range are legal. The test is written as a negated "inside" so that NaN,
    // which fails both comparisons, is refused too; "value < min || value > max" would let it
    // through.
    if (!(value >= entry->minValue && value <= entry->maxValue))
      return fail(prob, kErrArgument, "%s: value %.15g of %s (%d) outside %.15g..%.15g", function, value,
                  entry->name, id, entry->minValue, entry->maxValue);
    // The store comes after both checks, so a refused call leaves the control at its former value.
    store(*entry);
    return 0;
  });
}

}  // namespace

extern "C" {

int VLTRsetintcontrol(VLTRprob prob, int id, int value) {
  // The int is widened to double for the shared range check, which is exact for a 32-bit int. The
  // lambda stores the original int, so nothing is converted back.
  return writeControl(prob, "VLTRsetintcontrol", id, kParamInt | kParamControl, value,
                      [&](const ParamEntry &e) { prob->controls.ints[e.slot] = value; });
}

int VLTRsetdblcontrol(VLTRprob prob, int id, double value) {
  return writeControl(prob, "VLTRsetdblcontrol", id, kParamDouble | kParamControl, value,
                      [&](const ParamEntry &e) { prob->controls.dbls[e.slot] = value; });
}

int VLTRgetintcontrol(VLTRprob prob, int id, int *value) {
  return readParam(prob, "VLTRgetintcontrol", id, kParamInt | kParamControl, value,
                   [&](const ParamEntry &e) { return prob->controls.ints[e.slot]; });
}

int VLTRgetdblcontrol(VLTRprob prob, int id, double *value) {
  return readParam(prob, "VLTRgetdblcontrol", id, kParamDouble | kParamControl, value,
                   [&](const ParamEntry &e) { return prob->controls.dbls[e.slot]; });
}

int VLTRgetintattrib(VLTRprob prob, int id, int *value) {
  // Leaving out kParamControl makes lookup accept integer attributes alone, and those are the
  // entries whose readInt is set.
  return readParam(prob, "VLTRgetintattrib", id, kParamInt, value,
                   [&](const ParamEntry &e) { return e.readInt(*prob); });
}

int VLTRgetdblattrib(VLTRprob prob, int id, double *value) {
  return readParam(prob, "VLTRgetdblattrib", id, kParamDouble, value,
                   [&](const ParamEntry &e) { return e.readDouble(*prob); });
}

}  // extern "C"
