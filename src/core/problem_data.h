// The bounds as loaded and the names of a ProblemData.
#pragma once

#include "core/fields/problem_data.h"

inline const double *loadedVarLower(const ProblemData &p) {
  return p.xLoBndsAtLoad != nullptr ? p.xLoBndsAtLoad : p.xLoBnds;
}
inline const double *loadedVarUpper(const ProblemData &p) {
  return p.xUpBndsAtLoad != nullptr ? p.xUpBndsAtLoad : p.xUpBnds;
}

// The user's name of variable i or constraint j, or null when none was set.
inline const char *variableName(const ProblemData &p, int i) {
  return p.varNames != nullptr ? p.varNames[i] : nullptr;
}
inline const char *constraintName(const ProblemData &p, int j) {
  return p.conNames != nullptr ? p.conNames[j] : nullptr;
}
