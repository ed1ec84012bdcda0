// Controls and attributes by id and by name, and the problem's message settings.
#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "messages.h"
#include "records/api_guard.h"
#include "records/parameter_table.h"

using namespace vltr;

namespace {

// Strings have no flag of their own: an entry with neither the integer nor the double flag is a
// string. lookup and typeCode rely on the same rule.
const char *kindName(int flags) {
  if (flags & kParamInt) return (flags & kParamControl) ? "an integer control" : "an integer attribute";
  if (flags & kParamDouble) return (flags & kParamControl) ? "a double control" : "a double attribute";
  return (flags & kParamControl) ? "a string control" : "a string attribute";
}

// The entry of id when it is of the wanted kind (type and control flag),
// else a failure text naming what the id is.
const ParamEntry *lookup(vltr_problem_s *prob, const char *function, int id, int wanted, int *code) {
  const ParamEntry *entry = findParam(id);
  if (!entry) {
    *code = fail(prob, kErrArgument, "%s: unknown id %d", function, id);
    return nullptr;
  }
  // Only these three flags are compared, so other bits in an entry do not matter. Asking for
  // kParamInt | kParamControl with the id of an integer attribute fails, because the control bit
  // differs, and the text says what the id really is.
  const int kindMask = kParamInt | kParamDouble | kParamControl;
  if ((entry->flags & kindMask) != wanted) {
    *code = fail(prob, kErrArgument, "%s: id %d (%s) is %s", function, id, entry->name, kindName(entry->flags));
    return nullptr;
  }
  return entry;
}

// Reads the value of id, looked up as the wanted kind, through read.
template <typename T, typename Read>
int readParam(vltr_problem_s *prob, const char *function, int id, int wanted, T *value, Read read) {
  // The id is checked before the result pointer, so a wrong id is reported even when the pointer
  // is null too. On failure *value is not written.
  return problemCall(prob, function, [&] {
    int code = 0;
    const ParamEntry *entry = lookup(prob, function, id, wanted, &code);
    if (!entry) return code;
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
    // Written as a negated "inside" test so that NaN is refused: each comparison with NaN is
    // false, and a test for below or above would let it through. Both limits are themselves legal
    // values.
    if (!(value >= entry->minValue && value <= entry->maxValue))
      return fail(prob, kErrArgument, "%s: value %.15g of %s (%d) outside %.15g..%.15g", function, value,
                  entry->name, id, entry->minValue, entry->maxValue);
    // Reached only after the kind and range checks, so a refused value leaves the old one in
    // force.
    store(*entry);
    return 0;
  });
}

}  // namespace

extern "C" {

// The value goes through the range check as a double, which holds every 32-bit int exactly, while
// the lambda stores the original int.
int VLTRsetintcontrol(VLTRprob prob, int id, int value) {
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

// Without kParamControl in the wanted kind, a control's id is refused here. Attributes have no
// slot to read: the entry's own reader gets the value from the problem.
int VLTRgetintattrib(VLTRprob prob, int id, int *value) {
  return readParam(prob, "VLTRgetintattrib", id, kParamInt, value,
                   [&](const ParamEntry &e) { return e.readInt(*prob); });
}

int VLTRgetdblattrib(VLTRprob prob, int id, double *value) {
  return readParam(prob, "VLTRgetdblattrib", id, kParamDouble, value,
                   [&](const ParamEntry &e) { return e.readDouble(*prob); });
}

}  // extern "C"

namespace {

// The table as three parallel arrays ending with id 0 and a null name.
struct CaList {
  // Index k describes the same entry in all three arrays, so whatever is added to one must be
  // added to the others. The names point at the table's own texts and are not copies.
  std::vector<int> ids, flags;
  std::vector<const char *> names;
};

const CaList &caList() {
  // Built on the first call, which the language makes safe between threads, and not changed
  // afterwards. That is what keeps the pointers handed out by VLTRgetcalist_c valid for later use.
  static const CaList list = [] {
    CaList l;
    int count = 0;
    const ParamEntry *table = paramTable(&count);
    for (int k = 0; k < count; ++k) {
      l.ids.push_back(table[k].id);
      l.names.push_back(table[k].name);
      l.flags.push_back(table[k].flags);
    }
    // The closing entry lets a caller find the end without a count: a table of n entries gives
    // arrays of n + 1.
    l.ids.push_back(0);
    l.names.push_back(nullptr);
    l.flags.push_back(0);
    return l;
  }();
  return list;
}

int typeCode(int flags) {
  if (flags & kParamInt) return VLTR_TYPE_INT;
  if (flags & kParamDouble) return VLTR_TYPE_DOUBLE;
  return VLTR_TYPE_STRING;
}

bool sameName(const char *a, const char *b) {
  // tolower is defined only for unsigned char values and EOF, hence the casts: a plain char above
  // 127 may be negative.
  for (; *a && *b; ++a, ++b)
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
  // The loop ends when either name does, so equality still needs both to have ended. For "gap" and
  // "gaps" it compares NUL with 's' and gives false.
  return *a == *b;
}

// An unknown name is no error: the call returns 0 with id 0 and VLTR_TYPE_NOTDEFINED, so callers
// must look at the results and not just the return code. A name of the other sort, such as an
// attribute asked for as a control, counts as unknown.
int paramInfo(vltr_problem_s *prob, const char *fn, const char *name, int *id, int *type, bool control) {
  return problemCall(prob, fn, [&] {
    if (!name || !id || !type) return fail(prob, kErrArgument, "%s: null name or result pointer", fn);
    *id = 0;
    *type = VLTR_TYPE_NOTDEFINED;
    int count = 0;
    const ParamEntry *table = paramTable(&count);
    for (int k = 0; k < count; ++k)
      if (((table[k].flags & kParamControl) != 0) == control && sameName(table[k].name, name)) {
        *id = table[k].id;
        *type = typeCode(table[k].flags);
      }
    return 0;
  });
}

// Copies text into buffer (size bytes, cut with its NUL); *len the whole length with its NUL.
int readTextParam(vltr_problem_s *prob, const char *fn, const std::string &text, char *buffer, int size, int *len) {
  // A null buffer is allowed and asks only for the length; size is then ignored. With a buffer of
  // 3 bytes the text "abc" arrives as "ab" while *len is 4, so a *len above size tells the caller
  // that the text was cut.
  if (buffer && size <= 0) return fail(prob, kErrArgument, "%s: buffer size %d", fn, size);
  if (buffer) copyText(text, buffer, size);
  if (len) *len = static_cast<int>(text.size()) + 1;
  return 0;
}

}  // namespace

extern "C" {

// The problem handle is not used, so the list can be had without one. The arrays belong to the
// library and are shared by all callers, who must neither free nor change them; the const_cast
// only fits the parameter's type.
int VLTRgetcalist_c(VLTRprob, const int **ids, const char ***names, const int **flags) {
  return globalCall("VLTRgetcalist_c", [&] {
    if (!ids || !names || !flags) return fail(nullptr, kErrArgument, "VLTRgetcalist_c: null result pointer");
    const CaList &list = caList();
    *ids = list.ids.data();
    *names = const_cast<const char **>(list.names.data());
    *flags = list.flags.data();
    return 0;
  });
}

// Uses the same reader as VLTRgetintattrib and accepts the same ids; only the result is widened.
int VLTRgetintattrib64(VLTRprob prob, int id, int64_t *value) {
  return readParam(prob, "VLTRgetintattrib64", id, kParamInt, value,
                   [&](const ParamEntry &e) { return static_cast<int64_t>(e.readInt(*prob)); });
}

int VLTRgetstringcontrol(VLTRprob prob, int id, char *buffer, int size, int *len) {
  const char *fn = "VLTRgetstringcontrol";
  return problemCall(prob, fn, [&] {
    int code = 0;
    // kParamControl alone means a string control, since neither number flag is asked for.
    const ParamEntry *entry = lookup(prob, fn, id, kParamControl, &code);
    if (!entry) return code;
    return readTextParam(prob, fn, prob->controls.strs[entry->slot], buffer, size, len);
  });
}

int VLTRsetstrcontrol(VLTRprob prob, int id, const char *value) {
  const char *fn = "VLTRsetstrcontrol";
  return problemCall(prob, fn, [&] {
    int code = 0;
    const ParamEntry *entry = lookup(prob, fn, id, kParamControl, &code);
    if (!entry) return code;
    if (!value) return fail(prob, kErrArgument, "%s: null value", fn);
    // The limit includes the NUL, so a value of VLTR_MAXNAMELENGTH - 1 characters is the longest
    // accepted. Longer ones are refused, not cut, and the old value stays.
    if (strlen(value) >= VLTR_MAXNAMELENGTH)
      return fail(prob, kErrArgument, "%s: value of %s longer than %d characters", fn, entry->name,
                  VLTR_MAXNAMELENGTH - 1);
    prob->controls.strs[entry->slot] = value;
    return 0;
  });
}

int VLTRgetstringattrib(VLTRprob prob, int id, char *buffer, int size, int *len) {
  const char *fn = "VLTRgetstringattrib";
  return problemCall(prob, fn, [&] {
    int code = 0;
    // Zero stands for a string attribute: no number flag and no control flag.
    const ParamEntry *entry = lookup(prob, fn, id, 0, &code);
    if (!entry) return code;
    return readTextParam(prob, fn, entry->readText(*prob), buffer, size, len);
  });
}

int VLTRgetcontrolinfo(VLTRprob prob, const char *name, int *id, int *type) {
  return paramInfo(prob, "VLTRgetcontrolinfo", name, id, type, true);
}

int VLTRgetattribinfo(VLTRprob prob, const char *name, int *id, int *type) {
  return paramInfo(prob, "VLTRgetattribinfo", name, id, type, false);
}

// Lists only the controls that differ from their defaults, as messages and in table order. They
// pass through emitMessage, so with messages off or kMsgControlDump suppressed nothing appears and
// the call still returns 0.
int VLTRdumpcontrols(VLTRprob prob) {
  return problemCall(prob, "VLTRdumpcontrols", [&] {
    int count = 0;
    const ParamEntry *table = paramTable(&count);
    for (int k = 0; k < count; ++k) {
      const ParamEntry &e = table[k];
      if (!(e.flags & kParamControl)) continue;
      if (e.flags & kParamInt) {
        const int v = prob->controls.ints[e.slot];
        // The table keeps numeric defaults as doubles, so the default is converted before it is
        // compared with an integer control.
        if (v != static_cast<int>(e.defaultValue)) emitMessage(*prob, kMsgControlDump, VLTR_MSG_INFO, "%s = %d", e.name, v);
      } else if (e.flags & kParamDouble) {
        const double v = prob->controls.dbls[e.slot];
        // An exact comparison on purpose: a control that was set even slightly off its default is
        // listed.
        if (v != e.defaultValue) emitMessage(*prob, kMsgControlDump, VLTR_MSG_INFO, "%s = %.15g", e.name, v);
      } else if (prob->controls.strs[e.slot] != e.defaultText) {
        emitMessage(*prob, kMsgControlDump, VLTR_MSG_INFO, "%s = %s", e.name, prob->controls.strs[e.slot].c_str());
      }
    }
    return 0;
  });
}

int VLTRsetdefaults(VLTRprob prob) {
  return problemCall(prob, "VLTRsetdefaults", [&] {
    setDefaultControls(*prob);
    return 0;
  });
}

// Uses findParam and not lookup because the kind of control does not matter here: integer, double
// and string controls are all accepted, and only attributes and unknown ids are refused.
int VLTRsetdefaultcontrol(VLTRprob prob, int id) {
  const char *fn = "VLTRsetdefaultcontrol";
  return problemCall(prob, fn, [&] {
    const ParamEntry *entry = findParam(id);
    if (!entry || !(entry->flags & kParamControl)) return fail(prob, kErrArgument, "%s: %d is no control id", fn, id);
    setDefaultControl(*prob, *entry);
    return 0;
  });
}

int VLTRgetmessagestatus(VLTRprob prob, int msgcode, int *status) {
  const char *fn = "VLTRgetmessagestatus";
  return problemCall(prob, fn, [&] {
    // The range covers the library's own numbers and those of Clp and Cbc, and a number in it need
    // not belong to an existing message.
    if (msgcode < 1 || msgcode > kMaxMessageNumber)
      return fail(prob, kErrArgument, "%s: message number %d is not 1 to %d", fn, msgcode, kMaxMessageNumber);
    if (!status) return fail(prob, kErrArgument, "%s: null result pointer", fn);
    auto it = prob->messages.status.find(msgcode);
    *status = it == prob->messages.status.end() ? 1 : it->second;
    return 0;
  });
}

int VLTRsetmessagestatus(VLTRprob prob, int msgcode, int status) {
  const char *fn = "VLTRsetmessagestatus";
  return problemCall(prob, fn, [&] {
    if (msgcode < 1 || msgcode > kMaxMessageNumber)
      return fail(prob, kErrArgument, "%s: message number %d is not 1 to %d", fn, msgcode, kMaxMessageNumber);
    if (status != 0 && status != 1) return fail(prob, kErrArgument, "%s: status %d is neither 0 nor 1", fn, status);
    // Only suppressed numbers are stored, and a missing one reads as 1. Turning a message on
    // therefore erases its entry, which does nothing if there was none.
    if (status == 1)
      prob->messages.status.erase(msgcode);
    else
      prob->messages.status[msgcode] = 0;
    return 0;
  });
}

int VLTRsetlogfile(VLTRprob prob, const char *filename) {
  const char *fn = "VLTRsetlogfile";
  return problemCall(prob, fn, [&] {
    // The new file is opened before the old one is closed, so a name that cannot be opened leaves
    // the current log working. A null or empty name skips the opening and so just ends logging.
    FILE *file = nullptr;
    if (filename && filename[0]) {
      // Append mode keeps what the file already holds, so naming an earlier log again continues
      // it.
      file = fopen(filename, "a");
      if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot open \"%s\" for appending: %s", fn, filename, strerror(errno));
    }
    if (prob->messages.logFile) fclose(prob->messages.logFile);
    prob->messages.logFile = file;
    // filename may be null when no file was opened, so it is used only when file is set.
    prob->messages.logFileName = file ? filename : "";
    return 0;
  });
}

}  // extern "C"
