/*
 * Stores one option from a line already split into tokens, where tokens[0] is the name and the
 * rest is the value. setOptionFromTokens finds the name among the int, deprecated, string and
 * double names, in that order, and passes the line to the setter for that type. Numbers are read
 * by parseIntOptionValue or parseDecimalNumber, and the side effects are left to the rules shared
 * with the by-id setters. No lock is taken here; the by-name setter holds it around the call. The
 * mode decides how missing and extra tokens are treated, and a negative line number marks a call
 * from a setter.
 */
#include "options/option_line.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/memory.h"
#include "options/option_access.h"
#include "options/option_names.h"
#include "core/log_writer.h"

namespace {
// The by-name setters call with a negative line number.
bool fromSetter(int line) { return line < 0; }

// The position of a name in the list is the option's int value. An empty entry is a number without
// a name and is skipped, so later names keep their positions: in "a", "", "c" the token "c" gives
// 2.
int lookUpValueName(const ValueNameList *names, const char *token) {
  if (names == nullptr) return -1;
  for (int i = 0; i < names->count; i++)
    if (names->names[i][0] != '\0' && namesEqual(names->names[i], token)) return i;
  return -1;
}

// The value tokens joined by single blanks.
void storeJoinedTokens(ODX_context *ctx, char **slot, int count, const char *const *tokens) {
  // The first pass measures and the second fills, and both must count the blanks alike. For the
  // tokens outdir, my, dir the length is 2 + 1 + 3 = 6 and the text is "my dir".
  size_t length = 0;
  for (int i = 1; i < count; i++) length += strlen(tokens[i]) + (i > 1 ? 1 : 0);
  // Released also when storing the copy runs out of memory.
  ScratchBlock<char> joined(ctx, length + 1);
  char *end = joined.get();
  for (int i = 1; i < count; i++) {
    if (i > 1) *end++ = ' ';
    size_t n = strlen(tokens[i]);
    memcpy(end, tokens[i], n);
    end += n;
  }
  *end = '\0';
  // storeOptionText makes its own copy, so the scratch block may go when this function returns.
  storeOptionText(ctx, slot, joined.get(), length);
}

int setIntFromTokens(ODX_context *ctx, const OptionMatch &match, int line, int count, const char *const *tokens,
                     int mode) {
  const OptionDef &row = *match.row;
  // An alias with value names of its own replaces both the row's names and its maximum; otherwise
  // both come from the row.
  bool aliasNames = match.alias != nullptr && match.alias->fileNames != nullptr;
  const ValueNameList *names = aliasNames ? match.alias->fileNames : &row.fileNames;
  if (names->names == nullptr) names = nullptr;
  int maximum = aliasNames ? match.alias->fileMax : row.fileMax;

  // These three are parsed aside: their stores have conditions or effects.
  bool parsedAside = row.id == ODX_PARAM_HESSOPT || row.id == ODX_PARAM_GRADOPT || row.id == ODX_PARAM_OUTLEV;
  int *field = optionInt(ctx, row);
  // Starts as the present value because a name alone in a tuner file returns 1 without writing a
  // destination; the stores below then put the same value back.
  int scratch = *field;
  int result = parseIntOptionValue(ctx, match.name, line, count, tokens, parsedAside ? &scratch : field, names,
                                   maximum, mode);
  // On 0 or -1 the parser has written nothing, so the side effects below must not run.
  if (result != 1) return result;
  switch (row.id) {
    case ODX_PARAM_HESSOPT:
    case ODX_PARAM_GRADOPT:
      // Here parallel workers are refused as well, unlike by id. A refused change still returns 1,
      // so the line counts as handled.
      if (!refuseDerivativeOptionChange(ctx, row, false)) *field = scratch;
      break;
    case ODX_PARAM_OUTMODE:
      // The parser has already written the field; this call is needed for opening the log.
      storeOutmode(ctx, *field);
      break;
    case ODX_PARAM_OUTLEV:
      // Had the parser written outlev directly, storeOutlev would read the new level as the
      // previous one and miss the step from 0 that opens the log.
      storeOutlev(ctx, scratch);
      break;
    default:
      break;
  }
  return result;
}

int setStringFromTokens(ODX_context *ctx, const OptionDef &row, int line, int count, const char *const *tokens,
                        int mode) {
  if (count == 1) {
    printMessage(ctx, "Argument for %s missing, line %d\n", tokens[0], line);
    return LINE_REJECTED;
  }
  // A tuner file's string line is accepted without storing anything, but the name must still be
  // followed by a value.
  if (mode == TUNER_FILE_MODE) return LINE_HANDLED;
  storeJoinedTokens(ctx, optionString(ctx, row), count, tokens);
  afterStringOptionSet(ctx, row);
  return LINE_HANDLED;
}

int setDoubleFromTokens(ODX_context *ctx, double *field, int line, int count, const char *const *tokens, int mode) {
  if (count == 1) {
    if (mode == TUNER_FILE_MODE) return LINE_HANDLED;
    printMessage(ctx, "Argument for %s missing, line %d\n", tokens[0], line);
    return LINE_REJECTED;
  }
  // Only in this mode are extra tokens an error; otherwise tokens[1] is used and the rest ignored.
  if (count > 2 && mode == OPTIONS_FILE_MODE) {
    printMessage(ctx, "Extra tokens for %s, line %d\n", tokens[0], line);
    return LINE_REJECTED;
  }
  double value;
  if (!parseDecimalNumber(tokens[1], &value)) {
    printMessage(ctx, "Required numerical parameter not understood for %s, line %d\n", tokens[0], line);
    return LINE_REJECTED;
  }
  if (refuseNanValue(ctx, tokens[0], value, line)) return LINE_REJECTED;
  *field = value;
  return LINE_HANDLED;
}
}  // namespace

// Reads the longest decimal number at the start of the text and ignores what follows: "2.5x" gives
// 2.5 and "0x10" gives 0. When it returns false, *value is untouched.
bool parseDecimalNumber(const char *text, double *value) {
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  // Kept from before the sign, so that "-inf" and "-2" reach strtod with it.
  const char *start = p;
  if (*p == '+' || *p == '-') p++;
  // The words the writer uses for the values a setter may store beyond the
  // finite numbers (%g writes them so).
  if (strncasecmp(p, "inf", 3) == 0 || strncasecmp(p, "nan", 3) == 0) {
    *value = strtod(std::string(start, (size_t)(p + 3 - start)).c_str(), nullptr);
    return true;
  }
  bool digits = false;
  while (isdigit((unsigned char)*p)) p++, digits = true;
  if (*p == '.') {
    p++;
    while (isdigit((unsigned char)*p)) p++, digits = true;
  }
  // One digit on either side of the point is enough: ".5" and "5." are numbers, "." is not.
  if (!digits) return false;
  if (*p == 'e' || *p == 'E') {
    const char *exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') exponent++;
    // An exponent counts only when it has a digit; "2e+" is read as 2.
    if (isdigit((unsigned char)*exponent)) {
      p = exponent;
      while (isdigit((unsigned char)*p)) p++;
    }
  }
  // strtod reads only the prefix checked above, never a hexadecimal form.
  *value = strtod(std::string(start, (size_t)(p - start)).c_str(), nullptr);
  return true;
}

// Returns 1 when the line is accepted, -1 after a message when it is rejected, and 0 when
// tokens[0] is not this name. *destination changes only on 1, and not even then for a name alone
// in a tuner file.
int parseIntOptionValue(ODX_context *ctx, const char *name, int line, int count, const char *const *tokens,
                        int *destination, const ValueNameList *names, int maximum, int mode) {
  if (!namesEqual(tokens[0], name)) return 0;
  if (count == 1) {
    if (mode == TUNER_FILE_MODE) return 1;
    if (fromSetter(line))
      printMessage(ctx, "ODX_set_param missing argument for '%s'\n", name);
    else
      printMessage(ctx, "ODX_load_param_file missing argument for '%s', line %d\n", name, line);
    return -1;
  }
  if (count > 2 && mode == OPTIONS_FILE_MODE) {
    if (fromSetter(line))
      printMessage(ctx, "ODX_set_param found extra tokens for '%s'\n", name);
    else
      printMessage(ctx, "ODX_load_param_file found extra tokens for '%s', line %d\n", name, line);
    return -1;
  }

  const char *token = tokens[1];
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8.
  long number = strtol(token, &end, 0);
  // No number was read, so the token can only be a value name.
  if (end == token) {
    int position = lookUpValueName(names, token);
    if (position >= 0) {
      *destination = position;
      return 1;
    }
    if (fromSetter(line))
      printMessage(ctx, "ODX_set_param detects syntax error for '%s'\n", name);
    else
      printMessage(ctx, "ODX_load_param_file detects syntax error for '%s', line %d\n", name, line);
    return -1;
  }
  // A number beyond the int range would wrap when stored.
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX) {
    printMessage(ctx, "Required numerical parameter not understood for %s, line %d\n", name, line);
    return -1;
  }
  // A maximum of 0 or less means no upper limit. A value above the limit is rejected, not clamped
  // as outlev and outmode are by id.
  if (maximum > 0 && number > maximum) {
    if (fromSetter(line))
      printMessage(ctx, "ODX_set_param finds value %d for '%s' out of range (maximum is %d)\n", (int)number, name,
                   maximum);
    else
      printMessage(ctx, "ODX_load_param_file finds value %d for '%s' out of range (maximum is %d), line %d\n",
                   (int)number, name, maximum, line);
    return -1;
  }
  *destination = (int)number;
  return 1;
}

int setOptionFromTokens(ODX_context *ctx, int line, int count, const char *const *tokens, int mode, int *kind) {
  *kind = LINE_KIND_INT;
  OptionMatch match = matchOptionName(INTERPRETER_INT_NAMES, tokens[0]);
  if (match.row != nullptr) return setIntFromTokens(ctx, match, line, count, tokens, mode);
  // A deprecated name ends here as handled, with the kind still int and nothing stored.
  if (warnIfDeprecatedName(ctx, tokens[0])) return LINE_HANDLED;

  match = matchOptionName(STRING_NAMES, tokens[0]);
  if (match.row != nullptr) {
    *kind = LINE_KIND_STRING;
    return setStringFromTokens(ctx, *match.row, line, count, tokens, mode);
  }
  if (double *field = lookupDoubleOption(ctx, tokens[0])) {
    *kind = LINE_KIND_DOUBLE;
    return setDoubleFromTokens(ctx, field, line, count, tokens, mode);
  }

  *kind = LINE_KIND_UNKNOWN;
  if (fromSetter(line))
    printMessage(ctx, "ODX_set_param found unknown token '%s'\n", tokens[0]);
  else
    printMessage(ctx, "ODX_load_param_file found unknown token '%s', line %d\n", tokens[0], line);
  return LINE_UNKNOWN_NAME;
}
