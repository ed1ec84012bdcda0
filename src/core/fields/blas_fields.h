// BLAS-library fields of a context: the run-time BLAS route.
// Owning floor: linalg.
#pragma once

#include "core/fields/linalg_settings.h"

struct BlasLibrary;

struct BlasFields {
  int blasLoaded;
  BlasLibrary *blasTable;
  LinalgSettings settings;  // of the running solve, stored by its set-up
};
