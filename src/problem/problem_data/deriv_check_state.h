// The release of a DerivCheckState.
#pragma once

#include "core/fields/deriv_check_state.h"

// Frees the scratch arrays; the phase of a pass in progress stays.
void releaseDerivCheckState(DerivCheckState &state);
