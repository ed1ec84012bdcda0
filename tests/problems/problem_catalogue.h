// The problems as their sources publish them; problem_set.cpp derives the
// rest.
#pragma once

#include <vector>

#include "problem_set.h"

namespace odx_problems {

std::vector<ProblemSource> problemSources();

}  // namespace odx_problems
