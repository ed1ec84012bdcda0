// Loading the optimizer library libvltr at run time.
#pragma once

#include "core/context.h"
#include "lpengine/vltr_library.h"

// The file opened when veltralibname is not set or cannot be opened.
constexpr const char *VELTRA_DEFAULT_LIBRARY = "libvltr.so";

// Fills the engine's VeltraLibrary table (installed) once: opens veltralibname, else
// the default file, and looks up the 22 functions in table order.  A
// library that cannot be opened, or a name it lacks, is logged and unwinds
// with -501; the table is then left empty, never half filled.
void loadVeltraLibrary(ODX_context *ctx, VeltraLibrary &installed);
// As loadVeltraLibrary with another default file.
void loadVeltraLibraryFrom(ODX_context *ctx, VeltraLibrary &installed, const char *defaultFile);

// The named function of the open library; a lookup the loader reports as
// failed logs the loader's text and unwinds with -501.
void *lookupVeltraSymbol(ODX_context *ctx, void *library, const char *name);
