// Option names: the case-insensitive comparison, the sets of names that
// each path accepts (short lists of ids and aliases over the option table),
// and the deprecated names.
#pragma once

#include "options/option_table.h"

// ASCII case-insensitive equality; a null name equals nothing.
bool namesEqual(const char *a, const char *b);

struct OptionAlias {
  const char *name;
  int id;
  // For the option-line interpreter: an alias may bring its own value names
  // and maximum (the alias feasible of bar_feasible takes only no and yes).
  const ValueNameList *fileNames;
  int fileMax;
};

// Which names one path accepts: the rows of the given types by their name
// (or every descriptor row by its descriptor name), minus the excluded ids,
// plus further rows by their own name, plus aliases.
struct OptionNameSet {
  int typeMask;  // bit (1 << OptionType) per accepted type
  bool byDescriptorName;
  const int *extraIds;
  int numExtraIds;
  const int *excludedIds;
  int numExcludedIds;
  const OptionAlias *aliases;
  int numAliases;

  template <int N>
  constexpr OptionNameSet plus(const int (&ids)[N]) const {
    OptionNameSet s = *this;
    s.extraIds = ids;
    s.numExtraIds = N;
    return s;
  }
  template <int N>
  constexpr OptionNameSet excluding(const int (&ids)[N]) const {
    OptionNameSet s = *this;
    s.excludedIds = ids;
    s.numExcludedIds = N;
    return s;
  }
  template <int N>
  constexpr OptionNameSet withAliases(const OptionAlias (&list)[N]) const {
    OptionNameSet s = *this;
    s.aliases = list;
    s.numAliases = N;
    return s;
  }
};

// The rows of one type, by their names.
constexpr OptionNameSet namesOfType(OptionType type) {
  return OptionNameSet{1 << type, false, nullptr, 0, nullptr, 0, nullptr, 0};
}
// Every descriptor row, by its descriptor name.
constexpr OptionNameSet descriptorNames() { return OptionNameSet{0, true, nullptr, 0, nullptr, 0, nullptr, 0}; }

struct OptionMatch {
  const OptionDef *row;  // null: no match
  const char *name;      // the accepted spelling (the alias for an alias)
  const OptionAlias *alias;
};

OptionMatch matchOptionName(const OptionNameSet &set, const char *name);

// The accepted-name sets of the paths.
extern const OptionNameSet PARAM_ID_NAMES;         // ODX_get_param_id
extern const OptionNameSet INT_GETTER_NAMES;       // ODX_get_int_param_by_name
extern const OptionNameSet DOUBLE_NAMES;           // lookupDoubleOption
extern const OptionNameSet INTERPRETER_INT_NAMES;  // the option-line interpreter
extern const OptionNameSet STRING_NAMES;           // the option-line interpreter

// Logs the deprecation warning when name is a deprecated option name;
// returns whether it was one.
bool warnIfDeprecatedName(ODX_context *ctx, const char *name);
// The warning of the deprecated id 1018.
void warnShiftinitDeprecated(ODX_context *ctx);
constexpr int DEPRECATED_SHIFTINIT_ID = 1018;

// Address of the double option of that name (aliases included), or null.
double *lookupDoubleOption(ODX_context *ctx, const char *name);
