/*
 * Opens a shared library of BLAS routines with dlopen and fills a table of function pointers from
 * it, one dlsym lookup per entry. loadBlasLibrary runs the whole sequence: release any old table,
 * settle the option, allocate, open, look up. Any failure on that path is logged and sets the
 * caller's option to 0, so that solving continues with the own kernels. The table owns the library
 * handle, so releaseTable closes the one before it frees the other.
 */
#include "linalg/blas/blas_library.h"

#include <dlfcn.h>
#include <string.h>

#include "core/memory.h"
#include "core/log_writer.h"

namespace {

constexpr int BLASOPTION_OWN = 0;
constexpr int BLASOPTION_DYNAMIC = 2;
constexpr int BLASOPTION_CUBLAS = 3;
constexpr int DEBUG_EXECUTION = 2;

// Accepts a missing or null table, so it can run before anything was loaded. The handle is stored
// inside the block and must be closed before the block is freed.
void releaseTable(BlasLibrary **table) {
  if (table == nullptr || *table == nullptr) return;
  closeSharedLibrary(&(*table)->handle);
  freeBlock(reinterpret_cast<void **>(table));
}

// Second line of every failure: the solve goes on with the own kernels.
void fallBackToOwnKernels(ODX_context *ctx, int *blasoption) {
  printMessage(ctx, "         Changing blasoption to %d.\n", BLASOPTION_OWN);
  *blasoption = BLASOPTION_OWN;
}

// Fn is deduced from the table field passed as entry, which gives the untyped dlsym result its
// signature. Nothing checks that the library's function really has that signature.
template <class Fn>
bool lookUp(ODX_context *ctx, int debug, BlasLibrary *lib, const char *path, const char *name, Fn **entry) {
  *entry = reinterpret_cast<Fn *>(dlsym(lib->handle, name));
  if (*entry != nullptr) return true;
  if (debug == DEBUG_EXECUTION) printMessage(ctx, "--- Debug: failed to find '%s' in '%s'\n", name, path);
  return false;
}

// The library must export the names with the ODX_ prefix; plain CBLAS names are not tried. dsyrk
// must stay last, because blasTableComplete tests that entry alone.
bool lookUpAll(ODX_context *ctx, int debug, BlasLibrary *lib, const char *path) {
  return lookUp(ctx, debug, lib, path, "ODX_dasum", &lib->dasum) &&
         lookUp(ctx, debug, lib, path, "ODX_daxpy", &lib->daxpy) &&
         lookUp(ctx, debug, lib, path, "ODX_dcopy", &lib->dcopy) &&
         lookUp(ctx, debug, lib, path, "ODX_ddot", &lib->ddot) &&
         lookUp(ctx, debug, lib, path, "ODX_dnrm2", &lib->dnrm2) &&
         lookUp(ctx, debug, lib, path, "ODX_dscal", &lib->dscal) &&
         lookUp(ctx, debug, lib, path, "ODX_dswap", &lib->dswap) &&
         lookUp(ctx, debug, lib, path, "ODX_idamax", &lib->idamax) &&
         lookUp(ctx, debug, lib, path, "ODX_dgemv", &lib->dgemv) &&
         lookUp(ctx, debug, lib, path, "ODX_dtpsv", &lib->dtpsv) &&
         lookUp(ctx, debug, lib, path, "ODX_dtrmv", &lib->dtrmv) &&
         lookUp(ctx, debug, lib, path, "ODX_dger", &lib->dger) &&
         lookUp(ctx, debug, lib, path, "ODX_dspmv", &lib->dspmv) &&
         lookUp(ctx, debug, lib, path, "ODX_dgemm", &lib->dgemm) &&
         lookUp(ctx, debug, lib, path, "ODX_dtrmm", &lib->dtrmm) &&
         lookUp(ctx, debug, lib, path, "ODX_dtrsm", &lib->dtrsm) &&
         lookUp(ctx, debug, lib, path, "ODX_dsyrk", &lib->dsyrk);
}

}  // namespace

void loadBlasLibrary(ODX_context *ctx, int debug, int *blasoption, const char *blasoptionlib, int *blasLoaded,
                     BlasLibrary **table) {
  // The flag is set whatever comes of the attempt, so a failed load warns once and is not repeated
  // until the flag is cleared.
  if (*blasLoaded) return;
  *blasLoaded = 1;
  releaseTable(table);

  if (*blasoption == BLASOPTION_CUBLAS) {
    printMessage(ctx, "WARNING: CUBLAS not available on this platform (blasoption=%d).\n", *blasoption);
    fallBackToOwnKernels(ctx, blasoption);
  }
  // Options 0 and 1 finish here without a table but with the flag set, which is what opens the
  // CBLAS route to routeOf.
  if (*blasoption != BLASOPTION_DYNAMIC) return;

  // After a failure below, the table stays allocated until releaseTable runs.
  resizeBlock(ctx, reinterpret_cast<void **>(table), sizeof(BlasLibrary));
  BlasLibrary *lib = *table;

  if (blasoptionlib == nullptr || blasoptionlib[0] == '\0') {
    printMessage(ctx, "WARNING: Option blasoption=%d but blasoptionlib not specified.\n", *blasoption);
    fallBackToOwnKernels(ctx, blasoption);
    return;
  }
  // A path too long for the loader's buffer is refused, never shortened to
  // some other file's name.
  bool tooLong = strnlen(blasoptionlib, BLAS_LIBRARY_PATH_MAX + 1) > BLAS_LIBRARY_PATH_MAX;
  // A path of 999 characters is accepted and one of 1000 refused; the refusal short-circuits
  // before any attempt to open.
  if (tooLong || !openSharedLibrary(ctx, debug, blasoptionlib, &lib->handle)) {
    printMessage(ctx, "WARNING: Failed to load BLAS library '%s'.\n", blasoptionlib);
    fallBackToOwnKernels(ctx, blasoption);
    return;
  }
  // The library stays open in the table although the option is now 0; releaseTable closes it
  // later.
  if (!lookUpAll(ctx, debug, lib, blasoptionlib)) {
    printMessage(ctx, "WARNING: Failed to load all BLAS functions in library '%s'.\n", blasoptionlib);
    fallBackToOwnKernels(ctx, blasoption);
  }
}

// The flag is not needed: setting blasoptionlib clears it while a loaded
// table may still be held, and that table must not leak.
void unloadBlasLibrary(int /*blasLoaded*/, BlasLibrary **table) { releaseTable(table); }

int openSharedLibrary(ODX_context *ctx, int debug, const char *path, void **handle) {
  // Whatever the handle holds is closed first, so it must be null or a valid open handle on entry.
  closeSharedLibrary(handle);
  const bool trace = debug == DEBUG_EXECUTION;
  if (trace) printMessage(ctx, "--- Debug: dynamically loading library '%s'\n", path);
  *handle = dlopen(path, RTLD_NOW);
  if (*handle != nullptr) {
    if (trace) printMessage(ctx, "--- Debug: loaded '%s'\n", path);
    return 1;
  }
  // dlerror may return null, which must not be passed to %s.
  const char *reason = dlerror();
  if (trace) printMessage(ctx, "--- Debug: dlerror(): %s\n", reason != nullptr ? reason : "");
  return 0;
}

// Resetting the handle to null makes a second call harmless.
void closeSharedLibrary(void **handle) {
  if (handle == nullptr || *handle == nullptr) return;
  dlclose(*handle);
  *handle = nullptr;
}
