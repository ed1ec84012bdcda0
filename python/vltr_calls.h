// The optimizer library's functions the module calls.  The branching
// object's error text arrives with the branching objects; until then it is
// declared weak, so that the module links and reports the fallback text.
#ifndef VELTRA_VLTR_CALLS_H
#define VELTRA_VLTR_CALLS_H

#include "vltr.h"

extern "C" {
int VLTR_bo_getlasterror(void *bo, int *code, char *buffer, int maxbytes, int *length) __attribute__((weak));
}

#endif
