// The limited-memory BFGS correction of the Direct step's KKT solves.  K0
// carries theta on the Hessian diagonal of the n' internal variables; the
// true KKT matrix is K0 - W~ M^-1 W~^T with W~ = [Y, theta S] padded with
// zero rows to the order N.  Sherman-Morrison-Woodbury turns K0 solves into
// solves with the true matrix.
#pragma once

#include "core/context.h"
#include "problem/quasi_newton/quasi_newton.h"

struct LbfgsKktCorrection {
  int order;         // N: rows of the KKT system, the n' variables first
  int matrixLd;      // row stride of matrix, at least 2k
  double *matrix;    // I + Z^T V (2k x 2k, by rows), then its LU factors
  double *V;         // K0^-1 W~ (N x 2k, by columns of N)
  double *Z;         // -W~ M^-1 (N x 2k, by columns of N)
  int *pivots;       // 2k
};

// Solves K0 x = b in place over the N entries; false when the solve ended
// the run (returnCode set).
using PlainKktSolve = bool (*)(ODX_context *ctx, void *data, double *rhsSol);

// Status of lbfgsFactorKKT.
enum : int {
  LBFGS_KKT_READY = 0,          // the correction is factored (or no pair is stored)
  LBFGS_KKT_SOLVE_FAILED = -1,  // a K0 solve ended the run
  // > 0: the 1-based index of a zero pivot of I + Z^T V
};

// Builds V, Z and the LU factors of I + Z^T V for the k stored pairs of f.
int lbfgsFactorKKT(ODX_context *ctx, const LbfgsForm &f, const LbfgsKktCorrection &c, PlainKktSolve solve,
                   void *data);

// On entry x = K0^-1 b (N entries); on exit x solves the true system.  k is
// the pair count the correction was factored with; nothing for k = 0.
void lbfgsSolveKKT(ODX_context *ctx, const LbfgsKktCorrection &c, int n, int k, double *x);
