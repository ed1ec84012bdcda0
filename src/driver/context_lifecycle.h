// Creation of solver contexts: the core of ODX_new and ODX_new_puts, and the
// internal sub-solver contexts of the drivers and the nested solves.
#pragma once

#include "core/context.h"

ODX_context *createContext(ODX_puts *putsCallback, void *userParams);
ODX_context *createSubsolverContext(ODX_puts *putsCallback, void *userParams, int kind);
