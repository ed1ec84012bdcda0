// Options by name: ODX_get_param_id and the by-name getters and setters.
#include <stdio.h>

#include "core/memory.h"
#include "options/option_access.h"
#include "options/option_line.h"
#include "options/option_names.h"

namespace {
// Results of a store that went through the token interpreter. The state checks made before it
// return ODX_RC codes instead, so a caller may see 0, 1 or one of those codes.
constexpr int BY_NAME_SUCCESS = 0;
constexpr int BY_NAME_FAILURE = 1;

// The row of a name in the set: 0; -516 after the warning of a deprecated
// name; -521 for any other name.
int findNamedOption(ODX_context *ctx, const OptionNameSet &set, const char *name, const OptionDef **row) {
  *row = matchOptionName(set, name).row;
  // The deprecated names are consulted only after the set has failed to match; *row is null on
  // both failures.
  if (*row != nullptr) return 0;
  if (warnIfDeprecatedName(ctx, name)) return ODX_RC_BAD_CONTEXT;
  return ODX_RC_BAD_PARAMINPUT;
}
}  // namespace

extern "C" int ODX_get_param_id(ODX_context *ctx, const char *const name, int *const param_id) {
  if (checkContext(ctx, 0, "ODX_get_param_id")) return ODX_RC_BAD_CONTEXT;
  if (param_id == nullptr) return ODX_RC_NULL_POINTER;
  const OptionDef *row;
  int rc = findNamedOption(ctx, PARAM_ID_NAMES, name, &row);
  // On failure *param_id keeps what the caller had in it, whereas the by-name getters clear their
  // output first.
  if (rc == 0) *param_id = row->id;
  return rc;
}

extern "C" int ODX_get_int_param_by_name(ODX_context *ctx, const char *const name, int *const value) {
  // Cleared before the checks, so a failure leaves 0 behind: an unknown name gives the value 0 and
  // the result -521.
  if (value != nullptr) *value = 0;
  if (checkContext(ctx, 0, "ODX_get_int_param_by_name")) return ODX_RC_BAD_CONTEXT;
  if (value == nullptr) return ODX_RC_NULL_POINTER;
  const OptionDef *row;
  int rc = findNamedOption(ctx, INT_GETTER_NAMES, name, &row);
  // Read under the lock, as by id.
  ContextLock lock(ctx);
  if (rc == 0) *value = *optionInt(ctx, *row);
  return rc;
}

extern "C" int ODX_get_double_param_by_name(ODX_context *ctx, const char *const name, double *const value) {
  if (value != nullptr) *value = 0.0;
  if (checkContext(ctx, 0, "ODX_get_double_param_by_name")) return ODX_RC_BAD_CONTEXT;
  if (value == nullptr) return ODX_RC_NULL_POINTER;
  const double *field = lookupDoubleOption(ctx, name);
  // A failed lookup gives -516 whatever its cause; the int getter tells deprecated and unknown
  // names apart.
  if (field == nullptr) return ODX_RC_BAD_CONTEXT;
  ContextLock lock(ctx);
  *value = *field;
  return 0;
}

extern "C" int ODX_set_double_param_by_name(ODX_context *ctx, const char *const name, const double value) {
  if (checkContext(ctx, 0, "ODX_set_double_param_by_name")) return ODX_RC_BAD_CONTEXT;
  // Passing false refuses a solving parallel worker too, which ODX_set_double_param would serve.
  if (int refused = refuseSetter(ctx, "ODX_set_double_param_by_name", false)) return refused;
  double *field = lookupDoubleOption(ctx, name);
  if (field == nullptr) return ODX_RC_BAD_CONTEXT;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  if (refuseNanValue(ctx, name, value, -1)) return ODX_RC_BAD_PARAMINPUT;
  *field = value;
  return 0;
}

extern "C" int ODX_set_char_param_by_name(ODX_context *ctx, const char *const name, const char *const value) {
  if (checkContext(ctx, 0, "ODX_set_char_param_by_name")) return ODX_RC_BAD_CONTEXT;
  if (int refused = refuseSetter(ctx, "ODX_set_char_param_by_name", false)) return refused;
  if (name == nullptr) return BY_NAME_FAILURE;
  // Handled before the lock below is taken and outside the token path, so the loader's own result
  // is returned rather than 0 or 1.
  if (namesEqual(name, "tuner_optionsfile")) return ODX_load_tuner_file(ctx, value);

  // The whole text is one value token, blanks included; a missing text is a
  // missing argument.
  const char *tokens[2] = {name, value};
  int count = value != nullptr ? 2 : 1;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  // Line -1 marks the call as coming from a setter, which changes the wording of messages. A
  // result other than LINE_HANDLED becomes 1; a deprecated name counts as handled and so gives 0
  // after its warning. The interpreter requires kind, but it is not used here.
  return guardedCall(ctx, [&] {
    int kind;
    int result = setOptionFromTokens(ctx, -1, count, tokens, OPTIONS_FILE_MODE, &kind);
    return result == LINE_HANDLED ? BY_NAME_SUCCESS : BY_NAME_FAILURE;
  });
}

extern "C" int ODX_set_int_param_by_name(ODX_context *ctx, const char *const name, const int value) {
  if (checkContext(ctx, 0, "ODX_set_int_param_by_name")) return ODX_RC_BAD_CONTEXT;
  // Checked here as well as in the function called below, so that the warning names this entry
  // point.
  if (int refused = refuseSetter(ctx, "ODX_set_int_param_by_name", false)) return refused;
  // Ample for a 32-bit int: -2147483648 takes 11 characters and a terminator.
  char text[21];
  snprintf(text, sizeof text, "%d", value);
  // As the value travels as text, the name decides the type: 5 given for a double option is stored
  // as 5.0, and for a string option as the text "5".
  return ODX_set_char_param_by_name(ctx, name, text);
}
