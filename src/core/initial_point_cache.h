// The release of an InitialPointCache.
#pragma once

#include "core/fields/initial_point_cache.h"

// Frees the saved start point and its constraint values.
void releaseInitialPointCache(InitialPointCache &cache);
