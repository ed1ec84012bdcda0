// The option table: the single source of truth for every option's id, name,
// type, default, legal range, value names, documentation and where its value
// lives in the context.  Setters, getters, validation, the options file and
// the introspection functions all read it; the other orderings (validation
// order, file blocks, accepted-name sets) are short lists of ids over it.
#pragma once

#include <math.h>
#include <stddef.h>

#include "core/context.h"
#include "core/release.h"

enum OptionType { OPTION_INT = 0, OPTION_DOUBLE = 1, OPTION_STRING = 2 };

// Names indexed by value.  An empty name ("") never matches a token.
struct ValueNameList {
  const char *const *names;
  int count;
};

template <int N>
constexpr ValueNameList valueNames(const char *const (&names)[N]) {
  return ValueNameList{names, N};
}

// Offset of the rows that describe an option without a value field.
constexpr ptrdiff_t NO_FIELD = -1;

// Id of the one option reached by name only (nu).  No public by-id call
// accepts it.
constexpr int OPTION_ID_NONE = 0;
// The hidden options: ids without a descriptor row.
constexpr int OPTION_ID_999 = 999;  // unnamed
constexpr int OPTION_ID_PRESOLVE_DBG = 1053;
constexpr int OPTION_ID_LINSOLVER_INEXACT = 1083;
constexpr int OPTION_ID_LINSOLVER_INEXACTTOL = 1084;
constexpr int OPTION_ID_SIMPLEX_MAXIT = 4002;

enum OptionFlags {
  OPTION_KEEP_ON_RESET = 1,  // the reset to defaults leaves the value alone
  OPTION_NO_GETTER = 2,      // settable by id but not readable
};

// The descriptor list of a numeric or string option: one empty name.
inline constexpr const char *EMPTY_VALUE_NAME[] = {""};
inline constexpr ValueNameList NO_VALUE_NAMES = valueNames(EMPTY_VALUE_NAME);

struct OptionDef {
  int id;
  const char *name;  // null for option 999
  OptionType type;
  double defaultValue;  // unused for strings, whose default is unset
  ptrdiff_t offset;     // of the value in ODX_context, or NO_FIELD
  double minValue;      // legal range, enforced by validation
  double maxValue;
  // Descriptor row: the name the introspection functions and the id lookup
  // by name use (five are spelled without the underscore); null for the
  // hidden options, which have no descriptor row.
  const char *descriptorName;
  int numValues;            // descriptor's count, odd for a few rows
  ValueNameList valueDocs;  // descriptor's names, placeholders included
  // Value names of the option-line interpreter and the file writer, and the
  // largest number the interpreter accepts (0: any int).
  ValueNameList fileNames;
  int fileMax;
  int flags;
  const char *doc;  // comment lines, each beginning with "#"

  // Builders, so that each row below reads as one record.
  constexpr OptionDef withRange(double lo, double hi) const {
    OptionDef d = *this;
    d.minValue = lo;
    d.maxValue = hi;
    return d;
  }
  constexpr OptionDef atLeast(double lo) const { return withRange(lo, HUGE_VAL); }
  // Enumerated: descriptor and interpreter share the names; the legal range
  // and the interpreter's maximum are the names' values.
  constexpr OptionDef withNames(ValueNameList names) const {
    OptionDef d = *this;
    d.valueDocs = names;
    d.numValues = names.count;
    d.fileNames = names;
    d.fileMax = names.count - 1;
    d.minValue = 0;
    d.maxValue = names.count - 1;
    return d;
  }
  constexpr OptionDef withFileNames(ValueNameList names, int max) const {
    OptionDef d = *this;
    d.fileNames = names;
    d.fileMax = max;
    return d;
  }
  constexpr OptionDef withFileMax(int max) const {
    OptionDef d = *this;
    d.fileMax = max;
    return d;
  }
  constexpr OptionDef withDescriptorNames(ValueNameList names, int count) const {
    OptionDef d = *this;
    d.valueDocs = names;
    d.numValues = count;
    return d;
  }
  constexpr OptionDef withDescriptorName(const char *descriptor) const {
    OptionDef d = *this;
    d.descriptorName = descriptor;
    return d;
  }
  constexpr OptionDef hidden() const {
    OptionDef d = *this;
    d.descriptorName = nullptr;
    return d;
  }
  constexpr OptionDef withFlags(int f) const {
    OptionDef d = *this;
    d.flags = f;
    return d;
  }
  constexpr OptionDef withDoc(const char *text) const {
    OptionDef d = *this;
    d.doc = text;
    return d;
  }

  bool hasField() const { return offset != NO_FIELD; }
  bool hasDescriptor() const { return descriptorName != nullptr; }
};

constexpr OptionDef makeOption(int id, const char *name, OptionType type, double defaultValue,
                               ptrdiff_t offset) {
  return OptionDef{id,      name, type, defaultValue, offset, -HUGE_VAL, HUGE_VAL, name, 0, NO_VALUE_NAMES,
                   {nullptr, 0}, 0, 0, ""};
}

// Rows in the order of the option fields (debug and option 999 last), then
// the two descriptor rows without a field.
extern const OptionDef OPTION_TABLE[];
extern const int NUM_OPTIONS;

// Row of an id (id 0 is nu), or null.
const OptionDef *findOptionById(int id);

// Descriptor row of an id, through the id-to-row map of ids 1000 to 3005;
// null for every other id and for the ids without a descriptor.
const OptionDef *findDescriptorRow(int id);

inline int *optionInt(ODX_context *ctx, const OptionDef &def) {
  return reinterpret_cast<int *>(reinterpret_cast<char *>(ctx) + def.offset);
}
inline double *optionDouble(ODX_context *ctx, const OptionDef &def) {
  return reinterpret_cast<double *>(reinterpret_cast<char *>(ctx) + def.offset);
}
inline char **optionString(ODX_context *ctx, const OptionDef &def) {
  return reinterpret_cast<char **>(reinterpret_cast<char *>(ctx) + def.offset);
}

// Writes every default into the context's option fields, freeing the
// strings; the caller holds the context mutex or owns the context.
void writeOptionDefaults(ODX_context *ctx);

// Frees every string option of the context (OptionFields owns them).
void releaseOptionFields(ODX_context *ctx);

