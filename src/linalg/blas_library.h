// The run-time BLAS library route.
#pragma once

struct BlasLibrary;

// Closes a loaded run-time BLAS library and frees its table.
void unloadBlasLibrary(int blasLoaded, BlasLibrary **table);
