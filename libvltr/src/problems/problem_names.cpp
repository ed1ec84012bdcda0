// Names of rows, columns and sets.
#include <string.h>

#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/name_list.h"

using namespace vltr;

namespace {

// The names of a kind (1 rows, 2 columns, 3 sets), or null with a failure recorded.
NameList *namesOfKind(vltr_problem_s *prob, const char *fn, int type, int *count, const char **noun) {
  ProblemData &d = prob->data;
  switch (type) {
    case VLTR_NAMES_ROWS: *count = d.nrows; *noun = "rows"; return &d.rowNames;
    case VLTR_NAMES_COLUMNS: *count = d.ncols; *noun = "columns"; return &d.colNames;
    case VLTR_NAMES_SETS: *count = static_cast<int>(d.sets.size()); *noun = "sets"; return &d.setNames;
    default:
      fail(prob, kErrArgument, "%s: name type %d is none of 1 (rows), 2 (columns), 3 (sets)", fn, type);
      return nullptr;
  }
}

// The names of a kind for a call on first..last into or from array, or
// null with a failure recorded.
NameList *checkedRange(vltr_problem_s *prob, const char *fn, int type, int first, int last, const void *array,
                       int *code) {
  int count = 0;
  const char *noun = nullptr;
  NameList *list = namesOfKind(prob, fn, type, &count, &noun);
  if (!list) {
    *code = kErrArgument;
    return nullptr;
  }
  if ((*code = requireRange(prob, fn, first, last, count, noun))) return nullptr;
  if (!array) {
    *code = fail(prob, kErrArgument, "%s: array names is null", fn);
    return nullptr;
  }
  return list;
}

}  // namespace

extern "C" {

int VLTRaddnames(VLTRprob prob, int type, const char names[], int first, int last) {
  const char *fn = "VLTRaddnames";
  return problemCall(prob, fn, [&] {
    int code = 0;
    NameList *list = checkedRange(prob, fn, type, first, last, names, &code);
    if (!list) return code;
    // Checked in a first pass, so that a bad name changes nothing; taken in
    // a second one straight from the buffer (no copy of them all at once).
    const char *at = names;
    for (int k = first; k <= last; ++k) {
      const size_t length = strlen(at);
      if (length >= VLTR_MAXNAMELENGTH)
        return fail(prob, kErrArgument, "%s: name %d is longer than %d characters", fn, k, VLTR_MAXNAMELENGTH - 1);
      at += length + 1;
    }
    at = names;
    for (int k = first; k <= last; ++k) {
      const size_t length = strlen(at);
      setName(*list, k, std::string(at, length));
      at += length + 1;
    }
    return 0;
  });
}

int VLTRgetnames(VLTRprob prob, int type, char names[], int first, int last) {
  const char *fn = "VLTRgetnames";
  return problemCall(prob, fn, [&] {
    int code = 0;
    NameList *list = checkedRange(prob, fn, type, first, last, names, &code);
    if (!list) return code;
    const size_t slot = 8 * static_cast<size_t>(nameLengthUnits(prob->data)) + 1;
    for (int k = first; k <= last; ++k) {
      const NameText &name = list->names[static_cast<size_t>(k)];
      char *to = names + static_cast<size_t>(k - first) * slot;
      memcpy(to, name.c_str(), name.size() + 1);
    }
    return 0;
  });
}

int VLTRgetindex(VLTRprob prob, int type, const char *name, int *index) {
  const char *fn = "VLTRgetindex";
  return problemCall(prob, fn, [&] {
    int count = 0;
    const char *noun = nullptr;
    NameList *list = namesOfKind(prob, fn, type, &count, &noun);
    if (!list) return kErrArgument;
    if (!name || !index) return fail(prob, kErrArgument, "%s: null name or result pointer", fn);
    *index = name[0] ? findName(*list, name) : -1;
    return 0;
  });
}

}  // extern "C"
