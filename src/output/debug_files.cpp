#include "output/debug_files.h"

#include <stdarg.h>

#include <initializer_list>

#include "core/memory.h"

void releaseIPDebugFiles(IPDebugFiles **files) {
  if (files == nullptr || *files == nullptr) return;
  IPDebugFiles &f = **files;
  for (FILE **stream : {&f.summary, &f.step, &f.barrier, &f.normal, &f.tangential, &f.direct, &f.profile}) {
    if (*stream == nullptr) continue;
    fclose(*stream);
    *stream = nullptr;
  }
  freeBlock(reinterpret_cast<void **>(files));
}

void debugFileLine(const ODX_context *ctx, FILE *file, const char *format, ...) {
  if (ctx->lateOptions.debug != 1 || ctx->options.outlev <= 0 || file == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
}
