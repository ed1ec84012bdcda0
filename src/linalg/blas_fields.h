// BLAS-library fields of a context: the run-time BLAS route.
#pragma once

struct BlasLibrary;

struct BlasFields {
  int blasLoaded;
  BlasLibrary *blasTable;
};
