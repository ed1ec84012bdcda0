// The release of a BestPoint.
#pragma once

#include "core/fields/best_point.h"

// Frees the saved arrays; the saved errors and objective stay.
void releaseBestPoint(BestPoint &best);
