// Stand-ins for the Tuner options-file loader until the Tuner lands: the
// options paths already call them by their real names.  The loader refuses
// rather than pretend that a file was read.
#include "options/tuner_file.h"
#include "core/log_writer.h"

extern "C" int ODX_load_tuner_file(ODX_context *ctx, const char *const filename) {
  (void)filename;
  if (checkContext(ctx, 0, "ODX_load_tuner_file")) return ODX_RC_BAD_CONTEXT;
  printMessage(ctx, "ERROR: Tuner options files are not supported yet.\n");
  return ODX_RC_INTERNAL_ERROR;
}

void addTunerFileLine(ODX_context *, int, const char *const *, int, int) {}

void finishTunerFileLists(ODX_context *) {}
