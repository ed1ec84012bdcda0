// DenseQRFactor: a QR factorization with column pivoting of the transposed
// constraint Jacobian, A^T P = Q R, with the work arrays of its solves
// (linalg/dense_qr.h).
// Owning floor: linalg.
#pragma once

struct DenseQRFactor {
  int workLength;      // 2 * (33 * maxDim + 32)
  int maxDim;          // max(n, m) at allocation
  int rank;            // numerical rank found by the last factorization
  double rankTol;      // tolerance on |R(i,i)|, written by the caller
  int *columnPivots;   // maxDim, 1-based: column j of A^T P is column columnPivots[j] of A^T
  int *inversePivots;  // maxDim, 0-based: inversePivots[columnPivots[j] - 1] = j
  double *work;        // workLength
  double *tau;         // maxDim: Householder scalars
  double *scratch;     // maxDim: spare vector
  double *factor;      // n * m: A^T on entry; R and the reflectors afterwards
  double *orthogonal;  // n * n: Q by columns
};
