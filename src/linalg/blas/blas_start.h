// The start-up object that holds OpenBLAS to one thread while it loads
// (blas_start.c, a shared object of its own linked with -z initfirst).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Takes OPENBLAS_NUM_THREADS back out of the environment if the start-up
// object put it there; called once OpenBLAS has read it.
void blasStartRestoreEnvironment(void);

#ifdef __cplusplus
}
#endif
