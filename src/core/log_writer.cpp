/*
 * Sends each message to the output callback if there is one, otherwise to the screen, the log file
 * or both by outmode, and opens the output files. checkOutdir leaves outdir either null or ending
 * in a slash; openOutputFile relies on this, as it joins directory and name without a separator.
 * When the log file cannot be opened, outmode falls back to 0, so later messages reach the screen.
 */
#include "core/log_writer.h"

#include <dirent.h>
#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include "core/memory.h"

namespace {
// A message printed while this thread is inside the context's output
// callback (the callback called back into the library, which answers with a
// message) is dropped: handing it to the same callback could recurse
// without end.
int callOutputCallback(ODX_context *ctx, const char *text) {
  SharedWord &inside = ctx->lockState.outputThread;
  const uintptr_t self = thisThreadToken();
  if (inside == self) return 0;
  // The word holds one thread's token. A thread that finds another's token there still makes its
  // call, but must not clear a mark it did not set.
  const bool marked = inside.compareExchange(0, self);
  int result = ctx->callbacks.putsCallback(text, ctx->callbacks.userParams);
  if (marked) inside = 0;
  return result;
}
}  // namespace

int printMessage(ODX_context *ctx, const char *format, ...) {
  if (ctx->options.outlev == 0 || ctx->header.outputDiscarded != 0) return 0;

  va_list args;
  if (ctx->callbacks.putsCallback != nullptr) {
    char buffer[PUTS_BUFFER_SIZE];
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[PUTS_BUFFER_SIZE - 1] = '\0';
    return callOutputCallback(ctx, buffer);
  }

  FILE *log = ctx->run.logFile;
  int toScreen = 0, toFile = 0;
  switch (ctx->options.outmode) {
    case 0:
      va_start(args, format);
      toScreen = vfprintf(stdout, format, args);
      va_end(args);
      fflush(stdout);
      break;
    case 1:
      if (log != nullptr) {
        va_start(args, format);
        toFile = vfprintf(log, format, args);
        va_end(args);
        fflush(log);
      }
      break;
    default:
      if (log != nullptr) {
        va_start(args, format);
        toFile = vfprintf(log, format, args);
        va_end(args);
      }
      // The first vfprintf used up args, so the list is started again for the screen.
      va_start(args, format);
      toScreen = vfprintf(stdout, format, args);
      va_end(args);
      if (log != nullptr) fflush(log);
      fflush(stdout);
      break;
  }
  // With one destination the other count stays 0: 12 characters on the screen alone give 0, a
  // failed write gives its negative result. With both written, 12 and 12 give 12.
  return toScreen < toFile ? toScreen : toFile;
}

FILE *openOutputFile(ODX_context *ctx, const char *fileName, int useOutappend, int append) {
  const char *dir = ctx->options.outdir;
  size_t dirLength = dir != nullptr ? strlen(dir) : 0;
  size_t nameLength = strlen(fileName);

  char *path = nullptr;
  // Exhausted memory unwinds from here, so path is not null below. For "out/" and "ondrix.log" the
  // size is 4 + 10 + 1 = 15.
  resizeChars(ctx, &path, dirLength + nameLength + 1);
  if (dirLength > 0) memcpy(path, dir, dirLength);
  memcpy(path + dirLength, fileName, nameLength + 1);

  bool appendMode = useOutappend == 1 ? ctx->options.outappend == 1 : append == 1;
  FILE *file = fopen(path, appendMode ? "a" : "w");
  if (file == nullptr) {
    fprintf(stderr, "Error opening %s.\n", path);
  } else if (appendMode && strncmp(fileName, "odbg_", 5) == 0) {
    // Each run's debug output in a reused file begins with a rule.
    fputc('\n', file);
    for (int i = 0; i < 70; i++) fputc('=', file);
    fputc('\n', file);
  }
  freeChars(&path);
  return file;
}

void openLogFile(ODX_context *ctx) {
  const OptionFields &opt = ctx->options;
  // An already open log is left alone, so a repeated call neither truncates it nor leaks its
  // handle.
  if ((opt.outmode != 1 && opt.outmode != 2) || opt.outlev <= 0 ||
      ctx->callbacks.putsCallback != nullptr || ctx->run.logFile != nullptr) {
    return;
  }
  ctx->run.logFile = openOutputFile(ctx, "ondrix.log", 1, 0);
  if (ctx->run.logFile == nullptr) {
    fprintf(stderr, "WARNING: Could not open file ondrix.log.\n");
    fprintf(stderr, "         Output will be sent to the screen (outmode=%d).\n", 0);
    ctx->options.outmode = 0;
  }
}

void closeLogFile(ODX_context *ctx) {
  if (ctx->run.logFile == nullptr) return;
  fclose(ctx->run.logFile);
  ctx->run.logFile = nullptr;
}

void checkOutdir(ODX_context *ctx) {
  char *&outdir = ctx->options.outdir;
  if (outdir == nullptr) return;
  // Both name the current directory, which a null outdir stands for as well.
  if (strcmp(outdir, ".") == 0 || strcmp(outdir, "./") == 0) {
    freeChars(&outdir);
    return;
  }

  DIR *dir = opendir(outdir);
  if (dir != nullptr) {
    closedir(dir);
    size_t length = strlen(outdir);
    if (length == 0 || outdir[length - 1] != '/') {
      // Room for the slash and the terminator: "out" grows from 4 to 5 bytes. The block may move;
      // outdir refers to the option itself, which therefore follows.
      resizeChars(ctx, &outdir, length + 2);
      outdir[length] = '/';
      outdir[length + 1] = '\0';
    }
    return;
  }

  // Saved first, because the output calls in printMessage may change errno.
  int error = errno;
  printMessage(ctx, "WARNING: Could not find outdir '%s'.\n", outdir);
  switch (error) {
    case ENOENT:
      printMessage(ctx, "         Unix error = ENOENT (no such entry).\n");
      break;
    case ENOTDIR:
      printMessage(ctx, "         Unix error = ENOTDIR (not a directory).\n");
      break;
    case EACCES:
      printMessage(ctx, "         Unix error = EACCES (access denied).\n");
      break;
    default:
      printMessage(ctx, "         Unix error = %d\n", error);
      break;
  }
  printMessage(ctx, "         Output files will be in the current directory.\n");
  // Freed only after the warning has printed it.
  freeChars(&outdir);
}
