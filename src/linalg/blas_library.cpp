#include "linalg/blas_library.h"

#include <stdlib.h>

// Nothing loads a library yet; the table, when present, is a plain block.
void unloadBlasLibrary(int blasLoaded, BlasLibrary **table) {
  if (!blasLoaded || table == nullptr || *table == nullptr) return;
  free(*table);
  *table = nullptr;
}
