// The optimizer library's functions the module calls.
#ifndef VELTRA_VLTR_CALLS_H
#define VELTRA_VLTR_CALLS_H

#include "vltr.h"

#endif
