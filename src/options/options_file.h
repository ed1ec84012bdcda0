// The options file: writer, reader and the line splitter they share with the
// Tuner options file.
#pragma once

#include <stdio.h>

#include "core/context.h"

// A line is read in pieces of at most this many characters.
constexpr int OPTION_LINE_PIECE = 1023;
// Tokens taken from one line; the last runs unsplit to the end of the piece
// (without the line end).
constexpr int MAX_LINE_TOKENS = 11;
// The characters that separate tokens.
constexpr char LINE_SEPARATORS[] = " \t\r\n";

// A value that would not read back as written (empty, separators inside,
// or a leading double quote or "#") is written in double quotes, with these
// characters escaped by a backslash and the letter at the same place:
// the quote, the backslash, newline and carriage return.
constexpr char QUOTED_CHARS[] = "\"\\\n\r";
constexpr char QUOTE_ESCAPES[] = "\"\\nr";
static_assert(sizeof QUOTED_CHARS == sizeof QUOTE_ESCAPES, "one escape per quoted character");

// Splits a piece into tokens in place (blanks, tabs, carriage returns and
// newlines separate; a token beginning with "#" ends the line).  A token
// that opens with a double quote and closes with one before a separator or
// the piece's end is one token, separators and "#" included, unquoted; a
// backslash before any other character stays as it is.  An unclosed quote
// is plain text.  Returns the number of tokens.
int splitOptionLine(char *piece, char *tokens[MAX_LINE_TOKENS]);

// The file opened for reading, or null when it cannot be opened or is not a
// regular file (a directory, a FIFO, a device).
FILE *openForReading(const char *filename);

// The reader of ODX_load_param_filep without the lock: the caller holds it.
int readOptionLines(ODX_context *ctx, FILE *file, int mode, int *tunerFileFlag);

// Reads an open options file (mode 0) or Tuner options file (mode 1) under
// the context mutex, line by line through setOptionFromTokens.  Returns -516
// for a bad context, else the result of the last line interpreted (0 when
// none was).  *tunerFileFlag is 1 when, in mode 0, the file named a Tuner
// options file and tuner is on at its end.  Allocates: the caller arms the
// recovery point.
int ODX_load_param_filep(ODX_context *ctx, FILE *file, int mode, int *tunerFileFlag);
