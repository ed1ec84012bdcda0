// What the linear algebra decides on, resolved from the options by the
// solve that calls it: the BLAS route and the debug level of the kernels
// and the layers.  The solve's set-up stores them in the context's BLAS
// fields; a caller without a context hands them over in a KernelRoute.
// Owning floor: linalg.
#pragma once

struct LinalgSettings {
  int blasOption;  // 0 own kernels, 1 CBLAS, 2 run-time library (after the loader's fall-backs)
  int debug;       // 1: kernel accounting and the developer checks; 2: the execution trace
};
