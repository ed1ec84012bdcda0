// The linear algebra's settings from a context's options: the solves
// resolve them here once and hand them to src/linalg, which reads no
// option itself.
#pragma once

#include "core/context.h"
#include "core/fields/linalg_settings.h"
#include "linalg/linear_systems/linsolver_control.h"

// Stores the BLAS route (blasoption, after the loader's fall-backs) and
// debug in the context's BLAS fields, where the kernels and the layers
// that take the context read them for the solve.
void storeLinalgSettings(ODX_context *ctx);

// The PARDISO layer's linsolver_inexact, linsolver_inexacttol and
// linsolver_ooc, and whether its factorization may use threads
// (par_lsnumthreads above 1, or 0 with a thread team).
PardisoSettings pardisoSettings(const ODX_context *ctx);
