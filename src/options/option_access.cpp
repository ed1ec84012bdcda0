// Options by id: ODX_set_int_param, ODX_get_int_param, ODX_set_double_param,
// ODX_get_double_param, ODX_set_char_param, and the setter rules shared with
// the by-name and file paths.
#include "options/option_access.h"

#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "options/option_names.h"
#include "core/log_writer.h"

namespace {
constexpr int OUTMODE_MAX = 2;

// Both ends are inclusive. With lo 0 and hi 2, a value of 7 becomes 2 and -3 becomes 0, so a
// number out of range is stored at the nearest end instead of being refused.
int clampToRange(int value, int lo, int hi) { return value < lo ? lo : (value > hi ? hi : value); }

int unknownParameter(ODX_context *ctx, const char *funcName, int id) {
  printMessage(ctx, "%s() Unknown parameter %d\n", funcName, id);
  return ODX_RC_BAD_PARAMINPUT;
}

// Runs with the lock held by ODX_set_int_param. An option without a case of its own is stored as
// given, so one that needs a range or a side effect must get a case here.
int setIntOption(ODX_context *ctx, int id, int value) {
  // Answered before the row lookup, so the caller gets the deprecation warning and nothing is
  // stored.
  if (id == DEPRECATED_SHIFTINIT_ID) {
    warnShiftinitDeprecated(ctx);
    return ODX_RC_BAD_PARAMINPUT;
  }
  const OptionDef *row = findSettableOption(id, OPTION_INT);
  if (row == nullptr) return unknownParameter(ctx, "ODX_set_int_param", id);
  switch (id) {
    case ODX_PARAM_GRADOPT:
    case ODX_PARAM_HESSOPT:
      // A refused change leaves the old value and still returns 0; the printed warning is the only
      // sign of it.
      if (!refuseDerivativeOptionChange(ctx, *row, true)) *optionInt(ctx, *row) = value;
      break;
    case ODX_PARAM_OUTLEV:
      storeOutlev(ctx, clampToRange(value, OUTLEV_NONE, OUTLEV_ALL));
      break;
    case ODX_PARAM_OUTMODE:
      storeOutmode(ctx, clampToRange(value, 0, OUTMODE_MAX));
      break;
    default:
      *optionInt(ctx, *row) = value;
      break;
  }
  return 0;
}
}  // namespace

bool isParallelWorker(const ODX_context *ctx) {
  const ContextHeader &h = ctx->header;
  return h.isMultiStartWorker == 1 || h.isMultiAlgWorker == 1 || h.isTunerWorker == 1;
}

// errorLatched is tested first, so a latched context returns without the warning even while it is
// solving. A solving worker passes when workersMaySet is true, as in the by-id int and double
// setters, and gets -515 when it is false, as in the by-name ones.
int refuseSetter(ODX_context *ctx, const char *funcName, bool workersMaySet) {
  if (ctx->header.errorLatched == 1) return ODX_RC_ILLEGAL_CALL;
  if (ctx->header.solving == 1 && !(workersMaySet && isParallelWorker(ctx))) {
    printMessage(ctx, "WARNING: Cannot call %s while solving.\n", funcName);
    return ODX_RC_ILLEGAL_CALL;
  }
  return 0;
}

const OptionDef *findSettableOption(int id, OptionType type) {
  // The name-only option carries this id, so it must not reach the lookup.
  if (id == OPTION_ID_NONE) return nullptr;
  const OptionDef *row = findOptionById(id);
  // The type must match because callers go on to access the field as that type: the id of a double
  // option passed to ODX_set_int_param gives null here and is reported as unknown.
  return row != nullptr && row->type == type && row->hasField() ? row : nullptr;
}

// The text need not be terminated, since length alone sets how much is copied. It may also point
// into the option's present value, because freeChars runs after the copy is complete.
void storeOptionText(ODX_context *ctx, char **slot, const char *text, size_t length) {
  char *copy = nullptr;
  resizeChars(ctx, &copy, length + 1);
  memcpy(copy, text, length);
  copy[length] = '\0';
  freeChars(slot);
  *slot = copy;
}

void afterStringOptionSet(ODX_context *ctx, const OptionDef &row) {
  if (row.id == ODX_PARAM_BLASOPTIONLIB) {
    // The next solve loads the library under the new name; the loader
    // releases the table of the old one first.
    ctx->blas.blasLoaded = 0;
  } else if (row.id == ODX_PARAM_OUTDIR) {
    checkOutdir(ctx);
  }
}

bool refuseDerivativeOptionChange(ODX_context *ctx, const OptionDef &row, bool workersMayChange) {
  // Before a problem is loaded no change is refused.
  if (ctx->header.problemLoaded != 1 || (workersMayChange && isParallelWorker(ctx))) return false;
  printMessage(ctx, "WARNING:  Cannot change '%s' after calling ODX_init_problem.\n", row.name);
  return true;
}

bool refuseNanValue(ODX_context *ctx, const char *name, double value, int line) {
  if (!isnan(value)) return false;
  printMessage(ctx, "WARNING:  Detected an illegal value for a user option.\n");
  if (line < 0)
    printMessage(ctx, "          Refusing NaN for '%s'; it keeps its value.\n", name);
  else
    printMessage(ctx, "          Refusing NaN for '%s', line %d; it keeps its value.\n", name, line);
  return true;
}

void storeOutlev(ODX_context *ctx, int value) {
  // The old level has to be read before the store, because the log is opened only on a step from 0
  // to a positive level: going from 0 to 3 opens it, going from 3 to 4 does not.
  int previous = ctx->options.outlev;
  ctx->options.outlev = value;
  if (previous == 0 && value > 0) openLogFile(ctx);
}

void storeOutmode(ODX_context *ctx, int value) {
  ctx->options.outmode = value;
  openLogFile(ctx);
}

extern "C" int ODX_set_int_param(ODX_context *ctx, const int param_id, const int value) {
  if (checkContext(ctx, 0, "ODX_set_int_param")) return ODX_RC_BAD_CONTEXT;
  // The solving flag is tested before the lock is requested, so a call made during a solve returns
  // -515 at once, where the lock would wait for that solve to end.
  if (int refused = refuseSetter(ctx, "ODX_set_int_param", true)) return refused;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  return guardedCall(ctx, [&] { return setIntOption(ctx, param_id, value); });
}

extern "C" int ODX_get_int_param(ODX_context *ctx, const int param_id, int *const value) {
  if (checkContext(ctx, 0, "ODX_get_int_param")) return ODX_RC_BAD_CONTEXT;
  if (value == nullptr) return ODX_RC_NULL_POINTER;
  if (param_id == DEPRECATED_SHIFTINIT_ID) {
    warnShiftinitDeprecated(ctx);
    *value = -1;
    return ODX_RC_BAD_PARAMINPUT;
  }
  const OptionDef *row = findSettableOption(param_id, OPTION_INT);
  // A row flagged OPTION_NO_GETTER can be set by id but is reported here as unknown, with *value
  // left untouched.
  if (row == nullptr || (row->flags & OPTION_NO_GETTER)) return unknownParameter(ctx, "ODX_get_int_param", param_id);
  // Read under the lock: a solve on another thread resolves options in
  // place.  A callback of the solve reads on the solve's own thread.
  ContextLock lock(ctx);
  *value = *optionInt(ctx, *row);
  return 0;
}

extern "C" int ODX_set_double_param(ODX_context *ctx, const int param_id, const double value) {
  if (checkContext(ctx, 0, "ODX_set_double_param")) return ODX_RC_BAD_CONTEXT;
  if (int refused = refuseSetter(ctx, "ODX_set_double_param", true)) return refused;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  const OptionDef *row = findSettableOption(param_id, OPTION_DOUBLE);
  if (row == nullptr) return unknownParameter(ctx, "ODX_set_double_param", param_id);
  // Tested before the store, so the option keeps its value. Infinities pass.
  if (refuseNanValue(ctx, row->name, value, -1)) return ODX_RC_BAD_PARAMINPUT;
  *optionDouble(ctx, *row) = value;
  return 0;
}

extern "C" int ODX_get_double_param(ODX_context *ctx, const int param_id, double *const value) {
  if (checkContext(ctx, 0, "ODX_get_double_param")) return ODX_RC_BAD_CONTEXT;
  if (value == nullptr) return ODX_RC_NULL_POINTER;
  const OptionDef *row = findSettableOption(param_id, OPTION_DOUBLE);
  if (row == nullptr) return unknownParameter(ctx, "ODX_get_double_param", param_id);
  ContextLock lock(ctx);
  *value = *optionDouble(ctx, *row);
  return 0;
}

extern "C" int ODX_set_char_param(ODX_context *ctx, const int param_id, const char *const value) {
  // Tested before the context, so a null or empty text gives -1 even with a bad context. An option
  // cannot be emptied through this call.
  if (value == nullptr || value[0] == '\0') return -1;
  if (checkContext(ctx, 0, "ODX_set_char_param")) return ODX_RC_BAD_CONTEXT;
  // No wait for the mutex a running solve holds; errorLatched does not apply.
  if (ctx->header.solving == 1) return ODX_RC_ILLEGAL_CALL;
  // Nothing is stored as text here: the file is loaded and the result of the load is returned.
  if (param_id == ODX_PARAM_TUNER_OPTIONSFILE) return ODX_load_tuner_file(ctx, value);
  const OptionDef *row = findSettableOption(param_id, OPTION_STRING);
  // Unlike in the int and double setters, an unknown id or one of another type gets a bare -2 with
  // no message.
  if (row == nullptr) return -2;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  // Copying the text can unwind when memory runs out, so the store runs inside guardedCall and not
  // directly in this C entry point.
  return guardedCall(ctx, [&] {
    storeOptionText(ctx, optionString(ctx, *row), value, strlen(value));
    afterStringOptionSet(ctx, *row);
    return 0;
  });
}
