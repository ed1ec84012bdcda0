// The problems as their sources publish them; problem_set.cpp derives the
// rest.
#pragma once

#include <vector>

#include "problem_set.h"

namespace odx_problems {

std::vector<ProblemSource> problemSources();
// Harder problems that the sweeps over the whole set leave out: their
// solves take hundreds of iterations on some algorithms, so tests of their
// own bound what each algorithm may take.
std::vector<ProblemSource> separateProblemSources();

}  // namespace odx_problems
