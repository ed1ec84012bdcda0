// What the guarded Clp operations return besides Clp's own values.
#pragma once

constexpr int CLP_OUT_OF_MEMORY = -99;
constexpr int CLP_FAILURE = -100;

inline bool clpFailed(int result) { return result == CLP_OUT_OF_MEMORY || result == CLP_FAILURE; }
