// Reading options files: ODX_load_param_file and its reader.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/memory.h"
#include "options/option_access.h"
#include "options/option_line.h"
#include "options/option_names.h"
#include "options/options_file.h"
#include "options/tuner_file.h"
#include "core/log_writer.h"

namespace {
bool isSeparator(char c) { return c != '\0' && strchr(LINE_SEPARATORS, c) != nullptr; }

struct FileCloser {
  void operator()(FILE *file) const { fclose(file); }
};
using OpenFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace

// Only regular files are read.  fopen opens a directory on Linux (reading
// it fails only at the first line), blocks on a FIFO until a writer comes,
// and a device such as /dev/zero never ends: so the path is opened without
// blocking and its kind checked on the open descriptor before any read.
FILE *openForReading(const char *filename) {
  if (filename == nullptr) return nullptr;
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  FILE *file = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
    file = fdopen(fd, "r");
  if (file == nullptr) close(fd);
  return file;
}

namespace {
// The end of the quoted token that opens at p (the closing quote), or null
// when the quote is not closed before the piece ends or the closing quote
// is followed by more of the token: such a token is plain text, as files
// written without quoting have it.
char *closingQuote(char *p) {
  for (char *q = p + 1; *q != '\0'; q++) {
    if (*q == '\\' && q[1] != '\0') {
      q++;
    } else if (*q == '"') {
      return q[1] == '\0' || isSeparator(q[1]) ? q : nullptr;
    }
  }
  return nullptr;
}

// Unquotes the token from p to its closing quote in place, starting at p.
void unquote(char *p, char *close) {
  char *out = p;
  for (char *q = p + 1; q < close; q++) {
    if (*q == '\\') {
      const char escaped = q[1];
      const char *meaning = strchr(QUOTE_ESCAPES, escaped);
      if (meaning != nullptr && escaped != '\0') {
        *out++ = QUOTED_CHARS[meaning - QUOTE_ESCAPES];
        q++;
        continue;
      }
    }
    *out++ = *q;
  }
  *out = '\0';
}
}  // namespace

int splitOptionLine(char *piece, char *tokens[MAX_LINE_TOKENS]) {
  int count = 0;
  char *p = piece;
  while (true) {
    while (*p != '\0' && isSeparator(*p)) p++;
    if (*p == '\0' || *p == '#') break;
    tokens[count++] = p;
    if (*p == '"') {
      if (char *close = closingQuote(p)) {
        char *next = close[1] != '\0' ? close + 2 : close + 1;
        unquote(p, close);
        p = next;
        if (count == MAX_LINE_TOKENS) break;
        continue;
      }
    }
    if (count == MAX_LINE_TOKENS) {
      // The last token keeps its inner separators but not the line end,
      // which belongs to no value.
      char *end = p + strlen(p);
      while (end > p && (end[-1] == '\n' || end[-1] == '\r')) *--end = '\0';
      break;
    }
    while (*p != '\0' && !isSeparator(*p)) p++;
    if (*p != '\0') *p++ = '\0';
  }
  return count;
}

int readOptionLines(ODX_context *ctx, FILE *file, int mode, int *tunerFileFlag) {
  *tunerFileFlag = 0;
  const int hessoptAtLoad = ctx->options.hessopt;

  char piece[OPTION_LINE_PIECE + 1];
  char *tokens[MAX_LINE_TOKENS];
  int line = 0;
  int result = 0;
  bool tunerFileNamed = false;
  while (fgets(piece, sizeof piece, file) != nullptr) {
    line++;
    int count = splitOptionLine(piece, tokens);
    if (count == 0) continue;
    int kind;
    result = setOptionFromTokens(ctx, line, count, tokens, mode, &kind);
    if (result >= 0 && mode != OPTIONS_FILE_MODE)
      result = addTunerFileLine(ctx, line, count, tokens, kind, hessoptAtLoad);
    if (result < 0) {
      printMessage(ctx, "WARNING:  Ondrix ignoring option %s, which was not set correctly.\n", tokens[0]);
      continue;
    }
    if (mode == OPTIONS_FILE_MODE && namesEqual(tokens[0], "tuner_optionsfile")) tunerFileNamed = true;
  }
  if (mode == OPTIONS_FILE_MODE)
    *tunerFileFlag = tunerFileNamed && ctx->options.tuner == 1 ? 1 : 0;
  else
    finishTunerFileLists(ctx);
  return result;
}

int ODX_load_param_filep(ODX_context *ctx, FILE *file, int mode, int *tunerFileFlag) {
  if (checkContext(ctx, 0, "ODX_load_param_filep")) return ODX_RC_BAD_CONTEXT;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  return readOptionLines(ctx, file, mode, tunerFileFlag);
}

extern "C" int ODX_load_param_file(ODX_context *ctx, const char *const filename) {
  if (checkContext(ctx, 0, "ODX_load_param_file")) return ODX_RC_BAD_CONTEXT;
  if (int refused = refuseSetter(ctx, "ODX_load_param_file", false)) return refused;
  OpenFile file(openForReading(filename));
  if (file == nullptr) {
    printMessage(ctx, "WARNING: Ondrix could not open file '%s' for input.\n", filename != nullptr ? filename : "");
    return ODX_RC_OPTIONS_FILE_ERR;
  }
  int tunerFileFlag = 0;
  // Locked before arming, as every arming entry: the landing runs under
  // the lock and the lock is released however the body ends.
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  int landed = guardedCall(ctx, [&] {
    readOptionLines(ctx, file.get(), OPTIONS_FILE_MODE, &tunerFileFlag);
    return 0;
  });
  lock.release();
  if (landed != 0) return landed;
  if (tunerFileFlag == 1) ODX_load_tuner_file(ctx, ctx->options.tuner_optionsfile);
  return 0;
}
