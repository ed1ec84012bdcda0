/* The state of the test stand-in of the optimizer library. */
#pragma once

#include <stdarg.h>

typedef struct {
  int initResult;      /* VLTRinit's result */
  int createResult;    /* VLTRcreateprob's result */
  int loadResult;      /* VLTRloadlp's result */
  int optimizeResult;  /* VLTRlpoptimize's result */
  int lpStatus;        /* attribute 1010 */
  int iterations;      /* attribute 1009 */
  double objective;    /* attribute 2001 */
  int numCols, numRows;  /* sizes the solution and basis getters fill */
  int negateSolution;    /* the primal solution is -1, -2, ... instead of 1, 2, ... */
  char calls[8192];    /* every call, in order */
} FakeVltrState;
