/*
 * Decides which option a name means on each access path. A name set holds filters over the option
 * table, and matchOptionName tries the table rows first in table order, then the set's aliases,
 * comparing without regard to ASCII case. The result carries the row, the accepted spelling and,
 * for an alias, its entry, so a caller can apply the alias's own value names. Deprecated names sit
 * outside the sets and lead to a warning, not to a row.
 */
#include "options/option_names.h"

#include "core/log_writer.h"

namespace {
constexpr const char *NO_YES[] = {"no", "yes"};
const ValueNameList FEASIBLE_ALIAS_NAMES = valueNames(NO_YES);

// ODX_get_param_id: the descriptor names, the three hidden options below by
// their names, and these aliases.
const int PARAM_ID_EXTRA[] = {OPTION_ID_PRESOLVE_DBG, OPTION_ID_LINSOLVER_INEXACT, OPTION_ID_LINSOLVER_INEXACTTOL};
const OptionAlias PARAM_ID_ALIASES[] = {
    {"alg", ODX_PARAM_ALGORITHM, nullptr, 0},
    {"barrule", ODX_PARAM_BAR_MURULE, nullptr, 0},
    {"feasible", ODX_PARAM_BAR_FEASIBLE, nullptr, 0},
    {"lpsolver", ODX_PARAM_ACT_LPSOLVER, nullptr, 0},
    {"feasmodetol", ODX_PARAM_BAR_FEASMODETOL, nullptr, 0},
    {"mu", ODX_PARAM_BAR_INITMU, nullptr, 0},
    {"maxcrossit", ODX_PARAM_BAR_MAXCROSSIT, nullptr, 0},
    {"multistart", ODX_PARAM_MS_ENABLE, nullptr, 0},
    {"presolve_debug", OPTION_ID_PRESOLVE_DBG, nullptr, 0},
};

// ODX_get_int_param_by_name: the int options by name except these.
const int INT_GETTER_EXCLUDED[] = {ODX_PARAM_SCALE,      ODX_PARAM_ACT_LPSOLVER, ODX_PARAM_ACT_QPALG,
                                   ODX_PARAM_BLASOPTION, ODX_PARAM_LINSOLVER,    ODX_PARAM_LINSOLVER_OOC,
                                   OPTION_ID_LINSOLVER_INEXACT};
const OptionAlias INT_GETTER_ALIASES[] = {
    {"maxcrossit", ODX_PARAM_BAR_MAXCROSSIT, nullptr, 0},
    {"feasible", ODX_PARAM_BAR_FEASIBLE, nullptr, 0},
    {"barrule", ODX_PARAM_BAR_MURULE, nullptr, 0},
    {"multistart", ODX_PARAM_MS_ENABLE, nullptr, 0},
};

// lookupDoubleOption: the double options by name (nu included) except the
// hidden inexact-solve tolerance.
const int DOUBLE_EXCLUDED[] = {OPTION_ID_LINSOLVER_INEXACTTOL};
// A set chosen by type compares only row.name, here feastol_abs and opttol_abs. The spellings
// without the second underscore are descriptor names, so they need aliases to match on this path.
const OptionAlias DOUBLE_ALIASES[] = {
    {"feastolabs", ODX_PARAM_FEASTOL_ABS, nullptr, 0},
    {"opttolabs", ODX_PARAM_OPTTOL_ABS, nullptr, 0},
    {"feasmodetol", ODX_PARAM_BAR_FEASMODETOL, nullptr, 0},
    {"mu", ODX_PARAM_BAR_INITMU, nullptr, 0},
};

// Only feasible brings its own value names: its yes has index 1, the value that bar_feasible
// itself calls stay. The null lists of the others mark that they bring none.
const OptionAlias INTERPRETER_ALIASES[] = {
    {"maxcrossit", ODX_PARAM_BAR_MAXCROSSIT, nullptr, 0},
    {"barrule", ODX_PARAM_BAR_MURULE, nullptr, 0},
    {"multistart", ODX_PARAM_MS_ENABLE, nullptr, 0},
    {"lpsolver", ODX_PARAM_ACT_LPSOLVER, nullptr, 0},
    {"feasible", ODX_PARAM_BAR_FEASIBLE, &FEASIBLE_ALIAS_NAMES, 1},
};

struct DeprecatedName {
  const char *name;
  const char *replacement;
};
const DeprecatedName DEPRECATED_NAMES[] = {
    {"direct", "algorithm"}, {"iprint", "outlev"},        {"nout", "outmode"},
    {"shiftinit", "honorbnds"}, {"initpt", "bar_initpt"},
};

void warnDeprecated(ODX_context *ctx, const DeprecatedName &d) {
  printMessage(ctx, "WARNING:  Option '%s' deprecated, please use '%s'.\n", d.name, d.replacement);
}

bool listed(const int *ids, int count, int id) {
  for (int i = 0; i < count; i++)
    if (ids[i] == id) return true;
  return false;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }
}  // namespace

const OptionNameSet PARAM_ID_NAMES = descriptorNames().plus(PARAM_ID_EXTRA).withAliases(PARAM_ID_ALIASES);
const OptionNameSet INT_GETTER_NAMES =
    namesOfType(OPTION_INT).excluding(INT_GETTER_EXCLUDED).withAliases(INT_GETTER_ALIASES);
const OptionNameSet DOUBLE_NAMES = namesOfType(OPTION_DOUBLE).excluding(DOUBLE_EXCLUDED).withAliases(DOUBLE_ALIASES);
const OptionNameSet INTERPRETER_INT_NAMES = namesOfType(OPTION_INT).withAliases(INTERPRETER_ALIASES);
const OptionNameSet STRING_NAMES = namesOfType(OPTION_STRING);

bool namesEqual(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; a++, b++)
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
  // The loop also stops when just one string ends, so this last comparison rejects prefixes: for
  // "mu" and "multistart" it compares the terminator with 'l'.
  return *a == *b;
}

OptionMatch matchOptionName(const OptionNameSet &set, const char *name) {
  if (name == nullptr) return OptionMatch{nullptr, nullptr, nullptr};
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    const char *accepted = nullptr;
    // The same row can answer to different names on different paths: id 1024 is maxtimecpu in a
    // descriptor set but maxtime_cpu in a set chosen by type. Rows without a descriptor fall
    // through to the extra ids.
    if (set.byDescriptorName && row.hasDescriptor()) {
      accepted = row.descriptorName;
    } else if (listed(set.extraIds, set.numExtraIds, row.id)) {
      accepted = row.name;
    } else if (!set.byDescriptorName && (set.typeMask & (1 << row.type)) && row.hasField() &&
               !listed(set.excludedIds, set.numExcludedIds, row.id)) {
      accepted = row.name;
    }
    // accepted is still null for a row outside the set and stays null for the nameless option 999;
    // namesEqual turns both into no match.
    if (namesEqual(accepted, name)) return OptionMatch{&row, accepted, nullptr};
  }
  // Aliases come last, so a row's own name wins over an equal alias. The excluded ids are not
  // applied to them.
  for (int i = 0; i < set.numAliases; i++) {
    const OptionAlias &alias = set.aliases[i];
    if (namesEqual(alias.name, name)) return OptionMatch{findOptionById(alias.id), alias.name, &alias};
  }
  return OptionMatch{nullptr, nullptr, nullptr};
}

bool warnIfDeprecatedName(ODX_context *ctx, const char *name) {
  for (const DeprecatedName &d : DEPRECATED_NAMES) {
    if (namesEqual(d.name, name)) {
      warnDeprecated(ctx, d);
      return true;
    }
  }
  return false;
}

// Goes through the table of deprecated names, so the warning for the id and the one for the name
// keep the same replacement, honorbnds.
void warnShiftinitDeprecated(ODX_context *ctx) { warnIfDeprecatedName(ctx, "shiftinit"); }

double *lookupDoubleOption(ODX_context *ctx, const char *name) {
  OptionMatch match = matchOptionName(DOUBLE_NAMES, name);
  // Each row in DOUBLE_NAMES, aliases included, is a double option, which is what makes
  // optionDouble fit here.
  return match.row != nullptr ? optionDouble(ctx, *match.row) : nullptr;
}
