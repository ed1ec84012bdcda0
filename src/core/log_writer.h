// The log writer and the output files under outdir.
#pragma once

#include <stdio.h>

#include "core/context.h"

// Size of the buffer handed to the output callback: 1024 characters and a
// terminator.  Longer messages reach the callback cut to 1024 characters.
constexpr int PUTS_BUFFER_SIZE = 1025;

// Values of the option outlev.
enum OutputLevel {
  OUTLEV_NONE = 0,
  OUTLEV_SUMMARY = 1,
  OUTLEV_ITER_10 = 2,
  OUTLEV_ITER = 3,
  OUTLEV_ITER_VERBOSE = 4,
  OUTLEV_ITER_X = 5,
  OUTLEV_ALL = 6,
};

// Every log line of the library goes through here.  User text (names,
// paths, forwarded messages) is always an argument, never the format.
int printMessage(ODX_context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Opens fileName under outdir.  With useOutappend 1 the option outappend
// chooses between append and truncate; otherwise append 1 appends.
FILE *openOutputFile(ODX_context *ctx, const char *fileName, int useOutappend, int append);

void openLogFile(ODX_context *ctx);
void closeLogFile(ODX_context *ctx);
void checkOutdir(ODX_context *ctx);
void writeNewPoint(ODX_context *ctx);
