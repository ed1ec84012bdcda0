// Release of the user's problem as loaded.  ProblemData is declared in
// core so that every floor can read it, but the loaders and setters of
// this floor fill it, so its release lives here.
#pragma once

#include "core/problem_data.h"

// Frees every array the group points to: the loaded problem, its settings
// arrays, the names and the least-squares arrays, whatever the load flags
// say (a load cut short leaves some of them behind).  Sizes and flags stay.
void releaseProblemData(ProblemData &p);
