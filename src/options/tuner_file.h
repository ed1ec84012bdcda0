// Seams of the Tuner options file, whose lists belong to the Tuner.  The
// options-file reader calls them in its Tuner-file mode.
#pragma once

#include "core/context.h"

// One line the interpreter accepted in a Tuner options file; hessoptAtLoad
// is hessopt as it was when the load began.
int addTunerFileLine(ODX_context *ctx, int line, int count, const char *const *tokens, int kind,
                     int hessoptAtLoad);

// The end of a Tuner options file.
void finishTunerFileLists(ODX_context *ctx);
