// The option table: the single source of truth for every option's id, name,
// type, default and where its value lives in the context.  Setters, getters,
// validation, the options file and the introspection functions all read it.
#pragma once

#include <stddef.h>

#include "context/context.h"

enum OptionType { OPTION_INT = 0, OPTION_DOUBLE = 1, OPTION_STRING = 2 };

struct OptionDef {
  int id;               // 0 for the option reached by name only
  const char *name;
  OptionType type;
  double defaultValue;  // unused for strings, whose default is unset
  ptrdiff_t offset;     // of the value in ODX_context
};

// Rows in the order of the option fields; debug last.  Option 999 is not
// listed: the reset to defaults leaves it alone.
extern const OptionDef OPTION_TABLE[];
extern const int NUM_OPTIONS;

// Row of an id, or null.
const OptionDef *findOptionById(int id);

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

// The release string "Ondrix 10.2.1".
constexpr const char *RELEASE_STRING = "Ondrix 10.2.1";
