/* The BLAS thread count the process starts with.  Debian's pthread OpenBLAS
 * (libopenblas.so.0, also behind libblas.so.3 and liblapack.so.3, which
 * MUMPS and Clp load) creates one worker per core from its ELF constructor,
 * sized by OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS or OMP_NUM_THREADS, and
 * each worker spins on sched_yield before it sleeps: about a second of
 * system time per process on a 15-core machine, for threads the library
 * does not use (it runs the BLAS on one thread unless par_numthreads or
 * par_blasnumthreads ask for more, and then raises the count itself).
 *
 * This object is linked after OpenBLAS and depends on nothing of it: glibc
 * runs, of two libraries that do not depend on each other, the one loaded
 * later first, so this constructor runs before OpenBLAS's and OpenBLAS
 * reads a count of one and starts no workers (-z initfirst would run it
 * before libc has its environment).  The library's own constructor, which
 * runs after OpenBLAS's, takes the variable back out of the environment.
 * A count the user set under any of the three names stands, and a process
 * that had OpenBLAS started before the library (NumPy imported first, an
 * executable that links OpenBLAS itself) keeps its workers.
 * Plain C on libc alone: nothing else has been initialized yet. */
#include <stdlib.h>
#include <string.h>

#include "linalg/blas/blas_start.h"

static const char BLAS_THREADS_VARIABLE[] = "OPENBLAS_NUM_THREADS";
static const char START_COUNT[] = "1";
static int startCountSet = 0;

__attribute__((constructor)) static void startBlasOnOneThread(void) {
  if (getenv(BLAS_THREADS_VARIABLE) != NULL || getenv("GOTO_NUM_THREADS") != NULL ||
      getenv("OMP_NUM_THREADS") != NULL)
    return;
  startCountSet = setenv(BLAS_THREADS_VARIABLE, START_COUNT, 0) == 0;
}

void blasStartRestoreEnvironment(void) {
  if (!startCountSet) return;
  startCountSet = 0;
  const char *value = getenv(BLAS_THREADS_VARIABLE);
  if (value != NULL && strcmp(value, START_COUNT) == 0) unsetenv(BLAS_THREADS_VARIABLE);
}
