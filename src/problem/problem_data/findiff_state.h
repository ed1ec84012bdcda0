// The release of a FindiffRCState.
#pragma once

#include "core/fields/findiff_state.h"

// Frees the saved constraint values and the row work array.
void releaseFindiffState(FindiffRCState &state);
