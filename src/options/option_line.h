// The option-line interpreter: the one place that turns an option name and
// its value tokens into a stored option.  The options-file reader, the
// Tuner options-file reader and the by-name setters all go through it.
#pragma once

#include "options/option_table.h"

// Reader modes.
constexpr int OPTIONS_FILE_MODE = 0;
constexpr int TUNER_FILE_MODE = 1;

// What setOptionFromTokens reports in its kind argument.
enum OptionLineKind {
  LINE_KIND_UNKNOWN = 0,
  LINE_KIND_INT = 1,  // also a deprecated name
  LINE_KIND_DOUBLE = 2,
  LINE_KIND_STRING = 3,
};

// Results of setOptionFromTokens.
constexpr int LINE_HANDLED = 1;
constexpr int LINE_REJECTED = -1;
constexpr int LINE_UNKNOWN_NAME = -3;

// tokens[0] is the option name, the rest its value.  A negative line number
// marks a call from the by-name setters (messages without line number).
// Returns LINE_HANDLED (stored, refused with a warning, or a deprecated
// name), LINE_REJECTED or LINE_UNKNOWN_NAME, each after its message.
int setOptionFromTokens(ODX_context *ctx, int line, int count, const char *const *tokens, int mode, int *kind);

// Converts tokens[1] for the int option called name: decimal, 0x hex,
// leading-0 octal or a value name.  0 when tokens[0] is not name, 1 when
// handled, -1 after its message.
int parseIntOptionValue(ODX_context *ctx, const char *name, int line, int count, const char *const *tokens,
                        int *destination, const ValueNameList *names, int maximum, int mode);

// Reads the longest prefix of text (after leading blanks) that is a decimal
// floating-point number: optional sign, digits with an optional point, an
// optional exponent; or an optional sign and inf or nan (any case), which
// is how infinite and NaN values are written.  False when no digit is found.
bool parseDecimalNumber(const char *text, double *value);
