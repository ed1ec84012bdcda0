#include "output/debug_files.h"

#include <stdarg.h>

#include <initializer_list>

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/release.h"
#include "core/return_codes.h"

namespace {

constexpr int DEBUG_PROBLEM = 1;
constexpr int RELEASE_LENGTH = 14;  // the release string as every debug title shows it

// Opens the files in order, each only once the previous one opened; false
// at the first that fails (openOutputFile has reported it).
bool openInOrder(ODX_context *ctx, std::initializer_list<DebugFileSlot> slots) {
  for (const DebugFileSlot &slot : slots) {
    if (slot.stream == nullptr) continue;
    *slot.stream = openOutputFile(ctx, slot.name, 1, 0);
    if (*slot.stream == nullptr) return false;
  }
  return true;
}

// Closes each open stream in order and clears its slot, then frees the
// record.
void releaseSet(void **record, std::initializer_list<FILE **> streams) {
  for (FILE **stream : streams) {
    if (*stream == nullptr) continue;
    fclose(*stream);
    *stream = nullptr;
  }
  freeBlock(record);
}

// After the files opened: the build line, or -505 when one failed.
int finishOpening(ODX_context *ctx, bool opened, FILE *profile) {
  if (!opened) {
    ctx->returnCode = ODX_RC_OPTIONS_FILE_ERR;
    return 0;
  }
  printBuildInfo(profile);
  return 1;
}

}  // namespace

bool debugFilesWanted(const ODX_context *ctx) {
  return ctx->lateOptions.debug == DEBUG_PROBLEM && ctx->options.outlev > 0;
}

int openDebugFileSet(ODX_context *ctx, std::initializer_list<DebugFileSlot> slots, FILE *const *profile) {
  const bool opened = openInOrder(ctx, slots);
  return finishOpening(ctx, opened, *profile);
}

void releaseIPDebugFiles(IPDebugFiles **files) {
  if (files == nullptr || *files == nullptr) return;
  IPDebugFiles &f = **files;
  releaseSet(reinterpret_cast<void **>(files),
             {&f.summary, &f.step, &f.barrier, &f.normal, &f.tangential, &f.direct, &f.profile});
}

void releaseASDebugFiles(ASDebugFiles **files) {
  if (files == nullptr || *files == nullptr) return;
  ASDebugFiles &f = **files;
  releaseSet(reinterpret_cast<void **>(files), {&f.summary, &f.step, &f.lp, &f.eqp, &f.activeSet, &f.profile});
}

void printBuildInfo(FILE *stream) {
  fprintf(stream, "Built %s", __DATE__);
  fprintf(stream, " for Linux (x86 64-bit)");
  fprintf(stream, ", gcc %d.%d", __GNUC__, __GNUC_MINOR__);
  fprintf(stream, "\n");
  fflush(stream);
}

void printDebugTitle(FILE *stream, const char *algorithm, const char *table) {
  fprintf(stream, "%.*s (%s Algorithm)\n", RELEASE_LENGTH, RELEASE_STRING, algorithm);
  if (table != nullptr) fprintf(stream, "%s\n\n", table);
}

void debugFileLine(const ODX_context *ctx, FILE *file, const char *format, ...) {
  if (!debugFilesWanted(ctx) || file == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
}
