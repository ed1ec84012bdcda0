// The release of the DriverResults.
#pragma once

#include "core/fields/mip_results.h"

// Frees the incumbent of a mixed-integer solve; the flags and gaps stay.
void releaseDriverResults(DriverResults &results);
