// Clp behind the system's model handle.  Only the Clp wrappers include
// this: it brings in Clp's C++ headers and the real layout of the flat
// interface's model record (a ClpSimplex and a message handler).
#pragma once

#include <coin/ClpSimplex.hpp>
#include <coin/ClpSolve.hpp>

#include <new>

class CMessageHandler;
#define CLP_EXTERN_C
#include <coin/Coin_C_defines.h>
#include <coin/Clp_C_Interface.h>
#undef CLP_EXTERN_C

#include "core/fields/lp_engine_state.h"
#include "lpengine/clp_results.h"

// The handle is the flat interface's own record; the system names it
// opaquely so that no Clp header reaches the context record.
inline Clp_Simplex *flatModel(ClpModelHandle *handle) { return reinterpret_cast<Clp_Simplex *>(handle); }

// Runs a Clp operation; Clp's C++ exceptions never pass: running out of
// memory gives CLP_OUT_OF_MEMORY, any other failure CLP_FAILURE.
template <class Op>
int clpGuarded(Op &&op) noexcept {
  try {
    return op();
  } catch (const std::bad_alloc &) {
    return CLP_OUT_OF_MEMORY;
  } catch (...) {
    return CLP_FAILURE;
  }
}

// Installs a new column-ordered constraint matrix in place of the current
// one; bounds, objective, solution, basis and Clp's record of what changed
// stay as they are.
void replaceMatrix(ClpSimplex *model, int numCols, int numRows, const int *colStart, const int *entryRow,
                   const double *values);

// The solve options of the initial solves: presolve off, and no SIGINT
// handler while Clp runs inside the caller's process.
ClpSolve initialSolveOptions(ClpSolve::SolveType type);
