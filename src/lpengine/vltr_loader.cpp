/*
 * Opens the optimizer library at run time and collects the addresses of its functions in a table
 * through which the engine calls it. loadVeltraLibraryFrom chooses the file and lookUpAll fills a
 * local table, one lookupVeltraSymbol call per name. Failures are logged and then leave through
 * lpEngineUnavailable, which unwinds instead of returning. The library stays open after a
 * successful load, because the installed pointers lead into it.
 */
#include "lpengine/vltr_loader.h"

#include <dlfcn.h>
#include <stdio.h>

#include "core/log_writer.h"
#include "lpengine/lp_engine_failures.h"

namespace {

// Room for the loader's text about the named file, which the next open
// overwrites.
constexpr int LOADER_TEXT_SIZE = 1024;

// The type of the table field fixes the signature used for later calls; the lookup itself yields a
// bare address.
template <class Fn>
void lookUp(ODX_context *ctx, void *library, const char *name, Fn **entry) {
  *entry = reinterpret_cast<Fn *>(lookupVeltraSymbol(ctx, library, name));
}

// The first missing name unwinds from here, so later names are not looked up and t stays partly
// filled.
void lookUpAll(ODX_context *ctx, void *library, VeltraLibrary &t) {
  lookUp(ctx, library, "VLTRcreateprob", &t.VLTRcreateprob);
  lookUp(ctx, library, "VLTRdestroyprob", &t.VLTRdestroyprob);
  lookUp(ctx, library, "VLTRinit", &t.VLTRinit);
  lookUp(ctx, library, "VLTRfree", &t.VLTRfree);
  lookUp(ctx, library, "VLTRloadlp", &t.VLTRloadlp);
  lookUp(ctx, library, "VLTRloadqp", &t.VLTRloadqp);
  lookUp(ctx, library, "VLTRlpoptimize", &t.VLTRlpoptimize);
  lookUp(ctx, library, "VLTRgetintattrib", &t.VLTRgetintattrib);
  lookUp(ctx, library, "VLTRgetdblattrib", &t.VLTRgetdblattrib);
  lookUp(ctx, library, "VLTRgetlpsol", &t.VLTRgetlpsol);
  lookUp(ctx, library, "VLTRgetlicerrmsg", &t.VLTRgetlicerrmsg);
  lookUp(ctx, library, "VLTRsetintcontrol", &t.VLTRsetintcontrol);
  lookUp(ctx, library, "VLTRsetdblcontrol", &t.VLTRsetdblcontrol);
  lookUp(ctx, library, "VLTRsetcheckedmode", &t.VLTRsetcheckedmode);
  lookUp(ctx, library, "VLTRgetbasis", &t.VLTRgetbasis);
  lookUp(ctx, library, "VLTRloadbasis", &t.VLTRloadbasis);
  lookUp(ctx, library, "VLTRchgobj", &t.VLTRchgobj);
  lookUp(ctx, library, "VLTRchgmqobj", &t.VLTRchgmqobj);
  lookUp(ctx, library, "VLTRchgbounds", &t.VLTRchgbounds);
  lookUp(ctx, library, "VLTRchgrhs", &t.VLTRchgrhs);
  lookUp(ctx, library, "VLTRchgmcoef", &t.VLTRchgmcoef);
  lookUp(ctx, library, "VLTRgetqobj", &t.VLTRgetqobj);
}

const char *loaderText() {
  // dlerror clears its message when read, so the text is fetched once and kept; null must not
  // reach a %s format.
  const char *text = dlerror();
  return text != nullptr ? text : "";
}

}  // namespace

void *lookupVeltraSymbol(ODX_context *ctx, void *library, const char *name) {
  // Discards any older message, so that text found after dlsym belongs to this lookup. The message
  // decides, not the address, because a symbol may legitimately have a null value.
  dlerror();
  void *entry = dlsym(library, name);
  const char *text = dlerror();
  if (text != nullptr) {
    printMessage(ctx, "%s\n", text);
    lpEngineUnavailable(ctx);
  }
  return entry;
}

void loadVeltraLibrary(ODX_context *ctx, VeltraLibrary &installed) {
  loadVeltraLibraryFrom(ctx, installed, VELTRA_DEFAULT_LIBRARY);
}

void loadVeltraLibraryFrom(ODX_context *ctx, VeltraLibrary &installed, const char *defaultFile) {
  // One entry can stand for the whole table, since the table is installed only when complete.
  if (installed.VLTRinit != nullptr) return;
  const char *named = ctx->options.veltralibname;
  const bool haveName = named != nullptr && named[0] != '\0';
  char namedText[LOADER_TEXT_SIZE] = "";
  void *library = nullptr;
  if (haveName) {
    library = dlopen(named, RTLD_LAZY);
    if (library == nullptr) snprintf(namedText, sizeof namedText, "%s", loaderText());
  }
  // Reached with no name set or after the named file failed; in the second case the fallback is
  // not logged if it succeeds.
  if (library == nullptr) library = dlopen(defaultFile, RTLD_LAZY);
  if (library == nullptr) {
    const char *defaultText = loaderText();
    printMessage(ctx, "\n");
    // When both files fail, only the named one is reported, with the text saved before the second
    // dlopen.
    if (haveName) {
      printMessage(ctx, "ERROR: Failed to load VELTRA library '%s', error '%s'.\n", named, namedText);
    } else {
      printMessage(ctx, "ERROR: Failed to load VELTRA library, error '%s'.\n", defaultText);
      printMessage(ctx, "       Tried %s\n", defaultFile);
    }
    lpEngineUnavailable(ctx);
  }
  // Filled aside and installed whole: a lookup that fails leaves the
  // engine's table empty, so that no later solve takes it for loaded.
  VeltraLibrary table = {};
  lookUpAll(ctx, library, table);
  installed = table;
}
